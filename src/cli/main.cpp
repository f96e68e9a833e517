/*
 * Runs the console program: the arguments are taken as UTF-8 texts, the first names a command, and
 * the rest go to that command's run function from kCommands. A help word prints the usage to
 * standard output with status 0, whether it comes first or anywhere after a known command. A
 * missing or unknown command word prints a message and the whole usage on standard error and gives
 * kExitUsage. A known command runs only after a check that enough file descriptors can still be
 * opened.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "platform/CommandLine.h"
#include "platform/Descriptors.h"

namespace {

// Every command, in the order the usage lists them.
constexpr CliCommand kCommands[] = {
    {"list",
     "list [--json] [--services] [--no-resolve] [--traffic] [--rates]\n"
     "        [--sort sent|received|rate] [--report FILE]",
     RunList},
    {"watch",
     "watch [--json] [--services] [--no-resolve] [--interval MS] [--rules FILE] [--log]\n"
     "        [--metrics FILE [--metrics-top N]] [--journal [--journal-socket PATH] | "
     "--no-journal]\n"
     "        [--settings FILE] [--data-dir DIR] [--log-dir DIR]",
     RunWatch},
    {"lookup", "lookup [--no-resolve] [--json] ADDRESS...", RunLookup},
    {"close", "close LOCAL:PORT REMOTE:PORT", RunClose},
    {"kill", "kill PID", RunKill},
    {"stats", "stats [--json] [--interval MS [--count N]] [--metrics FILE]", RunStats},
};

// Prints each command's usage line in table order, then the fixed description of the commands and
// options. The usage is printed with a precision equal to its size, so exactly its characters are
// written without relying on a terminating zero.
void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: reri-vistrel-cli COMMAND [OPTIONS]\n\ncommands:\n");
    for (const CliCommand& c : kCommands) {
        std::fprintf(out, "  %.*s\n", static_cast<int>(c.usage.size()), c.usage.data());
    }
    std::fprintf(out,
                 "\n  list    prints every TCP connection and TCP/UDP endpoint once\n"
                 "  watch   prints each connection added, changed or closed, refreshing every\n"
                 "          second (or every MS milliseconds), until interrupted\n"
                 "  lookup  prints the country code, country name, AS number, organisation\n"
                 "          and host name of each ADDRESS, tab-separated, one line each\n"
                 "  close   closes one TCP connection (the peer sees a reset); an IPv6\n"
                 "          endpoint is written [ADDRESS]:PORT\n"
                 "  kill    ends the process with the PID at once\n"
                 "  stats   prints the IP, TCP, UDP and ICMP counters; with an interval, again\n"
                 "          every MS milliseconds with their change per second (N times)\n"
                 "  --rules FILE  apply the monitor rules of FILE (the window's Monitor.xml\n"
                 "                format): hidden connections print nothing; Close, Terminate\n"
                 "                and Command act; Message prints a \"message\" event\n"
                 "  --no-resolve  no host name lookup\n"
                 "  --json      one JSON object per line\n"
                 "  --services  ports as service names in the plain form\n"
                 "  --traffic   also the Sent, Received, Send Rate and Receive Rate columns in\n"
                 "              the plain form (\"\u2014\" where the system keeps no count: UDP)\n"
                 "  --rates     measures each connection's send and receive rate over one\n"
                 "              second (a second snapshot) before listing\n"
                 "  --sort FIELD  lists the busiest first: sent or received bytes, or rate\n"
                 "              (sent plus received per second; measures rates)\n"
                 "  --report FILE  writes the connections report to FILE instead; its kind\n"
                 "                 follows the extension: .htm HTML, .csv CSV, .json JSON\n"
                 "                 lines, anything else plain text\n"
                 "  --log       also appends each event to the program's daily log files\n"
                 "  --metrics FILE  rewrites FILE after each refresh with counts in the\n"
                 "                Prometheus text format (connections by protocol and state,\n"
                 "                per country and per process, the N largest, default 20,\n"
                 "                rule matches, log records); stats writes its counters there\n"
                 "                instead of printing them\n"
                 "  --settings FILE  the window's settings file (default: the user's, where\n"
                 "              it exists)\n"
                 "  --data-dir DIR, --log-dir DIR  the program's data and log folders\n"
                 "              (default: $STATE_DIRECTORY and $LOGS_DIRECTORY when a service\n"
                 "              manager sets them, else the user's)\n"
                 "  --journal   sends each added, changed, closed and rule-matched event to the\n"
                 "              systemd journal with RV_* fields instead of printing it (JSON\n"
                 "              lines when no journal listens); on by default under systemd\n"
                 "\nexit status: 0 done; 1 refused, not permitted or not found; 2 usage error\n");
}

// Both the short and the long help word; used on the first word and, through std::any_of, on every
// argument after a known command.
bool IsHelp(const std::string& word) {
    return word == "--help" || word == "-h";
}

}  // namespace

// Outside the anonymous namespace, so it has external linkage. It returns kExitUsage so that a
// caller can write return UsageError(...), and the usage follows the message on standard error.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "reri-vistrel-cli: %s\n", message.c_str());
    PrintUsage(stderr);
    return kExitUsage;
}

// Descriptors a command holds at once at most: the socket tables, a /proc folder, a
// country file on the loader thread, the resolver's socket and name service files.
constexpr int kDescriptorsNeeded = 16;

// Checks that kDescriptorsNeeded files could still be opened before a command starts. On failure
// the limit is named only when OpenFileLimit gives a non-zero value: with a limit of 1024 the line
// reads "out of file descriptors (the limit of open files is 1024); raise the limit...", and with
// 0 the parenthesis is left out.
bool EnoughDescriptors() {
    if (platform::CanOpenFiles(kDescriptorsNeeded)) {
        return true;
    }
    const unsigned long long limit = platform::OpenFileLimit();
    std::fprintf(stderr, "reri-vistrel-cli: out of file descriptors");
    if (limit != 0) {
        std::fprintf(stderr, " (the limit of open files is %llu)", limit);
    }
    std::fprintf(stderr, "; raise the limit (ulimit -n) and try again\n");
    return false;
}

int main(int argc, char** argv) {
    // UTF-8 whatever the system's code page: file names are passed on as they are given.
    std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
    // An empty argument list has no command word, so it is a usage error.
    if (args.empty()) {
        return UsageError("no command given");
    }
    const std::string command = args.front();
    // "help", "--help" or "-h" in first place is a request, not an error, so the usage goes to
    // standard output and the status is 0.
    if (command == "help" || IsHelp(command)) {
        PrintUsage(stdout);
        return 0;
    }
    // The command word is dropped so the run function sees only its own options and operands.
    args.erase(args.begin());
    for (const CliCommand& c : kCommands) {
        if (c.name == command) {
            // "COMMAND --help" asks for the usage, wherever it stands among the options.
            if (std::any_of(args.begin(), args.end(), IsHelp)) {
                PrintUsage(stdout);
                return 0;
            }
            // The descriptor check comes after the help check, so help still works when
            // descriptors run out; a failure returns kExitNoDescriptors without running the
            // command.
            if (!EnoughDescriptors()) {
                return kExitNoDescriptors;
            }
            return c.run(args);
        }
    }
    // No entry of kCommands matched, and the given word is quoted in the message.
    return UsageError("unknown command '" + command + "'");
}
