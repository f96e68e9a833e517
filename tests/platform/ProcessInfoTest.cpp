/*
 * Checks ProcessInfo against facts the test can read itself from /proc, getppid and the realtime
 * clock, using this process, forked children, a spawned sleep, PID 2 and PIDs that name no
 * process. LoadFacts(true) is expected to leave Modules empty, while LoadFacts(false) lists the
 * loaded libraries. CModuleVersion is compared with what dpkg-query reports for the package owning
 * ss, and with files no package owns. Times are compared as file times, built by NowFileTime from
 * the realtime clock.
 */
#include "core/engine/ProcessInfo.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "../support/LoopbackSockets.h"
#include "core/engine/CModuleVersion.h"
#include "platform/ConnectionTables.h"
#include "platform/ProcessFacts.h"

// Passed to posix_spawnp so sleep inherits the test's environment, including PATH.
extern char** environ;

namespace {

using testing_loopback::ChildProcess;

// readlink does not NUL-terminate, so the returned length n builds the string; an error gives an
// empty string.
std::string SelfExe() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path));
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Now as a file time (100 ns since 1601).
uint64_t NowFileTime() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // Seconds times 10^7 plus nanoseconds divided by 100 give 100 ns units since 1970, and the
    // constant moves the epoch back to 1601. For example, 1 s and 500 ns give 10000000 + 5 plus
    // the constant.
    return static_cast<uint64_t>(ts.tv_sec) * 10000000ULL +
           static_cast<uint64_t>(ts.tv_nsec) / 100 + 116444736000000000ULL;
}

// One second in file-time units, used to build the time tolerances below.
constexpr uint64_t kSecond = 10000000ULL;

TEST(ProcessInfo, FactsOfThisProcess) {
    ProcessInfo self(static_cast<uint32_t>(::getpid()));
    ASSERT_EQ(self.LoadFacts(true), 0u);
    EXPECT_EQ(self.Name(), "platform_tests");
    EXPECT_EQ(self.Path(), SelfExe());
    EXPECT_EQ(self.ParentPid(), static_cast<uint32_t>(::getppid()));
    EXPECT_GE(self.ThreadCount(), 1u);
    EXPECT_NE(self.PriorityClass(), 0u);
    EXPECT_TRUE(self.TimesValid());
    EXPECT_LE(self.CreationTime(), NowFileTime());
    // The creation time must fall within the last hour, which bounds how long the test binary may
    // have been running.
    EXPECT_GT(self.CreationTime(), NowFileTime() - 3600 * kSecond);
    EXPECT_TRUE(self.Modules().empty());  // only the executable was asked for

    // Reloads the same object with modules included; the loop expects the executable itself not to
    // appear among them.
    ASSERT_EQ(self.LoadFacts(false), 0u);
    bool libc = false;
    for (const ProcessInfo::Module& m : self.Modules()) {
        EXPECT_NE(m.path, self.Path());
        EXPECT_GT(m.baseAddress, 0u);
        EXPECT_GT(m.baseSize, 0u);
        EXPECT_EQ(m.processId, self.Pid());
        // Finding libc.so.6 shows that shared libraries are listed, not only the executable.
        libc = libc || m.name == "libc.so.6";
    }
    EXPECT_TRUE(libc);
}

