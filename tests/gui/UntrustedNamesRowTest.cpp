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
#include "../support/FakeSockets.h"
#include "../support/GuiTestHome.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/lang/Translator.h"
#include "core/resolve/CQuorHostCache.h"
#include "gui/app/CVistrelPage.h"
#include "gui/connections/CConnectPage.h"
#include "gui/controls/ReportListModel.h"

class UntrustedNamesRowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    std::unique_ptr<FakeSockets> sockets_;
    std::unique_ptr<ConnectionManager> manager_;
    std::unique_ptr<CVistrelPage> vistrel_;

    CConnectPage* Page() { return vistrel_->ConnectPage(); }

    void MakePage() {
        Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
        Settings().vistrel.autoRefresh.Assign(0);
        Settings().vistrel.convertPort.Assign(0);
        Settings().vistrel.resolve.Assign(1);
        manager_ = std::make_unique<ConnectionManager>(*sockets_);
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
    void initTestCase() { QVERIFY(UseTestHome(home_)); }

    void init() { sockets_ = std::make_unique<FakeSockets>(); }

    void cleanup() {
        vistrel_.reset();
        manager_.reset();
    }

    // A right-to-left override would show "x<U+202E>hs.png" as "xgnp.sh".
    void processNameIsShownSafely() {
        testing_loopback::NamedProgram program(std::filesystem::path(home_.path().toStdString()),
                                               "x\xE2\x80\xAEhs.png");
        QVERIFY(program.Pid() > 0);
        QVERIFY(program.Facts().RawName() == "x\xE2\x80\xAEhs.png");
        // The program's listening socket, as the tables list it with its owner.
        const uint16_t port = sockets_->Listen(FakeSockets::kV4, program.Port());
        QVERIFY(sockets_->SetState(port, 0, platform::kStateListen,
                                   static_cast<uint32_t>(program.Pid())));
        MakePage();
        const QStringList row = RowWith({{CConnectPage::kPid, QString::number(program.Pid())}});
        QVERIFY2(!row.isEmpty(), "no row of the program");
        QCOMPARE(row[CConnectPage::kProcess], QString("x\\u202Ehs.png"));
    }

    // A reverse zone that answers "8.8.8.8" for our peer: the row keeps the real address
    // and the filter does not find the connection under the fake one.
    void addressLikeHostNameIsNotShown() {
        const FakeSockets::Pair p = sockets_->Connect();
        const IpAddress peer = IpAddress::V4(127, 0, 0, 1);
        {
            CQuorHostCache& cache = CQuorHostCache::Instance();
            Quor::SingleLock lock(cache);
            cache.Insert(peer, "8.8.8.8");
        }
        MakePage();
        const std::initializer_list<std::pair<int, QString>> client = {
            {CConnectPage::kLocalAddress, "127.0.0.1"},
            {CConnectPage::kLocalPort, QString::number(NetPortToHost(p.clientPort))},
            {CConnectPage::kRemotePort, QString::number(NetPortToHost(p.listenPort))}};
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
