#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "../core/TempFolder.h"
#include "FileSizeLimit.h"
#include "core/engine/EndpointText.h"
#include "core/logging/ConnectionLogWriter.h"
#include "core/logging/LogTime.h"

namespace fs = std::filesystem;

namespace {

// 2009-03-05 13:04:05 UTC.
constexpr int64_t kMar5 = 1236258245;

ConnectionEntry Entry(int n) {
    ConnectionEntry e;
    e.protocol = ConnectionEntry::kTcp;
    e.localAddr = IpAddress::V4(192, 168, 1, 2);
    e.localPort = HostPortToNet(static_cast<uint16_t>(40000 + n));
    e.remoteAddr = IpAddress::V4(93, 184, 216, 34);
    e.remotePort = HostPortToNet(443);
    e.state = 5;
    e.processName = "firefox";
    e.countryName = "Germany";
    return e;
}

class LogWriterFilesTest : public ::testing::Test {
protected:
    LogWriterFilesTest() {
        ConnectionLogWriter::Options o;
        o.folder = temp.Path("logs");
        o.eventTexts = {"Added", "Changed", "Closed"};
        o.toLocal = UtcTime;
        writer = std::make_unique<ConnectionLogWriter>(std::move(o));
        writer->SetTroubleHandler([this](bool failing, const std::string& why) {
            std::lock_guard<std::mutex> g(lock);
            changes.push_back({failing, why});
        });
    }
    std::string DayFile() const { return temp.Path("logs/2009-March/Mar-05-09.csv"); }
    size_t Log(int count) {
        for (int i = 0; i < count; ++i) {
            writer->Queue(Entry(i), LogRecord::kAdded, kMar5);
        }
        return writer->Flush();
    }
    // Every line of the day file is one whole record.
    static void ExpectWholeLines(const std::string& text) {
        size_t start = 0;
        for (size_t end = text.find('\n'); end != std::string::npos;
             start = end + 1, end = text.find('\n', start)) {
            const std::string line = text.substr(start, end + 1 - start);
            EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 10) << line;
            EXPECT_EQ(line.rfind(";\r\n"), line.size() - 3) << line;
        }
        EXPECT_EQ(start, text.size()) << "a partial line at the end";
    }

    TempFolder temp;
    std::unique_ptr<ConnectionLogWriter> writer;
    std::mutex lock;
    std::vector<std::pair<bool, std::string>> changes;
};

}  // namespace

// A full disk: the write stops part way. The file keeps whole records only, the lost ones
// are counted, the failure is told once, and writing resumes when there is room again.
TEST_F(LogWriterFilesTest, FullDiskKeepsWholeLinesCountsAndResumes) {
    ASSERT_EQ(Log(1), 1u);
    const size_t line = fs::file_size(DayFile());
    size_t written = 0;
    {
        FileSizeLimit limit(line * 10 + line / 2);  // room for nine and a half more
        written = Log(40);
        EXPECT_EQ(written, 9u);
        EXPECT_EQ(writer->DroppedCount(), 31u);
        EXPECT_TRUE(writer->Failing());
        Log(5);  // still full: counted, not told again
        EXPECT_EQ(writer->DroppedCount(), 36u);
        ExpectWholeLines(TempFolder::Read(DayFile()));
        limit.Set(RLIM_INFINITY);
        EXPECT_EQ(Log(3), 3u);
    }
    EXPECT_FALSE(writer->Failing());
    const std::string text = TempFolder::Read(DayFile());
    ExpectWholeLines(text);
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), 1 + written + 3);
    EXPECT_EQ(writer->WrittenCount() + writer->DroppedCount(), 1u + 40 + 5 + 3);
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].first);
    EXPECT_NE(changes[0].second.find("Mar-05-09.csv"), std::string::npos) << changes[0].second;
    EXPECT_FALSE(changes[1].first);
}

// A day file that was left with a partial line (a crash of an older writer) gets a line
// end before the next record, so no record is glued to it.
TEST_F(LogWriterFilesTest, PartialLineLeftBeforeIsEnded) {
    temp.Write("logs/2009-March/Mar-05-09.csv", "13:04:05;Added;TCP;1.2");
    ASSERT_EQ(Log(2), 2u);
    const std::string text = TempFolder::Read(DayFile());
    EXPECT_EQ(text.rfind("13:04:05;Added;TCP;1.2\n13:04:05;Added;TCP;192.168.1.2;40000;", 0), 0u)
        << text;
}

// Links and FIFOs at a day file or month folder are never written through, and never
// block: their records are counted as lost and the reason is told.
TEST_F(LogWriterFilesTest, LinksAndFifosAreSkippedWithAReason) {
    const std::string outside = temp.Write("outside.csv", "mine\n");
    struct Case {
        const char* what;
        void (*make)(const TempFolder&, const std::string& outside);
        const char* reason;
    };
    const Case cases[] = {
        {"day file is a link",
         [](const TempFolder& t, const std::string& out) {
             fs::create_directories(t.Path("logs/2009-March"));
             fs::create_symlink(out, t.Path("logs/2009-March/Mar-05-09.csv"));
         },
         "not a regular file"},
        {"day file is a FIFO",
         [](const TempFolder& t, const std::string&) {
             fs::create_directories(t.Path("logs/2009-March"));
             ASSERT_EQ(mkfifo(t.Path("logs/2009-March/Mar-05-09.csv").c_str(), 0600), 0);
         },
         "not a regular file"},
        {"month folder is a link",
         [](const TempFolder& t, const std::string&) {
             fs::create_directories(t.Path("elsewhere"));
             fs::create_directories(t.Path("logs"));
             fs::create_symlink(t.Path("elsewhere"), t.Path("logs/2009-March"));
         },
         "symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(temp.Path("logs"));
        c.make(temp, outside);
        const uint64_t droppedBefore = writer->DroppedCount();
        EXPECT_EQ(Log(3), 0u);
        EXPECT_EQ(writer->DroppedCount(), droppedBefore + 3);
        EXPECT_TRUE(writer->Failing());
        {
            std::lock_guard<std::mutex> g(lock);
            ASSERT_FALSE(changes.empty());
            EXPECT_NE(changes.back().second.find(c.reason), std::string::npos)
                << changes.back().second;
            changes.clear();
        }
        // Writing works again once the day file is a plain file.
        fs::remove_all(temp.Path("logs"));
        EXPECT_EQ(Log(1), 1u);
        EXPECT_FALSE(writer->Failing());
        std::lock_guard<std::mutex> g(lock);
        changes.clear();
    }
    EXPECT_EQ(TempFolder::Read(outside), "mine\n");
    EXPECT_TRUE(fs::is_empty(temp.Path("elsewhere")));
}
