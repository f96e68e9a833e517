// Runs the console program against real loopback sockets.
#include "../support/LoopbackSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

// Declared so that each child gets this process's environment, including XDG_DATA_HOME when
// DataHome has set it.
extern char** environ;

namespace {

using testing_loopback::Connect;
using testing_loopback::Listen;
using testing_loopback::LocalOf;
using testing_loopback::Transfer;
using testing_loopback::UdpSocket;
using testing_loopback::UniqueFd;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kCli = RV_BIN_DIR "/reri-vistrel-cli";

// The program started with an argument vector, its output read through pipes.
class Child {
public:
    // Both pipes are opened with O_CLOEXEC, so only the copies duplicated onto descriptors 1 and 2
    // survive into the program. If a pipe cannot be made, the constructor returns with pid_ at -1,
    // and Started() is false.
    explicit Child(const std::vector<std::string>& args) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        // Every pipe end gets an owner. The write ends therefore close in this process when the
        // constructor returns, and only the child holds them.
        UniqueFd outRead(out[0]), outWrite(out[1]), errRead(err[0]), errWrite(err[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // argv[0] is the program path, followed by the test's arguments. The strings in all stay
        // alive until posix_spawn has used them.
        std::vector<std::string> all = {kCli};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // On failure pid_ is reset to -1, so that neither the destructor nor Signal acts on a
        // stale value.
        if (posix_spawn(&pid_, kCli.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // Only the read ends are kept. They are switched to non-blocking just below, so that Drain
        // can stop once the pipe is empty.
        out_ = std::move(outRead);
        err_ = std::move(errRead);
        ::fcntl(out_.Get(), F_SETFL, O_NONBLOCK);
        ::fcntl(err_.Get(), F_SETFL, O_NONBLOCK);
    }
    // A child that is still running is killed and reaped, so that no program outlives a failed
    // test.
    ~Child() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool Started() const { return pid_ > 0; }
    void Signal(int sig) { ::kill(pid_, sig); }

    // Reads what is there, waiting at most `wait` for something to arrive.
    void Pump(std::chrono::milliseconds wait) {
        // poll returns as soon as either pipe has data, or after `wait` milliseconds. Both pipes
        // are then drained either way.
        pollfd fds[2] = {{out_.Get(), POLLIN, 0}, {err_.Get(), POLLIN, 0}};
        ::poll(fds, 2, static_cast<int>(wait.count()));
        Drain(out_, stdout_);
        Drain(err_, stderr_);
    }

    // Complete stdout lines received so far, each once.
    std::vector<std::string> TakeLines() {
        std::vector<std::string> lines;
        size_t nl;
        // Each complete line is removed from stdout_ and also appended to all_. A partial last
        // line stays in stdout_ until its newline arrives.
        while ((nl = stdout_.find('\n')) != std::string::npos) {
            lines.push_back(stdout_.substr(0, nl));
            all_ += stdout_.substr(0, nl + 1);
            stdout_.erase(0, nl + 1);
        }
        return lines;
    }

    // Waits for the exit status, reading output meanwhile; nullopt after `limit`.
    std::optional<int> Wait(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int status = 0;
            // WNOHANG keeps the loop polling instead of blocking. A death by signal is reported as
            // 128 plus the signal number, as a shell does: SIGTERM (15) gives 143.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // A final pump collects what the program wrote just before it exited.
                Pump(0ms);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            Pump(10ms);
        }
        return std::nullopt;
    }

    // Consumes the complete lines first. The result is all output so far, in order, but later
    // TakeLines calls will no longer return those lines.
    std::string Stdout() {
        TakeLines();
        return all_ + stdout_;
    }
    const std::string& Stderr() const { return stderr_; }

private:
    // Reads until read returns 0 at end of file, or -1 once the non-blocking pipe is empty.
    static void Drain(const UniqueFd& fd, std::string& into) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd.Get(), buffer, sizeof buffer)) > 0) {
            into.append(buffer, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    bool exited_ = false;
    UniqueFd out_, err_;
    std::string stdout_, stderr_, all_;
};

struct CliRun {
    int code = -1;
    std::string out, err;
};

// Allows up to 10 s. On timeout the code is -1, and Child's destructor kills the program.
CliRun RunCli(const std::vector<std::string>& args) {
    Child child(args);
    EXPECT_TRUE(child.Started());
    const std::optional<int> code = child.Wait(10s);
    EXPECT_TRUE(code.has_value()) << "the program did not end";
    return {code.value_or(-1), child.Stdout(), child.Stderr()};
}

// A flat JSON object as the program writes it: strings, integers and null.
using JsonValue = std::variant<std::nullptr_t, long long, std::string>;
using JsonObject = std::map<std::string, JsonValue>;

std::optional<std::string> ParseJsonString(const std::string& s, size_t& i) {
    if (i >= s.size() || s[i] != '"') {
        return std::nullopt;
    }
    std::string out;
    for (++i; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            ++i;
            return out;
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            return std::nullopt;  // raw control characters are not allowed
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= s.size()) {
            return std::nullopt;
        }
        switch (s[i]) {
            case '"':
            case '\\':
            case '/':
                out += s[i];
                break;
            case 'u': {
                // Requires the four hex digits plus at least one more character for the closing
                // quote.
                if (i + 4 >= s.size()) {
                    return std::nullopt;
                }
                const unsigned code = std::stoul(s.substr(i + 1, 4), nullptr, 16);
                if (code >= 0x80) {
                    return std::nullopt;  // the program writes only \u00XX
                }
                out += static_cast<char>(code);
                i += 4;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

// Accepts one flat object with no blanks between tokens, such as {"a":1,"b":null,"c":"x"}. A
// repeated key keeps its last value.
std::optional<JsonObject> ParseJsonLine(const std::string& s) {
    JsonObject object;
    size_t i = 0;
    if (s.empty() || s[i++] != '{') {
        return std::nullopt;
    }
    while (i < s.size() && s[i] != '}') {
        // Every member after the first must be preceded by a comma. The check uses object.empty(),
        // which stays false once any key is stored.
        if (!object.empty()) {
            if (s[i++] != ',') {
                return std::nullopt;
            }
        }
        auto key = ParseJsonString(s, i);
        if (!key || i >= s.size() || s[i++] != ':') {
            return std::nullopt;
        }
        if (s.compare(i, 4, "null") == 0) {
            object[*key] = nullptr;
            i += 4;
        } else if (s[i] == '"') {
            auto value = ParseJsonString(s, i);
            if (!value) {
                return std::nullopt;
            }
            object[*key] = *value;
        } else {
            // stoll reports how many characters it used, and parsing continues right after the
            // number. Text that does not start a number makes stoll throw, and that rejects the
            // line.
            size_t used = 0;
            try {
                object[*key] = std::stoll(s.substr(i), &used);
            } catch (...) {
                return std::nullopt;
            }
            i += used;
        }
    }
    // i must stand on the closing brace, and the brace must be the last character. A line that ran
    // out before any '}' fails here too.
    if (i + 1 != s.size()) {
        return std::nullopt;
    }
    return object;
}

// The sixteen keys that every connection line must carry.
const std::vector<std::string> kConnectionKeys = {
    "proto",    "local",       "lport", "remote",     "rport",     "state",
    "pid",      "process",     "host",  "country",    "sentBytes", "receivedBytes",
    "sendRate", "receiveRate", "rttUs", "retransmits"};

// Checks the keys and types of one connection line.
void ExpectConnectionShape(const JsonObject& o, const std::string& line) {
    for (const auto& key : kConnectionKeys) {
        EXPECT_EQ(o.count(key), 1u) << key << " missing in " << line;
    }
    // Text fields must be strings and ports must be integers. The pid may be a number or null, but
    // never text.
    for (const char* key : {"proto", "local", "remote", "state", "process", "host", "country"}) {
        EXPECT_TRUE(o.count(key) && std::holds_alternative<std::string>(o.at(key))) << line;
    }
    for (const char* key : {"lport", "rport"}) {
        EXPECT_TRUE(o.count(key) && std::holds_alternative<long long>(o.at(key))) << line;
    }
    EXPECT_TRUE(o.count("pid") && !std::holds_alternative<std::string>(o.at("pid"))) << line;
    // Counts are numbers or null (not known), never text.
    for (const char* key :
         {"sentBytes", "receivedBytes", "sendRate", "receiveRate", "rttUs", "retransmits"}) {
        EXPECT_TRUE(o.count(key) && !std::holds_alternative<std::string>(o.at(key))) << line;
    }
}

// True when each wanted key is present with an equal value. Other keys are ignored, so an empty
// want matches any object.
bool Matches(const JsonObject& o, const std::map<std::string, JsonValue>& want) {
    for (const auto& [key, value] : want) {
        auto it = o.find(key);
        if (it == o.end() || it->second != value) {
            return false;
        }
    }
    return true;
}

// Closes by reset, so that no TIME_WAIT row stays behind.
void Abort(UniqueFd& fd) {
    // Lingering switched on with a zero timeout makes close send a reset.
    linger l{1, 0};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    fd.Reset();
}

// The port is converted from network order to host order.
long long LocalPort(const UniqueFd& fd) {
    return ntohs(LocalOf(fd.Get()).port);
}

// The file name of this test program, as the process column shows it.
std::string OwnExecutableName() {
    // readlink does not terminate the string, so the length it returns is used.
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return {};
    }
    const std::string full(path, static_cast<size_t>(n));
    // When there is no slash, rfind gives npos and npos + 1 wraps to 0, which keeps the whole
    // text.
    return full.substr(full.rfind('/') + 1);
}

TEST(Cli, UsageErrorsExitWithTwo) {
    // Every case must exit with 2, print nothing on standard output and show the usage on standard
    // error. The cases cover unknown commands and options, stray arguments, values given to flags
    // that take none, and interval values that are missing, empty, zero, negative, suffixed or too
    // large.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"list", "--bogus"},
        {"list", "extra"},
        {"list", "--json=yes"},
        {"list", "--interval", "100"},
        {"watch", "--interval"},
        {"watch", "--interval", "abc"},
        {"watch", "--interval", ""},
        {"watch", "--interval", "0"},
        {"watch", "--interval", "-100"},
        {"watch", "--interval", "100ms"},
        {"watch", "--interval", "99999999999999999999999"},
        {"watch", "--interval=1x"},
        {"watch", "now"},
        {"watch", "--json", "--bogus"},
        {"watch", "--log=yes"},
        {"list", "--report"},
        {"list", "--report="},
        {"list", "--sort"},
        {"list", "--sort", "bytes"},
        {"list", "--sort=RATE"},
        {"lookup"},
        {"lookup", "--no-resolve"},
        {"lookup", "--bogus", "127.0.0.1"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) {
            shown += "'" + a + "' ";
        }
        const CliRun r = RunCli(args);
        EXPECT_EQ(r.code, 2) << shown;
        EXPECT_TRUE(r.out.empty()) << shown << r.out;
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << shown << r.err;
    }
}

TEST(Cli, HelpGoesToStandardOutput) {
    const CliRun r = RunCli({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("list"), std::string::npos);
    EXPECT_NE(r.out.find("watch"), std::string::npos);
}

// "COMMAND --help" is a request for the usage, not an unknown option: the usage on standard
// output, exit 0, and the command does not run.
TEST(Cli, CommandHelpPrintsTheUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {"-h"},
        {"list", "--help"},
        {"watch", "--help"},
        {"watch", "--json", "-h"},
        {"lookup", "--help"},
        {"close", "--help"},
        {"kill", "--help"},
        {"stats", "--help"},
    };
    for (const auto& args : cases) {
        const CliRun r = RunCli(args);
        EXPECT_EQ(r.code, 0) << args[0] << r.err;
        EXPECT_NE(r.out.find("usage: reri-vistrel-cli"), std::string::npos) << args[0] << r.out;
        EXPECT_TRUE(r.err.empty()) << args[0] << r.err;
        // Only the usage: no connection lines, no counters.
        EXPECT_EQ(r.out.find("\"protocol\""), std::string::npos) << args[0];
    }
}

TEST(Cli, ListJsonShowsOurSockets) {
    // One TCP listener with a connected client and server, plus an unconnected UDP socket on ::1.
    // Together they make at least four lines.
    auto [listener, client, server] = Connect(AF_INET);
    ASSERT_TRUE(server.Valid());
    UniqueFd udp6 = UdpSocket(AF_INET6, false);

    const CliRun r = RunCli({"list", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const long long me = ::getpid();
    const std::string exe = OwnExecutableName();
    ASSERT_FALSE(exe.empty());
    const long long lport = LocalPort(listener), cport = LocalPort(client);
    bool sawListener = false, sawClient = false, sawUdp = false;
    size_t lines = 0;
    size_t start = 0;
    // Splits the output into lines; start stops at the output's end only if the last line ends in
    // a newline.
    for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string line = r.out.substr(start, nl - start);
        ++lines;
        const auto o = ParseJsonLine(line);
        ASSERT_TRUE(o.has_value()) << "not a JSON object: " << line;
        ExpectConnectionShape(*o, line);
        EXPECT_EQ(o->count("event"), 0u);
        sawListener |= Matches(*o, {{"proto", "TCP"},
                                    {"local", "127.0.0.1"},
                                    {"lport", lport},
                                    {"remote", "0.0.0.0"},
                                    {"rport", 0LL},
                                    {"state", "LISTEN"},
                                    {"pid", me},
                                    {"process", exe}});
        sawClient |= Matches(*o, {{"proto", "TCP"},
                                  {"lport", cport},
                                  {"remote", "127.0.0.1"},
                                  {"rport", lport},
                                  {"state", "ESTABLISHED"},
                                  {"pid", me}});
        // An unconnected UDP socket is listed as LISTEN, with "::" as its remote address.
        sawUdp |= Matches(*o, {{"proto", "UDP"},
                               {"local", "::1"},
                               {"lport", LocalPort(udp6)},
                               {"remote", "::"},
                               {"rport", 0LL},
                               {"state", "LISTEN"},
                               {"pid", me}});
    }
    EXPECT_EQ(start, r.out.size()) << "output ends in a partial line";
    EXPECT_GE(lines, 4u);
    EXPECT_TRUE(sawListener) << r.out;
    EXPECT_TRUE(sawClient) << r.out;
    EXPECT_TRUE(sawUdp) << r.out;
}

// The value of a count key, -1 when it is null.
long long CountOf(const JsonObject& o, const std::string& key) {
    const auto it = o.find(key);
    return it != o.end() && std::holds_alternative<long long>(it->second)
               ? std::get<long long>(it->second)
               : -1;
}

TEST(Cli, ListCarriesTheBytesEachSideSentAndSortsBusiestFirst) {
    auto [listener, client, server] = Connect(AF_INET);
    ASSERT_TRUE(server.Valid());
    constexpr size_t kBytes = 123457;
    // The client sends kBytes to the server, so one side's sent count and the other side's
    // received count must both equal it.
    ASSERT_TRUE(Transfer(client.Get(), server.Get(), kBytes));
    const long long cport = LocalPort(client);
    const long long sport = LocalPort(listener);
    for (const char* field : {"sent", "received", "rate"}) {
        SCOPED_TRACE(field);
        const CliRun r = RunCli({"list", "--json", "--no-resolve", "--sort", field});
        ASSERT_EQ(r.code, 0) << r.err;
        // For "rate" this key is not used; the value is the sum of both rates, or -1 when the send
        // rate is null.
        const std::string key = std::string(field) == "sent" ? "sentBytes" : "receivedBytes";
        // The first line always passes. After that no value may be larger than the one before,
        // except by one for rounding, so null counts (-1) can only come last.
        long long previous = LLONG_MAX / 2;
        bool sawClient = false;
        bool sawServer = false;
        size_t start = 0;
        for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1) {
            const std::string line = r.out.substr(start, nl - start);
            const auto o = ParseJsonLine(line);
            ASSERT_TRUE(o.has_value()) << line;
            ExpectConnectionShape(*o, line);
            const long long value =
                std::string(field) == "rate"
                    ? (CountOf(*o, "sendRate") < 0
                           ? -1
                           : CountOf(*o, "sendRate") + CountOf(*o, "receiveRate"))
                    : CountOf(*o, key);
            // Rates are rounded to whole bytes per second: a sum may be one more.
            EXPECT_LE(value, previous + 1) << line;
            previous = value;
            // The client side must have sent every byte and received none; the server side the
            // opposite.
            if (Matches(*o, {{"lport", cport}, {"rport", sport}})) {
                sawClient = true;
                EXPECT_EQ(CountOf(*o, "sentBytes"), static_cast<long long>(kBytes)) << line;
                EXPECT_EQ(CountOf(*o, "receivedBytes"), 0) << line;
            }
            if (Matches(*o, {{"lport", sport}, {"rport", cport}})) {
                sawServer = true;
                EXPECT_EQ(CountOf(*o, "sentBytes"), 0) << line;
                EXPECT_EQ(CountOf(*o, "receivedBytes"), static_cast<long long>(kBytes)) << line;
            }
            if (std::string(field) == "rate" && Matches(*o, {{"proto", "UDP"}})) {
                EXPECT_EQ(CountOf(*o, "sentBytes"), -1) << "UDP keeps no byte count: " << line;
            }
        }
        EXPECT_TRUE(sawClient) << r.out;
        EXPECT_TRUE(sawServer) << r.out;
    }
}

TEST(Cli, ListTrafficAddsColumnsOnlyWhenAsked) {
    const CliRun plain = RunCli({"list", "--no-resolve"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    // Only the header line is checked. Without --traffic it has no "Sent" column.
    EXPECT_EQ(plain.out.substr(0, plain.out.find('\n')).find("Sent"), std::string::npos);
    const CliRun traffic = RunCli({"list", "--no-resolve", "--traffic"});
    ASSERT_EQ(traffic.code, 0) << traffic.err;
    const std::string header = traffic.out.substr(0, traffic.out.find('\n'));
    EXPECT_NE(header.find("Sent"), std::string::npos) << header;
    EXPECT_NE(header.find("Receive Rate"), std::string::npos) << header;
    // The traffic columns sit between Country and Host.
    EXPECT_LT(header.find("Country"), header.find("Sent")) << header;
    EXPECT_LT(header.find("Receive Rate"), header.find("Host")) << header;
}

TEST(Cli, ListPlainHasAlignedColumns) {
    UniqueFd listener = Listen(AF_INET);
    const CliRun r = RunCli({"list"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The header starts the output, so its offsets are column positions.
    ASSERT_EQ(r.out.rfind("Proto", 0), 0u) << r.out;
    const size_t remoteColumn = r.out.find("Remote Address");
    const std::string mine = "127.0.0.1:" + std::to_string(LocalPort(listener)) + " ";
    const size_t at = r.out.find("TCP    " + mine);
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t lineEnd = r.out.find('\n', at);
    const std::string line = r.out.substr(at, lineEnd - at);
    // The listener's line starts at `at`, so an offset found in that line is its column too. Equal
    // offsets mean the remote address is aligned under its header.
    EXPECT_EQ(line.find("0.0.0.0:0"), remoteColumn) << line;
    EXPECT_NE(line.find("LISTEN"), std::string::npos) << line;
    EXPECT_NE(line.find(" " + std::to_string(::getpid()) + " "), std::string::npos) << line;
}

TEST(Cli, WatchReportsAddedAndClosedAndStopsOnSigterm) {
    Child watch({"watch", "--json", "--interval", "100"});
    ASSERT_TRUE(watch.Started());
    std::vector<JsonObject> events;
    // Reads events until one matches or the deadline passes.
    auto await = [&](const std::map<std::string, JsonValue>& want) {
        const auto end = Clock::now() + 5s;
        for (;;) {
            for (const auto& e : events) {
                if (Matches(e, want)) {
                    return true;
                }
            }
            if (Clock::now() >= end) {
                return false;
            }
            watch.Pump(50ms);
            for (const std::string& line : watch.TakeLines()) {
                auto o = ParseJsonLine(line);
                EXPECT_TRUE(o.has_value()) << line;
                if (o) {
                    ExpectConnectionShape(*o, line);
                    EXPECT_TRUE(o->count("event")) << line;
                    events.push_back(*o);
                }
            }
        }
    };
    std::this_thread::sleep_for(300ms);  // let the first refresh pass

    auto [listener, client, server] = Connect(AF_INET);
    ASSERT_TRUE(server.Valid());
    const long long lport = LocalPort(listener), cport = LocalPort(client);
    const long long me = ::getpid();
    EXPECT_TRUE(await({{"event", "added"},
                       {"proto", "TCP"},
                       {"lport", cport},
                       {"rport", lport},
                       {"state", "ESTABLISHED"},
                       {"pid", me}}))
        << watch.Stdout();
    EXPECT_TRUE(await({{"event", "added"}, {"lport", lport}, {"state", "LISTEN"}}));

    // Both ends are reset, so the closed connection leaves no TIME_WAIT row behind. Its "closed"
    // event shows the state as N/A.
    Abort(client);
    Abort(server);
    listener.Reset();
    EXPECT_TRUE(await({{"event", "closed"},
                       {"proto", "TCP"},
                       {"lport", cport},
                       {"rport", lport},
                       {"state", "N/A"},
                       {"pid", me}}))
        << watch.Stdout();
    // The listener's own close is reported too, with remote port 0.
    EXPECT_TRUE(await({{"event", "closed"}, {"lport", lport}, {"rport", 0LL}}));

    watch.Signal(SIGTERM);
    // On SIGTERM watch must end by itself with code 0, not die by the signal.
    const std::optional<int> code = watch.Wait(2s);
    ASSERT_TRUE(code.has_value()) << "watch did not stop on SIGTERM";
    EXPECT_EQ(*code, 0) << watch.Stderr();
}

// Only complete lines are returned; a trailing part without a newline is dropped.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    return lines;
}

TEST(Cli, LookupPrintsCodeAndNameFromTheShippedData) {
    // The program's shipped data is used. A private address and loopback get four empty fields:
    // country code, country name, AS number and organisation.
    const CliRun r =
        RunCli({"lookup", "--no-resolve", "8.8.8.8", "2001:67c:2e8::1", "192.168.1.1", "::1"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                                "8.8.8.8\tUS\tUnited States\t15169\tGoogle LLC",
                                "2001:67c:2e8::1\tNL\tNetherlands\t3333\t"
                                "Reseaux IP Europeens Network Coordination Centre (RIPE NCC)",
                                "192.168.1.1\t\t\t\t", "::1\t\t\t\t"}));
}

TEST(Cli, LookupJsonGivesOneObjectPerAddress) {
    // One invalid address makes the exit code 1, but every address still gets its own line. The
    // control character in "bad\x1b" must come back escaped in the JSON, and the parser restores
    // it for the comparison.
    const CliRun r =
        RunCli({"lookup", "--json", "--no-resolve", "::ffff:9.9.9.9", "10.1.2.3", "bad\x1b"});
    EXPECT_EQ(r.code, 1) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    const auto quad9 = ParseJsonLine(lines[0]);
    ASSERT_TRUE(quad9.has_value()) << lines[0];
    // The mapped address is looked up as its IPv4 form, while "address" echoes the text as it was
    // given.
    EXPECT_TRUE(Matches(
        *quad9,
        {{"address", "::ffff:9.9.9.9"}, {"country", "US"}, {"asn", 19281LL}, {"org", "Quad9"}}))
        << lines[0];
    EXPECT_EQ(quad9->count("host"), 0u) << "no host without resolving";
    const auto none = ParseJsonLine(lines[1]);
    ASSERT_TRUE(none.has_value()) << lines[1];
    EXPECT_TRUE(Matches(*none, {{"asn", nullptr}, {"org", ""}, {"country", ""}})) << lines[1];
    const auto bad = ParseJsonLine(lines[2]);
    ASSERT_TRUE(bad.has_value()) << lines[2];
    EXPECT_TRUE(Matches(*bad, {{"address", "bad\x1b"}, {"error", "invalid address"}})) << lines[2];
}

TEST(Cli, LookupNamesLoopbackAndReportsBadAddresses) {
    // Names are resolved here. The loopback line starts with its address and three empty fields,
    // and a name must follow.
    const CliRun r = RunCli({"lookup", "127.0.0.1", "not-an-address", "1.2.3"});
    EXPECT_EQ(r.code, 1) << "an address that does not parse fails the command";
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    ASSERT_EQ(lines[0].rfind("127.0.0.1\t\t\t", 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("127.0.0.1\t\t\t").size()) << "a host name";
    EXPECT_EQ(lines[1], "not-an-address\tinvalid address");
    EXPECT_EQ(lines[2], "1.2.3\tinvalid address");
}

TEST(Cli, ListNamesTheRemoteSideOfConnections) {
    // Resolving is on. The client's remote side is loopback, which must have a host name but no
    // country.
    auto [listener, client, server] = Connect(AF_INET);
    const CliRun r = RunCli({"list", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const long long lport = LocalPort(listener), cport = LocalPort(client);
    bool sawClient = false;
    for (const std::string& line : Lines(r.out)) {
        const auto o = ParseJsonLine(line);
        ASSERT_TRUE(o.has_value()) << line;
        if (Matches(*o, {{"lport", cport}, {"rport", lport}, {"state", "ESTABLISHED"}})) {
            sawClient = true;
            EXPECT_NE(o->at("host"), JsonValue(std::string())) << "loopback has a name: " << line;
            EXPECT_EQ(o->at("country"), JsonValue(std::string())) << line;
        }
        if (Matches(*o, {{"lport", lport}, {"state", "LISTEN"}})) {
            EXPECT_EQ(o->at("host"), JsonValue(std::string())) << "no remote side: " << line;
            // This process's own unit; the host's namespace; no AS on loopback.
            for (const char* key : {"unit", "container", "netns", "asn", "org"}) {
                EXPECT_EQ(o->count(key), 1u) << key << ": " << line;
            }
            EXPECT_EQ(o->at("netns"), JsonValue(nullptr)) << line;
            EXPECT_EQ(o->at("asn"), JsonValue(nullptr)) << line;
            EXPECT_EQ(o->at("org"), JsonValue(std::string())) << line;
        }
    }
    EXPECT_TRUE(sawClient) << r.out;
}

TEST(Cli, WatchStopsOnSigintBetweenLongRefreshes) {
    // The interval is one minute, so the signal arrives in the middle of a wait. watch must still
    // end with 0 within 2 s.
    Child watch({"watch", "--interval", "60000"});
    ASSERT_TRUE(watch.Started());
    std::this_thread::sleep_for(300ms);
    watch.Signal(SIGINT);
    const std::optional<int> code = watch.Wait(2s);
    ASSERT_TRUE(code.has_value()) << "watch did not stop on SIGINT";
    EXPECT_EQ(*code, 0) << watch.Stderr();
}

// A folder of this test's own, given to the program as its data home.
class DataHome {
public:
    DataHome() {
        // A folder per process id, cleared first so that files left by an earlier run with the
        // same id do not count. The program inherits XDG_DATA_HOME through environ.
        path_ = std::filesystem::temp_directory_path() / ("rv-cli-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        const char* old = std::getenv("XDG_DATA_HOME");
        old_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_DATA_HOME", path_.c_str(), 1);
    }
    // Puts the variable back as it was, then removes the folder. The error_code keeps a failed
    // removal from throwing out of the destructor.
    ~DataHome() {
        if (old_) {
            ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string Path(const std::string& below) const { return (path_ / below).string(); }
    // Every ".csv" file below the log folder, read whole and joined.
    std::string LogText() const {
        std::string all;
        std::error_code ec;
        // Files are found recursively below the log folder. If the folder does not exist, ec is
        // set and the result is empty.
        for (const auto& e : std::filesystem::recursive_directory_iterator(
                 path_ / "Reri Vistrel" / "logs-vistrel", ec)) {
            if (e.path().extension() == ".csv") {
                std::ifstream in(e.path(), std::ios::binary);
                all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
        return all;
    }

private:
    std::filesystem::path path_;
    std::optional<std::string> old_;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The report's kinds are the core's to test; here: the connections list reaches the
// file the command names, and a file that cannot be written is an error.
TEST(Cli, ListReportWritesTheConnections) {
    DataHome home;
    UniqueFd listener = Listen(AF_INET);
    const std::string port = std::to_string(LocalPort(listener));

    // A machine with very many sockets takes a while to list: a generous wait.
    const std::string csv = home.Path("report.csv");
    // Only the report file receives output: standard output must stay empty, and the file starts
    // with the full CRLF-ended header.
    Child list({"list", "--report", csv});
    const std::optional<int> code = list.Wait(120s);
    ASSERT_TRUE(code.has_value());
    ASSERT_EQ(*code, 0) << list.Stderr();
    EXPECT_TRUE(list.Stdout().empty());
    const std::string table = ReadFile(csv);
    EXPECT_EQ(table.rfind("Protocol,Local Address,Local Port,Remote Host,Remote Port,State,"
                          "Process,Country,PID,Unit,AS number,Organisation,Sent,Received,"
                          "Send rate,Receive rate,RTT,Retransmits\r\n",
                          0),
              0u)
        << table.substr(0, 200);
    // The listener's row has N/A for both the remote host and the remote port.
    EXPECT_NE(table.find("," + port + ",N/A,N/A,LISTEN,"), std::string::npos);

    // A path in a folder that does not exist: exit 1, the path named on standard error, and no
    // file created.
    const std::string nowhere = home.Path("no/such/folder/report.htm");
    const CliRun r = RunCli({"list", "--report", nowhere});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(nowhere), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

// watch --log writes the program's day files; SIGTERM still writes what is queued.
TEST(Cli, WatchLogWritesTheDayFiles) {
    DataHome home;
    Child watch({"watch", "--json", "--log", "--interval", "100"});
    ASSERT_TRUE(watch.Started());
    std::this_thread::sleep_for(300ms);
    UniqueFd listener = Listen(AF_INET);
    const std::string port = std::to_string(LocalPort(listener));
    const auto end = Clock::now() + 60s;  // the first refresh of a crowded machine is long
    // Each Stdout call first consumes the complete lines, so the whole output so far is searched
    // for the listener's port.
    while (Clock::now() < end &&
           watch.Stdout().find("\"lport\":" + port + ",") == std::string::npos) {
        watch.Pump(50ms);
    }
    ASSERT_NE(watch.Stdout().find("\"lport\":" + port + ","), std::string::npos);
    watch.Signal(SIGTERM);
    const std::optional<int> code = watch.Wait(60s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << watch.Stderr();
    const std::string log = home.LogText();
    // The log lines are separated by semicolons. Finding the listener's "Added" line shows that
    // what was queued was written before the program exited on SIGTERM.
    EXPECT_NE(log.find(";Added;TCP;127.0.0.1;" + port + ";0.0.0.0;0;LISTEN;"), std::string::npos)
        << log.substr(0, 2000);
}

}  // namespace

// Rule "quiet" hides anything whose local port is the listener's. Rule "tell" acts on TCP
// connections whose remote port is the listener's. Rule "off" is disabled. Only the client side of
// the connection matches "tell", and its command writes the value standing for %REM_PORT% into the
// file `ran`.
TEST(Cli, WatchAppliesARuleFile) {
    UniqueFd listener = Listen(AF_INET);
    ASSERT_TRUE(listener.Valid());
    const long long lport = LocalPort(listener);
    char folderTemplate[] = "/tmp/rv-cli-rules-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    const std::string ran = folder + "/ran";
    const std::string rules = folder + "/Monitor.xml";
    {
        std::ofstream file(rules);
        // &lt; and &gt; in the XML must come out as "to <ours>" in the message event.
        file << "<VistrelAgent Version=\"3.1.0\"><Vistrel>\n"
                "<Rule Id=\"1\" Name=\"quiet\" Enabled=\"TRUE\"><Action>Hide</Action>"
                "<LocalPort>"
             << lport
             << "</LocalPort></Rule>\n"
                "<Rule Id=\"2\" Name=\"tell\" Enabled=\"TRUE\"><Action>Message</Action>"
                "<Action>Command</Action><Action>Sound</Action><Action>Select</Action>"
                "<Proto>TCP</Proto><RemotePort>"
             << lport
             << "</RemotePort>"
                "<Message>to &lt;ours&gt;</Message><Command>/bin/sh</Command>"
                "<CommandParams>-c \"printf '%s' \"\"$0\"\" &gt; "
             << ran
             << "\" %REM_PORT%"
                "</CommandParams></Rule>\n"
                "<Rule Id=\"3\" Name=\"off\" Enabled=\"FALSE\"><Action>Message</Action></Rule>\n"
                "</Vistrel></VistrelAgent>\n";
    }
    Child watch({"watch", "--json", "--interval", "100", "--rules", rules});
    ASSERT_TRUE(watch.Started());
    std::this_thread::sleep_for(300ms);
    // The client gets a port of its own, and its remote port is the listener's. The accepted
    // server side has the listener's port as its local port, so "quiet" hides it.
    auto [client, server] = [&] {
        UniqueFd c = testing_loopback::ConnectTo(AF_INET, LocalOf(listener.Get()));
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        UniqueFd s(::accept(listener.Get(), reinterpret_cast<sockaddr*>(&peer), &length));
        return std::make_pair(std::move(c), std::move(s));
    }();
    ASSERT_TRUE(server.Valid());
    const long long cport = LocalPort(client);

    std::vector<JsonObject> events;
    bool messaged = false;
    // Reads events for up to 5 s, until the message from "tell" about the client side appears.
    for (const auto end = Clock::now() + 5s; Clock::now() < end && !messaged;) {
        watch.Pump(50ms);
        for (const std::string& line : watch.TakeLines()) {
            auto o = ParseJsonLine(line);
            ASSERT_TRUE(o.has_value()) << line;
            events.push_back(*o);
            messaged = messaged || Matches(*o, {{"event", "message"},
                                                {"rule", "tell"},
                                                {"text", "to <ours>"},
                                                {"lport", cport},
                                                {"rport", lport}});
        }
    }
    EXPECT_TRUE(messaged) << watch.Stdout();
    // The command ran once with the remote port as its one argument.
    std::string written;
    // The file is read again every 20 ms for up to 5 s, since it may appear only after the message
    // event.
    for (const auto end = Clock::now() + 5s; Clock::now() < end && written.empty();) {
        std::ifstream in(ran);
        written.assign(std::istreambuf_iterator<char>(in), {});
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(written, std::to_string(lport));

    watch.Signal(SIGTERM);
    ASSERT_TRUE(watch.Wait(2s).has_value());
    // The lines still unread when watch exited are added, so the check below covers every event.
    for (const auto& line : Lines(watch.Stdout())) {
        auto o = ParseJsonLine(line);
        if (o) {
            events.push_back(*o);
        }
    }
    // No event may name the listener's port as its local port, and the disabled rule must never
    // act.
    for (const JsonObject& e : events) {
        // The listener and the server side of the connection are hidden by "quiet".
        EXPECT_FALSE(Matches(e, {{"lport", lport}})) << "hidden entry reported";
        EXPECT_FALSE(Matches(e, {{"rule", "off"}}));
    }
    std::filesystem::remove_all(folder);
}

namespace {

// The counters of /proc/net/snmp by "<Group><Field>", as the kernel gives them now.
std::map<std::string, long long> KernelSnmp() {
    // The file comes in pairs of lines: field names, then their values, both starting with
    // "Group:". For example "Tcp: RtoAlgorithm RtoMin" with "Tcp: 1 200" gives TcpRtoAlgorithm 1
    // and TcpRtoMin 200.
    std::map<std::string, long long> values;
    FILE* file = std::fopen("/proc/net/snmp", "r");
    if (!file) {
        return values;
    }
    std::vector<std::string> lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, file)) {
        lines.emplace_back(buffer);
    }
    std::fclose(file);
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        std::istringstream names(lines[i]), numbers(lines[i + 1]);
        std::string group, name;
        names >> group;
        numbers >> group;
        // Both lines start with the same group token, so the one read from the value line is used,
        // minus its colon.
        group.pop_back();  // the colon
        long long value = 0;
        while (names >> name && numbers >> value) {
            values[group + name] = value;
        }
    }
    return values;
}

// The kernel is read just before and just after the run. A growing counter must lie between the
// two readings, and a setting must equal the first one.
TEST(Cli, StatsJsonMatchesTheKernelTablesReadAroundIt) {
    const auto before = KernelSnmp();
    const CliRun r = RunCli({"stats", "--json"});
    const auto after = KernelSnmp();
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_FALSE(before.empty());

    // Rows and the counters behind them (TCP has one value, shared by both families).
    const struct {
        const char* page;
        long long row;
        const char* key;
        const char* counter;
        bool grows;
    } kRows[] = {
        {"TCP", 2, "v4", "TcpRtoMin", false},      {"TCP", 3, "v4", "TcpRtoMax", false},
        {"TCP", 5, "v4", "TcpActiveOpens", true},  {"TCP", 10, "v4", "TcpInSegs", true},
        {"TCP", 11, "v4", "TcpOutSegs", true},     {"TCP", 12, "v4", "TcpRetransSegs", true},
        {"UDP", 2, "v4", "UdpOutDatagrams", true}, {"UDP", 3, "v4", "UdpNoPorts", true},
        {"IP", 2, "v4", "IpDefaultTTL", false},    {"IP", 3, "v4", "IpInReceives", true},
        {"IP", 10, "v4", "IpOutRequests", true},   {"ICMP", 1, "in", "IcmpInMsgs", true},
        {"ICMP", 1, "out", "IcmpOutMsgs", true},   {"ICMP", 9, "out", "IcmpOutEchoReps", true},
    };
    // Rows are keyed by page and row number. The ICMP v6 block is skipped, so each ICMP row is
    // stored once, with its "in" and "out" values.
    std::map<std::pair<std::string, long long>, JsonObject> rows;
    size_t lines = 0;
    for (const std::string& line : Lines(r.out)) {
        ++lines;
        const auto o = ParseJsonLine(line);
        ASSERT_TRUE(o.has_value()) << line;
        const std::string page = std::get<std::string>(o->at("page"));
        if (page == "ICMP" && std::get<std::string>(o->at("block")) == "v6") {
            continue;
        }
        rows[{page, std::get<long long>(o->at("row"))}] = *o;
        if (page == "TCP") {
            EXPECT_EQ(o->count("v6"), 0u) << "one TCP counter set: " << line;
        }
    }
    // The five pages have 15, 5, 23, 13 and 17 rows: 73 lines in all.
    EXPECT_EQ(lines, 15u + 5u + 23u + 13u + 17u);
    for (const auto& row : kRows) {
        const auto it = rows.find({row.page, row.row});
        ASSERT_NE(it, rows.end()) << row.page << " " << row.row;
        const long long shown = std::get<long long>(it->second.at(row.key));
        if (row.grows) {
            EXPECT_LE(before.at(row.counter), shown) << row.counter;
            EXPECT_LE(shown, after.at(row.counter)) << row.counter;
        } else {
            EXPECT_EQ(shown, before.at(row.counter)) << row.counter;
        }
    }
    // Texts stand where the page shows texts; the kernel keeps no routing discards.
    auto cell = [&rows](const char* page, long long row, const char* key) {
        return rows[std::make_pair(std::string(page), row)].at(key);
    };
    EXPECT_EQ(cell("TCP", 4, "v4"), JsonValue(std::string("Dynamic")));
    // A kernel forwarding value of 1 must be shown as "Enabled"; anything else as "Disabled".
    EXPECT_EQ(cell("IP", 1, "v4"),
              JsonValue(std::string(before.at("IpForwarding") == 1 ? "Enabled" : "Disabled")));
    EXPECT_EQ(cell("IP", 11, "v4"), JsonValue(nullptr));
    EXPECT_EQ(cell("IP", 3, "name"), JsonValue(std::string("Datagrams received")));
}

TEST(Cli, StatsWithAnIntervalPrintsRatesRoundByRound) {
    // Two rounds 50 ms apart, so 2 × 73 lines.
    const CliRun r = RunCli({"stats", "--json", "--interval", "50", "--count", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u * 73u);
    for (const std::string& line : lines) {
        // Settings and texts have no rate; counters have one (a number: no reset here).
        bool setting = false;
        for (const char* name :
             {"\"Retransmission time-out algorithm\"", "\"Minimum retransmission time-out, ms\"",
              "\"Maximum retransmission time-out, ms\"", "\"Maximum number of connections\"",
              "\"Forwarding\"", "\"Default time-to-live\""}) {
            setting = setting || line.find(std::string("\"name\":") + name) != std::string::npos;
        }
        // A line lacks "_rate" exactly when it is one of the six setting rows.
        EXPECT_EQ(line.find("_rate") == std::string::npos, setting) << line;
        if (line.find("\"name\":\"Segments received\"") != std::string::npos) {
            const size_t at = line.find("\"v4_rate\":");
            ASSERT_NE(at, std::string::npos) << line;
            // The 10 skips the ten characters of "\"v4_rate\":" to reach the number.
            EXPECT_GE(std::strtod(line.c_str() + at + 10, nullptr), 0.0) << line;
        }
    }
    const struct {
        std::vector<std::string> args;
    } kBad[] = {{{"stats", "--count", "2"}},
                {{"stats", "--interval", "5"}},
                {{"stats", "--interval", "100", "--count", "0"}},
                {{"stats", "extra"}}};
    for (const auto& bad : kBad) {
        EXPECT_EQ(RunCli(bad.args).code, 2) << bad.args.back();
    }
}

}  // namespace

// A rule file with a typo is not half used: watch says which line and stops, unless told
// to go on without the file's rules.
TEST(Cli, WatchRefusesADamagedRuleFile) {
    DataHome home;
    const std::string rules = home.Path("Monitor.xml");
    // The third line lacks the '>' of "</Proto", so the file is not well-formed XML there.
    const std::string text =
        "<VistrelAgent Version=\"3.1.0\"><Vistrel>\n"
        "<Rule Id=\"1\" Name=\"t\" Enabled=\"TRUE\"><Action>Terminate</Action>\n"
        "<Proto>TCP</Proto\n"
        "<RemotePort>1</RemotePort></Rule>\n"
        "</Vistrel></VistrelAgent>\n";
    std::ofstream(rules) << text;
    const CliRun r = RunCli({"watch", "--rules", rules});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--ignore-damaged-rules"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());

    // With --ignore-damaged-rules watch runs without the file's rules, says so on standard error,
    // and leaves the file unchanged.
    Child watch({"watch", "--interval", "100", "--rules", rules, "--ignore-damaged-rules"});
    ASSERT_TRUE(watch.Started());
    for (const auto end = Clock::now() + 5s;
         Clock::now() < end && watch.Stderr().find("no rules are applied") == std::string::npos;) {
        watch.Pump(50ms);
    }
    EXPECT_NE(watch.Stderr().find("no rules are applied"), std::string::npos) << watch.Stderr();
    // Running, not refused: a SIGTERM that comes before the handlers ends it by signal.
    watch.Signal(SIGTERM);
    const std::optional<int> code = watch.Wait(5s);
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 1);
    EXPECT_EQ(ReadFile(rules), text);
}

// Rule files that parse as XML but hold a rule whose text does not read exactly. Read
// loosely, each Terminate rule below matched far more than the victim's one process name
// and port, and killed it. Each rule is refused by name and line; with
// --ignore-damaged-rules watch runs with the rule disabled, and the victim lives.
TEST(Cli, WatchNeverActsOnRulesNotReadExactly) {
    DataHome home;
    UniqueFd listener = Listen(AF_INET);
    ASSERT_TRUE(listener.Valid());
    const long long lport = LocalPort(listener);
    // The victim: a copy of sleep under a name of its own, holding a connection to the
    // listener.
    const std::string victimProgram = home.Path("rv-victim-sleep");
    std::filesystem::copy_file("/bin/sleep", victimProgram);
    std::filesystem::permissions(victimProgram, std::filesystem::perms::owner_all);
    // The child connects to the listener and sends its local port to the parent through the pipe.
    // It then replaces itself with the sleep copy, which keeps the socket open for 120 s under the
    // name rv-victim-sleep.
    testing_loopback::ChildProcess victim([&](int toParent) {
        UniqueFd c(::socket(AF_INET, SOCK_STREAM, 0));  // inherited by the program
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(lport));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(c.Get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::_exit(1);
        }
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(c.Get(), reinterpret_cast<sockaddr*>(&local), &length);
        const uint16_t port = ntohs(local.sin_port);
        ::write(toParent, &port, sizeof port);
        ::execl(victimProgram.c_str(), "rv-victim-sleep", "120", static_cast<char*>(nullptr));
        ::_exit(1);
    });
    uint16_t victimPort = 0;
    ASSERT_TRUE(victim.Read(&victimPort, sizeof victimPort));
    // The listener's side of the victim's connection, accepted so the connection is established.
    UniqueFd server(::accept(listener.Get(), nullptr, nullptr));
    ASSERT_TRUE(server.Valid());
    // waitpid with WNOHANG returns 0 while the victim is still running.
    const auto alive = [&victim] {
        int status = 0;
        return ::waitpid(victim.Pid(), &status, WNOHANG) == 0;
    };

    const std::string port = std::to_string(lport);
    const struct {
        const char* what;
        std::string children;
        const char* line;
    } cases[] = {
        {"misspelt condition", "<RemotPort>1</RemotPort>", "line 4"},
        {"address out of range", "<RemoteAddr>10.9.9.300</RemoteAddr>", "line 4"},
        {"port not a number", "<RemotePort>abc</RemotePort>", "line 4"},
        {"negative port wrapping to ours",
         "<RemotePort>-" + std::to_string(65536 - lport) + "</RemotePort>", "line 4"},
        {"port with a tail", "<RemotePort>" + port + "x</RemotePort>", "line 4"},
        {"protocol misspelt", "<Proto>UPD</Proto>", "line 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string rules = home.Path("Monitor.xml");
        const std::string text =
            "<VistrelAgent Version=\"3.1.0\"><Vistrel>\n"
            "<Rule Id=\"1\" Name=\"end the victim\" Enabled=\"TRUE\">\n"
            "<Action>Terminate</Action><Process>rv-victim</Process>\n" +
            c.children + "\n</Rule>\n</Vistrel></VistrelAgent>\n";
        std::ofstream(rules) << text;
        // Without the option, watch must refuse: exit 1, with the rule's name, its line and the
        // option named on standard error.
        const CliRun refused = RunCli({"watch", "--rules", rules});
        EXPECT_EQ(refused.code, 1);
        EXPECT_NE(refused.err.find("\"end the victim\""), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(c.line), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("--ignore-damaged-rules"), std::string::npos) << refused.err;

        Child watch(
            {"watch", "--json", "--interval", "100", "--rules", rules, "--ignore-damaged-rules"});
        ASSERT_TRUE(watch.Started());
        // The victim's connection is reported once the rules have been matched against it.
        bool seen = false;
        // Waits up to 10 s for a line about the victim's connection, the sign that the rules have
        // been matched against it.
        for (const auto end = Clock::now() + 10s; Clock::now() < end && !seen;) {
            watch.Pump(50ms);
            for (const std::string& line : watch.TakeLines()) {
                const auto o = ParseJsonLine(line);
                seen = seen || (o && Matches(*o, {{"lport", static_cast<long long>(victimPort)},
                                                  {"rport", lport}}));
            }
        }
        EXPECT_TRUE(seen) << watch.Stderr();
        EXPECT_NE(watch.Stderr().find("\"end the victim\""), std::string::npos);
        watch.Signal(SIGTERM);
        ASSERT_TRUE(watch.Wait(5s).has_value());
        EXPECT_TRUE(alive()) << "the victim was ended by a rule that did not read exactly";
        EXPECT_EQ(ReadFile(rules), text) << "the file is left as written";
        // Once the victim has died, the remaining cases could no longer show anything, so the loop
        // stops.
        if (!alive()) {
            break;
        }
    }
}

// A report path that is a link may lead anywhere: refused unless --force, which writes to
// the link's target and keeps the link.
TEST(Cli, ListReportRefusesALinkUnlessForced) {
    DataHome home;
    const std::string target = home.Path("elsewhere.csv");
    std::ofstream(target) << "theirs";
    const std::string link = home.Path("report.csv");
    std::filesystem::create_symlink(target, link);
    // Without --force the link is refused, and the file it points to keeps its contents.
    const CliRun refused = RunCli({"list", "--no-resolve", "--report", link});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("symbolic link"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFile(target), "theirs");

    // With --force the report replaces the target's contents, and the link itself stays a link.
    Child forced({"list", "--no-resolve", "--report", link, "--force"});
    const std::optional<int> code = forced.Wait(120s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << forced.Stderr();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(target).rfind("Protocol,", 0), 0u);
}
