#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Builds a file in the text format that Prometheus and its node exporter's textfile
// collector read: one HELP and TYPE line per metric, then its samples. Label values are
// outside input (process names, rule names): they are made valid UTF-8, control characters
// other than the newline are replaced, and backslash, double quote and newline are escaped
// as the format asks, so no value can end its label or start a line of its own.
class MetricsText {
public:
    using Labels = std::vector<std::pair<std::string_view, std::string_view>>;

    // Starts a metric; `type` is "gauge" or "counter". `name` and the label names are the
    // program's own and must be valid metric names.
    void Metric(std::string_view name, std::string_view type, std::string_view help);
    // One sample of the metric started last.
    void Sample(std::string_view name, const Labels& labels, double value);
    void Sample(std::string_view name, const Labels& labels, uint64_t value);
    void Sample(std::string_view name, const Labels& labels, int64_t value);

    const std::string& Text() const { return text_; }
    // The number of samples (series) written.
    size_t SampleCount() const { return samples_; }

    // A label value as the format writes it between its double quotes.
    static std::string EscapeLabelValue(std::string_view value);
    // A HELP text: backslash and newline escaped, other control characters replaced.
    static std::string EscapeHelp(std::string_view help);

private:
    void SampleText(std::string_view name, const Labels& labels, const std::string& value);

    std::string text_;
    size_t samples_ = 0;
};
