// The "Unit/App" and "Organisation" columns on tables the test makes: what they show, how
// they sort, filter and hide, that names from outside stay inert, and the View menu's
// "Show containers" reaching the table source.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../support/FakeTables.h"
#include "../support/GuiTestHome.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/engine/CgroupUnit.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/resolve/AsnDatabase.h"
#include "gui/app/CCorvantDlg.h"
#include "gui/app/CVistrelPage.h"
#include "gui/connections/CConnectPage.h"
#include "gui/controls/CExtReportCtrl.h"
#include "gui/controls/CommandIds.h"
#include "gui/controls/ReportListModel.h"
#include "platform/ControlGroups.h"

namespace {

// Control groups of the test: ids to paths.
class FakeGroups : public platform::IControlGroups {
public:
    std::map<uint64_t, std::string> paths;
    bool Available() const override { return true; }
    std::string Root() const override { return "/sys/fs/cgroup"; }
    std::string PathOf(uint64_t id) override {
        const auto it = paths.find(id);
        return it == paths.end() ? std::string() : it->second;
    }
    std::string PathOfProcess(uint32_t) override { return {}; }
    std::string FlatpakAppId(uint32_t) override { return {}; }
};

// Tables that remember how the other namespaces were switched.
class RecordingTables : public FakeTables {
public:
    std::vector<std::pair<bool, unsigned>> switched;
    void SetForeignNamespaces(bool on, unsigned every) override {
        switched.emplace_back(on, every);
    }
};

// LEB128, as the AS data file holds its numbers.
void Put(std::string& out, uint64_t value) {
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        out.push_back(static_cast<char>(value != 0 ? byte | 0x80 : byte));
    } while (value != 0);
}

const char kHostileOrg[] = "<b>Bold</b> & <a href=\"file:///etc\">Co</a>";
const char kHostileUnitPath[] = "/system.slice/<img src=x>\\x2devil.service";
const char kContainerPath[] =
    "/system.slice/docker-0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.scope";

// An AS data file: 10.0.0.1 in AS 64500 (a name made to look like markup), 10.0.0.2 in AS
// 64501 "zeta Networks", 10.0.0.3 in none.
std::string AsnFile() {
    std::string data("RVASND1", 7);
    data.push_back('\0');
    Put(data, 2);
    Put(data, 64500);
    Put(data, sizeof kHostileOrg - 1);
    data += kHostileOrg;
    Put(data, 1);
    Put(data, 13);
    data += "zeta Networks";
    Put(data, 4);  // IPv4 entries
    for (const auto& [step, org] :
         std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}, {0x0A000001, 1}, {1, 2}, {1, 0}}) {
        Put(data, step);
        Put(data, org);
    }
    Put(data, 1);  // IPv6: one entry, no AS
    Put(data, 0);
    Put(data, 0);
    Put(data, 0);
    return data;
}

platform::SocketRow Row(uint8_t remoteLast, uint16_t localPort, uint32_t pid, uint64_t cgroup) {
    platform::SocketRow row;
    row.localAddr = {192, 168, 1, 2};
    row.remoteAddr = {10, 0, 0, remoteLast};
    row.localPort = HostPortToNet(localPort);
    row.remotePort = HostPortToNet(443);
    row.state = platform::kStateEstablished;
    row.pid = pid;
    row.inode = 1000 + localPort;
    row.cgroupId = cgroup;
    return row;
}

}  // namespace

class WhoColumnsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    FakeGroups groups_;
    std::unique_ptr<RecordingTables> tables_;
    std::unique_ptr<ConnectionManager> manager_;
    std::unique_ptr<CVistrelPage> vistrel_;

    CConnectPage* Page() { return vistrel_->ConnectPage(); }
    ReportListModel* Model() { return Page()->Model(); }

    void MakePage() {
        vistrel_ = std::make_unique<CVistrelPage>(nullptr, *manager_, TestConnectionLog());
        QTRY_VERIFY_WITH_TIMEOUT(!Page()->SnapshotInFlight(), 20000);
    }

    QStringList Column(int column) {
        QStringList texts;
        for (int i = 0; i < Model()->RowCount(); ++i) {
            texts << Model()->RowAt(i)->texts[column];
        }
        return texts;
    }

    ReportListModel::Row* RowWithPort(uint16_t localPort) {
        for (int i = 0; i < Model()->RowCount(); ++i) {
            auto* entry = static_cast<const ConnectionEntry*>(Model()->RowAt(i)->data);
            if (entry->localPort == HostPortToNet(localPort)) {
                return Model()->RowAt(i);
            }
        }
        return nullptr;
    }

    static QString UnitText(const char* path) {
        const uint32_t unit = CgroupUnitTable::Instance().Intern(path);
        return QString::fromStdString(CgroupUnitTable::Instance().Get(unit).Text());
    }

