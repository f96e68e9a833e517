/*
 * Splits command words into positional arguments and options, checked against the caller's lists
 * of flag and valued names. Given options go into a map that Has and Value read afterwards.
 * ParseBoundedInt reads a whole decimal within bounds.
 */
#include "cli/CliArgs.h"

#include <algorithm>
#include <charconv>

bool CliArgs::Parse(const std::vector<std::string>& args, std::vector<std::string_view> flags,
                    std::vector<std::string_view> valued, std::string& error) {
    // Cleared so a second Parse keeps nothing from the first.
    given_.clear();
    positional_.clear();
    auto contains = [](const std::vector<std::string_view>& names, std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and any word not starting with "-" are positional.
        if (arg.size() < 2 || arg[0] != '-') {
            positional_.push_back(arg);
            continue;
        }
        // The name is the text before the first '=', or the whole word when there is none.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (contains(flags, name)) {
            if (equals != std::string::npos) {
                error = "option " + name + " takes no value";
                return false;
            }
            // operator[] inserts an empty value, which is all Has needs.
            given_[name];
        } else if (contains(valued, name)) {
            if (equals != std::string::npos) {
                given_[name] = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // With no '=' the next word is taken as the value even if it starts with "-"; a
                // repeated option overwrites the earlier value.
                given_[name] = args[++i];
            } else {
                error = "option " + name + " needs a value";
                return false;
            }
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    return true;
}

std::string CliArgs::Value(std::string_view name) const {
    auto it = given_.find(std::string(name));
    return it == given_.end() ? std::string() : it->second;
}

bool ParseBoundedInt(std::string_view text, long long low, long long high, long long& out) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars takes a leading minus but no plus or spaces; ptr != end rejects trailing text
    // such as "12x", and `out` is left untouched on failure.
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}
