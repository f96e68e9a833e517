#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/SharedString.h"
#include "core/engine/ConnectionTraffic.h"
#include "core/engine/IpAddress.h"
#include "platform/ConnectionTables.h"

class ConnectionManager;

// One TCP connection or TCP/UDP endpoint. A value converted from a table row carries
// only what the row gives; the manager stores entries and other parts fill in the
// process, host and country texts and the marks. Copies keep the position links as
// they are; whoever keeps a copy beyond one call must not follow them.
class ConnectionEntry {
public:
    enum Protocol : uint8_t { kUdp = 1, kTcp = 2 };
    enum Status : uint8_t { kNormal = 0, kNew = 1, kClosed = 2 };
    enum Mark : uint8_t {
        kMarkHidden = 1,
        kMarkMessageShown = 2,
        kMarkCommandRun = 4,
        kMarkInView = 8,
        // Set by ReapplyRules on an entry whose rule style it took away, so that the
        // listener restyles only rows whose style can have changed.
        kMarkUnstyled = 16,
        // Set by the connection pipeline once it has filled the entry in, so that an entry
        // announced again is not filled in, matched or logged a second time.
        kMarkFilledIn = 32,
    };

private:
    friend class ConnectionManager;

    // The manager's records of a stored entry (flags_ and links_) belong to the object, not
    // to its value: a copy starts without them and an assignment leaves the target's own in
    // place.
    //
    // Where the manager stores the entry: in the TCP list or the UDP one, whether it is in
    // that protocol's key index (the newest entry of its key), and in which of the lists of
    // entries whose highlight it ages (see ConnectionManager). Bytes, kept apart from the
    // links so that they fill what the entry's byte fields leave over.
    struct LinkFlags {
        uint8_t litList = 0;
        bool tcp = true;
        bool indexed = true;
        LinkFlags() = default;
        LinkFlags(const LinkFlags&) {}
        LinkFlags& operator=(const LinkFlags&) { return *this; }
    };

public:
    // The fields are grouped by size so that little is lost to padding: the manager
    // holds one entry per row.
    int32_t id = -1;  // -1 until stored
    IpAddress localAddr;
    IpAddress remoteAddr;     // all zero for UDP
    uint16_t localPort = 0;   // network byte order
    uint16_t remotePort = 0;  // network byte order; 0 for UDP
    int32_t state = 0;        // TCP state 1..12; LISTEN for UDP; 0 once gone
    uint32_t pid = platform::kUnknownPid;
    int32_t lastSeen = 0;  // refresh counter of the last refresh that held the row
    // Milliseconds of highlight left. The manager ages the countdown of entries stored or
    // closed since their last highlight ended; a view sets it on such an entry, or starts
    // it on any entry with ConnectionManager::StartHighlight.
    uint32_t highlight = 0;
    // The owner's facts and the country are shared by every entry of that process or
    // country (see SharedString): a copy costs one pointer.
    SharedString processName;
    SharedString processPath;
    uint64_t processStartTime = 0;  // of the owner when its facts were read; 0 unknown
    SharedString hostName;          // shared by every entry of the remote address
    SharedString countryName;
    SharedString countryCode;
    // The socket behind the entry, as the tables give it (0 unknown); the same endpoints
    // on another socket are another connection.
    uint64_t inode = 0;
    uint64_t cookie = 0;
    // Who holds it on this side and who runs the other: the socket's control group as
    // the tables give it (0 unknown), its unit (a CgroupUnitTable handle, 0 none), its
    // network namespace (0 the host's), the remote address's AS number (0 none) and that
    // AS's organisation (text held by the AsnDatabase for the program's life).
    uint64_t cgroupId = 0;
    uint32_t unit = 0;
    uint32_t netns = 0;
    uint32_t asn = 0;
    uint32_t textColor = 0;  // red in the lowest byte, then green, then blue
    uint32_t backColor = 0;
    SharedString org;  // shared by every entry of that organisation
    // Bytes, rates, round-trip time and the like, where the tables give them.
    ConnectionTraffic traffic;
    uint8_t protocol = kTcp;
    uint8_t status = kNormal;
    uint8_t marks = 0;
    bool styled = false;
    bool hasTextColor = false;
    bool hasBackColor = false;
    bool bold = false;

private:
    LinkFlags flags_;

public:
    bool IsTcp() const { return protocol == kTcp; }
    // Whether a row with this inode and cookie (0 unknown) can be this entry's socket: the
    // inodes decide where both are known, else the cookies, but not for a request socket
    // (SYN_RCVD), whose connection gets a cookie of its own when it is accepted. Where
    // neither is known, the endpoints alone decide.
    bool HoldsSocket(uint64_t rowInode, uint64_t rowCookie) const {
        if (rowInode != 0 && inode != 0) {
            return rowInode == inode;
        }
        if (rowCookie != 0 && cookie != 0 && state != platform::kStateSynRcvd) {
            return rowCookie == cookie;
        }
        return true;
    }
    bool HasMark(Mark m) const { return (marks & m) != 0; }
    void SetMark(Mark m, bool on) { marks = static_cast<uint8_t>(on ? (marks | m) : (marks & ~m)); }

