#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The options of one command: flags ("--json") and options with one value
// ("--interval 100" or "--interval=100"); anything else not starting with "-" is a
// positional argument.
class CliArgs {
public:
    // Reads `args` (the words after the command name). Returns false with `error`
    // set for an unknown option, a flag given a value, or a value missing.
    bool Parse(const std::vector<std::string>& args, std::vector<std::string_view> flags,
               std::vector<std::string_view> valued, std::string& error);

    bool Has(std::string_view name) const { return given_.count(std::string(name)) != 0; }
    // The value of a valued option, empty when it was not given.
    std::string Value(std::string_view name) const;
    const std::vector<std::string>& Positional() const { return positional_; }

private:
    std::map<std::string, std::string> given_;
    std::vector<std::string> positional_;
};

// Reads a whole decimal number within [low, high]; false for anything else.
bool ParseBoundedInt(std::string_view text, long long low, long long high, long long& out);
