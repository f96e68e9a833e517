#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/ConnectionTables.h"
#include "platform/linux/InodeIndex.h"
#include "platform/linux/UniqueFd.h"

namespace platform::linux_impl {

// Finds the process that holds each socket of a snapshot through the descriptors listed in
// /proc/<pid>/fd. The inode → process index is kept between refreshes and only the
// processes that can have changed are read again: new ones, and those whose descriptor
// count (the size of /proc/<pid>/fd) changed. Each process's descriptor → inode map is
// kept too, so such a read lists the descriptors and reads the links of the new ones only;
// a descriptor number reused for another socket leaves that socket unexplained, and the
// search below reads its process whole. An inode that no read process explains (a
// process opened one socket and closed another, so its count stayed) is searched for in
// the other processes: first in those whose sockets left the tables since the last refresh
// and those that changed lately, then in a round over all others with a bounded number of
// descriptors per refresh, so that a socket nobody visible holds (another PID namespace)
// costs little; after a whole round it is given up. Entries are checked against the descriptor they
// were found at when their inode comes back after an absence, and a small rotating sample
// is checked on every refresh, so that a reused inode or descriptor never keeps a wrong PID.
class SocketOwners {
public:
    struct Stats {
        size_t processes = 0;          // processes listed in /proc
        size_t processesScanned = 0;   // of these, whose descriptors were read
        bool searchedAll = false;      // a search round over every process ended
        size_t searched = 0;           // processes read while searching for unexplained inodes
        size_t linksRead = 0;          // descriptor links read while reading processes
        size_t listed = 0;             // descriptor entries listed while reading processes
        size_t checked = 0;            // index entries checked against their descriptor
        size_t checkFailed = 0;        // of these, found stale
        std::vector<uint32_t> likely;  // of these, the likely holders, in the order read
    };

    // Sets the pid of every row: its holder's, or kUnknownPid when no visible process holds
    // it (inode 0, other users' processes without the rights to see them).
    // stillOpen, when given, tells whether the socket of a row is still open; it is asked
    // about sockets that no process explains before every process is read for them.
    using StillOpen = std::function<bool(TableKind, const SocketRow&)>;
    void Resolve(TableSnapshot& snapshot, const StillOpen& stillOpen = {});
    // Resolve in two steps: ReadProcesses reads the descriptors of the processes that
    // can have changed and needs no tables, so it may run while they are read on another
    // thread; Match then sets the pids of the rows.
    void ReadProcesses();
    void Match(TableSnapshot& snapshot, const StillOpen& stillOpen = {});

    const Stats& LastStats() const { return stats_; }

private:
    // (descriptor, socket inode or 0 for another kind of file), in descriptor order.
    using Found = std::vector<std::pair<int32_t, uint64_t>>;
    struct Process {
        int64_t fdCount = -2;  // size of /proc/<pid>/fd when last read; -1 unreadable
        uint32_t seen = 0;
        uint32_t scanned = 0;    // refresh that last read its descriptors, new ones or all
        uint32_t readWhole = 0;  // refresh that last read the links of all its descriptors
        uint32_t changed = 0;    // refresh that last saw its descriptors change
        uint32_t tried = 0;      // refresh that read it for new numbers without listing it
        uint32_t reread = 0;     // refresh that read the numbers of its closed sockets again
        bool mapStale = true;    // descriptors may no longer hold what the map says
        Found descriptors;       // what the last read found
    };

    bool ListProcesses();

    // Read up to the highest descriptor number.
    static constexpr int32_t kToEnd = INT32_MAX;
    // The descriptors of a process numbered from `from` to below `to`, appended to `found`
    // in the order of their numbers; the link of a descriptor in `known` (in number order)
    // is not read again. False when its descriptor directory cannot be opened (thread-safe:
    // touches only the arguments).
    bool ReadRange(uint32_t pid, int32_t from, int32_t to, std::vector<char>& buffer, Found& found,
                   const Found* known) const;
    // Puts a socket the process holds at fd in the index under it: true when it was new to
    // the index or its holder there no longer has it.
    bool Claim(uint32_t pid, int32_t fd, uint64_t inode);
    // Brings the process's entries in the index to what was read.
    void Apply(uint32_t pid, Process& process, Found& found, bool whole);
    // Reads the process's descriptors: the links of all (whole) or of the new ones only.
    void Scan(uint32_t pid, Process& process, bool whole);
    // Reads the process's new descriptors again, and the links of those whose sockets the
    // tables of this refresh do not list (their numbers may hold other sockets now).
    void Recheck(uint32_t pid, Process& process);
    // For every process whose new descriptors alone were read in this refresh, reads again
    // the link of each descriptor whose socket the tables of this refresh do not list, one
    // by one without listing the directory: a number given to a new socket as the old one
    // closed is caught by its inode.
    void ReadReusedNumbers();
    void ReadReusedNumbers(uint32_t pid, Process& process);
    // Reads into found_ the descriptors opened since the process was read, by number,
    // without listing its directory; false (found_ empty) when too many numbers are to be
    // tried. Leaves its sockets as read last time in recheckKnown_.
    bool ReadNewNumbers(uint32_t pid, const Process& process);
    void ScanChanged();
    void Forget(uint32_t pid, Process& process);
    bool StillHeld(const InodeIndex::Slot& slot);
    // The socket inode (0 another kind of file) of a process's descriptor; false when the
    // descriptor is not open.
    bool ReadLink(uint32_t pid, int32_t fd, uint64_t& inode);
    // Read processes not read in this refresh until every wanted socket is in the index:
    // the likely holders (true when they explain all), or the next share of the round
    // over all processes (true when the round has ended).
    bool SearchLikely();
    bool SearchRound();
    bool AllWantedFound();
    bool LostASocket(uint32_t pid, const Process& process);

    UniqueFd proc_;
    bool listed_ = false;  // /proc could be listed in this refresh
    uint32_t generation_ = 0;
    std::unordered_map<uint32_t, Process> processes_;
    InodeIndex index_;
    std::unordered_set<uint64_t> unresolved_;  // searched for in every process, not found
    std::unordered_set<uint64_t> dropped_;     // let go of by a process in this refresh
    std::vector<uint32_t> pids_;
    std::vector<uint32_t> toScan_;
    std::vector<SocketRow*> unknown_;
    std::vector<SocketRow*> wanted_;                    // unexplained sockets searched for
    std::vector<TableKind> kinds_;                      // table of each unknown_ row
    std::vector<uint32_t> order_;                       // likely holders to read first
    std::vector<uint32_t> roundOrder_;                  // processes left in the search round
    uint32_t round_ = 0;                                // number of the search round
    std::unordered_map<uint64_t, uint32_t> searching_;  // unexplained inode -> round it joined
    std::vector<char> dirBuffer_;
    Found found_;
    std::vector<uint64_t> held_;   // a process's sockets before it is read again
    std::vector<uint64_t> holds_;  // and after
    Found recheckKnown_;
    mutable std::atomic<size_t> linksRead_{0};  // by ReadRange, on either thread
    mutable std::atomic<size_t> entriesListed_{0};
    std::vector<Found> foundPerProcess_;
    // What both threads read when many descriptors are to be read: a process, or a share
    // of a large one's descriptor numbers.
    struct Item {
        size_t process;  // index in toScan_
        int32_t from, to;
    };
    std::vector<Item> items_;
    std::vector<Found> foundPerItem_;
    Stats stats_;
};

}  // namespace platform::linux_impl
