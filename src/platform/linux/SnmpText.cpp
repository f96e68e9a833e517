/*
 * Parses the kernel's text counter tables into keyed 64-bit values. NextLine and SplitGroup cut
 * text into whole lines and "Group:" prefixes. ParseSnmp pairs header and value lines, ParseSnmp6
 * reads name-value lines, and ParseSockstat picks the inuse and tw figures of each socket group.
 * Every number goes through ParseCounter, which keeps a negative value as its two's complement.
 */
#include "platform/linux/SnmpText.h"

#include <charconv>
#include <string>

#include "platform/linux/ProcText.h"

namespace platform::linux_impl {
namespace {

// The next whole line, without its line feed; false at the end or at a cut-off line.
bool NextLine(std::string_view& text, std::string_view& line) {
    const size_t newline = text.find('\n');
    if (newline == std::string_view::npos) {
        // Clearing the rest drops a cut-off last line and makes later calls stop too.
        text = {};
        return false;
    }
    line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    return true;
}

// "Tcp: ..." gives "Tcp" and the rest of the line; false without a group.
bool SplitGroup(std::string_view line, std::string_view& group, std::string_view& rest) {
    const size_t colon = line.find(':');
    // A colon in first place would give an empty group name.
    if (colon == 0 || colon == std::string_view::npos) {
        return false;
    }
    group = line.substr(0, colon);
    rest = line.substr(colon + 1);
    // Text before the colon that holds a space or tab is not taken as a group.
    return group.find_first_of(" \t") == std::string_view::npos;
}

}  // namespace

bool ParseCounter(std::string_view text, uint64_t& value) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    uint64_t magnitude = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, magnitude);
    // The emptiness check comes after the minus is removed, so both "" and a lone "-" fail; "12x"
    // fails through ptr != end.
    if (text.empty() || ec != std::errc() || ptr != end) {
        return false;
    }
    if (negative) {
        // Magnitudes up to 2^63 fit: "-1" becomes 0xFFFFFFFFFFFFFFFF, and "-9223372036854775808"
        // becomes 2^63; anything larger fails.
        if (magnitude > uint64_t{1} << 63) {
            return false;
        }
        magnitude = ~magnitude + 1;
    }
    value = magnitude;
    return true;
}

void ParseSnmp(std::string_view text, CounterSnapshot& out) {
    std::string_view header;
    std::string_view values;
    while (NextLine(text, header)) {
        std::string_view group;
        std::string_view names;
        if (!SplitGroup(header, group, names)) {
            continue;
        }
        // The value line follows its header line and names the same group; anything
        // else is a header without values (or a stray line): start over from it.
        std::string_view probe = text;
        // The line is read from a copy, so a line that does not match is read again as a header on
        // the next round.
        if (!NextLine(probe, values)) {
            // With no whole line after a header, nothing that follows can be its values.
            return;
        }
        std::string_view valueGroup;
        std::string_view numbers;
        if (!SplitGroup(values, valueGroup, numbers) || valueGroup != group) {
            continue;
        }
        text = probe;
        std::string key(group);
        // Names and numbers pair by position, and the loop stops at the shorter list. Example:
        // "Tcp: RtoMin MaxConn" with "Tcp: 200 -1" adds TcpRtoMin = 200 and TcpMaxConn = 2^64-1.
        for (;;) {
            const std::string_view name = NextField(names);
            const std::string_view number = NextField(numbers);
            if (name.empty() || number.empty()) {
                break;
            }
            uint64_t value = 0;
            if (ParseCounter(number, value)) {
                // key keeps the group prefix; only the name after it is replaced each round.
                key.resize(group.size());
                key += name;
                // A later duplicate key overwrites the earlier value.
                out.values.insert_or_assign(key, value);
            }
        }
    }
}

void ParseSnmp6(std::string_view text, CounterSnapshot& out) {
    std::string_view line;
    while (NextLine(text, line)) {
        const std::string_view name = NextField(line);
        const std::string_view number = NextField(line);
        uint64_t value = 0;
        // A line counts only with exactly two fields and a valid number, such as "Ip6InReceives
        // 42"; a third field rejects it.
        if (!name.empty() && NextField(line).empty() && ParseCounter(number, value)) {
            out.values.insert_or_assign(std::string(name), value);
        }
    }
}

void ParseSockstat(std::string_view text, SocketCounts& counts) {
    std::string_view line;
    while (NextLine(text, line)) {
        std::string_view group;
        std::string_view rest;
        if (!SplitGroup(line, group, rest)) {
            continue;
        }
        bool* read = nullptr;
        uint64_t* inUse = nullptr;
        uint64_t* timeWait = nullptr;
        if (group == "TCP") {
            read = &counts.tcpRead, inUse = &counts.tcpInUse, timeWait = &counts.tcpTimeWait;
        } else if (group == "TCP6") {
            read = &counts.tcp6Read, inUse = &counts.tcp6InUse;
        } else if (group == "UDP") {
            read = &counts.udpRead, inUse = &counts.udpInUse;
        } else if (group == "UDP6") {
            read = &counts.udp6Read, inUse = &counts.udp6InUse;
        } else {
            continue;
        }
        // "name value" pairs; the counts needed are "inuse" and, for TCP, "tw".
        bool haveInUse = false;
        // Only TCP tracks time-wait; for the other groups timeWait is null, so inuse alone decides
        // whether the group was read.
        bool haveTimeWait = timeWait == nullptr;
        for (;;) {
            const std::string_view name = NextField(rest);
            const std::string_view number = NextField(rest);
            if (name.empty() || number.empty()) {
                break;
            }
            uint64_t value = 0;
            if (!ParseCounter(number, value)) {
                continue;
            }
            if (name == "inuse") {
                *inUse = value;
                haveInUse = true;
            } else if (name == "tw" && timeWait) {
                *timeWait = value;
                haveTimeWait = true;
            }
        }
        *read = haveInUse && haveTimeWait;
    }
}

// Only line feeds are counted, so a final line without one is left out: "a\nb" gives 1.
uint64_t CountLines(std::string_view text) {
    uint64_t lines = 0;
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

}  // namespace platform::linux_impl
