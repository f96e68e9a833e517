/*
 * Checks cgroup2 support at three levels. The first is the pure parsers, which find the cgroup2
 * mount in mountinfo text, the unified path in a process's cgroup record and the app name in a
 * sandbox info file. The second is the live lookup that ties a socket's reported group id to the
 * directory of this process's group. The third, run as root, is the whole pipeline that turns a
 * forked child's socket into a named unit. The live tests skip rather than fail when they lack a
 * cgroup2 hierarchy, root rights or a kernel that reports group ids.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../support/LoopbackSockets.h"
#include "core/engine/CgroupUnit.h"
#include "core/engine/ConnectionEntry.h"
#include "core/pipeline/ConnectionPipeline.h"
#include "platform/ControlGroups.h"
#include "platform/linux/ControlGroupsLinux.h"

namespace {

using namespace testing_loopback;
using platform::linux_impl::Cgroup2MountFrom;
using platform::linux_impl::FlatpakNameFrom;
using platform::linux_impl::UnifiedPathFrom;

// The expected mounts require taking the mount point of the line whose type after the " - "
// separator is cgroup2. So in the hybrid layout the tmpfs at /sys/fs/cgroup and the version 1 cpu
// line are passed over for /sys/fs/cgroup/unified, and text with only version 1 mounts gives an
// empty result.
TEST(ControlGroups, FindsTheCgroup2MountInMountinfo) {
    struct Case {
        const char* what;
        std::string mountinfo;
        std::string mount;
    };
    // Most cases begin with this ordinary ext4 line, so a parser that returned the first mount
    // point it met would fail them.
    const std::string root = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    // In the blank case, \040 is the octal escape mountinfo uses for a space, so the result must
    // be unescaped to "/mnt/my groups". That line also has no optional "shared:" fields, so the
    // separator comes straight after the mount options.
    const Case cases[] = {
        {"unified", root + "30 22 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n",
         "/sys/fs/cgroup"},
        {"hybrid",
         root + "31 22 0:27 / /sys/fs/cgroup ro shared:5 - tmpfs tmpfs ro,mode=755\n"
                "32 31 0:28 / /sys/fs/cgroup/unified rw shared:6 - cgroup2 cgroup2 rw\n"
                "33 31 0:29 / /sys/fs/cgroup/cpu rw shared:7 - cgroup cgroup rw,cpu\n",
         "/sys/fs/cgroup/unified"},
        {"no optional fields, escaped blank",
         root + "40 22 0:30 / /mnt/my\\040groups rw - cgroup2 none rw\n", "/mnt/my groups"},
        {"only version 1", root + "33 22 0:29 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n",
         ""},
        {"damaged lines", "garbage\n - cgroup2\n1 2 3\n\n", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        // The case label is streamed into the failure message so a failing row names itself.
        EXPECT_EQ(Cgroup2MountFrom(c.mountinfo), c.mount) << c.what;
    }
}

TEST(ControlGroups, ReadsProcessRecordsAndSandboxFiles) {
    // Only the "0::" line of the unified hierarchy counts; the version 1 "12:pids:/x" line before
    // it is skipped.
    EXPECT_EQ(UnifiedPathFrom("12:pids:/x\n0::/system.slice/cron.service\n"),
              "/system.slice/cron.service");
    // A group removed while the process still sits in it is reported with a " (deleted)" suffix,
    // which is cut off.
    EXPECT_EQ(UnifiedPathFrom("0::/gone.scope (deleted)\n"), "/gone.scope");
    // A record with no "0::" line gives an empty path.
    EXPECT_EQ(UnifiedPathFrom("1:name=systemd:/\n"), "");
    // The name key is read only inside the [Application] section, and CRLF line endings still
    // yield the bare id.
    EXPECT_EQ(FlatpakNameFrom("[Application]\r\nname=org.example.App\r\nruntime=x\n"),
              "org.example.App");
    // A name in another section is ignored even when it comes first.
    EXPECT_EQ(FlatpakNameFrom("[Instance]\nname=wrong\n[Application]\nname=right\n"), "right");
    EXPECT_EQ(FlatpakNameFrom("name=outside\n"), "");
    // The length 15 keeps the two leading NUL bytes that a plain C string would drop; with them in
    // front, no [Application] header is recognised.
    EXPECT_EQ(FlatpakNameFrom(std::string("\0\0[Application]", 15)), "");
}

// The socket dump names each socket's control group; it is the directory of this
// process's own group.
TEST(ControlGroups, DumpCarriesTheSocketsGroup) {
    const auto groups = platform::CreateControlGroups(std::chrono::milliseconds(0));
    if (!groups->Available()) {
        GTEST_SKIP() << "no cgroup2 hierarchy mounted";
    }
    const UniqueFd listener = Listen(AF_INET);
    const Endpoint local = LocalOf(listener.Get());
    const auto tables = platform::CreateConnectionTables();
    TableSnapshot snap;
    // The connection tables may not show the listener at once, so WaitFor polls them until its row
    // appears.
    ASSERT_TRUE(WaitFor(*tables, snap, [&](const TableSnapshot& s) {
        return FindRow(s, TableKind::Tcp4, local, nullptr).has_value();
    }));
    const SocketRow row = *FindRow(snap, TableKind::Tcp4, local, nullptr);
    if (row.cgroupId == 0) {
        GTEST_SKIP() << "this kernel does not report INET_DIAG_CGROUP_ID";
    }
    const std::string own = groups->PathOfProcess(static_cast<uint32_t>(::getpid()));
    ASSERT_FALSE(own.empty());
    struct stat st {};
    // A cgroup2 group's id is the inode number of its directory, so stat of Root() plus the
    // process's path must give the number the socket row carries.
    ASSERT_EQ(::stat((groups->Root() + own).c_str(), &st), 0);
    EXPECT_EQ(row.cgroupId, st.st_ino);
    EXPECT_EQ(groups->PathOf(row.cgroupId), own);
    // An all-ones id matches no group and maps to an empty path.
    EXPECT_EQ(groups->PathOf(~uint64_t{0}), "");
}

// Processes moved into groups named like systemd and container runtimes name them; the
// scope's own name decides, and a Flatpak id counts as verified only where the process's
// root holds the sandbox file that says so.
class NamedGroups : public ::testing::Test {
protected:
    // The base directory carries this process's pid so that concurrent test runs make separate
    // groups.
    void SetUp() override {
        groups_ = platform::CreateControlGroups(std::chrono::milliseconds(0));
        if (::geteuid() != 0 || !groups_->Available()) {
            GTEST_SKIP() << "needs root and a cgroup2 hierarchy";
        }
        base_ = groups_->Root() + "/rv-test-" + std::to_string(::getpid());
        if (::mkdir(base_.c_str(), 0755) != 0) {
            GTEST_SKIP() << "cannot make groups under " << groups_->Root();
        }
    }
    // rmdir on a cgroup succeeds only once it holds no processes or child groups, so the per-case
    // groups go first and the base after them. The error_code form keeps a missing or failed
    // sandbox folder from throwing in teardown.
    void TearDown() override {
        if (!base_.empty()) {
            for (const std::string& made : made_) {
                ::rmdir(made.c_str());
            }
            ::rmdir(base_.c_str());
        }
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // A child in a new group `name` with a listening loopback socket; `flatpakId` non-empty
    // gives it a root folder whose sandbox file names that app.
    std::unique_ptr<ChildProcess> Start(const std::string& name, const std::string& flatpakId,
                                        Endpoint& local) {
        const std::string group = base_ + "/" + name;
        EXPECT_EQ(::mkdir(group.c_str(), 0755), 0) << group;
        made_.push_back(group);
        std::string rootDir;
        // Every Flatpak case rewrites the same folder, which holds nothing but the sandbox file,
        // so after chroot the child's root is exactly that folder.
        if (!flatpakId.empty()) {
            root_ = std::filesystem::temp_directory_path() /
                    ("rv-flatpak-" + std::to_string(::getpid()));
            std::filesystem::create_directories(root_);
            std::ofstream(root_ / ".flatpak-info") << "[Application]\nname=" << flatpakId << "\n";
            rootDir = root_.string();
        }
        // Inside the child, the order is join the group, make the socket, then chroot. The
        // socket's address is recorded before chroot can change anything the child sees.
        auto child = std::make_unique<ChildProcess>([group, rootDir](int toParent) {
            // A socket belongs to the group its maker was in when it was made.
            std::ofstream(group + "/cgroup.procs") << "0\n";
            UniqueFd fd = Listen(AF_INET);
            Endpoint at = LocalOf(fd.Get());
            // Releasing ownership keeps the descriptor open past the end of the callback, so the
            // listening socket stays visible in the tables.
            fd.Release();
            if (!rootDir.empty() && ::chroot(rootDir.c_str()) != 0) {
                // A failed chroot is reported as port 0, which the test's check that the port is
                // non-zero turns into a failure.
                at.port = 0;
            }
            (void)::write(toParent, &at, sizeof at);
        });
        // The parent blocks until the child has written exactly one Endpoint.
        EXPECT_TRUE(child->Read(&local, sizeof local));
        return child;
    }

    std::unique_ptr<platform::IControlGroups> groups_;
    std::string base_;
    std::vector<std::string> made_;
    std::filesystem::path root_;
};

TEST_F(NamedGroups, ProcessesInNamedGroupsAreNamed) {
    const std::string hex = "f00dfeedbeef0123456789abcdef0123456789abcdef0123456789abcdef0123";
    struct Case {
        std::string group;
        std::string flatpakInfo;  // the sandbox file's app id, "" for none
        CgroupUnit::Kind kind;
        std::string text;
        bool verified;
    };
    // The systemd escape \x2d is decoded to "-" in the text. The trailing "-77" instance number is
    // dropped from the app id. A container is shown as "docker " plus the first 12 characters of
    // its id. In the last case the escape comes out as printable text, never as a raw control
    // byte.
    const Case cases[] = {
        {"rv\\x2dweb.service", "", CgroupUnit::Kind::kService, "rv-web.service", false},
        {"app-gnome-org.example.Editor-77.scope", "", CgroupUnit::Kind::kApp, "org.example.Editor",
         false},
        {"app-flatpak-org.example.Chat-5.scope", "", CgroupUnit::Kind::kFlatpak, "org.example.Chat",
         false},
        {"app-flatpak-org.example.Mail-6.scope", "org.example.Mail", CgroupUnit::Kind::kFlatpak,
         "org.example.Mail", true},
        // The sandbox file names another app: not confirmed.
        {"app-flatpak-org.example.Bank-7.scope", "org.example.Game", CgroupUnit::Kind::kFlatpak,
         "org.example.Bank", false},
        {"docker-" + hex + ".scope", "", CgroupUnit::Kind::kContainer, "docker f00dfeedbeef",
         false},
        {"app-gnome-\\x1b[31mred-1.scope", "", CgroupUnit::Kind::kApp, "\\x1B[31mred", false},
    };
    const auto tables = platform::CreateConnectionTables();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        Endpoint local;
        const auto child = Start(c.group, c.flatpakInfo, local);
        ASSERT_NE(local.port, 0);
        TableSnapshot snap;
        // The wait also requires the row to be attributed to this child's pid, so FillIn works
        // from a row whose owner is known.
        ASSERT_TRUE(WaitFor(*tables, snap, [&](const TableSnapshot& s) {
            const auto row = FindRow(s, TableKind::Tcp4, local, nullptr);
            return row && row->pid == static_cast<uint32_t>(child->Pid());
        }));
        const SocketRow row = *FindRow(snap, TableKind::Tcp4, local, nullptr);

        ConnectionPipeline pipeline(nullptr);
        pipeline.SetControlGroups(groups_.get());
        ConnectionEntry entry = ConnectionRowFrom(row, TableKind::Tcp4);
        // FillIn sets entry.unit to a handle into the shared CgroupUnitTable, which is read back
        // below.
        pipeline.FillIn(entry);
        const CgroupUnit& unit = CgroupUnitTable::Instance().Get(entry.unit);
        EXPECT_EQ(unit.kind, c.kind);
        EXPECT_EQ(unit.Text(), c.text);
        EXPECT_EQ(unit.verified, c.verified);

        // An owner the tables cannot name (another user's socket, seen without rights):
        // the socket's group still names its unit.
        if (row.cgroupId != 0) {
            ConnectionPipeline blind(nullptr);
            blind.SetControlGroups(groups_.get());
            blind.SetOwnerFacts(false);
            ConnectionEntry anonymous = ConnectionRowFrom(row, TableKind::Tcp4);
            anonymous.pid = platform::kUnknownPid;
            blind.FillIn(anonymous);
            EXPECT_EQ(CgroupUnitTable::Instance().Get(anonymous.unit).name, unit.name);
        }
        // The child is killed before the next case so that its group empties and can be removed in
        // teardown.
        child->Kill();
    }
}

}  // namespace
