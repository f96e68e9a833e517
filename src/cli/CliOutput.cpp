/*
 * Turns connection entries into JSON fields, plain text columns and writes to standard output for
 * the console commands. AddEntryFields adds the fixed connection keys, then hands off to
 * AddAsnFields and AddTrafficFields. Each of these adds every key, written as null where the value
 * is unknown, so all lines carry the same keys. PlainColumns builds the text row from
 * EndpointColumn and PidColumn, and TrafficColumns supplies the four traffic cells. JoinColumns
 * pads by display width. WriteLine flushes after each line, while WriteBlock writes many lines
 * before one flush.
 */
#include "cli/CliOutput.h"

#include <cmath>
#include <cstdio>

#include "core/app/Utf8Text.h"
#include "core/engine/CgroupUnit.h"
#include "core/engine/EndpointText.h"
#include "core/engine/TrafficText.h"

void AddEntryFields(JsonLine& line, const ConnectionEntry& entry) {
    line.Add("proto", ProtocolText(entry.protocol))
        .Add("local", AddressText(entry.localAddr))
        .Add("lport", int64_t{NetPortToHost(entry.localPort)})
        .Add("remote", AddressText(RemoteAddressShown(entry)))
        .Add("rport", int64_t{NetPortToHost(entry.remotePort)})
        .Add("state", StateText(entry.state));
    // An unknown owner becomes null instead of a number, so readers can tell it from any real PID.
    if (entry.pid == platform::kUnknownPid) {
        line.AddNull("pid");
    } else {
        line.Add("pid", int64_t{entry.pid});
    }
    line.Add("process", entry.processName)
        .Add("host", entry.hostName)
        .Add("country", entry.countryCode);
    const CgroupUnit& unit = CgroupUnitTable::Instance().Get(entry.unit);
    line.Add("unit", unit.name).Add("container", unit.container);
    // A namespace number of 0 is written as null, not as the number 0.
    if (entry.netns == 0) {
        line.AddNull("netns");
    } else {
        line.AddUnsigned("netns", entry.netns);
    }
    AddAsnFields(line, entry.asn, entry.org);
    AddTrafficFields(line, entry.traffic);
}

void AddTrafficFields(JsonLine& line, const ConnectionTraffic& traffic) {
    using namespace platform;
    const SocketTraffic& c = traffic.counters;
    // The key is written either way, so every line has the same keys. Each value is guarded by its
    // group's flag: rttUs and rttVarUs both depend on kTrafficRtt, and the two segment counts both
    // depend on kTrafficSegments.
    const auto add = [&line](std::string_view key, bool known, uint64_t value) {
        if (known) {
            line.AddUnsigned(key, value);
        } else {
            line.AddNull(key);
        }
    };
    add("sentBytes", c.Has(kTrafficSent), c.bytesSent);
    add("receivedBytes", c.Has(kTrafficReceived), c.bytesReceived);
    // Rates are only given once two samples exist. They are rounded to the nearest whole number,
    // so 1234.5 bytes per second becomes 1235.
    if (traffic.RatesKnown()) {
        // Whole bytes per second: finer than any refresh can tell.
        line.AddUnsigned("sendRate", static_cast<uint64_t>(std::llround(traffic.sendRate)))
            .AddUnsigned("receiveRate", static_cast<uint64_t>(std::llround(traffic.receiveRate)));
    } else {
        line.AddNull("sendRate").AddNull("receiveRate");
    }
    add("rttUs", c.Has(kTrafficRtt), c.rttUs);
    add("rttVarUs", c.Has(kTrafficRtt), c.rttVarUs);
    add("retransmits", c.Has(kTrafficRetransmits), c.retransmits);
    add("segmentsIn", c.Has(kTrafficSegments), c.segmentsIn);
    add("segmentsOut", c.Has(kTrafficSegments), c.segmentsOut);
    add("deliveryRate", c.Has(kTrafficDeliveryRate), c.deliveryRate);
    add("cwnd", c.Has(kTrafficCwnd), c.cwnd);
    add("receiveQueue", c.Has(kTrafficQueues), c.receiveQueue);
    add("sendQueue", c.Has(kTrafficQueues), c.sendQueue);
    add("drops", c.Has(kTrafficDrops), c.drops);
    // Congestion is written as the name of the algorithm, not its number.
    if (c.Has(kTrafficCongestion)) {
        line.Add("congestion", CongestionNames::Name(c.congestion));
    } else {
        line.AddNull("congestion");
    }
}

std::vector<std::string> TrafficColumns(const ConnectionTraffic& traffic) {
    return {TrafficColumnText(traffic, TrafficColumn::kSent),
            TrafficColumnText(traffic, TrafficColumn::kReceived),
            TrafficColumnText(traffic, TrafficColumn::kSendRate),
            TrafficColumnText(traffic, TrafficColumn::kReceiveRate)};
}

void AddAsnFields(JsonLine& line, uint32_t asn, std::string_view org) {
    // An AS number of 0 means none and becomes null. The "org" key is added in every case, so it
    // may be empty.
    if (asn == 0) {
        line.AddNull("asn");
    } else {
        line.AddUnsigned("asn", asn);
    }
    line.Add("org", org);
}

std::string EndpointColumn(const IpAddress& address, uint16_t portNet, bool tcp, bool services) {
    const std::string host = AddressText(address);
    const std::string port = PortText(portNet, tcp, services);
    return address.IsV6() ? "[" + host + "]:" + port : host + ":" + port;
}

std::string PidColumn(uint32_t pid) {
    return pid == platform::kUnknownPid ? std::string("-") : PidText(pid);
}

std::vector<std::string> PlainColumns(const ConnectionEntry& entry, bool services) {
    const bool tcp = entry.IsTcp();
    // The order must match the header in list: Proto, Local Address, Remote Address, State, PID,
    // Process, Country, Host. Process and host names pass through TerminalText, and the host comes
    // last.
    return {std::string(ProtocolText(entry.protocol)),
            EndpointColumn(entry.localAddr, entry.localPort, tcp, services),
            EndpointColumn(RemoteAddressShown(entry), entry.remotePort, tcp, services),
            std::string(StateText(entry.state)),
            PidColumn(entry.pid),
            TerminalText(entry.processName),
            entry.countryCode,
            TerminalText(entry.hostName)};
}

std::string JoinColumns(const std::vector<std::string>& columns,
                        const std::vector<size_t>& widths) {
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            line += "  ";
        }
        line += columns[i];
        // Only columns that have both a following column and a width are padded. For example, with
        // widths {5} and columns "tcp","x", "tcp" (width 3) gets 2 blanks, giving "tcp    x". A
        // cell wider than its width gets no padding.
        if (i + 1 < columns.size() && i < widths.size()) {
            const size_t width = Utf8Width(columns[i]);
            line.append(width < widths[i] ? widths[i] - width : 0, ' ');
        }
    }
    return line;
}

void WriteLine(const std::string& line) {
    // Each line is flushed on its own, so output through a pipe arrives as events happen.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void WriteBlock(std::string_view lines) {
    // Takes text that already ends in line breaks and adds none of its own.
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
}
