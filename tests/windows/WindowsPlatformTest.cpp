// The Windows implementations against the running system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "WinTestSupport.h"
#include "platform/ConnectionCloser.h"
#include "platform/ConnectionTables.h"
#include "platform/ProcessFacts.h"
#include "platform/ProcessPaths.h"
#include "platform/windows/SetTcpEntryResult.h"

namespace {

// The ports from LoopbackPair are in host order while the snapshot rows hold network order, so
// each expected port goes through htons before comparing; a listen port of 50000 is matched as
// htons(50000).
TEST(WindowsTables, SnapshotHoldsOwnListenerAndBothEndsInNetworkOrder) {
    wintest::LoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    platform::TableSnapshot snapshot;
    platform::CreateConnectionTables()->TakeSnapshot(snapshot);
    // The rows are only inspected once the snapshot's first error slot reads zero.
    ASSERT_EQ(snapshot.error[0], 0);
    const auto& tcp = snapshot[platform::TableKind::Tcp4];
    const auto find = [&](uint16_t local, uint16_t remote, int32_t state) {
        return std::any_of(tcp.begin(), tcp.end(), [&](const platform::SocketRow& row) {
            // Requiring the first address byte to be 127 keeps rows on other addresses that happen
            // to share the port numbers from matching.
            return row.localPort == htons(local) && row.remotePort == htons(remote) &&
                   row.state == state && row.localAddr[0] == 127;
        });
    };
    // The listener row has remote port 0, and the two established rows mirror each other, with
    // local and remote ports swapped.
    EXPECT_TRUE(find(pair.listenPort, 0, platform::kStateListen));
    EXPECT_TRUE(find(pair.clientPort, pair.listenPort, platform::kStateEstablished));
    EXPECT_TRUE(find(pair.listenPort, pair.clientPort, platform::kStateEstablished));
}

TEST(WindowsCloser, Ipv6IsNotSupportedByTheSystem) {
    // All sixteen bytes are zero except the last, which is ::1.
    const std::array<uint8_t, 16> loopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // The first argument is true here and false in the IPv4 test below.
    EXPECT_EQ(platform::CreateConnectionCloser()->CloseTcp(true, loopback6, htons(1), loopback6,
                                                           htons(2), 0),
              platform::CloseResult::NotSupported);
}

// A close is tried only on a connection the table shows: one that does not exist is
// reported missing whatever SetTcpEntry would answer, and a real one gets past the check.
TEST(WindowsCloser, OnlyListedConnectionsReachTheSystem) {
    wintest::LoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    // Only the first four bytes are set; the other twelve stay zero.
    const std::array<uint8_t, 16> loopback{127, 0, 0, 1};
    const auto closer = platform::CreateConnectionCloser();
    // XOR with 1 flips the lowest bit, so the remote port differs from the real client port (50001
    // becomes 50000) and no listed row matches.
    EXPECT_EQ(closer->CloseTcp(false, loopback, htons(pair.listenPort), loopback,
                               htons(static_cast<uint16_t>(pair.clientPort ^ 1)), 0),
              platform::CloseResult::NotFound);
    // Any answer other than NotFound passes, because the real connection gets past the table check
    // and what SetTcpEntry then says depends on the process's rights.
    EXPECT_NE(closer->CloseTcp(false, loopback, htons(pair.clientPort), loopback,
                               htons(pair.listenPort), 0),
              platform::CloseResult::NotFound);
}

// Wine's SetTcpEntry is a stub, so the answers of the real call are checked as values: a
// process without elevation gets 317, which is a missing right.
TEST(WindowsCloser, SetTcpEntryAnswersMapToCloseResults) {
    using platform::CloseResult;
    // Several system answers fold into one result, so callers only see the five CloseResult
    // values.
    const struct {
        DWORD answer;
        CloseResult result;
    } cases[] = {
        {NO_ERROR, CloseResult::Closed},
        {ERROR_ACCESS_DENIED, CloseResult::NotPermitted},
        {317, CloseResult::NotPermitted},
        {ERROR_NOT_FOUND, CloseResult::NotFound},
        {ERROR_INVALID_PARAMETER, CloseResult::NotFound},
        {ERROR_NOT_SUPPORTED, CloseResult::NotSupported},
        {ERROR_CALL_NOT_IMPLEMENTED, CloseResult::NotSupported},
        {ERROR_GEN_FAILURE, CloseResult::Failed},
    };
    for (const auto& c : cases) {
        // Streaming the answer names the failing code in the test output.
        EXPECT_EQ(platform::CloseResultOfSetTcpEntry(c.answer), c.result) << c.answer;
    }
}

TEST(WindowsProcess, OwnFactsCarryPathAndStartTime) {
    platform::ProcessFacts facts;
    ASSERT_EQ(platform::ReadProcessFacts(GetCurrentProcessId(), false, facts), 0);
    ASSERT_TRUE(facts.found);
    EXPECT_EQ(facts.name, "windows_tests.exe");
    EXPECT_EQ(facts.path, platform::ExecutablePath());
    EXPECT_TRUE(facts.timesValid);
    EXPECT_NE(facts.startTime, 0u);
    // The standalone start-time read must agree with ReadProcessFacts, since KillProcess below is
    // checked against this value.
    EXPECT_EQ(platform::ProcessStartTime(GetCurrentProcessId()), facts.startTime);
}

// The kill guard: a wrong start time leaves the process running; the right one ends it.
TEST(WindowsProcess, KillComparesStartTime) {
    // The stats run is long enough to still be alive when the kill is attempted.
    const std::wstring program = wintest::ProgramFolder() + L"reri-vistrel-cli.exe";
    std::wstring line = L"\"" + program + L"\" stats --interval 200 --count 600";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into its command-line buffer, so it gets line.data() and not a
    // const string.
    ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started));
    const uint64_t startTime = platform::ProcessStartTime(started.dwProcessId);
    ASSERT_NE(startTime, 0u);
    // A start time one off is refused with ESRCH, and a zero-timeout wait still reports
    // WAIT_TIMEOUT, so the process was left running.
    EXPECT_EQ(platform::KillProcess(started.dwProcessId, startTime + 1), ESRCH);
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(platform::KillProcess(started.dwProcessId, startTime), 0);
    // After the matching kill the process handle must become signalled within 20000 ms.
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    // Asking to kill the test's own process, with a start time of 1, must come back as EPERM.
    EXPECT_EQ(platform::KillProcess(GetCurrentProcessId(), 1), EPERM);
}

}  // namespace
