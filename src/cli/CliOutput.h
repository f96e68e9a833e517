#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/JsonLine.h"
#include "core/engine/ConnectionEntry.h"

// The keys every connection line carries: proto, local, lport, remote, rport, state,
// pid (null when unknown), process, host, country (the code), unit and container (the
// owning unit's display-safe name and its container, "" when none), netns (the network
// namespace's number, null for the host's), asn (null when none) and org, then the
// traffic keys of AddTrafficFields. New keys go here so both commands get them.
void AddEntryFields(JsonLine& line, const ConnectionEntry& entry);
// sentBytes, receivedBytes, sendRate, receiveRate (bytes per second), rttUs, rttVarUs,
// retransmits, segmentsIn, segmentsOut, deliveryRate, cwnd, receiveQueue, sendQueue, drops
// (numbers; rates in whole bytes per second) and congestion: each null where the system did not
// give it (UDP has no byte counts; a rate needs two refreshes).
void AddTrafficFields(JsonLine& line, const ConnectionTraffic& traffic);
// The plain columns of --traffic: sent, received, send rate, receive rate.
std::vector<std::string> TrafficColumns(const ConnectionTraffic& traffic);
// "asn" (null for 0) and "org".
void AddAsnFields(JsonLine& line, uint32_t asn, std::string_view org);

// "address:port", with the IPv6 address in brackets; ports as service names when
// `services` is on.
std::string EndpointColumn(const IpAddress& address, uint16_t portNet, bool tcp, bool services);
// The PID as text, "-" when unknown.
std::string PidColumn(uint32_t pid);

// The plain columns of an entry: proto, local, remote, state, pid, process, country,
// host.
std::vector<std::string> PlainColumns(const ConnectionEntry& entry, bool services);
// Joins columns with two blanks, each padded to its width (in characters, not bytes);
// the last column is not padded.
std::string JoinColumns(const std::vector<std::string>& columns, const std::vector<size_t>& widths);
// Writes one line to standard output and flushes it, so that a reader of a pipe sees
// each event when it happens.
void WriteLine(const std::string& line);
// Writes many lines (each ending in a line break) at once, for one-shot output.
void WriteBlock(std::string_view lines);

// Lines gathered and written to standard output in blocks of about kBlock bytes: a couple of
// system calls for many lines instead of one each (the C library writes a block's whole
// buffer-sized part at once and the rest with the flush). Flush writes what is held.
class BlockOutput {
public:
    static constexpr size_t kBlock = 512 * 1024;

    BlockOutput() { out_.reserve(kBlock + 1024); }
    ~BlockOutput() { Flush(); }
    BlockOutput(const BlockOutput&) = delete;
    BlockOutput& operator=(const BlockOutput&) = delete;

    // Appends text (its own line breaks included) and writes a full block.
    void Add(std::string_view text) {
        out_ += text;
        if (out_.size() >= kBlock) {
            Flush();
        }
    }
    void Line(std::string_view line) {
        out_ += line;
        Add("\n");
    }
    void Flush() {
        if (!out_.empty()) {
            WriteBlock(out_);
            out_.clear();
        }
    }

private:
    std::string out_;
};
