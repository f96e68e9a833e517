/*
 * Gives the program's arguments as strings without argv[0], and an empty list when argc is at most
 * 1.
 */
#include "platform/CommandLine.h"

namespace platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

}  // namespace platform
