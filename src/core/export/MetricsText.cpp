/*
 * Builds one string: the HELP and TYPE header of each metric, then one line per sample. Label
 * values and help texts share one escaper, which differs between them only in whether a double
 * quote is escaped.
 */
#include "core/export/MetricsText.h"

#include <charconv>
#include <cmath>

#include "core/app/Utf8Text.h"

void MetricsText::Metric(std::string_view name, std::string_view type, std::string_view help) {
    // Only the help text is escaped; name and type are written as given.
    text_ += "# HELP ";
    text_ += name;
    text_ += ' ';
    text_ += EscapeHelp(help);
    text_ += "\n# TYPE ";
    text_ += name;
    text_ += ' ';
    text_ += type;
    text_ += '\n';
}

namespace {

std::string Escaped(std::string_view value, bool quote) {
    // Escaping runs byte by byte on the repaired text; the bytes of multi-byte characters are 0x80
    // or above and pass through unchanged.
    const std::string valid = ValidUtf8(value);
    std::string out;
    out.reserve(valid.size());
    for (const char c : valid) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                // A HELP line has no quotes to end, so a double quote stays as it is there.
                out += quote ? "\\\"" : "\"";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                // Other control characters are legal in the format but no tool shows them
                // usefully; a carriage return would rewrite a terminal's line.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    out += '?';
                } else {
                    out += c;
                }
        }
    }
    return out;
}

}  // namespace

std::string MetricsText::EscapeLabelValue(std::string_view value) {
    return Escaped(value, true);
}

std::string MetricsText::EscapeHelp(std::string_view help) {
    return Escaped(help, false);
}

void MetricsText::SampleText(std::string_view name, const Labels& labels,
                             const std::string& value) {
    text_ += name;
    // Without labels the line is just name, space and value, e.g. "up 1".
    if (!labels.empty()) {
        text_ += '{';
        bool first = true;
        // Labels keep the caller's order; a value a"b is written as job="a\"b".
        for (const auto& [label, labelValue] : labels) {
            if (!first) {
                text_ += ',';
            }
            first = false;
            text_ += label;
            text_ += "=\"";
            text_ += EscapeLabelValue(labelValue);
            text_ += '"';
        }
        text_ += '}';
    }
    text_ += ' ';
    text_ += value;
    text_ += '\n';
    ++samples_;
}

void MetricsText::Sample(std::string_view name, const Labels& labels, double value) {
    std::string number;
    if (std::isnan(value)) {
        number = "NaN";
    } else if (std::isinf(value)) {
        // NaN and the infinities are spelled the way the format reads them.
        number = value > 0 ? "+Inf" : "-Inf";
    } else {
        // Not printf: the decimal point must not follow the locale.
        char buffer[64];
        // to_chars writes the shortest text that reads back as the same double, e.g. 0.1 as "0.1";
        // 64 bytes is more than any double needs.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        number.assign(buffer, result.ptr);
    }
    SampleText(name, labels, number);
}

void MetricsText::Sample(std::string_view name, const Labels& labels, uint64_t value) {
    SampleText(name, labels, std::to_string(value));
}

void MetricsText::Sample(std::string_view name, const Labels& labels, int64_t value) {
    SampleText(name, labels, std::to_string(value));
}
