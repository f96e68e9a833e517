#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "../core/TempFolder.h"
#include "core/rules/CXmlDatabase.h"
#include "platform/AtomicFile.h"

namespace fs = std::filesystem;

// A rule file kept elsewhere through a link stays a link: its target is replaced.
TEST(AtomicFileTest, LinkIsWrittenThroughToItsTarget) {
    TempFolder temp;
    const std::string target = temp.Write("real/Monitor.xml", "old");
    fs::create_symlink("real/Monitor.xml", temp.Path("Monitor.xml"));
    fs::create_symlink("Monitor.xml", temp.Path("link-to-link.xml"));
    ASSERT_EQ(platform::ReplaceFile(temp.Path("link-to-link.xml"), "new"), 0);
    EXPECT_TRUE(fs::is_symlink(temp.Path("Monitor.xml")));
    EXPECT_TRUE(fs::is_symlink(temp.Path("link-to-link.xml")));
    EXPECT_EQ(TempFolder::Read(target), "new");

    // A link whose target does not exist yet creates that target.
    fs::create_symlink("real/later.xml", temp.Path("dangling.xml"));
    ASSERT_EQ(platform::ReplaceFile(temp.Path("dangling.xml"), "made"), 0);
    EXPECT_TRUE(fs::is_symlink(temp.Path("dangling.xml")));
    EXPECT_EQ(TempFolder::Read(temp.Path("real/later.xml")), "made");
    // Nothing is left beside either.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(temp.Path("real"))) {
        ++entries;
    }
    EXPECT_EQ(entries, 2);
}

// A program killed during a save leaves its temporary file; the next start removes it,
// and only it.
TEST(AtomicFileTest, StaleTemporariesAreRemovedAtOpen) {
    TempFolder temp;
    temp.Write("Monitor.xml", "<VistrelAgent/>");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    struct Case {
        const char* name;
        bool aged;
        bool removed;
    };
    const Case cases[] = {
        {"Monitor.xml.a8Xk2Q", true, true},  {"Monitor.xml.Zq81Lm", false, false},
        {"Monitor.xml.backup", true, false}, {"Monitor.xml.damaged", true, false},
        {"Monitor.xml.Ab12", true, false},   {"Other.xml.a8Xk2Q", true, false},
    };
    for (const Case& c : cases) {
        temp.Write(c.name, "x");
        if (c.aged) {
            fs::last_write_time(temp.Path(c.name), old);
        }
    }
    CXmlDatabase db;
    db.Open(temp.Path("Monitor.xml"));
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(temp.Path(c.name)), !c.removed) << c.name;
    }
}
