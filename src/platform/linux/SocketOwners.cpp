#include "platform/linux/SocketOwners.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

namespace platform::linux_impl {
namespace {

// One entry in 512 is checked per refresh, a different share each time.
constexpr uint64_t kSampleMask = 511;
constexpr size_t kDirBuffer = 64 * 1024;
// Processes, or descriptors, to read at once from which a second thread helps.
constexpr size_t kParallelScan = 32;
constexpr int64_t kParallelDescriptors = 4096;
// A process with more descriptors than this is read by both threads, in shares of this
// many descriptor numbers.
constexpr int64_t kShare = 1024;
// A directory entry of /proc/<pid>/fd takes 24 bytes (names of up to 4 digits) to 32.
constexpr size_t kMinEntry = 24;
constexpr size_t kMaxEntry = 32;
// Unexplained sockets asked about one by one (is it still open?) before a round of reads;
// beyond this many they are searched for unasked.
constexpr size_t kMaxAsked = 64;
// Processes whose descriptors changed within this many refreshes are searched first.
constexpr uint32_t kRecent = 4;
// Descriptors read per refresh for sockets that the likely holders do not explain; a
// socket whose holder cannot be seen (another PID namespace) costs no more than this.
constexpr int64_t kSearchBudget = 2048;
// Descriptor numbers (free ones below a process's highest, and those of its files) read
// one by one for descriptors opened since it was listed; with more, it is listed again.
constexpr size_t kMaxFreeTried = 64;
// Processes with at least this many descriptors are read that way at all; a smaller one
// is listed, which costs about as much.
constexpr std::ptrdiff_t kTriedFrom = 256;

template <typename T>
bool ParseNumber(const char* begin, const char* end, T& value) {
    auto [stop, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && stop == end && begin != end;
}

// Calls onEntry(name) for every entry of an open directory except "." and "..".
template <typename OnEntry>
void ForEachEntry(int dirFd, std::vector<char>& buffer, OnEntry&& onEntry) {
    if (::lseek(dirFd, 0, SEEK_SET) < 0) {
        return;
    }
    for (;;) {
        const ssize_t got = ::getdents64(dirFd, buffer.data(), buffer.size());
        if (got <= 0) {
            return;
        }
        for (ssize_t offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
            offset += entry->d_reclen;
            if (entry->d_name[0] != '.') {
                onEntry(entry->d_name);
            }
        }
    }
}

// The inode of a descriptor link "socket:[12345]", or 0.
uint64_t SocketInode(const char* link, size_t length) {
    constexpr char kPrefix[] = "socket:[";
    constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
    uint64_t inode = 0;
    if (length < kPrefixLength + 2 || std::memcmp(link, kPrefix, kPrefixLength) != 0 ||
        link[length - 1] != ']' || !ParseNumber(link + kPrefixLength, link + length - 1, inode)) {
        return 0;
    }
    return inode;
}

}  // namespace

bool SocketOwners::ListProcesses() {
    pids_.clear();
    if (!proc_.Valid()) {
        proc_.Reset(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!proc_.Valid()) {
            return false;
        }
    }
    ForEachEntry(proc_.Get(), dirBuffer_, [&](const char* name) {
        uint32_t pid = 0;
        if (ParseNumber(name, name + std::strlen(name), pid)) {
            pids_.push_back(pid);
        }
    });
    return true;
}

void SocketOwners::Forget(uint32_t pid, Process& process) {
    for (const auto& [fd, inode] : process.descriptors) {
        const InodeIndex::Slot* slot = inode != 0 ? index_.Find(inode) : nullptr;
        if (slot != nullptr && slot->pid == pid) {
            index_.Erase(inode);
            dropped_.insert(inode);
        }
    }
    process.descriptors.clear();
}

bool SocketOwners::ReadRange(uint32_t pid, int32_t from, int32_t to, std::vector<char>& buffer,
                             Found& found, const Found* known) const {
    char path[32];
    std::snprintf(path, sizeof(path), "%u/fd", pid);
    const UniqueFd dir(::openat(proc_.Get(), path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The position of descriptor n in the directory is n + 2, after "." and "..".
    if (!dir.Valid() || ::lseek(dir.Get(), off_t{from} + 2, SEEK_SET) < 0) {
        return false;
    }
    int64_t next = from;  // the lowest number not yet listed
    struct Count {
        std::atomic<size_t>& totalLinks;
        std::atomic<size_t>& totalListed;
        size_t links = 0;
        size_t listed = 0;
        ~Count() {
            totalLinks.fetch_add(links, std::memory_order_relaxed);
            totalListed.fetch_add(listed, std::memory_order_relaxed);
        }
    } count{linksRead_, entriesListed_};
    // The listing comes in number order: `known` is walked alongside.
    Found::const_iterator kept, keptEnd;
    if (known != nullptr) {
        keptEnd = known->end();
        kept = std::lower_bound(known->begin(), keptEnd, std::pair<int32_t, uint64_t>(from, 0));
    }
    for (;;) {
        if (next >= to) {
            return true;
        }
        size_t want = buffer.size();
        if (to != kToEnd) {
            // Each number left in the range has at most one entry: asking for no more
            // than that many ends the listing at the range's end when they are all open.
            want = std::min(want, std::max(kMaxEntry, static_cast<size_t>(to - next) * kMinEntry));
        }
        const ssize_t got = ::getdents64(dir.Get(), buffer.data(), want);
        if (got <= 0) {
            return true;
        }
        for (ssize_t offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
            offset += entry->d_reclen;
            int32_t fd = 0;
            if (!ParseNumber(entry->d_name, entry->d_name + std::strlen(entry->d_name), fd)) {
                continue;
            }
            if (fd >= to) {
                return true;
            }
            next = int64_t{fd} + 1;
            ++count.listed;
            if (known != nullptr) {
                while (kept != keptEnd && kept->first < fd) {
                    ++kept;
                }
                if (kept != keptEnd && kept->first == fd) {
                    found.push_back(*kept);
                    continue;
                }
            }
            char link[64];
            const ssize_t length = ::readlinkat(dir.Get(), entry->d_name, link, sizeof(link));
            ++count.links;
            found.emplace_back(fd, length > 0 ? SocketInode(link, static_cast<size_t>(length)) : 0);
        }
    }
}

void SocketOwners::Apply(uint32_t pid, Process& process, Found& found, bool whole) {
    // What it held before and holds now: a socket it gained is told from one it had all
    // along, and only the sockets it let go of leave the index.
    const auto socketsOf = [](const Found& descriptors, std::vector<uint64_t>& out) {
        out.clear();
        for (const auto& [fd, inode] : descriptors) {
            if (inode != 0) {
                out.push_back(inode);
            }
        }
        std::sort(out.begin(), out.end());
    };
    socketsOf(process.descriptors, held_);
    socketsOf(found, holds_);
    for (uint64_t inode : held_) {
        if (std::binary_search(holds_.begin(), holds_.end(), inode)) {
            continue;
        }
        const InodeIndex::Slot* slot = index_.Find(inode);
        if (slot != nullptr && slot->pid == pid) {
            index_.Erase(inode);
            dropped_.insert(inode);
        }
    }
    process.descriptors.swap(found);
    process.mapStale = false;
    process.scanned = generation_;
    if (whole) {
        process.readWhole = generation_;
    }
    ++stats_.processesScanned;
    for (const auto& [fd, inode] : process.descriptors) {
        if (inode == 0) {
            continue;
        }
        if (Claim(pid, fd, inode)) {
            // Only a socket new to it makes it a process that changed lately: one read
            // again that holds what it held is no likelier holder of the next new socket.
            if (!std::binary_search(held_.begin(), held_.end(), inode)) {
                process.changed = generation_;
            }
        }
    }
}

bool SocketOwners::Claim(uint32_t pid, int32_t fd, uint64_t inode) {
    bool inserted = false;
    InodeIndex::Slot& slot = index_.Insert(inode, inserted);
    // A socket shared by several processes (inherited, passed) keeps its first holder
    // while that one still has it.
    if (!inserted && (slot.pid == pid || StillHeld(slot))) {
        return false;
    }
    slot.pid = pid;
    slot.fd = fd;
    slot.seen = generation_;
    return true;
}

void SocketOwners::Scan(uint32_t pid, Process& process, bool whole) {
    found_.clear();
    ReadRange(pid, 0, kToEnd, dirBuffer_, found_,
              whole || process.mapStale ? nullptr : &process.descriptors);
    Apply(pid, process, found_, whole || process.mapStale);
}

namespace {

// Runs work(buffer) on this thread and on a second one, each with a directory buffer of
// its own; this thread alone does it all when no thread can be started.
template <typename Work>
void OnTwoThreads(std::vector<char>& buffer, Work&& work) {
    std::thread helper;
    try {
        helper = std::thread([&work] {
            std::vector<char> own(kDirBuffer);
            work(own);
        });
    } catch (const std::system_error&) {
    }
    work(buffer);
    if (helper.joinable()) {
        helper.join();
    }
}

}  // namespace

void SocketOwners::ScanChanged() {
    // Reading descriptors is nearly all system calls; with many to read (the first
    // refresh, a busy machine, one process with thousands of sockets) a second thread
    // halves the wait on two cores.
    int64_t descriptors = 0;
    for (uint32_t pid : toScan_) {
        descriptors += std::max<int64_t>(1, processes_[pid].fdCount);
    }
    if (toScan_.size() < kParallelScan && descriptors < kParallelDescriptors) {
        for (uint32_t pid : toScan_) {
            Scan(pid, processes_[pid], false);
        }
        return;
    }
    // Work in items that both threads take from: each large process in shares of its
    // descriptor numbers (the directory is listed from any number on, so no share waits
    // for the whole listing), first, then each small process whole.
    const size_t n = toScan_.size();
    items_.clear();
    for (size_t i = 0; i < n; ++i) {
        const int64_t count = processes_[toScan_[i]].fdCount;
        for (int64_t from = 0; count > kShare && from < count; from += kShare) {
            const bool last = from + kShare >= count || from + kShare > INT32_MAX;
            items_.push_back({i, static_cast<int32_t>(from),
                              last ? kToEnd : static_cast<int32_t>(from + kShare)});
            if (last) {
                break;
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (processes_[toScan_[i]].fdCount <= kShare) {
            items_.push_back({i, 0, kToEnd});
        }
    }
    foundPerItem_.resize(items_.size());
    std::atomic<size_t> next{0};
    OnTwoThreads(dirBuffer_, [this, &next](std::vector<char>& buffer) {
        for (size_t k = next++; k < items_.size(); k = next++) {
            const Item& item = items_[k];
            foundPerItem_[k].clear();
            const Process& process = processes_.find(toScan_[item.process])->second;
            ReadRange(toScan_[item.process], item.from, item.to, buffer, foundPerItem_[k],
                      process.mapStale ? nullptr : &process.descriptors);
        }
    });
    // A process's shares follow each other from its lowest numbers up.
    foundPerProcess_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        foundPerProcess_[i].clear();
    }
    for (size_t k = 0; k < items_.size(); ++k) {
        Found& found = foundPerProcess_[items_[k].process];
        found.insert(found.end(), foundPerItem_[k].begin(), foundPerItem_[k].end());
    }
    size_t total = index_.Size();
    for (size_t i = 0; i < n; ++i) {
        total += foundPerProcess_[i].size();
    }
    index_.Reserve(total);
    for (size_t i = 0; i < n; ++i) {
        Process& process = processes_[toScan_[i]];
        Apply(toScan_[i], process, foundPerProcess_[i], process.mapStale);
    }
}

bool SocketOwners::StillHeld(const InodeIndex::Slot& slot) {
    ++stats_.checked;
    char path[48];
    std::snprintf(path, sizeof(path), "%u/fd/%d", slot.pid, slot.fd);
    char link[64];
    const ssize_t length = ::readlinkat(proc_.Get(), path, link, sizeof(link));
    const bool held = length > 0 && SocketInode(link, static_cast<size_t>(length)) == slot.inode;
    if (!held) {
        ++stats_.checkFailed;
    }
    return held;
}

bool SocketOwners::AllWantedFound() {
    std::erase_if(wanted_,
                  [this](const SocketRow* row) { return index_.Find(row->inode) != nullptr; });
    return wanted_.empty();
}

bool SocketOwners::LostASocket(uint32_t pid, const Process& process) {
    // Its socket was in the last refresh's tables and is not in this one's.
    for (const auto& [fd, inode] : process.descriptors) {
        const InodeIndex::Slot* slot = inode != 0 ? index_.Find(inode) : nullptr;
        if (slot != nullptr && slot->pid == pid && slot->listed + 1 == generation_) {
            return true;
        }
    }
    return false;
}

bool SocketOwners::ReadLink(uint32_t pid, int32_t fd, uint64_t& inode) {
    char path[48];
    std::snprintf(path, sizeof(path), "%u/fd/%d", pid, fd);
    char link[64];
    const ssize_t length = ::readlinkat(proc_.Get(), path, link, sizeof(link));
    ++stats_.linksRead;
    inode = length > 0 ? SocketInode(link, static_cast<size_t>(length)) : 0;
    return length > 0;
}

bool SocketOwners::ReadNewNumbers(uint32_t pid, const Process& process) {
    // A descriptor opened since the process was read took a number that was free then,
    // one of a file closed since, or one above the highest; one that took the number of a
    // socket it closed is left to ReadReusedNumbers. With few of the first two, those are
    // read one by one and the directory listed from above the highest on.
    const Found& known = process.descriptors;
    const int32_t top = known.empty() ? -1 : known.back().first;
    size_t tried = static_cast<size_t>(int64_t{top} + 1) - known.size();
    recheckKnown_.clear();
    for (const auto& descriptor : known) {
        if (descriptor.second != 0) {
            recheckKnown_.push_back(descriptor);
        } else {
            ++tried;
        }
    }
    found_.clear();
    if (tried > kMaxFreeTried) {
        return false;
    }
    int32_t number = 0;
    for (const auto& descriptor : recheckKnown_) {
        for (uint64_t inode = 0; number < descriptor.first; ++number) {
            if (ReadLink(pid, number, inode)) {
                found_.emplace_back(number, inode);
            }
        }
        found_.push_back(descriptor);
        number = descriptor.first + 1;
    }
    for (uint64_t inode = 0; number <= top; ++number) {
        if (ReadLink(pid, number, inode)) {
            found_.emplace_back(number, inode);
        }
    }
    ReadRange(pid, top + 1, kToEnd, dirBuffer_, found_, nullptr);
    return true;
}

void SocketOwners::Recheck(uint32_t pid, Process& process) {
    // With many numbers to try, it is listed whole, the links of its files read again.
    if (!ReadNewNumbers(pid, process)) {
        ReadRange(pid, 0, kToEnd, dirBuffer_, found_, &recheckKnown_);
    }
    Apply(pid, process, found_, false);
}

void SocketOwners::ReadReusedNumbers() {
    for (auto& [pid, process] : processes_) {
        if (process.scanned == generation_ && process.readWhole != generation_) {
            ReadReusedNumbers(pid, process);
        }
    }
}

void SocketOwners::ReadReusedNumbers(uint32_t pid, Process& process) {
    if (process.reread == generation_) {
        return;
    }
    process.reread = generation_;
    bool closed = false;
    for (auto& [fd, inode] : process.descriptors) {
        const InodeIndex::Slot* old = inode != 0 ? index_.Find(inode) : nullptr;
        if (old == nullptr || old->pid != pid || old->listed == generation_) {
            continue;
        }
        uint64_t now = 0;
        const bool open = ReadLink(pid, fd, now);
        if (open && now == inode) {
            continue;
        }
        index_.Erase(inode);
        dropped_.insert(inode);
        inode = now;
        if (!open) {
            // Closed: the number leaves the map, so that whatever takes it next is new.
            fd = -1;
            closed = true;
            continue;
        }
        if (now == 0) {
            continue;
        }
        if (Claim(pid, fd, now)) {
            process.changed = generation_;
        }
    }
    if (closed) {
        std::erase_if(process.descriptors, [](const auto& d) { return d.first < 0; });
    }
}

bool SocketOwners::SearchLikely() {
    // A process whose new descriptors alone were read in this refresh may have given the
    // number of a socket it closed to a new one: the links of its sockets that the tables
    // no longer list are read again, one by one.
    ReadReusedNumbers();
    if (AllWantedFound()) {
        return true;
    }
    // It may also have opened a socket since it was read.
    for (auto& [pid, process] : processes_) {
        if (process.scanned == generation_ && process.readWhole != generation_) {
            Recheck(pid, process);
        }
    }
    if (AllWantedFound()) {
        return true;
    }
    // A process that opened a socket as it closed another kept its descriptor count, and
    // the closed socket points at it; a process that changed lately may well have again.
    order_.clear();
    size_t lost = 0;
    // A process read in this refresh is not read whole again: its new descriptors, those
    // whose sockets left the tables and the numbers it opened since have been read. Only a
    // number given to a new socket while the old one lives on in another descriptor is
    // left to the round over all processes.
    for (const auto& [pid, process] : processes_) {
        if (process.readWhole == generation_ || process.scanned == generation_) {
            continue;
        }
        if (LostASocket(pid, process)) {
            order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(lost++), pid);
        } else if (process.changed + kRecent >= generation_) {
            order_.push_back(pid);
        }
    }
    for (uint32_t pid : order_) {
        Scan(pid, processes_.find(pid)->second, true);
        ++stats_.searched;
        stats_.likely.push_back(pid);
        if (AllWantedFound()) {
            return true;
        }
    }
    return false;
}

bool SocketOwners::SearchRound() {
    if (roundOrder_.empty()) {
        ++round_;
        for (const auto& [pid, process] : processes_) {
            roundOrder_.push_back(pid);
        }
    }
    int64_t budget = kSearchBudget;
    while (!roundOrder_.empty()) {
        const auto it = processes_.find(roundOrder_.back());
        if (it == processes_.end() || it->second.readWhole == generation_) {
            roundOrder_.pop_back();  // gone, or read in this refresh already
            continue;
        }
        if (budget <= 0) {
            return false;
        }
        roundOrder_.pop_back();
        budget -= std::max<int64_t>(1, it->second.fdCount);
        Scan(it->first, it->second, true);
        ++stats_.searched;
        if (AllWantedFound()) {
            break;
        }
    }
    const bool done = roundOrder_.empty();
    stats_.searchedAll = done;
    return done;
}

void SocketOwners::Resolve(TableSnapshot& snapshot, const StillOpen& stillOpen) {
    ReadProcesses();
    Match(snapshot, stillOpen);
}

void SocketOwners::ReadProcesses() {
    stats_ = Stats{};
    linksRead_ = 0;
    entriesListed_ = 0;
    ++generation_;
    dropped_.clear();
    dirBuffer_.resize(kDirBuffer);
    listed_ = ListProcesses();
    if (!listed_) {
        return;
    }
    stats_.processes = pids_.size();

    // Which processes can have changed since the last refresh.
    toScan_.clear();
    // This process's own count says nothing: the tables are read on another thread
    // meanwhile, with files and sockets of their own opened and closed, so a socket it
    // was passed as it let go of a file can leave the count as it was. It holds few
    // descriptors; it is read every time.
    const auto self = static_cast<uint32_t>(::getpid());
    for (uint32_t pid : pids_) {
        Process& process = processes_[pid];
        process.seen = generation_;
        char path[32];
        std::snprintf(path, sizeof(path), "%u/fd", pid);
        struct stat st {};
        const int64_t fdCount =
            ::fstatat(proc_.Get(), path, &st, 0) == 0 ? static_cast<int64_t>(st.st_size) : -1;
        if (fdCount != process.fdCount) {
            process.fdCount = fdCount;
            process.changed = generation_;
            toScan_.push_back(pid);
        } else if (pid == self) {
            toScan_.push_back(pid);
        }
        if (pid == self) {
            // Read whole: the directory it reads its own descriptors through takes the
            // number of one it closed.
            process.mapStale = true;
        }
    }
    for (auto it = processes_.begin(); it != processes_.end();) {
        if (it->second.seen != generation_) {
            Forget(it->first, it->second);
            it = processes_.erase(it);
        } else {
            ++it;
        }
    }
    // A large process read before is read for what it opened since, without listing its
    // directory, where few numbers are to be tried; Match reads its closed numbers.
    std::erase_if(toScan_, [&](uint32_t pid) {
        Process& process = processes_.find(pid)->second;
        if (process.mapStale || std::ssize(process.descriptors) < kTriedFrom ||
            !ReadNewNumbers(pid, process)) {
            return false;
        }
        Apply(pid, process, found_, false);
        process.tried = generation_;
        return true;
    });
    ScanChanged();
}

void SocketOwners::Match(TableSnapshot& snapshot, const StillOpen& stillOpen) {
    if (!listed_) {
        for (auto& rows : snapshot.tables) {
            for (SocketRow& row : rows) {
                row.pid = kUnknownPid;
            }
        }
        return;
    }
    unknown_.clear();
    wanted_.clear();
    const uint32_t joinRound = round_;
    for (size_t k = 0; k < snapshot.tables.size(); ++k) {
        for (SocketRow& row : snapshot.tables[k]) {
            row.pid = kUnknownPid;
            if (row.inode == 0) {
                continue;
            }
            InodeIndex::Slot* slot = index_.Find(row.inode);
            if (slot != nullptr && slot->seen != generation_) {
                // Absent from the last refresh, or this refresh's share of the sample.
                const bool returning = slot->seen + 1 < generation_;
                const bool sampled = ((row.inode + generation_) & kSampleMask) == 0;
                if ((returning || sampled) && !StillHeld(*slot)) {
                    auto holder = processes_.find(slot->pid);
                    if (holder != processes_.end()) {
                        holder->second.fdCount = -2;  // read it again next time, whole
                        holder->second.mapStale = true;
                    }
                    index_.Erase(row.inode);
                    slot = nullptr;
                }
            }
            if (slot != nullptr) {
                slot->seen = generation_;
                slot->listed = generation_;
                row.pid = slot->pid;
                continue;
            }
            unknown_.push_back(&row);
            if (!unresolved_.contains(row.inode)) {
                wanted_.push_back(&row);
            }
            kinds_.resize(unknown_.size());
            kinds_.back() = static_cast<TableKind>(k);
        }
    }

    // A process read without listing keeps the numbers it closed in its map: where the map
    // holds another number of descriptors than it has open, the sockets the tables no
    // longer list are read again.
    for (auto& [pid, process] : processes_) {
        if (process.tried == generation_ && std::ssize(process.descriptors) != process.fdCount) {
            ReadReusedNumbers(pid, process);
        }
    }
    // Unexplained sockets are searched for in the other processes: the likely holders,
    // then, for those still open (short-lived sockets would otherwise make many refreshes
    // read processes for nothing; one its holder let go of while it lives on is held by
    // another process, no need to ask), a bounded share of a round over all the others.
    bool roundDone = false;
    if (!wanted_.empty() && !SearchLikely()) {
        size_t asked = 0;
        std::erase_if(wanted_, [&](const SocketRow* row) {
            if (dropped_.contains(row->inode) || !stillOpen || asked == kMaxAsked) {
                return false;
            }
            ++asked;
            const size_t at = static_cast<size_t>(std::find(unknown_.begin(), unknown_.end(), row) -
                                                  unknown_.begin());
            return !stillOpen(kinds_[at], *row);
        });
        if (!wanted_.empty()) {
            roundDone = SearchRound();
        }
    }
    std::unordered_map<uint64_t, uint32_t> searching;
    for (SocketRow* row : unknown_) {
        if (InodeIndex::Slot* slot = index_.Find(row->inode)) {
            slot->seen = generation_;
            slot->listed = generation_;
            row->pid = slot->pid;
        }
    }
    for (const SocketRow* row : wanted_) {
        const auto before = searching_.find(row->inode);
        searching.emplace(row->inode, before == searching_.end() ? joinRound : before->second);
    }
    // Sockets still unexplained stay searched for until a whole round of reads that began
    // after they were first wanted has passed them by; then, held by no visible process,
    // they are remembered so that they cost no more reads.
    unresolved_.clear();
    for (const SocketRow* row : unknown_) {
        if (row->pid != kUnknownPid) {
            continue;
        }
        const auto it = searching.find(row->inode);
        if (it == searching.end()) {
            unresolved_.insert(row->inode);
        } else if (roundDone && it->second < round_) {
            unresolved_.insert(row->inode);
            searching.erase(it);
        }
    }
    searching_.swap(searching);
    stats_.linksRead += linksRead_.exchange(0);
    stats_.listed += entriesListed_.exchange(0);
}

}  // namespace platform::linux_impl
