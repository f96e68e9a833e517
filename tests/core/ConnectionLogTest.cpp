/*
 * Covers the connection log from both ends. It checks the English date and time names that pick
 * each month folder, day file and line clock; the semicolon-separated line BuildLogLine writes for
 * a LogRecord; and ParseLogLine and LogFileReader reading such lines back. ConnectionLogWriter
 * queues records with their time and writes them in Flush, or on its own thread started through
 * CQuorThread and ended by Stop, handing written batches to an ILogWriterSink. Host names and the
 * show-host setting are read through callbacks at writing time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "TempFolder.h"
#include "TestAddress.h"
#include "core/app/TraceLog.h"
#include "core/base/CQuorThread.h"
#include "core/engine/EndpointText.h"
#include "core/logging/ConnectionLogWriter.h"
#include "core/logging/LogFileReader.h"
#include "core/logging/LogRecord.h"
#include "core/logging/LogTime.h"
#include "core/resolve/HostNameText.h"

namespace fs = std::filesystem;

namespace {

// 2009-03-05 13:04:05 UTC, a Thursday.
constexpr int64_t kMar5 = 1236258245;

// Ports are given in host order and stored in network order through HostPortToNet, as the engine's
// entries hold them; the log lines show them in host order again.
ConnectionEntry Tcp(IpAddress local, uint16_t lport, IpAddress remote, uint16_t rport,
                    int32_t state, std::string process = "firefox",
                    std::string country = "Germany") {
    ConnectionEntry e;
    e.protocol = ConnectionEntry::kTcp;
    e.localAddr = local;
    e.localPort = HostPortToNet(lport);
    e.remoteAddr = remote;
    e.remotePort = HostPortToNet(rport);
    e.state = state;
    e.processName = std::move(process);
    e.countryName = std::move(country);
    return e;
}

// State 5 is written as ESTABLISHED in the expected lines.
ConnectionEntry Established() {
    return Tcp(IpAddress::V4(192, 168, 1, 2), 50000, IpAddress::V4(93, 184, 216, 34), 443, 5);
}

LogRecord Record(ConnectionEntry e, LogRecord::Event event = LogRecord::kAdded,
                 int64_t time = kMar5) {
    return LogRecord{std::move(e), event, time};
}

TEST(LogTimeTest, NamesAreEnglishAndFixedWidth) {
    struct Case {
        int64_t time;
        const char* month;
        const char* day;
        const char* clock;
    };
    // Edges of months and years. 1235865599 is the last second of February 2009 and 1235865601
    // comes just after March begins. 1230768000 is the first second of 2009, 951825600 is noon on
    // the 2000 leap day, and -1 is the last second of 1969. Day files carry a two-digit year.
    const Case cases[] = {
        {kMar5, "2009-March", "Mar-05-09.csv", "13:04:05"},
        {1235865599, "2009-February", "Feb-28-09.csv", "23:59:59"},
        {1235865601, "2009-March", "Mar-01-09.csv", "00:00:01"},
        {1230767999, "2008-December", "Dec-31-08.csv", "23:59:59"},
        {1230768000, "2009-January", "Jan-01-09.csv", "00:00:00"},
        {951825600, "2000-February", "Feb-29-00.csv", "12:00:00"},
        {-1, "1969-December", "Dec-31-69.csv", "23:59:59"},
    };
    for (const Case& c : cases) {
        const std::tm t = UtcTime(c.time);
        EXPECT_EQ(MonthFolderName(t), c.month) << c.time;
        EXPECT_EQ(DayFileName(t), c.day) << c.time;
        EXPECT_EQ(LogClockText(t), c.clock) << c.time;
    }
    EXPECT_EQ(ReportDateText(UtcTime(1204621507)), "Tuesday, March 04, 2008 at 09:05:07");
    // A month of 12 and a weekday of -1 are out of range and print as ?; an unknown conversion
    // such as %q is copied as is, and %% gives one %.
    std::tm broken{};
    broken.tm_mon = 12;
    broken.tm_wday = -1;
    EXPECT_EQ(FormatEnglishTime("%B %A %q %%", broken), "? ? %q %");
}

TEST(LogLineTest, FieldsOfATableOfEntries) {
    ConnectionEntry listening =
        Tcp(IpAddress::V4(0, 0, 0, 0), 22, IpAddress::V4(0, 0, 0, 0), 0, 2, "sshd", "");
    ConnectionEntry udp = listening;
    udp.protocol = ConnectionEntry::kUdp;
    udp.localPort = HostPortToNet(53);
    udp.processName = "";
    // An IPv6 endpoint keeps remote 0.0.0.0 in its entry (its identity); written out, its
    // remote side is its own family's any-address.
    ConnectionEntry udp6 = udp;
    // ::1, the IPv6 loopback; state 0 makes its state column N/A.
    udp6.localAddr = V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    udp6.state = 0;
    // The byte 1 at index 8 makes the fifth group 0x0100. fe80:0:0:0:100:0:0:0 has two runs of
    // three zero groups, and the first run is the one compressed, giving fe80::100:0:0:0.
    ConnectionEntry v6 = Tcp(V6({0x20, 0x01, 0x0d, 0xb8}), 40000,
                             V6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 1}), 80, 5, "curl", "");
    ConnectionEntry hostile = Established();
    // Names reach the log as the rest of the program shows them (controls written \xNN, a
    // backslash doubled): the log escapes only what would split its fields, never twice.
    hostile.processName = SafeHostName("ev;il\r\nproc\\x");
    hostile.countryName = "A;B";

    struct Case {
        const char* name;
        LogRecord record;
        std::string host;
        std::string line;
    };
    // A given host name takes the remote address's column; otherwise the address is written. An
    // empty process is written as one space and an empty country as nothing. Inside a text, ';',
    // CR and LF become \x3B, \x0D and \x0A, while the backslash SafeHostName already doubled is
    // kept as it came.
    const Case cases[] = {
        {"added with host", Record(Established()), "example.org",
         "13:04:05;Added;TCP;192.168.1.2;50000;example.org;443;ESTABLISHED;firefox;Germany;\r\n"},
        {"no host: address", Record(Established(), LogRecord::kChanged), "",
         "13:04:05;Changed;TCP;192.168.1.2;50000;93.184.216.34;443;ESTABLISHED;firefox;Germany;"
         "\r\n"},
        {"listening keeps zeros", Record(listening, LogRecord::kClosed), "",
         "13:04:05;Closed;TCP;0.0.0.0;22;0.0.0.0;0;LISTEN;sshd;;\r\n"},
        {"udp, empty process is a blank", Record(udp), "",
         "13:04:05;Added;UDP;0.0.0.0;53;0.0.0.0;0;LISTEN; ;;\r\n"},
        {"closed ipv6 udp: remote ::", Record(udp6, LogRecord::kClosed), "",
         "13:04:05;Closed;UDP;::1;53;::;0;N/A; ;;\r\n"},
        {"ipv6 in full", Record(v6), "",
         "13:04:05;Added;TCP;2001:db8::;40000;fe80::100:0:0:0;80;ESTABLISHED;curl;;\r\n"},
        {"hostile texts stay in their fields", Record(hostile), SafeHostName("a;b\nc"),
         "13:04:05;Added;TCP;192.168.1.2;50000;a\\x3Bb\\x0Ac;443;ESTABLISHED;"
         "ev\\x3Bil\\x0D\\x0Aproc\\\\x;A\\x3BB;\r\n"},
    };
    // Indexed by the event, so kAdded, kChanged and kClosed must be 0, 1 and 2 to match these
    // texts.
    const std::string events[] = {"Added", "Changed", "Closed"};
    for (const Case& c : cases) {
        const std::string line =
            BuildLogLine(c.record, UtcTime(c.record.time), events[c.record.event], c.host);
        EXPECT_EQ(line, c.line) << c.name;
        // Whatever the texts, the reader gets the fields back in their columns.
        LogRow row;
        // The last two characters are the CR LF that ends every line; ParseLogLine takes the line
        // without them. Column 7 holds the state text.
        ASSERT_TRUE(ParseLogLine(line.substr(0, line.size() - 2), row)) << c.name;
        EXPECT_EQ(row.Cell(0), "13:04:05") << c.name;
        EXPECT_EQ(row.Cell(7), StateText(c.record.entry.state)) << c.name;
    }
}

TEST(LogLineTest, ReaderUndoesTheEscapesAndKeepsControlsVisible) {
    const std::string line =
        BuildLogLine(Record(Established()), UtcTime(kMar5), "Added", "semi;colon\\back");
    LogRow row;
    ASSERT_TRUE(ParseLogLine(line.substr(0, line.size() - 2), row));
    // Ten fields: time, event, protocol, local address, local port, host, remote port, state,
    // process and country; the final ';' adds no empty cell.
    ASSERT_EQ(row.Count(), 10u);
    EXPECT_EQ(row.Cell(5), "semi;colon\\back");
    EXPECT_EQ(row.Cell(9), "Germany");

    struct Case {
        std::string line;
        std::vector<std::string> cells;
    };
    // Empty fields are dropped, so a line of only separators returns false with no cells, and
    // fields past the tenth are ignored. NUL and other controls come back as \xNN and bytes that
    // aren't valid UTF-8 as U+FFFD. A lowercase \x3b turns back into ';', and a lone trailing
    // backslash stays.
    const Case cases[] = {
        {"", {}},
        {";;;;", {}},
        {"a;;b;", {"a", "b"}},  // empty tokens skipped
        {"1;2;3;4;5;6;7;8;9;10;11;12", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {std::string("x\0y;\x01\x7F", 6), {"x\\x00y", "\\x01\\x7F"}},
        {"\xC3\x28;\xE2\x82", {"\xEF\xBF\xBD(", "\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"a\\x3b;b\\", {"a;", "b\\"}},
    };
    for (const Case& c : cases) {
        // row is reused between cases, and the counts show that each parse replaces its cells
        // rather than adding to them.
        const bool any = ParseLogLine(c.line, row);
        EXPECT_EQ(any, !c.cells.empty()) << c.line;
        ASSERT_EQ(row.Count(), c.cells.size()) << c.line;
        for (size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(row.Cell(i), c.cells[i]) << c.line;
        }
    }
}

TEST(LogFileReaderTest, ReadsLinesInBatchesWithAnyLineEnd) {
    TempFolder temp;
    std::string text;
    // 2500 CRLF lines, then an empty LF line, a line of only separators that yields no row, and a
    // last line with no line break.
    for (int i = 0; i < 2500; ++i) {
        text += std::to_string(i) + ";b;\r\n";
    }
    text += "\n;;\nlast;no-break";
    const std::string path = temp.Write("day.csv", text);
    LogFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    std::vector<LogRow> rows;
    // Starts at 1 to count the final call, which returns false at the end of the file even though
    // it still adds rows: 1000 and 1000 come with true, the last 501 with false.
    int batches = 1;
    while (reader.ReadBatch(1000, rows)) {
        ++batches;
    }
    EXPECT_EQ(batches, 3);  // the last one returns false
    // Rows are appended across calls: the 2500 numbered lines plus last;no-break.
    ASSERT_EQ(rows.size(), 2501u);
    EXPECT_EQ(rows[0].Cell(0), "0");
    EXPECT_EQ(rows[2499].Cell(1), "b");
    EXPECT_EQ(rows[2500].Cell(1), "no-break");
    // Every byte was consumed, including the last line that has no line break.
    EXPECT_EQ(reader.BytesRead(), reader.FileSize());

    LogFileReader missing;
    EXPECT_FALSE(missing.Open(temp.Path("none.csv")));
    EXPECT_FALSE(missing.ReadBatch(10, rows));
}

TEST(LogFileReaderTest, AHugeLineIsCutNotHeld) {
    TempFolder temp;
    // 3 MiB of 'x' in one line, far beyond kMaxLine, followed by a short line.
    const std::string path =
        temp.Write("huge.csv", std::string(3 * 1024 * 1024, 'x') + ";tail\nnext;\n");
    LogFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    std::vector<LogRow> rows;
    while (reader.ReadBatch(100, rows)) {
    }
    ASSERT_EQ(rows.size(), 2u);
    // The line is cut at kMaxLine and the rest of it, ;tail included, is dropped, so reading
    // resumes at next;.
    EXPECT_EQ(rows[0].Count(), 1u);
    EXPECT_EQ(rows[0].Cell(0).size(), LogFileReader::kMaxLine);
    EXPECT_EQ(rows[1].Cell(0), "next");
}

// A writer into a fresh folder, in UTC, with a fixed host table.
class LogWriterTest : public ::testing::Test {
protected:
    // The host callback reads the map under hostsLock because the writer may call it from its own
    // thread. toLocal is UtcTime, so file names and clocks are in UTC whatever the machine's time
    // zone.
    ConnectionLogWriter::Options MakeOptions() {
        ConnectionLogWriter::Options o;
        o.folder = temp.Path("logs");
        o.eventTexts = {"Added", "Changed", "Closed"};
        o.hostName = [this](const IpAddress& a) {
            std::lock_guard<std::mutex> g(hostsLock);
            auto it = hosts.find(AddressText(a));
            return it == hosts.end() ? std::string() : it->second;
        };
        // Read at each write, so a change between flushes applies to the next lines written.
        o.logHostname = [this] { return logHostname.load(); };
        o.toLocal = UtcTime;
        return o;
    }
    std::string Day(const std::string& month, const std::string& file) {
        return TempFolder::Read(temp.Path("logs/" + month + "/" + file));
    }
    // Counts LF characters, which is the number of lines since every line ends in CR LF.
    static size_t Lines(const std::string& text) {
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    TempFolder temp;
    std::mutex hostsLock;
    std::map<std::string, std::string> hosts{{"93.184.216.34", "example.org"}};
    std::atomic<bool> logHostname{true};
};

TEST_F(LogWriterTest, RecordsGoToTheFileOfTheirDayAndMonth) {
    fs::create_directories(temp.Path("logs"));
    ConnectionLogWriter writer(MakeOptions());
    // Feb 28 23:59:59, Mar 1 00:00:01, Mar 5 23:59:59, Mar 6 00:00:01 and Mar 5 13:04:05: four day
    // files in two month folders.
    const int64_t times[] = {1235865599, 1235865601, 1236297599, 1236297601, kMar5};
    for (int64_t t : times) {
        writer.Queue(Established(), LogRecord::kAdded, t);
    }
    // Flush returns how many records it wrote.
    EXPECT_EQ(writer.Flush(), 5u);
    EXPECT_EQ(Lines(Day("2009-February", "Feb-28-09.csv")), 1u);
    EXPECT_EQ(Lines(Day("2009-March", "Mar-01-09.csv")), 1u);
    EXPECT_EQ(Lines(Day("2009-March", "Mar-06-09.csv")), 1u);
    // Two runs of records for the same day append in queue order.
    EXPECT_EQ(
        Day("2009-March", "Mar-05-09.csv"),
        "23:59:59;Added;TCP;192.168.1.2;50000;example.org;443;ESTABLISHED;firefox;Germany;\r\n"
        "13:04:05;Added;TCP;192.168.1.2;50000;example.org;443;ESTABLISHED;firefox;Germany;\r\n");
}

// Each Flush uses the setting and the host table as they are at that moment, not as they were at
// Queue. With the setting off the line gets the address, and with it on but the table emptied it
// also gets the address.
TEST_F(LogWriterTest, HostNamesFollowTheSettingAndTheCacheAtWritingTime) {
    ConnectionLogWriter writer(MakeOptions());
    writer.Queue(Established(), LogRecord::kAdded, kMar5);
    writer.Flush();
    logHostname = false;
    writer.Queue(Established(), LogRecord::kChanged, kMar5);
    writer.Flush();
    logHostname = true;
    hosts.clear();
    writer.Queue(Established(), LogRecord::kClosed, kMar5);
    writer.Flush();
    const std::string text = Day("2009-March", "Mar-05-09.csv");
    EXPECT_NE(text.find("Added;TCP;192.168.1.2;50000;example.org;"), std::string::npos);
    EXPECT_NE(text.find("Changed;TCP;192.168.1.2;50000;93.184.216.34;"), std::string::npos);
    EXPECT_NE(text.find("Closed;TCP;192.168.1.2;50000;93.184.216.34;"), std::string::npos);
}

TEST_F(LogWriterTest, ADeletedMonthFolderIsMadeAgain) {
    ConnectionLogWriter writer(MakeOptions());
    writer.Queue(Established(), LogRecord::kAdded, kMar5);
    writer.Flush();
    fs::remove_all(temp.Path("logs/2009-March"));
    writer.Queue(Established(), LogRecord::kChanged, kMar5);
    // The month folder is made again on the next write, and nothing is counted as dropped.
    EXPECT_EQ(writer.Flush(), 1u);
    EXPECT_EQ(Lines(Day("2009-March", "Mar-05-09.csv")), 1u);
    EXPECT_EQ(writer.DroppedCount(), 0u);
}

TEST_F(LogWriterTest, AnUnwritableFileLosesOnlyItsRecordsAndIsTracedOnce) {
    TraceLog& trace = TraceLog::Instance();
    const std::string tracePath = temp.Path("trace.log");
    trace.Start(tracePath, 1);
    // A folder where the March file should be: that file cannot be opened.
    fs::create_directories(temp.Path("logs/2009-March/Mar-05-09.csv"));
    ConnectionLogWriter writer(MakeOptions());
    for (int i = 0; i < 5; ++i) {
        writer.Queue(Established(), LogRecord::kAdded, kMar5);
        writer.Queue(Established(), LogRecord::kAdded, 1235865599);  // February
    }
    // Only the five February records are written; the five March ones are counted as dropped.
    EXPECT_EQ(writer.Flush(), 5u);
    EXPECT_EQ(writer.DroppedCount(), 5u);
    EXPECT_EQ(Lines(Day("2009-February", "Feb-28-09.csv")), 5u);
    const std::string traced = TempFolder::Read(tracePath);
    trace.Start("", 0);
    // Five failed writes to the same file leave a single trace line, and it names the file.
    EXPECT_EQ(Lines(traced), 1u) << traced;
    EXPECT_NE(traced.find("Mar-05-09.csv"), std::string::npos);
}

// Records the batches the worker hands over.
class CollectingSink : public ILogWriterSink {
public:
    void OnRecordsWritten(LogBatch&& records) override {
        std::lock_guard<std::mutex> g(lock);
        batches.push_back(records.size());
        count += records.size();
    }
    std::mutex lock;
    std::vector<size_t> batches;
    size_t count = 0;
};

TEST_F(LogWriterTest, NothingIsLostUnderLoadAcrossMidnightAndAtStop) {
    auto writer = std::make_unique<ConnectionLogWriter>(MakeOptions());
    CollectingSink sink;
    writer->SetSink(&sink);
    CQuorThread thread;
    // From here the writer works on its own thread, writing while the loop below keeps queuing.
    thread.Start(*writer);
    // Events stamped on both sides of a month's end, queued while the worker writes.
    constexpr int kCount = 20000;
    for (int i = 0; i < kCount; ++i) {
        // The times cycle through 1235865599, 1235865600 and 1235865601, the last second of
        // February and the first two of March, so batches keep alternating between two files in
        // two month folders.
        writer->Queue(Established(), LogRecord::kAdded, 1235865599 + (i % 3));
        // A short pause every thousand records lets the worker take batches while queuing goes on.
        if (i % 1000 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    writer->Stop();
    ASSERT_TRUE(thread.Wait(std::chrono::seconds(60)));
    // Writes anything still queued after the worker stopped. Together with the sink's count it
    // must cover every record, with none lost or written twice.
    const size_t flushed = writer->Flush();
    EXPECT_EQ(writer->WrittenCount(), static_cast<uint64_t>(kCount));
    EXPECT_EQ(sink.count + flushed, static_cast<size_t>(kCount));
    const size_t lines =
        Lines(Day("2009-February", "Feb-28-09.csv")) + Lines(Day("2009-March", "Mar-01-09.csv"));
    EXPECT_EQ(lines, static_cast<size_t>(kCount));
}

// A Stop before Start must still end the thread's run; if that stop were lost, the thread would
// keep waiting and Wait would time out.
TEST_F(LogWriterTest, AStopBeforeTheThreadRunsIsKept) {
    ConnectionLogWriter writer(MakeOptions());
    writer.Stop();
    CQuorThread thread;
    thread.Start(writer);
    EXPECT_TRUE(thread.Wait(std::chrono::seconds(30)));
}

}  // namespace
