/*
 * Tests the connection-logging page over a real ConnectionLog that writes into a fresh folder
 * under a temporary home for each test. The tests cover the month/day tree built from that folder,
 * live rows fed by the writer, opening, loading and deleting files, bounded live rows, column
 * state, reports, and the messages for lost lines and failed opens. Records reach the page through
 * the writer's queue, as the connection pipeline sends them, or through direct OnRecordsWritten
 * calls. Confirmations, shell messages and report errors go to recording handlers, and
 * TestLoggingPage records OpenUrl calls, so no test waits on a user. cleanup() destroys the page
 * before the log it refers to.
 */
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../support/FakeSockets.h"
#include "../support/GuiTestHome.h"
#include "FakeOpener.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/logging/ConnectionLog.h"
#include "core/logging/LogTime.h"
#include "gui/app/CVistrelPage.h"
#include "gui/controls/CExtReportCtrl.h"
#include "gui/controls/ConfirmQuestion.h"
#include "gui/logging/CConLoggingPage.h"
#include "gui/logging/CReportSaver.h"
#include "gui/logging/LogListModel.h"
#include "gui/shell/ShellOpen.h"

namespace fs = std::filesystem;

namespace {

ConnectionEntry Entry(int32_t state, const std::string& process, uint16_t remotePort = 443) {
    ConnectionEntry e;
    e.protocol = ConnectionEntry::kTcp;
    e.localAddr = IpAddress::V4(10, 0, 0, 2);
    e.localPort = HostPortToNet(50000);
    e.remoteAddr = state == 2 ? IpAddress::V4(0, 0, 0, 0) : IpAddress::V4(93, 184, 216, 34);
    e.remotePort = state == 2 ? 0 : HostPortToNet(remotePort);
    e.state = state;
    e.processName = process;
    e.countryName = "Germany";
    e.hostName = "example.org";
    return e;
}

// Whole file as bytes; a path that cannot be opened gives an empty string, so the checks that
// follow fail instead of throwing.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ASCII text as UTF-16LE bytes.
std::string Utf16(const std::string& ascii) {
    // A zero byte after each char gives UTF-16LE only for ASCII input; for example "A" becomes the
    // bytes 41 00.
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Creates the parent folders first, so day files can go into month folders that do not exist yet.
void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The page with the folder-opening recorded instead of starting a file manager.
class TestLoggingPage : public CConLoggingPage {
public:
    using CConLoggingPage::CConLoggingPage;
    // URLs the page asked to open, in order; commandsOnTheTree compares the whole list.
    QList<QUrl> opened;

protected:
    void OpenUrl(const QUrl& url) override { opened << url; }
};

}  // namespace

class LoggingPageTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    // Log folder of the current test, ending in '/', so paths below are built by plain
    // concatenation.
    std::string logs_;
    std::unique_ptr<ConnectionLog> log_;
    std::unique_ptr<TestLoggingPage> page_;
    // Texts passed to the report saver's message handler; cleared in init().
    QStringList errors_;

