// The property pages, the file information dialog, the rights dialog and the close and
// terminate commands, against the test's own process, child processes and real files.
#include <spawn.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <memory>
#include <set>

#include "../support/FakeSockets.h"
#include "../support/GuiTestHome.h"
#include "../support/LoopbackSockets.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/ProductInfo.h"
#include "core/app/SettingsStore.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/app/CVistrelPage.h"
#include "gui/connections/CAdminRightsDlg.h"
#include "gui/connections/CConnectPage.h"
#include "gui/connections/CConnectPropertyPage.h"
#include "gui/connections/CModulePropertyPage.h"
#include "gui/connections/CProcessPropertyPage.h"
#include "gui/connections/ConnectionControlCommands.h"
#include "gui/connections/FileInfoDialog.h"
#include "gui/connections/PropertyPaneTabs.h"
#include "gui/connections/ShellCommands.h"
#include "gui/controls/CExtReadOnlyEdit.h"
#include "gui/controls/CExtReportCtrl.h"
#include "gui/controls/ReportListModel.h"
#include "platform/ProcessFacts.h"

using namespace testing_loopback;

// The process environment, handed to posix_spawn so the sleeping child runs with the same
// variables as the test.
extern char** environ;

namespace {

// Expected texts pass through the translator as QStrings, so comparisons with widget texts hold
// whatever language the translator has loaded.
QString Tr(int id) {
    return QString::fromStdString(Text(id));
}

// Control commands whose rights answer and messages the test decides and records.
class RecordingCommands : public ConnectionControlCommands {
public:
    explicit RecordingCommands(QWidget* window) : ConnectionControlCommands(window) {}

    // When set, HasRight returns this instead of asking the base, which lets a run as root still
    // take the path without rights (elevatedPath sets it to false).
    std::optional<bool> hasRight;  // unset: the real answer
    // What AskForRights returns; with the default kCancelled, asking for rights ends the command
    // without acting unless a test changes it.
    AdminDecision answer = AdminDecision::kCancelled;
    // Counts AskForRights calls, so a test can prove the rights question was or was not asked (0
    // in commandsEndVisibly, 1 after the cancelled terminate in elevatedPath).
    int asked = 0;
    // Only the text is kept, in arrival order, and tests read it with value(n), which yields an
    // empty string instead of failing when fewer messages arrived.
    QStringList messages;

protected:
    // Recording instead of showing means no modal message box can block the test.
    void ShowMessage(const QString&, const QString& text) override { messages << text; }
    AdminDecision AskForRights() override {
        ++asked;
        return answer;
    }
    bool HasRight(const ControlRequest& request) override {
        return hasRight ? *hasRight : ConnectionControlCommands::HasRight(request);
    }
};

// A child that sleeps until killed; its facts are those of /usr/bin/sleep once it has run.
struct SleepingChild {
    // -1 means there is no child to act on: spawning failed or Reap has collected it, and Kill,
    // Reap and Alive then do nothing.
    pid_t pid = -1;
    SleepingChild() {
        char name[] = "sleep", seconds[] = "60";
        char* argv[] = {name, seconds, nullptr};
        // The program is named by full path, so no PATH search happens; with argument 60 an
        // unkilled child ends by itself after a minute.
        if (::posix_spawn(&pid, "/usr/bin/sleep", nullptr, nullptr, argv, environ) != 0) {
            pid = -1;
        }
        // Until the exec is done the child is a copy of this program.
        for (int i = 0; i < 500 && ProcessName() != "sleep"; ++i) {
            QTest::qWait(10);
        }
    }
    ~SleepingChild() { Kill(); }
    std::string ProcessName() const {
        platform::ProcessFacts facts;
        platform::ReadProcessFacts(static_cast<uint32_t>(pid), false, facts);
        return facts.name;
    }
    // The cast keeps the bits, so the unset value -1 comes out as 4294967295.
    uint32_t Pid() const { return static_cast<uint32_t>(pid); }
    // The signal that ended it (0: it has not ended), after waiting for it.
    int Reap() {
        int status = 0;
        // Blocks until the child ends; because pid is reset afterwards, a second Reap returns 0
        // instead of waiting again.
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
            pid = -1;
            // A normal exit also gives 0, so tests compare with SIGKILL to tell that the child was
            // killed.
            return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
        return 0;
    }
    bool Alive() const {
        int status = 0;
        // With WNOHANG, waitpid returns 0 only while the child still runs, so an ended child or an
        // unset pid gives false.
        return pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0;
    }
    void Kill() {
        // Killing and then reaping leaves no zombie; the destructor calls this, so a child ends
        // even when a check fails early in a test.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            Reap();
        }
    }
};

