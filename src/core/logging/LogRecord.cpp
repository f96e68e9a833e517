#include <cstdio>

#include "core/app/Utf8Text.h"
#include "core/engine/EndpointText.h"
#include "core/logging/LogRecord.h"
#include "core/logging/LogTime.h"

namespace {

void AppendHexEscape(std::string& out, unsigned char byte) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
    out += buffer;
}

}  // namespace

std::string EscapeLogField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte == '\\') {
                out += "\\\\";
            } else if (byte == ';' || byte < 0x20 || byte == 0x7F) {
                AppendHexEscape(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::vector<std::string> LogFields(const LogRecord& record, const std::tm& localTime,
                                   std::string_view eventText, std::string_view remoteHost) {
    const ConnectionEntry& e = record.entry;
    std::vector<std::string> fields;
    fields.reserve(kLogFieldCount);
    fields.push_back(LogClockText(localTime));
    fields.push_back(EscapeLogField(eventText));
    fields.emplace_back(ProtocolText(e.protocol));
    fields.push_back(AddressText(e.localAddr));
    fields.push_back(std::to_string(NetPortToHost(e.localPort)));
    fields.push_back(remoteHost.empty() ? AddressText(e.remoteAddr) : EscapeLogField(remoteHost));
    fields.push_back(std::to_string(NetPortToHost(e.remotePort)));
    fields.emplace_back(StateText(e.state));
    // A blank keeps the reader, which skips empty fields, from moving the country left.
    fields.push_back(e.processName.empty() ? std::string(" ") : EscapeLogField(e.processName));
    fields.push_back(EscapeLogField(e.countryName));
    // The same for any other field that came out empty (a language text, say); only
    // the last may stay empty.
    for (size_t i = 0; i + 1 < fields.size(); ++i) {
        if (fields[i].empty()) {
            fields[i].push_back(' ');
        }
    }
    return fields;
}

std::string BuildLogLine(const LogRecord& record, const std::tm& localTime,
                         std::string_view eventText, std::string_view remoteHost) {
    std::string line;
    line.reserve(128);
    for (const std::string& field : LogFields(record, localTime, eventText, remoteHost)) {
        line += field;
        line += ';';
    }
    line += "\r\n";
    return line;
}
