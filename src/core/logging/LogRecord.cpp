/*
 * Turns a queued connection record into one line of a day file, and supplies the field escapes
 * that stop outside text from splitting the line or shifting its fields. Escape does the work for
 * both public escapers. AppendLogLine writes the ten fields in order through AppendField, which
 * decides for each field whether its text goes in as built, fully escaped, or escaped as text that
 * is already shown.
 */
#include "core/logging/LogRecord.h"

#include <cstdio>

#include "core/app/Utf8Text.h"
#include "core/engine/EndpointText.h"

namespace {

// Writes two uppercase hex digits: ";" becomes "\x3B", the form the reader turns back into ";".
void AppendHexEscape(std::string& out, unsigned char byte) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
    out += buffer;
}

}  // namespace

namespace {

std::string Escape(std::string_view text, bool shown) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // A shown text already had its backslashes doubled when it was made shown, so only the
            // full escape doubles them; doubling them again would show two backslashes where there
            // was one.
            if (byte == '\\' && !shown) {
                out += "\\\\";
            } else if (byte == ';' || byte < 0x20 || byte == 0x7F) {
                AppendHexEscape(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        // For non-ASCII bytes, a valid sequence is copied whole. A byte that starts no valid
        // sequence becomes one U+FFFD, and the scan goes on from the next byte.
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

}  // namespace

std::string EscapeLogField(std::string_view text) {
    return Escape(text, false);
}

std::string EscapeShownLogField(std::string_view text) {
    return Escape(text, true);
}

namespace {

enum class FieldText { kAsIs, kOutside, kShown };

// Appends one escaped field and its separator; an empty field other than the last is a
// blank, since the reader skips empty fields and the later ones would move left.
void AppendField(std::string& line, std::string_view text, FieldText kind, bool last = false) {
    const size_t before = line.size();
    // kAsIs is used for texts the program builds itself (clock, protocol, addresses, ports,
    // state), which are appended without escaping.
    if (kind == FieldText::kAsIs) {
        line.append(text);
    } else {
        line += Escape(text, kind == FieldText::kShown);
    }
    // Example: an entry without a process name writes " ;" in that place, so the country is still
    // the tenth token. An empty country writes only ";".
    if (line.size() == before && !last) {
        line += ' ';
    }
    line += ';';
}

}  // namespace

void AppendLogLine(std::string& line, const LogRecord& record, const std::tm& localTime,
                   std::string_view eventText, std::string_view remoteHost) {
    const ConnectionEntry& e = record.entry;
    char clock[16];
    // Each part is taken % 100, which keeps the text within the 16-byte buffer even when a value
    // is out of range.
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", localTime.tm_hour % 100,
                  localTime.tm_min % 100, localTime.tm_sec % 100);
    AppendField(line, clock, FieldText::kAsIs);
    AppendField(line, eventText, FieldText::kOutside);
    AppendField(line, ProtocolText(e.protocol), FieldText::kAsIs);
    AppendField(line, AddressText(e.localAddr), FieldText::kAsIs);
    AppendField(line, std::to_string(NetPortToHost(e.localPort)), FieldText::kAsIs);
    // Without a host name, the remote address is written as built. A host name is a shown text and
    // is escaped as one.
    if (remoteHost.empty()) {
        AppendField(line, AddressText(RemoteAddressShown(e)), FieldText::kAsIs);
    } else {
        AppendField(line, remoteHost, FieldText::kShown);
    }
    AppendField(line, std::to_string(NetPortToHost(e.remotePort)), FieldText::kAsIs);
    AppendField(line, StateText(e.state), FieldText::kAsIs);
    AppendField(line, e.processName, FieldText::kShown);
    AppendField(line, e.countryName, FieldText::kShown, true);
    // The reader drops the CR before the LF when it reads the line back.
    line += "\r\n";
}

std::string BuildLogLine(const LogRecord& record, const std::tm& localTime,
                         std::string_view eventText, std::string_view remoteHost) {
    std::string line;
    line.reserve(128);
    AppendLogLine(line, record, localTime, eventText, remoteHost);
    return line;
}