// Writes "#!/bin/sh", the body and a newline, then sets owner-only read, write and execute so
// SetPrograms can start the file; returns its full path.
QString WriteScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    // Permissions are set after closing; without the execute bit the script could not be started
    // as a launcher.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return file.fileName();
}

}  // namespace

class PropertyPagesTest : public QObject {
    Q_OBJECT

private:
    // The home folder UseTestHome points the program at; fileInformation also uses it as a place
    // where the named file does not exist.
    QTemporaryDir home_;
    // The PID of the test process, the owner expected for the sockets it opens itself and the
    // process its pages show.
    const uint32_t self_ = static_cast<uint32_t>(::getpid());

private slots:
    void initTestCase() {
        QVERIFY(UseTestHome(home_));
        // A settings backend kept in memory, so nothing these tests change is written to disk.
        Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
    }

    // A listening entry shows N/A for its remote side and hides host name and country;
    // a connection shows them.
    void connectionFields() {
        CConnectPropertyPage page;
        ConnectionEntry listening;
        QVERIFY(ParseAddress("::1", listening.localAddr));
        // Ports are kept in network byte order; the page shows them in host order, so 8080 stored
        // this way must read back as "8080".
        listening.localPort = HostPortToNet(8080);
        listening.state = platform::kStateListen;
        page.ShowConnection(listening);
        const QString na = Tr(IDS_NOT_AVAILABLE);
        QCOMPARE(page.FieldEdit(CConnectPropertyPage::kProtocol)->text(), QString("TCP"));
        QCOMPARE(page.FieldEdit(CConnectPropertyPage::kState)->text(), QString("LISTEN"));
        QCOMPARE(page.FieldEdit(CConnectPropertyPage::kLocalAddress)->text(), QString("::1"));
        QCOMPARE(page.FieldEdit(CConnectPropertyPage::kLocalPort)->text(), QString("8080"));
        QCOMPARE(page.FieldEdit(CConnectPropertyPage::kRemoteAddress)->text(), na);
        QCOMPARE(page.FieldEdit(CConnectPropertyPage::kRemotePort)->text(), na);
        QVERIFY(!page.FieldVisible(CConnectPropertyPage::kHostName));
        QVERIFY(!page.FieldVisible(CConnectPropertyPage::kCountry));

        ConnectionEntry connected;
        connected.localAddr = IpAddress::V4(192, 0, 2, 1);
        connected.localPort = HostPortToNet(50000);
        connected.remoteAddr = IpAddress::V4(198, 51, 100, 7);
        connected.remotePort = HostPortToNet(443);
        connected.state = platform::kStateEstablished;
        // A name that looks like markup must come back unchanged, as plain text in the edit.
        connected.hostName = "<b>host</b>.example";
        // The same page shows the second entry, so fields hidden for the listening entry must
        // become visible again.
        page.ShowConnection(connected);
        QCOMPARE(page.FieldEdit(CConnectPropertyPage::kRemoteAddress)->text(),
                 QString("198.51.100.7"));
        QCOMPARE(page.FieldEdit(CConnectPropertyPage::kRemotePort)->text(), QString("443"));
        QCOMPARE(page.FieldEdit(CConnectPropertyPage::kHostName)->text(),
                 QString("<b>host</b>.example"));
        QVERIFY(page.FieldVisible(CConnectPropertyPage::kHostName));
        QVERIFY(page.FieldVisible(CConnectPropertyPage::kCountry));
    }

