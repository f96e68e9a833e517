#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliCommands.h"

namespace {

// Every command, in the order the usage lists them.
constexpr CliCommand kCommands[] = {
    {"list", "list [--json] [--services] [--no-resolve]", RunList},
    {"watch", "watch [--json] [--services] [--interval MS]", RunWatch},
    {"lookup", "lookup [--no-resolve] ADDRESS...", RunLookup},
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: reri-vistrel-cli COMMAND [OPTIONS]\n\ncommands:\n");
    for (const CliCommand& c : kCommands) {
        std::fprintf(out, "  %.*s\n", static_cast<int>(c.usage.size()), c.usage.data());
    }
    std::fprintf(out,
                 "\n  list    prints every TCP connection and TCP/UDP endpoint once\n"
                 "  watch   prints each connection added, changed or closed, refreshing every\n"
                 "          second (or every MS milliseconds), until interrupted\n"
                 "  lookup  prints the country code, country name and host name of each\n"
                 "          ADDRESS, tab-separated, one line each\n"
                 "  --no-resolve  no host name lookup\n"
                 "  --json      one JSON object per line\n"
                 "  --services  ports as service names in the plain form\n");
}

}  // namespace

int UsageError(const std::string& message) {
    std::fprintf(stderr, "reri-vistrel-cli: %s\n", message.c_str());
    PrintUsage(stderr);
    return kExitUsage;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        return UsageError("no command given");
    }
    const std::string command = argv[1];
    if (command == "help" || command == "--help" || command == "-h") {
        PrintUsage(stdout);
        return 0;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const CliCommand& c : kCommands) {
        if (c.name == command) {
            return c.run(args);
        }
    }
    return UsageError("unknown command '" + command + "'");
}