private slots:
    void initTestCase() {
        QVERIFY(UseTestHome(home_));
        QFile file(home_.filePath(QStringLiteral("AsnBase.dat")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const std::string data = AsnFile();
        file.write(data.data(), static_cast<qint64>(data.size()));
        file.close();
        QVERIFY(AsnDatabase::Instance().Load(file.fileName().toStdString()));
        groups_.paths = {
            {11, "/system.slice/nginx.service"}, {12, kHostileUnitPath}, {13, kContainerPath}};
        CConnectPage::SetControlGroupsSource(&groups_);
    }

    void cleanupTestCase() { CConnectPage::SetControlGroupsSource(nullptr); }

    void init() {
        Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
        Settings().vistrel.autoRefresh.Assign(0);
        tables_ = std::make_unique<RecordingTables>();
        auto& tcp = tables_->next[platform::TableKind::Tcp4];
        tcp = {Row(1, 5001, 4001, 11), Row(2, 5002, platform::kUnknownPid, 12),
               Row(3, 5003, 4003, 13)};
        manager_ = std::make_unique<ConnectionManager>(*tables_);
    }

    void cleanup() {
        vistrel_.reset();
        manager_.reset();
        tables_.reset();
    }

    // Each row names its unit (with the container inside one) and the organisation of its
    // remote address, whose AS number is the cell's tip; a row without a known owner still
    // has its unit.
    void columnsShowUnitAndOrganisation() {
        MakePage();
        QCOMPARE(Model()->RowCount(), 3);
        QCOMPARE(Model()->ColumnAt(CConnectPage::kUnit).header, QStringLiteral("Unit/App"));
        QCOMPARE(Model()->ColumnAt(CConnectPage::kOrganisation).header,
                 QStringLiteral("Organisation"));
        ReportListModel::Row* nginx = RowWithPort(5001);
        ReportListModel::Row* ownerless = RowWithPort(5002);
        ReportListModel::Row* container = RowWithPort(5003);
        QVERIFY(nginx && ownerless && container);
        QCOMPARE(nginx->texts[CConnectPage::kUnit], QStringLiteral("nginx.service"));
        QCOMPARE(ownerless->texts[CConnectPage::kPid], QStringLiteral("N/A"));
        QCOMPARE(ownerless->texts[CConnectPage::kUnit], UnitText(kHostileUnitPath));
        QVERIFY(!ownerless->texts[CConnectPage::kUnit].isEmpty());
        QVERIFY2(
            container->texts[CConnectPage::kUnit].contains(QStringLiteral("docker 0123456789ab")),
            qPrintable(container->texts[CConnectPage::kUnit]));

        QCOMPARE(nginx->texts[CConnectPage::kOrganisation], QString::fromUtf8(kHostileOrg));
        QCOMPARE(ownerless->texts[CConnectPage::kOrganisation], QStringLiteral("zeta Networks"));
        QCOMPARE(container->texts[CConnectPage::kOrganisation], QString());
        auto tip = [this](ReportListModel::Row* row) {
            return Model()
                ->index(Model()->RowIndex(row), CConnectPage::kOrganisation)
                .data(Qt::ToolTipRole)
                .toString();
        };
        QCOMPARE(tip(nginx), QStringLiteral("AS number: 64500"));
        QCOMPARE(tip(ownerless), QStringLiteral("AS number: 64501"));
        QCOMPARE(tip(container), QString());
    }

    // Both columns sort by their texts without regard to case, both ways, and the filter
    // finds rows by them.
    void columnsSortAndFilter() {
        MakePage();
        for (const int column : {int(CConnectPage::kUnit), int(CConnectPage::kOrganisation)}) {
            for (const bool ascending : {true, false}) {
                Page()->Sort(column, ascending);
                const QStringList texts = Column(column);
                for (int i = 1; i < texts.size(); ++i) {
                    const int c = QString::compare(texts[i - 1], texts[i], Qt::CaseInsensitive);
                    QVERIFY2(ascending ? c <= 0 : c >= 0,
                             qPrintable(texts.join(QStringLiteral(" | "))));
                }
            }
        }
        // "zeta" sorts after "<b>..." and the empty name first.
        Page()->Sort(CConnectPage::kOrganisation, true);
        QCOMPARE(Column(CConnectPage::kOrganisation).constLast(), QStringLiteral("zeta Networks"));
        QCOMPARE(Column(CConnectPage::kOrganisation).constFirst(), QString());

        Page()->FilterEdit()->setText(QStringLiteral("zeta Net"));
        QCOMPARE(Model()->RowCount(), 1);
        QVERIFY(RowWithPort(5002));
        Page()->FilterEdit()->setText(QStringLiteral("nginx.serv"));
        QCOMPARE(Model()->RowCount(), 1);
        QVERIFY(RowWithPort(5001));
        Page()->FilterEdit()->setText(QStringLiteral("docker"));
        QCOMPARE(Model()->RowCount(), 1);
        QVERIFY(RowWithPort(5003));
        Page()->FilterEdit()->clear();
        QCOMPARE(Model()->RowCount(), 3);
    }

    // A column switched off stays off on the next start.
    void columnsHide() {
        MakePage();
        Page()->List()->SetColumnShown(CConnectPage::kOrganisation, false);
        Page()->SaveState();
        vistrel_.reset();
        MakePage();
        QVERIFY(Page()->List()->isColumnHidden(CConnectPage::kOrganisation));
        QVERIFY(!Page()->List()->isColumnHidden(CConnectPage::kUnit));
    }

    // Names that look like markup reach the list as the characters they are, and a cell's
    // tip (the whole text of a cut-off cell) shows them as such, not as markup.
    void hostileNamesStayInert() {
        MakePage();
        CExtReportCtrl* list = Page()->List();
        const QModelIndex org =
            Model()->index(Model()->RowIndex(RowWithPort(5001)), CConnectPage::kOrganisation);
        QCOMPARE(org.data(Qt::DisplayRole).toString(), QString::fromUtf8(kHostileOrg));
        const QString orgTip = list->ToolTipText(org);
        QVERIFY(orgTip.endsWith(QStringLiteral("AS number: 64500")));

        vistrel_->resize(1000, 600);
        vistrel_->show();
        QVERIFY(QTest::qWaitForWindowExposed(vistrel_.get()));
        list->setColumnWidth(CConnectPage::kUnit, 30);
        const QModelIndex unit =
            Model()->index(Model()->RowIndex(RowWithPort(5002)), CConnectPage::kUnit);
        const QString unitText = UnitText(kHostileUnitPath);
        QVERIFY(unitText.contains(QStringLiteral("<img src=x>")));
        QCOMPARE(unit.data(Qt::DisplayRole).toString(), unitText);
        QCOMPARE(list->ToolTipText(unit), unitText.left(79));
        list->scrollTo(unit);
        const QRect rect = list->visualRect(unit);
        QHelpEvent help(QEvent::ToolTip, rect.center(),
                        list->viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(list->viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        // Shown as the characters it holds: read as markup, the tip gives them back whole.
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        QCOMPARE(shown.toPlainText(), unitText.left(79));
        QToolTip::hideText();
    }

    // The page switches the other namespaces on at its start as the setting says; the View
    // menu's "Show containers" turns them off and on again and keeps the choice.
    void showContainersReachesTheTables() {
        auto dlg = std::make_unique<CCorvantDlg>(*manager_, TestConnectionLog());
        dlg->Init();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->VistrelPage()->ConnectPage()->SnapshotInFlight(), 20000);
        QVERIFY(!tables_->switched.empty());
        QCOMPARE(tables_->switched.back(), std::make_pair(true, platform::kForeignNamespaceEvery));
        QAction* action = dlg->CommandAction(ID_VIEW_SHOW_CONTAINERS);
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("Show &Containers"));
        QVERIFY(action->isChecked());
        action->trigger();
        QTRY_COMPARE(tables_->switched.back().first, false);
        QCOMPARE(Settings().vistrel.showContainers.Get(), 0);
        action->trigger();
        QTRY_COMPARE(tables_->switched.back().first, true);
        QCOMPARE(Settings().vistrel.showContainers.Get(), 1);
        action->trigger();
        dlg->VistrelPage()->ConnectPage()->SaveState();
        QCOMPARE(Settings().Backend().ReadInt("Vistrel", "ShowContainers").value_or(-1), 0);
    }
};

QTEST_MAIN(WhoColumnsTest)
#include "WhoColumnsTest.moc"