    // Writer options for logs_: fixed event texts, a host lookup that always answers
    // cached.example, host-name logging read from the settings on each call, and UTC times, the
    // same conversion Now() uses for TodayFile().
    ConnectionLogWriter::Options Options() {
        ConnectionLogWriter::Options o;
        o.folder = logs_;
        o.eventTexts = {"Added", "Changed", "Closed"};
        o.hostName = [](const IpAddress&) { return std::string("cached.example"); };
        o.logHostname = [] { return Settings().vistrel.logHostname.Get() != 0; };
        o.toLocal = UtcTime;
        return o;
    }
    // The log is started before the page is built over it, and the page is started last. Tests
    // that need files on disk write them before calling this.
    void MakePage() {
        log_ = std::make_unique<ConnectionLog>(Options());
        QVERIFY(log_->Start());
        page_ = std::make_unique<TestLoggingPage>(*log_);
        page_->Start();
    }
    // What the connection pipeline queues for an event of the entry.
    void Queue(const ConnectionEntry& e, LogRecord::Event event) {
        // Stamped with the current second, so the record lands in today's file.
        log_->Writer().Queue(e, event, static_cast<int64_t>(std::time(nullptr)));
    }
    std::tm Now() const { return UtcTime(std::time(nullptr)); }
    // Path of today's day file under the month folder, named by the same helpers the page and the
    // tests use.
    std::string TodayFile() const {
        return logs_ + MonthFolderName(Now()) + "/" + DayFileName(Now());
    }
    // First top-level item with exactly this text, or null.
    QTreeWidgetItem* Root(const QString& text) {
        const auto found = page_->Tree()->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    // A null root gives null, so QTRY can poll Child(Root(...)) before the month item exists.
    QTreeWidgetItem* Child(QTreeWidgetItem* root, const QString& text) {
        for (int i = 0; root && i < root->childCount(); ++i) {
            if (root->child(i)->text(0) == text) {
                return root->child(i);
            }
        }
        return nullptr;
    }
    // Text of a model cell as the list shows it.
    QString Cell(int row, int column) { return page_->Model()->CellText(row, column); }

private slots:
    void initTestCase() {
        QVERIFY(UseTestHome(home_));
        // Report saver errors are collected instead of shown in a dialog.
        ReportSaver::SetMessageHandler([this](QWidget*, const QString& text) { errors_ << text; });
    }

    void init() {
        Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
        Settings().vistrel.logging.Assign(1);
        Settings().vistrel.logHostname.Assign(1);
        // The counter gives each test its own folder (logs1/, logs2/, ...) under the one home, so
        // files from earlier tests never appear.
        static int run = 0;
        logs_ = home_.filePath(QStringLiteral("logs%1/").arg(++run)).toStdString();
        fs::create_directories(logs_);
        errors_.clear();
    }

    void cleanup() {
        // The page goes first because it holds a reference to *log_.
        page_.reset();
        log_.reset();
    }

    // On a first start the first record makes the month and the day node, both bold, and
    // shows its live row; the file holds the line with the cached host name.
    void firstRecordGrowsTheTreeAndShowsALiveRow() {
        MakePage();
        QCOMPARE(page_->Tree()->topLevelItemCount(), 0);
        // State 5 is expected as ESTABLISHED in the file, and state 2 as LISTEN.
        ConnectionEntry established = Entry(5, "firefox");
        ConnectionEntry listening = Entry(2, "");
        Queue(established, LogRecord::kAdded);
        Queue(listening, LogRecord::kClosed);
        // Records are written apart from the GUI thread, so the test polls for up to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(page_->Model()->RowCount(), 2, 10000);

        QTreeWidgetItem* month = Root(QString::fromStdString(MonthFolderName(Now())));
        QVERIFY(month);
        QTreeWidgetItem* day = Child(month, QString::fromStdString(DayFileName(Now())));
        QVERIFY(day);
        QVERIFY(month->font(0).bold());
        QVERIFY(day->font(0).bold());
        QVERIFY(month->isExpanded());

        QCOMPARE(Cell(0, CConLoggingPage::kEvent), QStringLiteral("Added"));
        QCOMPARE(Cell(0, CConLoggingPage::kRemoteHost), QStringLiteral("example.org"));
        QCOMPARE(Cell(0, CConLoggingPage::kProcess), QStringLiteral("firefox"));
        // The listening entry's zero address and port show the not-available text in the list,
        // while its file line below still holds 0 as the port.
        QCOMPARE(Cell(1, CConLoggingPage::kRemoteHost),
                 QString::fromStdString(Text(IDS_NOT_AVAILABLE)));
        QCOMPARE(Cell(1, CConLoggingPage::kRemotePort),
                 QString::fromStdString(Text(IDS_NOT_AVAILABLE)));
        QCOMPARE(Cell(1, CConLoggingPage::kCountry), QStringLiteral("Germany"));

        const std::string text = ReadAll(TodayFile());
        // The host column in the file comes from the options' lookup, not the entry's hostName;
        // lines end in CRLF. The second line shows an empty process written as one space.
        QVERIFY2(text.find(";Added;TCP;10.0.0.2;50000;cached.example;443;ESTABLISHED;firefox;"
                           "Germany;\r\n") != std::string::npos,
                 text.c_str());
        QVERIFY(text.find(";Closed;TCP;10.0.0.2;50000;cached.example;0;LISTEN; ;Germany;\r\n") !=
                std::string::npos);
    }

    // Closing the page and then the log writes every record still queued, however many.
    void destructionFlushesTheQueue() {
        MakePage();
        ConnectionEntry e = Entry(5, "curl");
        // 5000 queued records; resetting the page and then the log must leave exactly one line for
        // each.
        for (int i = 0; i < 5000; ++i) {
            Queue(e, LogRecord::kChanged);
        }
        page_.reset();
        log_.reset();
        const std::string text = ReadAll(TodayFile());
        QCOMPARE(std::count(text.begin(), text.end(), '\n'), 5000L);
    }

    // Month folders in date order, today's bold and expanded; links are not followed.
    void treeFromTheLogFolder() {
        // Days and months are written out of order; the tree must sort them by date.
        WriteFile(logs_ + "2009-March/Mar-05-09.csv", "x;\n");
        WriteFile(logs_ + "2009-March/Mar-01-09.csv", "x;\n");
        WriteFile(logs_ + "2009-February/Feb-28-09.csv", "x;\n");
        WriteFile(TodayFile(), "x;\n");
        const std::string outside = home_.filePath("outside").toStdString();
        fs::create_directories(outside);
        // A month folder that is a link to a folder outside logs_; the count of three below shows
        // it is not listed.
        fs::create_directory_symlink(outside, logs_ + "2001-January");
        MakePage();
        QTreeWidget* tree = page_->Tree();
        QCOMPARE(tree->topLevelItemCount(), 3);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("2009-February"));
        QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("2009-March"));
        QCOMPARE(tree->topLevelItem(1)->child(0)->text(0), QStringLiteral("Mar-01-09.csv"));
        // Today's month sorts after 2009, so it is the last of the three.
        QTreeWidgetItem* today = tree->topLevelItem(2);
        QVERIFY(today->font(0).bold() && today->isExpanded());
        QVERIFY(!tree->topLevelItem(1)->font(0).bold());
        QCOMPARE(page_->DisplayedFileNode(), today->child(0));
        QVERIFY(today->child(0)->font(0).bold());
        // The day file is in the tree but its rows are not read until it is opened.
        QCOMPARE(page_->Model()->RowCount(), 0);  // today's file is not loaded at start
    }

    // Open reads a file into the list, whatever its lines hold; new records of today do
    // not join a list that shows another day.
    void openShowsAnotherDayOnly() {
        // Holds an escaped ';' and an escaped backslash, an empty line, a NUL byte with two high
        // bytes (the length 13 keeps the NUL), a line of separators only, and a last line with no
        // line end. Only three rows are expected, so the empty line and ";;;" give none.
        std::string lines =
            "10:00:00;Added;TCP;1.2.3.4;80;evil\\x3Bhost;443;ESTABLISHED;a\\\\b;;\r\n"
            "\r\n" +
            std::string("bin\0ary;\xFF\xFE;\r\n", 13) +
            ";;;\n"
            "11:00:00;Closed;UDP;0.0.0.0;53;0.0.0.0;0;LISTEN; ;Sweden;";
        WriteFile(logs_ + "2009-March/Mar-05-09.csv", lines);
        MakePage();
        QTreeWidgetItem* day =
            Child(Root(QStringLiteral("2009-March")), QStringLiteral("Mar-05-09.csv"));
        QVERIFY(day);
        page_->Tree()->setCurrentItem(day);
        QSignalSpy finished(page_.get(), &CConLoggingPage::LoadFinished);
        page_->OpenSelected();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(page_->Model()->RowCount(), 3);
        // The escaped \x3B reads back as ';' and the doubled backslash as one.
        QCOMPARE(Cell(0, CConLoggingPage::kRemoteHost), QStringLiteral("evil;host"));
        QCOMPARE(Cell(0, CConLoggingPage::kProcess), QStringLiteral("a\\b"));
        QCOMPARE(Cell(0, CConLoggingPage::kCountry), QString());
        // The NUL byte is shown escaped, not cut off.
        QCOMPARE(Cell(1, 0), QStringLiteral("bin\\x00ary"));
        QCOMPARE(Cell(2, CConLoggingPage::kCountry), QStringLiteral("Sweden"));
        QVERIFY(day->font(0).bold());
        QCOMPARE(page_->DisplayedFileName(), QStringLiteral("Mar-05-09.csv"));

        ConnectionEntry e = Entry(5, "curl");
        Queue(e, LogRecord::kAdded);
        // The new record goes to today's file, which did not exist before.
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(TodayFile()), 10000);
        // The page has taken the record: its tree shows today's file.
        QTRY_VERIFY_WITH_TIMEOUT(Child(Root(QString::fromStdString(MonthFolderName(Now()))),
                                       QString::fromStdString(DayFileName(Now()))),
                                 10000);
        // Still the three rows of the opened day; today's record did not join them.
        QCOMPARE(page_->Model()->RowCount(), 3);
    }

    // A long file loads off the GUI thread with the wait cursor, all its rows arrive.
    void longFileLoadsInBatches() {
        std::string text;
        // 60000 lines with the local port set to the line index, so the last row shows it was
        // loaded and put in the right place.
        for (int i = 0; i < 60000; ++i) {
            text += "12:00:00;Added;TCP;10.0.0.1;" + std::to_string(i) +
                    ";example.org;443;ESTABLISHED;curl;Germany;\r\n";
        }
        WriteFile(logs_ + "2009-March/Mar-06-09.csv", text);
        MakePage();
        page_->Tree()->setCurrentItem(
            Child(Root(QStringLiteral("2009-March")), QStringLiteral("Mar-06-09.csv")));
        QSignalSpy finished(page_.get(), &CConLoggingPage::LoadFinished);
        page_->OpenSelected();
        // The wait cursor is already set when OpenSelected returns, before the rows arrive.
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(page_->Model()->RowCount(), 60000);
        QCOMPARE(Cell(59999, CConLoggingPage::kLocalPort), QStringLiteral("59999"));
        // Cleared once loading has finished.
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(!page_->Loading());

        // Clear Screen empties the list and leaves the file alone.
        page_->ClearScreen();
        QCOMPARE(page_->Model()->RowCount(), 0);
        QVERIFY(fs::exists(logs_ + "2009-March/Mar-06-09.csv"));
    }

    // Deleting a day file keeps its rows on screen; deleting a month removes what is in
    // it and nothing that a link inside points to.
    void deleteDayAndMonth() {
        WriteFile(logs_ + "2009-March/Mar-05-09.csv", "10:00:00;Added;\n");
        WriteFile(logs_ + "2009-March/Mar-06-09.csv", "x;\n");
        // A file outside logs_, reached through a link inside the month; deleting the month must
        // leave it intact.
        const std::string victim = home_.filePath("victim.txt").toStdString();
        WriteFile(victim, "keep me");
        fs::create_symlink(victim, logs_ + "2009-March/link.csv");
        MakePage();
        QTreeWidgetItem* month = Root(QStringLiteral("2009-March"));
        page_->Tree()->setCurrentItem(Child(month, QStringLiteral("Mar-05-09.csv")));
        QSignalSpy finished(page_.get(), &CConLoggingPage::LoadFinished);
        page_->OpenSelected();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);

        // Asked first; "No" keeps the file.
        QStringList asked;
        bool answer = false;
        // Records each question and answers with the current value of answer, which the test
        // changes between calls.
        SetConfirmHandler([&](const QString& text) {
            asked << text;
            return answer;
        });
        page_->DeleteSelected();
        QCOMPARE(asked,
                 QStringList{
                     QString::fromStdString(Text(IDS_LOG_DELETE_FILE_ASK)).arg("Mar-05-09.csv")});
        QVERIFY(fs::exists(logs_ + "2009-March/Mar-05-09.csv"));
        // Still two children: the day files only, since link.csv is not listed.
        QCOMPARE(month->childCount(), 2);

        answer = true;
        page_->DeleteSelected();
        QVERIFY(!fs::exists(logs_ + "2009-March/Mar-05-09.csv"));
        // The deleted day's row stays on screen.
        QCOMPARE(page_->Model()->RowCount(), 1);
        QCOMPARE(month->childCount(), 1);

        page_->Tree()->setCurrentItem(month);
        // The third question, about the whole month.
        page_->DeleteSelected();
        SetConfirmHandler({});
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked.last(),
                 QString::fromStdString(Text(IDS_LOG_DELETE_MONTH_ASK)).arg("2009-March"));
        QVERIFY(!fs::exists(logs_ + "2009-March"));
        // The month folder is gone, but the link's target still holds its text.
        QCOMPARE(ReadAll(victim), std::string("keep me"));
        QCOMPARE(page_->Tree()->topLevelItemCount(), 0);

        // The writer makes the folder again for the next record of that month.
        ConnectionEntry e = Entry(5, "curl");
        Queue(e, LogRecord::kAdded);
        // The writer creates the month folder again, and the tree shows it.
        QTRY_COMPARE_WITH_TIMEOUT(page_->Tree()->topLevelItemCount(), 1, 10000);
    }

    // "Open Folder" on a desktop without a program for folders: the opener fails and says
    // why only on standard error; the user gets a message with the reason and the folder.
    void openFolderWithoutAProgramSaysWhy() {
        WriteFile(logs_ + "2009-March/Mar-05-09.csv", "x;\n");
        // A plain CConLoggingPage, not TestLoggingPage, so OpenFolder goes through ShellOpen to
        // the fake xdg-open that FakeOpener puts first on PATH.
        log_ = std::make_unique<ConnectionLog>(Options());
        QVERIFY(log_->Start());
        CConLoggingPage page(*log_);
        page.Start();
        QStringList messages;
        ShellOpen::SetMessageHandler([&messages](const QString& text) { messages << text; });
        // Declared after the page, so it is destroyed first and PATH is restored when the test
        // returns.
        FakeOpener opener;
        page.Tree()->setCurrentItem(page.Tree()->findItems("2009-March", Qt::MatchExactly)[0]);
        page.OpenFolder();
        // The opener is a separate process, so its failure message arrives later.
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 10000);
        ShellOpen::SetMessageHandler({});
        const QString folder = QString::fromStdString(logs_ + "2009-March/");
        // The opener was given the month folder, with its trailing slash, as its argument.
        QVERIFY(opener.Calls().contains(folder.toUtf8()));
        // The message carries both the folder and the text for having no program.
        QVERIFY2(messages[0].contains(folder) &&
                     messages[0].contains(QString::fromStdString(Text(IDS_OPEN_NO_PROGRAM))),
                 qPrintable(messages[0]));
    }

    // Column widths and order live on in the settings.
    // A page left open while logging keeps only the newest rows (the day file keeps all)
    // and says how many it shows of how many.
    void liveRowsStayBounded() {
        MakePage();
        // Capacity 100 against 150 records, so the oldest 50 rows are dropped.
        page_->Model()->SetCapacity(100);
        ConnectionEntry e = Entry(5, "curl");
        for (uint16_t i = 0; i < 150; ++i) {
            e.remotePort = HostPortToNet(static_cast<uint16_t>(1000 + i));
            Queue(e, LogRecord::kAdded);
        }
        QTRY_COMPARE_WITH_TIMEOUT(page_->Model()->RowsSeen(), uint64_t{150}, 10000);
        QCOMPARE(page_->Model()->RowCount(), 100);
        // The first kept row is record 50 (port 1000 + 50) and the last is record 149 (port 1149).
        QCOMPARE(Cell(0, CConLoggingPage::kRemotePort), QStringLiteral("1050"));
        QCOMPARE(Cell(99, CConLoggingPage::kRemotePort), QStringLiteral("1149"));
        auto* note = page_->findChild<QLabel*>(QStringLiteral("LogLimitNote"));
        // The note names both counts: 100 shown of 150 seen.
        QVERIFY(note && note->isVisibleTo(page_.get()));
        QVERIFY2(note->text().contains("100") && note->text().contains("150"),
                 qPrintable(note->text()));
        page_.reset();
        log_.reset();  // writes what is still queued
        const std::string text = ReadAll(TodayFile());
        // The day file holds all 150 lines, not only the 100 on screen.
        QCOMPARE(std::count(text.begin(), text.end(), '\n'), 150L);
    }

    // Batches written while the GUI thread is kept busy wait as one: a single insertion
    // when it runs again, of the newest rows only, and all of them counted.
    void recordsWaitingForTheGuiThreadAreOneBatch() {
        MakePage();
        page_->Model()->SetCapacity(100);
        int insertions = 0;
        connect(page_->Model(), &QAbstractItemModel::rowsInserted, page_.get(),
                [&insertions] { ++insertions; });
        ConnectionEntry e = Entry(5, "curl");
        const auto now = static_cast<int64_t>(std::time(nullptr));
        for (uint16_t i = 0; i < 1000; ++i) {
            e.remotePort = HostPortToNet(static_cast<uint16_t>(2000 + i));
            // Called on the GUI thread without returning to the event loop, so all 1000 batches
            // pile up before the model can insert anything.
            page_->OnRecordsWritten(LogBatch{LogRecord{e, LogRecord::kAdded, now}});
        }
        QTRY_COMPARE_WITH_TIMEOUT(page_->Model()->RowsSeen(), uint64_t{1000}, 10000);
        QCOMPARE(insertions, 1);
        QCOMPARE(page_->Model()->RowCount(), 100);
        // 1000 records into capacity 100 leaves ports 2900 to 2999, inserted in one go.
        QCOMPARE(Cell(0, CConLoggingPage::kRemotePort), QStringLiteral("2900"));
        QCOMPARE(Cell(99, CConLoggingPage::kRemotePort), QStringLiteral("2999"));
    }

    // Lines that cannot be written are said: a note in the status bar while they are lost,
    // and one message.
    void lostLinesAreSaid() {
        // The day file's place is taken by a folder: no line can go there.
        fs::create_directories(TodayFile());
        // Today's file path is a folder here, so every write to it fails.
        ConnectionLog log(Options());
        QVERIFY(log.Start());
        FakeSockets sockets;
        // The page's own notes stay beside the log's: tables that cannot see short
        // connections put up a note of their own.
        sockets.SetSeesShortConnections(false);
        // The manager runs over the fake sockets, which report that short connections cannot be
        // seen.
        ConnectionManager manager(sockets);
        Settings().vistrel.autoRefresh.Assign(0);
        CVistrelPage vistrel(nullptr, manager, log);
        ConnectionEntry e = Entry(5, "curl");
        log.Writer().Queue(e, LogRecord::kAdded, static_cast<int64_t>(std::time(nullptr)));
        // The log note fills once the writer reports the failed line.
        QTRY_VERIFY_WITH_TIMEOUT(!vistrel.NoteText(CVistrelPage::kLogNote).isEmpty(), 10000);
        QVERIFY(vistrel.NoteText(CVistrelPage::kLogNote).startsWith("Log lines are being lost"));
        const QString shortNote = QString::fromStdString(Text(IDS_SHORT_CONN_NOTE));
        // The short-connection note is looked for only in the slots below kLogNote.
        auto noteShown = [&] {
            for (int note = 0; note < CVistrelPage::kLogNote; ++note) {
                if (vistrel.NoteText(note) == shortNote) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(noteShown(), 10000);
        // The log note still holds its text after the other note appears, so neither note replaces
        // the other.
        QVERIFY(vistrel.NoteText(CVistrelPage::kLogNote).startsWith("Log lines are being lost"));
        QMessageBox* box = vistrel.findChild<QMessageBox*>();
        QVERIFY(box && box->isVisible());
        // The message box names the day file or says that lines are lost.
        QVERIFY(box->text().contains(QString::fromStdString(TodayFile())) ||
                box->text().contains("lost"));
        box->close();
    }

    // Section size and visual order set on one page come back on a page built afterwards over a
    // new log.
    void columnStateIsKept() {
        MakePage();
        QHeaderView* header = page_->List()->horizontalHeader();
        header->resizeSection(CConLoggingPage::kProcess, 222);
        header->moveSection(header->visualIndex(CConLoggingPage::kCountry), 0);
        // Only the page is reset here; MakePage then replaces the log as well.
        page_.reset();
        MakePage();
        header = page_->List()->horizontalHeader();
        QCOMPARE(header->sectionSize(CConLoggingPage::kProcess), 222);
        QCOMPARE(header->logicalIndex(0), static_cast<int>(CConLoggingPage::kCountry));
    }

    void commandsOnTheTree() {
        WriteFile(logs_ + "2009-March/Mar-05-09.csv", "x;\n");
        MakePage();
        QTreeWidgetItem* month = Root(QStringLiteral("2009-March"));
        page_->Tree()->setCurrentItem(month->child(0));
        page_->OpenFolder();
        page_->Tree()->setCurrentItem(month);
        // A month opens nothing, while OpenFolder gives the month folder both for a day and for
        // the month itself, so two equal URLs are expected.
        page_->OpenSelected();  // a month: nothing to open
        page_->OpenFolder();
        const QUrl expected = QUrl::fromLocalFile(QString::fromStdString(logs_ + "2009-March/"));
        QCOMPARE(page_->opened, (QList<QUrl>{expected, expected}));

        QVERIFY(page_->NavigationShown());
        page_->ToggleNavigation();
        QVERIFY(!page_->NavigationShown());
        // The checkable action follows the navigation state.
        QVERIFY(!page_->CommandAction(CConLoggingPage::kShowNavigation)->isChecked());

        QSignalSpy toggled(page_.get(), &CConLoggingPage::LoggingToggled);
        page_->ToggleLogging();
        // Logging was set to 1 in init(), so one toggle turns it off and emits the signal once.
        QCOMPARE(Settings().vistrel.logging.Get(), 0);
        QVERIFY(Settings().vistrel.logging.Changed());
        QCOMPARE(toggled.count(), 1);
    }

    // The report reads the list as shown: columns in display order, every row.
    void reportFollowsTheDisplayOrder() {
        // The remote host field holds markup, which must come back as written.
        WriteFile(logs_ + "2009-March/Mar-05-09.csv",
                  "10:00:00;Added;TCP;1.2.3.4;80;<script>;443;ESTABLISHED;curl;;\n");
        MakePage();
        page_->Tree()->setCurrentItem(
            Child(Root(QStringLiteral("2009-March")), QStringLiteral("Mar-05-09.csv")));
        QSignalSpy finished(page_.get(), &CConLoggingPage::LoadFinished);
        page_->OpenSelected();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QHeaderView* header = page_->List()->horizontalHeader();
        header->moveSection(header->visualIndex(CConLoggingPage::kRemoteHost), 0);
        const ReportTable table = ReportSaver::TableFromView(*page_->List());
        // Ten columns whatever the order; the first is the moved remote host, with the width its
        // header section has.
        QCOMPARE(table.columns.size(), size_t{10});
        QCOMPARE(table.columns[0].header, Text(IDS_COL_REMOTE_HOST));
        QCOMPARE(table.columns[0].width, header->sectionSize(CConLoggingPage::kRemoteHost));
        QCOMPARE(table.columns[1].header, Text(IDS_COL_TIME));
        QCOMPARE(table.rows.size(), size_t{1});
        QCOMPARE(table.rows[0][0], std::string("<script>"));
        QCOMPARE(table.rows[0][1], std::string("10:00:00"));
    }

    // Save Report on the log tab writes the connections list; a path that cannot be
    // written is reported and not announced as saved.
    void saveReportThroughTheContainer() {
        FakeSockets sockets;
        sockets.Connect();
        sockets.Udp(FakeSockets::kV6);
        ConnectionManager manager(sockets);
        Settings().vistrel.autoRefresh.Assign(0);
        ConnectionLog log(Options());
        CVistrelPage vistrel(nullptr, manager, log);
        // On the log manager tab, Save Report still writes the connections list, as the title
        // checked below shows.
        vistrel.Tabs()->setCurrentIndex(CVistrelPage::kLogManagerTab);
        const QString path = home_.filePath("report.htm");
        vistrel.OnMsgSaveReport(path);
        QVERIFY(errors_.isEmpty());
        const std::string bytes = ReadAll(path.toStdString());
        // The file starts with the bytes FF FE and then "<html>" with CRLF, as UTF-16LE.
        QVERIFY(bytes.rfind("\xFF\xFE" + Utf16("<html>\r\n"), 0) == 0);
        QVERIFY(bytes.find(Utf16("<title>Network Connections</title>")) != std::string::npos);
        QVERIFY(vistrel.StatusBar()->currentMessage().contains(path));

        vistrel.StatusBar()->clearMessage();
        // The folders on this path do not exist: one error naming the path, no status message, and
        // no file.
        const QString bad = home_.filePath("no/such/folder/report.csv");
        vistrel.OnMsgSaveReport(bad);
        QCOMPARE(errors_.size(), 1);
        QVERIFY(errors_.first().contains(bad));
        QVERIFY(vistrel.StatusBar()->currentMessage().isEmpty());
        QVERIFY(!QFile::exists(bad));
    }
};

QTEST_MAIN(LoggingPageTest)
#include "LoggingPageTest.moc"
