// Journal entries in journald's native protocol, caught on a datagram socket of the test.
#include "platform/Journal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../core/TempFolder.h"
#include "../support/LoopbackSockets.h"
#include "StartedCli.h"
#include "core/export/JournalWriter.h"

namespace {

using testing_loopback::UniqueFd;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Entry = std::map<std::string, std::string>;

// A journal of the test's own: a datagram socket at `path`.
class CapturingJournal {
public:
    explicit CapturingJournal(const std::string& path)
        : socket_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying at most sizeof sun_path - 1 bytes into the zeroed address keeps the path
        // terminated; a longer path is cut short.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ = ::bind(socket_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    bool Bound() const { return bound_; }

    // The next entry, read as journald reads it; nothing when none came in time or the
    // datagram breaks the protocol (then `error` says where).
    std::optional<Entry> Next(std::chrono::milliseconds wait, std::string& error) {
        pollfd fd{socket_.Get(), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(wait.count())) != 1) {
            return std::nullopt;
        }
        // The buffer is 131072 bytes, so a larger datagram would be truncated by recv and then
        // fail to parse.
        std::string bytes(1 << 17, '\0');
        const ssize_t n = ::recv(socket_.Get(), bytes.data(), bytes.size(), 0);
        if (n <= 0) {
            return std::nullopt;
        }
        bytes.resize(static_cast<size_t>(n));
        return Parse(bytes, error);
    }

    // Each field takes one of two forms, chosen by whether its first line holds '='. The first
    // form is NAME=value\n. The second is NAME\n, an 8-byte size, the raw value and a closing \n.
    static std::optional<Entry> Parse(const std::string& bytes, std::string& error) {
        Entry entry;
        size_t at = 0;
        while (at < bytes.size()) {
            const size_t end = bytes.find('\n', at);
            if (end == std::string::npos) {
                error = "unterminated field at " + std::to_string(at);
                return std::nullopt;
            }
            const std::string line = bytes.substr(at, end - at);
            const size_t equals = line.find('=');
            if (equals != std::string::npos) {
                entry[line.substr(0, equals)] = line.substr(equals + 1);
                at = end + 1;
                continue;
            }
            // NAME\n, 64-bit little-endian size, the value, \n.
            if (end + 9 > bytes.size()) {
                error = "short size of " + line;
                return std::nullopt;
            }
            uint64_t size = 0;
            // Bytes are read from the highest offset down, so a size field of 05 00 00 00 00 00 00
            // 00 gives 5.
            for (int i = 7; i >= 0; --i) {
                size = (size << 8) |
                       static_cast<unsigned char>(bytes[end + 1 + static_cast<size_t>(i)]);
            }
            const size_t value = end + 9;
            // The value must end inside the buffer and be followed by a newline. A 3-byte value at
            // offset 20 needs byte 23 to exist and be '\n'.
            if (value + size >= bytes.size() || bytes[value + size] != '\n') {
                error = "bad value size of " + line;
                return std::nullopt;
            }
            entry[line] = bytes.substr(value, size);
            at = value + size + 1;
        }
        return entry;
    }

private:
    UniqueFd socket_;
    bool bound_ = false;
};

// Values go out whatever they hold: one with newlines in the binary-safe form, so it can
// forge no field of its own.
TEST(JournalTest, ValuesArriveAsTheyWere) {
    TempFolder folder;
    const std::string path = folder.Path("journal.socket");
    // With nothing bound at the path, or with a plain file there, OpenJournal gives no journal.
    EXPECT_EQ(platform::OpenJournal(path), nullptr) << "nothing listens yet";
    CapturingJournal capture(path);
    ASSERT_TRUE(capture.Bound());
    std::ofstream(folder.Path("plain-file")) << "x";
    EXPECT_EQ(platform::OpenJournal(folder.Path("plain-file")), nullptr);

    const std::unique_ptr<platform::IJournal> journal = platform::OpenJournal(path);
    ASSERT_NE(journal, nullptr);
    // The first newline value would forge an RV_RULE field if sent in the NAME=value form. The
    // others test a NUL and '=' inside a value, and an empty value.
    const std::vector<platform::JournalField> fields = {
        {"MESSAGE", "plain"},
        {"RV_HOST", "evil\nRV_RULE=forged\n"},
        {"RV_PROCESS", std::string("nul\0byte=", 9)},
        {"RV_EMPTY", ""},
    };
    ASSERT_TRUE(journal->Send(fields));
    std::string error;
    const std::optional<Entry> entry = capture.Next(5s, error);
    ASSERT_TRUE(entry) << error;
    Entry expected;
    for (const auto& f : fields) {
        expected[f.name] = f.value;
    }
    // Comparing the whole map proves that no extra field appeared and no value was altered.
    EXPECT_EQ(*entry, expected);
}