    // The entry of the row that preceded this one in the snapshot that created it
    // (rows are inserted after their predecessor's row), and the entry created right
    // after this one with this one as predecessor. Not owning; the manager clears
    // them when the entry they name is deleted, so only the manager sets them.
    ConnectionEntry* Predecessor() const { return predecessor_; }
    ConnectionEntry* Successor() const { return successor_; }

private:
    // Who links to a stored entry, so that deleting it clears those links without a search.
    // Like LinkFlags, it belongs to the object, not to its value.
    struct LinkRecord {
        ConnectionEntry* successorOf = nullptr;    // the entry whose successor this one is
        ConnectionEntry* firstReferrer = nullptr;  // entries whose predecessor this one is,
        ConnectionEntry* nextReferrer = nullptr;   // chained through these two fields of
        ConnectionEntry* prevReferrer = nullptr;   // theirs
        // The manager's list of entries whose highlight it ages.
        ConnectionEntry* nextLit = nullptr;
        ConnectionEntry* prevLit = nullptr;
        LinkRecord() = default;
        LinkRecord(const LinkRecord&) {}
        LinkRecord& operator=(const LinkRecord&) { return *this; }
    };

    ConnectionEntry* predecessor_ = nullptr;
    ConnectionEntry* successor_ = nullptr;
    LinkRecord links_;
};

// The four endpoint values that identify an entry within its protocol's list.
struct EndpointKey {
    IpAddress localAddr;
    uint16_t localPort = 0;
    IpAddress remoteAddr;
    uint16_t remotePort = 0;

    static EndpointKey Of(const ConnectionEntry& e) {
        return {e.localAddr, e.localPort, e.remoteAddr, e.remotePort};
    }
    // The key of the entry ConnectionRowFrom makes of this row, without making it.
    static EndpointKey Of(const platform::SocketRow& row, platform::TableKind kind);

    bool Matches(const ConnectionEntry& e) const {
        return e.localPort == localPort && e.remotePort == remotePort && e.localAddr == localAddr &&
               e.remoteAddr == remoteAddr;
    }
    friend bool operator==(const EndpointKey& a, const EndpointKey& b) {
        return a.localPort == b.localPort && a.remotePort == b.remotePort &&
               a.localAddr == b.localAddr && a.remoteAddr == b.remoteAddr;
    }
    size_t Hash() const;
};

template <>
struct std::hash<EndpointKey> {
    size_t operator()(const EndpointKey& k) const noexcept { return k.Hash(); }
};

// Converts one row of the given table into an unstored entry value: protocol from
// the table, addresses in network order (scope 0), UDP rows as LISTEN with remote
// 0.0.0.0:0 for both families.
ConnectionEntry ConnectionRowFrom(const platform::SocketRow& row, platform::TableKind kind);

// The remote address as every view writes it (log lines, console output, the popup). An
// endpoint keeps 0.0.0.0 as its remote address whatever its family, since that is part of
// its identity and what rules compare; written out, an IPv6 endpoint's remote side is its
// own family's any-address "::".
IpAddress RemoteAddressShown(const ConnectionEntry& entry);