TEST(ProcessInfo, ChildWithItsOwnPriorityAndStartTime) {
    // Taken before the fork, so it is a lower bound for the child's creation time.
    const uint64_t before = NowFileTime();
    ChildProcess child([](int toParent) {
        errno = 0;
        ::nice(10);
        const char ready = 1;
        ::write(toParent, &ready, 1);
    });
    char ready = 0;
    // Blocking on the one byte ensures nice has run before the priority is read.
    ASSERT_TRUE(child.Read(&ready, 1));
    ProcessInfo info(static_cast<uint32_t>(child.Pid()));
    ASSERT_EQ(info.LoadFacts(true), 0u);
    EXPECT_EQ(info.Name(), "platform_tests");
    EXPECT_EQ(info.ParentPid(), static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(info.PriorityClass(), platform::kPriorityBelowNormal);
    ASSERT_TRUE(info.TimesValid());
    // The start time has clock-tick precision.
    EXPECT_GE(info.CreationTime() + kSecond / 10, before);
    EXPECT_LE(info.CreationTime(), NowFileTime());
}

TEST(ProcessInfo, NameComesFromTheExecutable) {
    pid_t pid = -1;
    char sleepName[] = "sleep", seconds[] = "30";
    char* argv[] = {sleepName, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
    // Wait until the exec happened.
    ProcessInfo info(static_cast<uint32_t>(pid));
    // Right after the spawn the child may still show the parent's image, so this polls up to 200
    // times 10 ms, rebuilding ProcessInfo each round so no earlier facts remain.
    for (int i = 0; i < 200 && info.Name() != "sleep"; ++i) {
        ::usleep(10000);
        info = ProcessInfo(static_cast<uint32_t>(pid));
        info.LoadFacts(true);
    }
    EXPECT_EQ(info.Name(), "sleep");
    EXPECT_EQ(info.Path(), "/usr/bin/sleep");
    // EndProcess returns 0 on success; waitpid then reaps the child and its status must show
    // SIGKILL.
    EXPECT_EQ(info.EndProcess(), 0u);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(ProcessInfo, KernelThreadIsNamedByItsShortName) {
    std::ifstream comm("/proc/2/comm");
    std::string name;
    // PID 2 is only checked when /proc says it is kthreadd; otherwise the test is skipped.
    if (!std::getline(comm, name) || name != "kthreadd") {
        GTEST_SKIP() << "no kernel thread daemon visible as PID 2";
    }
    ProcessInfo info(2);
    ASSERT_EQ(info.LoadFacts(false), 0u);
    EXPECT_EQ(info.Name(), "kthreadd");
    // A kernel thread has no executable, so Path stays empty and even LoadFacts(false) lists no
    // modules.
    EXPECT_EQ(info.Path(), "");
    EXPECT_TRUE(info.Modules().empty());
}

TEST(ProcessInfo, MissingProcessesLeaveEveryFactEmpty) {
    pid_t gone = 0;
    {
        ChildProcess child([](int) {});
        // The PID is kept after the ChildProcess goes out of scope; the test relies on it no
        // longer naming a process.
        gone = child.Pid();
    }
    for (uint32_t pid : {static_cast<uint32_t>(gone), platform::kUnknownPid, 0u}) {
        SCOPED_TRACE(pid);
        ProcessInfo info(pid);
        // LoadFacts still returns 0 for each of these PIDs, yet every fact stays empty.
        EXPECT_EQ(info.LoadFacts(false), 0u);
        EXPECT_EQ(info.Name(), "");
        EXPECT_EQ(info.Path(), "");
        EXPECT_EQ(info.ThreadCount(), 0u);
        EXPECT_FALSE(info.TimesValid());
        EXPECT_TRUE(info.Modules().empty());
    }
}

TEST(ProcessInfo, EndProcessKillsAChildAndRefusesWhatIsNoProcess) {
    ChildProcess child([](int) {});
    ProcessInfo info(static_cast<uint32_t>(child.Pid()));
    EXPECT_EQ(info.EndProcess(), 0u);
    const int status = child.Wait();
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    // Once the child is reaped, EndProcess reports ESRCH as an unsigned code.
    EXPECT_EQ(info.EndProcess(), static_cast<uint32_t>(ESRCH));  // reaped, gone
    // "No PID" and 0 must never turn into kill(-1) or kill(0), which signal many processes.
    EXPECT_EQ(ProcessInfo(platform::kUnknownPid).EndProcess(), static_cast<uint32_t>(ESRCH));
    EXPECT_EQ(ProcessInfo(0).EndProcess(), static_cast<uint32_t>(ESRCH));
}

// Runs dpkg-query and returns all of its output, or an empty string if popen fails. The format
// sits inside single quotes, so the shell does not expand the ${...} fields.
std::string DpkgField(const char* format, const char* package) {
    std::string command = std::string("dpkg-query -W -f='") + format + "' " + package;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buf[512];
    // fgets reads at most 511 bytes per call, so longer output arrives in chunks that are joined.
    while (pipe != nullptr && std::fgets(buf, sizeof(buf), pipe) != nullptr) {
        out += buf;
    }
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    return out;
}

TEST(CModuleVersion, PackageFactsOfAnInstalledProgram) {
    // Three spellings of one file, one through "..", must all resolve to the iproute2 package.
    for (const char* path : {"/usr/bin/ss", "/bin/ss", "/usr/sbin/../bin/ss"}) {
        SCOPED_TRACE(path);
        CModuleVersion version;
        ASSERT_TRUE(version.LoadFileVersion(path));
        EXPECT_EQ(version.FixedInfo().signature, CModuleVersion::kSignature);
        EXPECT_EQ(version.GetStringValue("ProductName"), "iproute2");
        // std::stoul below takes only the leading digits of this version, for example 6 from
        // "6.1.0-3", which must equal the high 16 bits of fileVersionMS.
        const std::string v = DpkgField("${Version}", "iproute2");
        EXPECT_EQ(version.GetStringValue("ProductVersion"), v);
        EXPECT_EQ(version.GetStringValue("FileVersion"), v);
        EXPECT_EQ(version.GetStringValue("CompanyName"), DpkgField("${Maintainer}", "iproute2"));
        EXPECT_EQ(version.GetStringValue("FileDescription"),
                  DpkgField("${binary:Summary}", "iproute2"));
        EXPECT_EQ(version.GetStringValue("NoSuchKey"), "");
        // "6.1.0-3" -> 6.1 / 0.3
        EXPECT_EQ(version.FixedInfo().fileVersionMS >> 16, std::stoul(v));
    }
}

TEST(CModuleVersion, FilesNoPackageOwnsHaveNoFacts) {
    char path[] = "/tmp/rv-module-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // An unowned temporary file, a missing path, a relative name and the empty string must all
    // fail.
    for (const std::string& file : {std::string(path), std::string("/no/such/file"),
                                    std::string("relative/name"), std::string()}) {
        SCOPED_TRACE(file);
        CModuleVersion version;
        EXPECT_FALSE(version.LoadFileVersion(file));
        EXPECT_EQ(version.FixedInfo().signature, 0u);
        EXPECT_EQ(version.GetStringValue("ProductName"), "");
        // Without loaded facts the code page stays 1252.
        EXPECT_EQ(version.CodePage(), 1252);
    }
    ::unlink(path);

    // A reader that found facts once forgets them when the next file has none.
    CModuleVersion version;
    // The same object is reused: a successful load followed by a failing one must leave no strings
    // behind.
    ASSERT_TRUE(version.LoadFileVersion("/usr/bin/ss"));
    EXPECT_FALSE(version.LoadFileVersion("/no/such/file"));
    EXPECT_EQ(version.GetStringValue("ProductName"), "");
}

}  // namespace
