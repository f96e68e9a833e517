// Names from outside in the connections list: a process named to mislead and a reverse
// lookup that answers with another address.
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <utility>

#include "../platform/NamedProgram.h"
#include "../support/LoopbackSockets.h"
#include "GuiTestHome.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/ConnectionManager.h"
#include "core/lang/Translator.h"
#include "core/resolve/CQuorHostCache.h"
#include "gui/app/CVistrelPage.h"
#include "gui/connections/CConnectPage.h"
#include "gui/controls/ReportListModel.h"

using namespace testing_loopback;

class UntrustedNamesRowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    std::unique_ptr<platform::IConnectionTables> tables_;
    std::unique_ptr<ConnectionManager> manager_;
    std::unique_ptr<CVistrelPage> vistrel_;

    CConnectPage* Page() { return vistrel_->ConnectPage(); }

    void MakePage() {
        Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
        Settings().vistrel.autoRefresh.Assign(0);
        Settings().vistrel.convertPort.Assign(0);
        Settings().vistrel.resolve.Assign(1);
        manager_ = std::make_unique<ConnectionManager>(*tables_);
        vistrel_ = std::make_unique<CVistrelPage>(nullptr, *manager_, TestConnectionLog());
        // The first fill runs off the GUI thread and arrives in steps.
        QTRY_VERIFY_WITH_TIMEOUT(!Page()->SnapshotInFlight(), 60000);
    }

    // The texts of the first row that has each text in its column.
    QStringList RowWith(std::initializer_list<std::pair<int, QString>> wanted) {
        ReportListModel* model = Page()->Model();
        for (int i = 0; i < model->RowCount(); ++i) {
            const auto& cells = model->RowAt(i)->texts;
            if (std::all_of(wanted.begin(), wanted.end(),
                            [&](const auto& w) { return cells[w.first] == w.second; })) {
                const auto& texts = model->RowAt(i)->texts;
                return QStringList(texts.begin(), texts.end());
            }
        }
        return {};
    }

private slots:
    void initTestCase() {
        QVERIFY(UseTestHome(home_));
        tables_ = platform::CreateConnectionTables();
    }

    void cleanup() {
        vistrel_.reset();
        manager_.reset();
    }

    // A right-to-left override would show "x<U+202E>hs.png" as "xgnp.sh".
    void processNameIsShownSafely() {
        NamedProgram program(std::filesystem::path(home_.path().toStdString()),
                             "x\xE2\x80\xAEhs.png");
        QVERIFY(program.Pid() > 0);
        QVERIFY(program.Facts().RawName() == "x\xE2\x80\xAEhs.png");
        MakePage();
        const QStringList row = RowWith({{CConnectPage::kPid, QString::number(program.Pid())}});
        QVERIFY2(!row.isEmpty(), "no row of the program");
        QCOMPARE(row[CConnectPage::kProcess], QString("x\\u202Ehs.png"));
    }

    // A reverse zone that answers "8.8.8.8" for our peer: the row keeps the real address
    // and the filter does not find the connection under the fake one.
    void addressLikeHostNameIsNotShown() {
        Pair p = Connect(AF_INET);
        QVERIFY(p.server.Valid());
        const IpAddress peer = IpAddress::V4(127, 0, 0, 1);
        {
            CQuorHostCache& cache = CQuorHostCache::Instance();
            Quor::SingleLock lock(cache);
            cache.Insert(peer, "8.8.8.8");
        }
        MakePage();
        const std::initializer_list<std::pair<int, QString>> client = {
            {CConnectPage::kLocalAddress, "127.0.0.1"},
            {CConnectPage::kLocalPort, QString::number(ntohs(LocalOf(p.client.Get()).port))},
            {CConnectPage::kRemotePort, QString::number(ntohs(LocalOf(p.listener.Get()).port))}};
        const QStringList row = RowWith(client);
        QVERIFY2(!row.isEmpty(), "no row of the connection");
        QCOMPARE(row[CConnectPage::kRemoteHost], QString("127.0.0.1"));
        Page()->FilterEdit()->setText("8.8.8.8");
        QVERIFY(RowWith(client).isEmpty());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    UntrustedNamesRowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "UntrustedNamesRowTest.moc"
