// Cost of one refresh merge per row as the lists grow, against a peer that finds
// each row by walking its list (the plain form of the merge), in the same run.
#include <chrono>
#include <cstdio>
#include <list>
#include <vector>

#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"

namespace {

using Clock = std::chrono::steady_clock;

// Table source that copies out whatever snapshot is stored in `next`; the manager is built on it,
// but each round below passes its snapshot to Merge directly.
class StaticTables : public platform::IConnectionTables {
public:
    platform::TableSnapshot next;
    void TakeSnapshot(platform::TableSnapshot& out) override { out = next; }
    bool OwnerPidsAvailable() const override { return true; }
};

platform::SocketRow Row(uint32_t n) {
    platform::SocketRow r;
    r.localAddr = {10, 0, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8)};
    r.remoteAddr = {192, 168, 1, static_cast<uint8_t>(n)};
    r.localPort = HostPortToNet(static_cast<uint16_t>(1024 + n % 50000));
    r.remotePort = HostPortToNet(443);
    r.state = platform::kStateEstablished;
    r.pid = 1000 + n % 97;
    return r;
}

// A snapshot of n rows where `shift` rows of the previous one went and as many came.
platform::TableSnapshot Snapshot(uint32_t n, uint32_t shift) {
    platform::TableSnapshot s;
    // Rows shift to n+shift-1, so the snapshot at shift+churn drops the lowest churn rows and adds
    // as many above the top.
    for (uint32_t i = shift; i < n + shift; ++i) {
        s[platform::TableKind::Tcp4].push_back(Row(i));
    }
    return s;
}

// The peer: each row searched by a walk of the list.
struct WalkingMerge {
    // Each merge stamps every matched or added entry with `counter`, and the sweep at the end
    // erases any entry not stamped this time.
    std::list<ConnectionEntry> list;
    int32_t counter = 0;
    void Merge(const platform::TableSnapshot& s) {
        ++counter;
        for (const auto& row : s[platform::TableKind::Tcp4]) {
            const ConnectionEntry e = ConnectionRowFrom(row, platform::TableKind::Tcp4);
            const EndpointKey key = EndpointKey::Of(e);
            bool found = false;
            // A linear scan for each row, so one merge costs about n rows times the list length.
            for (ConnectionEntry& x : list) {
                if (EndpointKey::Of(x) == key) {
                    x.lastSeen = counter;
                    x.state = e.state;
                    found = true;
                    break;
                }
            }
            if (!found) {
                list.push_back(e);
                list.back().lastSeen = counter;
            }
        }
        for (auto it = list.begin(); it != list.end();) {
            it = it->lastSeen != counter ? list.erase(it) : std::next(it);
        }
    }
};

// Total time over n times rounds; e.g. 10 rounds of 1000 rows taking 5 ms give 500 ns per row.
template <class F>
double NanosPerRow(uint32_t n, int rounds, F&& refresh) {
    const auto start = Clock::now();
    // Starts at 1 because snapshots[0] was merged before timing, so round r merges snapshots[r].
    for (int r = 1; r <= rounds; ++r) {
        refresh(r);
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return ns / (static_cast<double>(n) * rounds);
}

}  // namespace

int main() {
    std::printf("%8s  %14s  %14s  %8s\n", "rows", "indexed ns/row", "walking ns/row", "ratio");
    for (uint32_t n : {1000u, 4000u, 16000u, 100000u}) {
        // E.g. n = 4000 gives churn 40, and snapshot r starts at row 40r.
        const uint32_t churn = n / 100;  // 1% of the rows change per refresh
        const int rounds = 10;
        std::vector<platform::TableSnapshot> snapshots;
        // All rounds+1 snapshots are built before timing, so building them is not counted.
        for (int r = 0; r <= rounds; ++r) {
            snapshots.push_back(Snapshot(n, churn * static_cast<uint32_t>(r)));
        }

        StaticTables tables;
        ConnectionManager manager(tables);
        // The first merge fills the manager outside the timing, so the timed rounds see only the
        // churn.
        manager.Merge(snapshots[0]);
        const double indexed = NanosPerRow(n, rounds, [&](int r) {
            manager.Merge(snapshots[static_cast<size_t>(r)]);
            // The purge is timed with each merge, so the indexed figure includes the removal that
            // the peer does inside its own Merge.
            manager.PurgeClosed();
        });

        // Above 16000 rows the walking peer is skipped and printed as too slow.
        if (n > 16000) {
            std::printf("%8u  %14.1f  %14s  %8s\n", n, indexed, "(too slow)", "-");
            continue;
        }
        WalkingMerge peer;
        peer.Merge(snapshots[0]);
        const double walking =
            NanosPerRow(n, rounds, [&](int r) { peer.Merge(snapshots[static_cast<size_t>(r)]); });
        std::printf("%8u  %14.1f  %14.1f  %8.1f\n", n, indexed, walking, walking / indexed);
    }
    return 0;
}
