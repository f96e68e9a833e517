#pragma once

#include <string>
#include <string_view>
#include <vector>

// Exit status of a command line the program cannot run.
inline constexpr int kExitUsage = 2;
// Exit status when the process has too few file descriptors left to do its work.
inline constexpr int kExitNoDescriptors = 1;

// One command of the console program: its name, its usage line and its body, which
// gets the words after the name and returns the exit status.
struct CliCommand {
    std::string_view name;
    std::string_view usage;
    int (*run)(const std::vector<std::string>& args);
};

// Prints "reri-vistrel-cli: <message>" and the usage to standard error; returns
// kExitUsage.
int UsageError(const std::string& message);

// Whether the process has the descriptors a command needs. Without them every table
// reads as empty and every file as missing, which would pass for "no connections", so
// when they are short this says so on standard error and returns false.
bool EnoughDescriptors();

int RunList(const std::vector<std::string>& args);
int RunLookup(const std::vector<std::string>& args);
int RunWatch(const std::vector<std::string>& args);
int RunClose(const std::vector<std::string>& args);
int RunKill(const std::vector<std::string>& args);
int RunStats(const std::vector<std::string>& args);