    // Selecting a row of the connections list shows it in the pane: the connection, and
    // the test's own process as its owner.
    void paneFollowsSelection() {
        FakeSockets sockets;
        // Listens and connects, giving a client port and a listen port the test can look for among
        // the rows.
        sockets.Listen(FakeSockets::kV6);
        const FakeSockets::Pair p = sockets.Connect();
        ConnectionManager manager(sockets);
        Settings().vistrel.autoRefresh.Assign(0);
        CVistrelPage vistrel(nullptr, manager, TestConnectionLog());
        CConnectPage* page = vistrel.ConnectPage();
        // The first snapshot is taken in the background; rows are read only after it ends, waiting
        // up to a minute.
        QTRY_VERIFY_WITH_TIMEOUT(!page->SnapshotInFlight(), 60000);
        int mark = -1;
        // Looks for the client side of the pair: its local port is the client port and its remote
        // port the listen port, which rules out the listening row and the server side; the loop
        // stops at the first match.
        for (int i = 0; i < page->Model()->RowCount() && mark < 0; ++i) {
            const auto* e = static_cast<const ConnectionEntry*>(page->Model()->RowAt(i)->data);
            if (e->IsTcp() && e->localPort == p.clientPort && e->remotePort == p.listenPort) {
                mark = i;
            }
        }
        QVERIFY(mark >= 0);
        // Setting the selection mark is what drives the pane, with no further call.
        page->List()->SetSelectionMark(mark);
        PropertyPaneTabs* panes = page->PropertyPages();
        QCOMPARE(panes->ConnectionPage()->FieldEdit(CConnectPropertyPage::kLocalPort)->text(),
                 QString::number(NetPortToHost(p.clientPort)));
        QCOMPARE(panes->ConnectionPage()->FieldEdit(CConnectPropertyPage::kRemotePort)->text(),
                 QString::number(NetPortToHost(p.listenPort)));
        QVERIFY(panes->ProcessPage() != nullptr);
        QCOMPARE(panes->ProcessPage()->ShownPid(), self_);
        // The process name is filled in the background, hence the retry; it ends with the PID as "
        // [ n ]".
        QTRY_VERIFY_WITH_TIMEOUT(panes->ProcessPage()
                                     ->FieldEdit(CProcessPropertyPage::kName)
                                     ->text()
                                     .endsWith(QStringLiteral(" [ %1 ]").arg(self_)),
                                 20000);
        // Modules load in the background too, so the list may be empty at first.
        QTRY_VERIFY_WITH_TIMEOUT(!panes->ModulePage()->Modules().empty(), 20000);
        QVERIFY(panes->ProcessPage()->ShownFacts().startTime != 0);
    }

    // The test's own process: name with PID and icon, folder, time, priority; a program
    // that dpkg installed: its package facts.
    void processFields() {
        CProcessPropertyPage page(nullptr);
        // Each ShowProcess that reads facts emits Shown once, when its background read has been
        // handed over; the count tells how many reads finished.
        QSignalSpy shown(&page, &CProcessPropertyPage::Shown);
        // The start time goes with the PID, so the page can tell whether the PID still names the
        // same process.
        page.ShowProcess(self_, platform::ProcessStartTime(self_));
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 20000);
        const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QCOMPARE(page.FieldEdit(CProcessPropertyPage::kName)->text(),
                 exe + QStringLiteral(" [ %1 ]").arg(self_));
        QVERIFY(!page.FieldEdit(CProcessPropertyPage::kName)->actions().isEmpty());  // icon
        QCOMPARE(page.FieldEdit(CProcessPropertyPage::kPath)->text(),
                 QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath() + '/');
        // The test binary belongs to no package, so its product stays empty.
        QCOMPARE(page.FieldEdit(CProcessPropertyPage::kProduct)->text(), QString());
        QVERIFY(page.FieldEdit(CProcessPropertyPage::kCreationTime)->text() !=
                Tr(IDS_NOT_AVAILABLE));
        QCOMPARE(page.FieldEdit(CProcessPropertyPage::kPriority)->text(),
                 PriorityText(platform::kPriorityNormal));
        QVERIFY(page.CommandAction(CProcessPropertyPage::kTerminate)->isEnabled());