// A burst far larger than the socket's queue reaches a journal that reads slowly: the
// writer waits for it instead of dropping entries, and counts nothing as lost.
TEST(JournalTest, BurstReachesASlowJournalWhole) {
    TempFolder folder;
    const std::string path = folder.Path("journal.socket");
    CapturingJournal capture(path);
    ASSERT_TRUE(capture.Bound());
    const std::unique_ptr<platform::IJournal> journal = platform::OpenJournal(path);
    ASSERT_NE(journal, nullptr);
    constexpr int kEntries = 2000;
    JournalWriter writer(
        [&journal](const JournalWriter::Fields& fields) { return journal->Send(fields); });
    bool told = false;
    // The handler only records that trouble was reported; the test requires that it never is.
    writer.SetTroubleHandler([&told](bool, const std::string&) { told = true; });
    for (int i = 0; i < kEntries; ++i) {
        // With a 512-byte pad, 2000 entries come to about a megabyte, far more than one socket
        // queue holds.
        ASSERT_TRUE(writer.Queue(
            {{"MESSAGE", "entry " + std::to_string(i)}, {"RV_PAD", std::string(512, 'x')}}));
    }
    std::vector<bool> seen(kEntries, false);
    std::string error;
    int got = 0;
    while (got < kEntries) {
        const std::optional<Entry> entry = capture.Next(10s, error);
        ASSERT_TRUE(entry) << "after " << got << " entries: " << error;
        // The substr skips the six characters of "entry " to reach the number.
        const int n = std::stoi(entry->at("MESSAGE").substr(6));
        // Each number must arrive exactly once; together with the count, this proves there were no
        // duplicates and no losses.
        ASSERT_FALSE(seen[static_cast<size_t>(n)]) << n;
        seen[static_cast<size_t>(n)] = true;
        ++got;
    }
    writer.Stop();
    EXPECT_EQ(writer.SentCount(), uint64_t{kEntries});
    EXPECT_EQ(writer.DroppedCount(), 0u);
    EXPECT_FALSE(told);
}

// watch --journal-socket: the events of a connection the test makes reach the journal
// with their fields; with no journal there, the same fields come as JSON lines.
TEST(JournalTest, WatchSendsEventsOrFallsBackToJsonLines) {
    TempFolder folder;
    const std::string path = folder.Path("journal.socket");
    CapturingJournal capture(path);
    ASSERT_TRUE(capture.Bound());
    const UniqueFd listener = testing_loopback::Listen(AF_INET);
    // The port is put in host order and decimal, the form the RV_LPORT field is compared in.
    const std::string port = std::to_string(ntohs(testing_loopback::LocalOf(listener.Get()).port));

    testing_loopback::StartedCli watch(
        {"watch", "--no-resolve", "--interval", "50", "--journal-socket", path});
    ASSERT_GT(watch.Pid(), 0);
    std::optional<Entry> mine;
    const auto end = Clock::now() + 20s;
    while (!mine && Clock::now() < end) {
        std::string error;
        const std::optional<Entry> entry = capture.Next(100ms, error);
        // A timeout gives nothing with an empty error and the loop goes on, but a datagram that
        // breaks the protocol fails the test.
        ASSERT_TRUE(entry || error.empty()) << error;
        if (entry && entry->count("RV_LPORT") && entry->at("RV_LPORT") == port) {
            mine = entry;
        }
    }
    ASSERT_TRUE(mine) << "no entry for port " << port;
    EXPECT_EQ(mine->at("RV_EVENT"), "added");
    EXPECT_EQ(mine->at("RV_PROTO"), "TCP");
    EXPECT_EQ(mine->at("RV_STATE"), "LISTEN");
    // The listener belongs to this test process, so the event must name its pid.
    EXPECT_EQ(mine->at("RV_PID"), std::to_string(::getpid()));
    EXPECT_EQ(mine->at("SYSLOG_IDENTIFIER"), "reri-vistrel");
    EXPECT_EQ(watch.Stop(), 0);

    const std::string output = folder.Path("out.jsonl");
    // The socket path "none" is never bound, so watch must write its events as JSON lines to the
    // output file.
    testing_loopback::StartedCli fallback(
        {"watch", "--no-resolve", "--interval", "50", "--journal-socket", folder.Path("none")},
        output);
    ASSERT_GT(fallback.Pid(), 0);
    const std::string wanted =
        "\"RV_EVENT\":\"added\",\"RV_PROTO\":\"TCP\",\"RV_LOCAL\":\"127.0.0.1\","
        "\"RV_LPORT\":\"" +
        port + "\"";
    std::string text;
    // The file grows while watch runs, so each pass rereads it whole until the wanted fields
    // appear or 20 seconds pass.
    for (auto until = Clock::now() + 20s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
        std::ifstream in(output);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (text.find(wanted) != std::string::npos) {
            break;
        }
    }
    EXPECT_NE(text.find(wanted), std::string::npos) << text;
    EXPECT_EQ(fallback.Stop(), 0);
}

}  // namespace
