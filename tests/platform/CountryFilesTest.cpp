// Country data files that are not what they claim: loading fails at once instead of
// hanging on a FIFO or reading a device for ever.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "../core/TempFolder.h"
#include "core/app/CQuorException.h"
#include "core/resolve/CountryDatabase.h"

namespace {

using namespace std::chrono_literals;

// Runs fn in a child process so that a load that hangs cannot hang the tests; returns
// fn's exit code, or -1 when the child had to be killed after the limit.
int RunBounded(const std::function<int()>& fn, std::chrono::seconds limit = 20s) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(fn());
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

enum Outcome { kRefused = 10, kLoaded = 11 };

int LoadNames(const std::string& path) {
    CountryDatabase db;
    try {
        db.LoadCountryCodes(path);
    } catch (const CQuorException&) {
        return kRefused;
    }
    return kLoaded;
}

int LoadV4(const std::string& path) {
    CountryDatabase db;
    db.LoadIpv4Ranges(path);
    return db.IsLoaded() ? kLoaded : kRefused;
}

int LoadV6(const std::string& path) {
    CountryDatabase db;
    return db.LoadIpv6Prefixes(path) ? kLoaded : kRefused;
}

TEST(CountryFiles, SpecialAndOversizedFilesAreRefusedAtOnce) {
    TempFolder folder;
    const std::string fifo = folder.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = folder.Path("zero");
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::string huge = folder.Path("huge");
    folder.Write("huge", "");
    std::filesystem::resize_file(huge, CountryDatabase::kMaxRangeFileBytes + 1);  // sparse
    const std::string bigNames = folder.Path("names");
    folder.Write("names", "");
    std::filesystem::resize_file(bigNames, CountryDatabase::kMaxCountryFileBytes + 1);
    const std::string good = folder.Write("good", "US\tUnited States\n");

    struct Case {
        const char* what;
        std::function<int(const std::string&)> load;
        std::string path;
        int outcome;
    };
    const Case cases[] = {
        {"names: FIFO", LoadNames, fifo, kRefused},
        {"names: /dev/zero", LoadNames, zero, kRefused},
        {"names: folder", LoadNames, folder.Path(), kRefused},
        {"names: too large", LoadNames, bigNames, kRefused},
        {"names: regular file", LoadNames, good, kLoaded},
        {"IPv4: FIFO", LoadV4, fifo, kRefused},
        {"IPv4: /dev/zero", LoadV4, zero, kRefused},
        {"IPv4: too large", LoadV4, huge, kRefused},
        {"IPv6: FIFO", LoadV6, fifo, kRefused},
        {"IPv6: /dev/zero", LoadV6, zero, kRefused},
        {"IPv6: too large", LoadV6, huge, kRefused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunBounded([&] { return c.load(c.path); }), c.outcome) << c.what;
    }
}

// A FIFO or a device where the table beside a range file belongs is passed over.
TEST(CountryFiles, SpecialTableFileFallsBackToTheRangeFile) {
    TempFolder folder;
    const std::string dat = folder.Write("GeoBase.dat", std::string("\x01\x10"
                                                                    "AA\x01\0\0\0\0\0\0\x07\x08",
                                                                    13));
    ASSERT_EQ(::mkfifo(folder.Path("GeoBase.tbl").c_str(), 0600), 0);
    EXPECT_EQ(RunBounded([&] { return LoadV4(dat); }), kLoaded);
    std::filesystem::remove(folder.Path("GeoBase.tbl"));
    std::filesystem::create_symlink("/dev/zero", folder.Path("GeoBase.tbl"));
    EXPECT_EQ(RunBounded([&] { return LoadV4(dat); }), kLoaded);
}

}  // namespace