        SleepingChild child;
        // Checks that the exec has finished; before that the child still carries this program's
        // facts.
        QCOMPARE(child.ProcessName(), std::string("sleep"));
        page.ShowProcess(child.Pid(), platform::ProcessStartTime(child.Pid()));
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, 20000);
        // The child runs /usr/bin/sleep, which the coreutils package installs.
        QCOMPARE(page.FieldEdit(CProcessPropertyPage::kProduct)->text(), QString("coreutils"));
        QVERIFY(!page.FieldEdit(CProcessPropertyPage::kProductVersion)->text().isEmpty());
        QVERIFY(!page.FieldEdit(CProcessPropertyPage::kCompany)->text().isEmpty());
        QVERIFY(!page.FieldEdit(CProcessPropertyPage::kDescription)->text().isEmpty());
        QCOMPARE(page.FileName(), QString("sleep"));

        // The same process again is not read again.
        page.ShowProcess(child.Pid(), platform::ProcessStartTime(child.Pid()));
        // Every background read has ended and handed its result over.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        // Delivers any result already queued by a background read, so a repeated read would show
        // in the count of Shown before it is checked.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(shown.count(), 2);
    }

    // A PID that names another process than the one recorded, and a process that is
    // gone, show nothing of whatever has the PID now.
    void goneOrReusedProcessShowsNoFacts() {
        SleepingChild child;
        const uint64_t start = platform::ProcessStartTime(child.Pid());
        CProcessPropertyPage page(nullptr);
        QSignalSpy shown(&page, &CProcessPropertyPage::Shown);
        // The page must show nothing from the process: N/A with the PID in brackets, an empty
        // folder and product, unknown time and priority, and both commands disabled.
        auto expectNothing = [&] {
            QCOMPARE(page.FieldEdit(CProcessPropertyPage::kName)->text(),
                     Tr(IDS_NOT_AVAILABLE) + QStringLiteral(" [ %1 ]").arg(child.Pid()));
            QCOMPARE(page.FieldEdit(CProcessPropertyPage::kPath)->text(), QString());
            QCOMPARE(page.FieldEdit(CProcessPropertyPage::kProduct)->text(), QString());
            QCOMPARE(page.FieldEdit(CProcessPropertyPage::kCreationTime)->text(),
                     Tr(IDS_NOT_AVAILABLE));
            QCOMPARE(page.FieldEdit(CProcessPropertyPage::kPriority)->text(),
                     Tr(IDS_PRIORITY_UNKNOWN));
            QVERIFY(!page.CommandAction(CProcessPropertyPage::kTerminate)->isEnabled());
            QVERIFY(!page.CommandAction(CProcessPropertyPage::kOpenFolder)->isEnabled());
        };
        // The real PID with a start time one higher does not match the running child.
        page.ShowProcess(child.Pid(), start + 1);  // as if the PID had been reused
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 20000);
        expectNothing();
        const uint32_t pid = child.Pid();
        child.Kill();
        // After Kill the PID is free; asking with the right start time must still show nothing.
        page.ShowProcess(pid, start);
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, 20000);
        // Kill set pid to -1; it is put back only so Pid() in expectNothing yields the old number.
        child.pid = static_cast<pid_t>(pid);  // for the expected name only
        expectNothing();
        // Cleared again so the destructor does not signal or wait on a PID another process may
        // hold now.
        child.pid = -1;
    }

    // A socket whose owner the user cannot see (another user's, as an unprivileged user)
    // carries the placeholder PID: the page says "N/A" and shows no number.
    void unknownOwnerShowsNotAvailableOnly() {
        CProcessPropertyPage page(nullptr);
        QSignalSpy shown(&page, &CProcessPropertyPage::Shown);
        // A real process is shown first, so the second call must clear fields that were filled.
        page.ShowProcess(self_, platform::ProcessStartTime(self_));
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 20000);
        page.ShowProcess(platform::kUnknownPid, 0);
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, 20000);
        // Plain N/A, with no bracketed number after it.
        QCOMPARE(page.FieldEdit(CProcessPropertyPage::kName)->text(), Tr(IDS_NOT_AVAILABLE));
        QCOMPARE(page.FieldEdit(CProcessPropertyPage::kPath)->text(), QString());
        QVERIFY(!page.CommandAction(CProcessPropertyPage::kTerminate)->isEnabled());
    }

    // The modules of this process: each mapped file once, never the executable; the
    // package columns only once the page is visible.
    void moduleList() {
        CModulePropertyPage page;
        QSignalSpy modulesShown(&page, &CModulePropertyPage::ModulesShown);
        QSignalSpy versionsShown(&page, &CModulePropertyPage::VersionsShown);
        page.ShowModules(self_, platform::ProcessStartTime(self_));
        QTRY_COMPARE_WITH_TIMEOUT(modulesShown.count(), 1, 20000);
        // Package versions are not looked up until the page is shown.
        QVERIFY(!page.VersionsFilled());
        std::set<std::string> paths;
        bool qtCore = false, libc = false;
        for (const CModulePropertyPage::Module& m : page.Modules()) {
            // insert returns false for a path seen before, failing with that path as the message.
            QVERIFY2(paths.insert(m.path).second, m.path.c_str());
            QVERIFY(m.path != QCoreApplication::applicationFilePath().toStdString());
            qtCore |= m.name.starts_with("libQt6Core.so");
            libc |= m.name == "libc.so.6";
        }
        QVERIFY(qtCore && libc);
        // Load order: the dynamic linker comes first.
        QVERIFY(page.Modules().front().name.starts_with("ld-linux"));
        // One row in the model for each module found.
        QCOMPARE(page.Model()->RowCount(), static_cast<int>(page.Modules().size()));
        // The folder column holds the directory with a trailing slash.
        QVERIFY(page.Model()->RowAt(0)->texts[CModulePropertyPage::kFolder].endsWith('/'));

        // Showing the page starts the package lookup; its result signal is awaited for up to a
        // minute.
        page.show();
        QTRY_COMPARE_WITH_TIMEOUT(versionsShown.count(), 1, 60000);
        QVERIFY(page.VersionsFilled());
        for (const CModulePropertyPage::Module& m : page.Modules()) {
            if (m.name == "libc.so.6") {
                QVERIFY(!m.version.empty());
                QVERIFY(!m.company.empty());
            }
        }

        // A gone process lists nothing.
        page.ShowModules(0x7FFFFFF0u, 0);
        QTRY_COMPARE_WITH_TIMEOUT(modulesShown.count(), 2, 20000);
        QCOMPARE(page.Model()->RowCount(), 0);
    }

    void webSearchAddress() {
        // %s is the place where the percent-encoded name goes into the address.
        const std::string address = "https://search.example/search?hl=en&lr=&q=%s&btnG=Search";
        const struct {
            QString name;
            QString query;
        } cases[] = {
            {"firefox", "hl=en&lr=&q=firefox&btnG=Search"},
            {"a&b #c", "hl=en&lr=&q=a%26b%20%23c&btnG=Search"},
            {"x=1?/%s", "hl=en&lr=&q=x%3D1%3F%2F%25s&btnG=Search"},
            {QString::fromUtf8("n\xC3\xA4me"), "hl=en&lr=&q=n%C3%A4me&btnG=Search"},
        };
        // Each name must land encoded inside q: "a&b #c" becomes "a%26b%20%23c", so it cannot add
        // query items, and "%s" in a name becomes "%25s" instead of being filled in again.
        for (const auto& c : cases) {
            const QUrl url = WebSearchUrl(c.name, address);
            QCOMPARE(url.host(), QString("search.example"));
            QCOMPARE(url.query(QUrl::FullyEncoded), c.query);
        }
        // Addresses with other schemes give an empty URL.
        QVERIFY(WebSearchUrl("x", "file:///etc/%s").isEmpty());
        QVERIFY(WebSearchUrl("x", "javascript:%s").isEmpty());

        // The setting: a usable address is taken, anything else gives the default.
        MemorySettingsBackend* backend = nullptr;
        {
            // The store takes ownership of the backend; the raw pointer is kept so the test can
            // write values under it.
            auto owned = std::make_unique<MemorySettingsBackend>();
            backend = owned.get();
            Settings().SetBackend(std::move(owned));
        }
        // With nothing written, the built-in default address is used, and it starts with https.
        QVERIFY(QString::fromStdString(Settings().WebSearchAddress()).startsWith("https://"));
        backend->WriteText("General", "Search Address", "https://duck.example/?q=%s");
        QCOMPARE(Settings().WebSearchAddress(), std::string("https://duck.example/?q=%s"));
        backend->WriteText("General", "Search Address", "ftp://x/%s");
        // An ftp address is refused and the default comes back instead.
        QVERIFY(Settings().WebSearchAddress() != "ftp://x/%s");
    }

    void fileInformation() {
        FileInfoDialog sleep("/usr/bin/sleep");
        // The problem label stays hidden when the file exists.
        QVERIFY(sleep.Problem()->isHidden());
        QCOMPARE(sleep.FieldEdit(FileInfoDialog::kPackage)->text(), QString("coreutils"));
        QVERIFY(!sleep.FieldEdit(FileInfoDialog::kPackageVersion)->text().isEmpty());
        // /usr/bin/sleep is expected to carry mode 0755, shown as rwxr-xr-x.
        QCOMPARE(sleep.FieldEdit(FileInfoDialog::kPermissions)->text(), QString("rwxr-xr-x"));
        QVERIFY(sleep.FieldEdit(FileInfoDialog::kOwner)->text().startsWith("root"));
        QVERIFY(sleep.FieldEdit(FileInfoDialog::kSize)->text().endsWith(Tr(IDS_FILE_BYTES)));

        // A name with markup and a newline, in a folder where no such file exists.
        FileInfoDialog missing(home_.filePath("<b>gone</b>\nfile"));
        QVERIFY(!missing.Problem()->isHidden());
        QCOMPARE(missing.Problem()->text(), Tr(IDS_FILE_MISSING));
        // Plain text format keeps the label from rendering markup from the path.
        QCOMPARE(missing.Problem()->textFormat(), Qt::PlainText);
        QCOMPARE(missing.FieldEdit(FileInfoDialog::kPackage)->text(), QString());

        // Three bits per class, owner first: 0640 gives rw- for owner, r-- for group and --- for
        // others.
        QCOMPARE(PermissionText(0640), QString("rw-r-----"));
        QCOMPARE(PermissionText(0), QString("---------"));
    }

    void rightsDialog() {
        CAdminRightsDlg dialog;
        QCOMPARE(dialog.windowTitle(), Tr(IDS_ADMIN_CAPTION));
        QCOMPARE(dialog.YesButton()->text(), Tr(IDS_BTN_YES));
        QCOMPARE(dialog.NoButton()->text(), Tr(IDS_BTN_NO));
        // The message starts with the rights text and a blank line, then names the product with
        // the "$(app)" placeholder replaced.
        QVERIFY(dialog.Message()->text().startsWith(Tr(IDS_ADMIN_TEXT) + "\n\n"));
        QVERIFY(dialog.Message()->text().contains(ProductInfo::productName));
        QVERIFY(!dialog.Message()->text().contains("$(app)"));

        // With the right no dialog appears; without it the answer is the button pressed.
        QCOMPARE(EnsureAdminRights(nullptr, true), AdminDecision::kProceed);
        for (bool yes : {true, false}) {
            // The zero timer fires only once EnsureAdminRights runs its dialog's event loop; it
            // presses Yes or No on the visible dialog, which gives kElevate or kCancelled.
            QTimer::singleShot(0, [yes] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* d = qobject_cast<CAdminRightsDlg*>(w); d && d->isVisible()) {
                        (yes ? d->YesButton() : d->NoButton())->click();
                    }
                }
            });
            QCOMPARE(EnsureAdminRights(nullptr, false),
                     yes ? AdminDecision::kElevate : AdminDecision::kCancelled);
        }
    }

    // As root the commands act at once; what cannot be done says why.
    void commandsEndVisibly() {
        QWidget window;
        RecordingCommands commands(&window);
        QSignalSpy finished(&commands, &ConnectionControlCommands::Finished);
        QSignalSpy status(&commands, &ConnectionControlCommands::StatusText);

        SleepingChild child;
        const uint64_t start = platform::ProcessStartTime(child.Pid());
        // A start time that does not match counts as a process that is gone; the child must
        // survive.
        commands.Terminate(child.Pid(), start + 1);  // another process than recorded
        QCOMPARE(commands.messages.value(0), Tr(IDS_CTL_GONE));
        QVERIFY(child.Alive());
        // PID 1 with its real start time must be refused as protected.
        commands.Terminate(1, platform::ProcessStartTime(1));
        QCOMPARE(commands.messages.value(1), Tr(IDS_CTL_PROTECTED));
        // The matching PID and start time end the child with SIGKILL.
        commands.Terminate(child.Pid(), start);
        QCOMPARE(child.Reap(), SIGKILL);
        // Each of the three attempts reports Finished, and only the last reported true.
        QCOMPARE(finished.count(), 3);
        QCOMPARE(finished.last().value(0).toBool(), true);
        QVERIFY(status.last().value(0).toString().endsWith(Tr(IDS_CTL_ENDED)));
        // hasRight is unset, so the real answer decides; running as root, no question is asked.
        QCOMPARE(commands.asked, 0);

        Pair p = Connect(AF_INET);
        QVERIFY(p.server.Valid());
        ConnectionEntry entry;
        const Endpoint local = LocalOf(p.client.Get()), remote = PeerOf(p.client.Get());
        // Sixteen bytes are copied into each address, and the ports are taken unchanged from the
        // endpoints.
        std::memcpy(entry.localAddr.bytes.data(), local.addr.data(), 16);
        std::memcpy(entry.remoteAddr.bytes.data(), remote.addr.data(), 16);
        entry.localPort = local.port;
        entry.remotePort = remote.port;
        commands.Close(entry);
        const QString result = status.last().value(0).toString();
        // If this kernel cannot destroy sockets the test ends here; otherwise the first close must
        // succeed and a second close of the same entry must find nothing and report GONE.
        if (!result.endsWith(Tr(IDS_CTL_NOT_SUPPORTED))) {  // kernels without socket destroy say so
            QVERIFY2(result.endsWith(Tr(IDS_CTL_CLOSED)), qPrintable(result));
            commands.Close(entry);
            QCOMPARE(commands.messages.last(), Tr(IDS_CTL_GONE));
        }
    }

    // Without the right: "No" does nothing; "Yes" runs the helper through the launcher,
    // whose refusal shows the failure text.
    void elevatedPath() {
        QTemporaryDir dir;
        QWidget window;
        RecordingCommands commands(&window);
        // Forces the path without rights even when the test runs as root.
        commands.hasRight = false;
        QSignalSpy finished(&commands, &ConnectionControlCommands::Finished);
        SleepingChild child;
        const uint64_t start = platform::ProcessStartTime(child.Pid());

        // A row without a known owner: no rights could help, so none are asked for.
        commands.Terminate(platform::kUnknownPid, 0);
        QCOMPARE(commands.asked, 0);
        QCOMPARE(commands.messages.value(0), Tr(IDS_CTL_GONE));
        commands.messages.clear();

        // Cancelling asks once, finishes (the second Finished), shows no message and leaves the
        // child running.
        commands.answer = AdminDecision::kCancelled;
        commands.Terminate(child.Pid(), start);
        QCOMPARE(commands.asked, 1);
        QCOMPARE(finished.count(), 2);
        QVERIFY(commands.messages.isEmpty());
        QVERIFY(child.Alive());

        commands.answer = AdminDecision::kElevate;
        const QString helper = ConnectionControlCommands::DefaultHelperPath();
        QVERIFY(!helper.isEmpty());
        // A launcher that exits with 126 must give the failure text; the result arrives in the
        // background, hence the retry.
        commands.SetPrograms(WriteScript(dir, "refuse", "exit 126"), helper);
        commands.Terminate(child.Pid(), start);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 20000);
        QCOMPARE(commands.messages.value(0), Tr(IDS_ADMIN_FAILED));
        QVERIFY(child.Alive());

        // With an empty launcher path the command fails at once, so Finished is counted without
        // waiting.
        commands.SetPrograms(QString(), helper);
        commands.Terminate(child.Pid(), start);
        QCOMPARE(finished.count(), 4);
        QVERIFY(commands.messages.value(1).contains(Tr(IDS_CTL_NO_HELPER)));

        // pkexec without a running polkit: the message says so, in its own words too,
        // instead of leaving the reason on standard error.
        const QByteArray noPolkit =
            "Error getting authority: Error initializing authority: Could not connect: No such "
            "file or directory";
        // The script writes the polkit error to standard error and exits with 127; the message
        // must carry the failure text, the polkit note and that error output word for word.
        commands.SetPrograms(WriteScript(dir, "nopolkit", "echo '" + noPolkit + "' >&2; exit 127"),
                             helper);
        commands.Terminate(child.Pid(), start);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 5, 20000);
        const QString why = commands.messages.value(2);
        QVERIFY2(why.startsWith(Tr(IDS_ADMIN_FAILED)) && why.contains(Tr(IDS_CTL_NO_POLKIT)) &&
                     why.contains(QString::fromLatin1(noPolkit)),
                 qPrintable(why));
        QVERIFY(child.Alive());

        // A launcher that runs what it is given, as pkexec does once authorised.
        commands.SetPrograms(WriteScript(dir, "run", "exec \"$@\""), helper);
        commands.Terminate(child.Pid(), start);
        QVERIFY(commands.Busy());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 6, 20000);
        QCOMPARE(finished.last().value(0).toBool(), true);
        QCOMPARE(child.Reap(), SIGKILL);
    }
};

// QTEST_MAIN builds a full QApplication, which the widgets need.
QTEST_MAIN(PropertyPagesTest)
#include "PropertyPagesTest.moc"
