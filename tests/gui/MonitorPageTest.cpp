/*
 * Drives the monitor-rules page against a real connection manager and a rules file in a temporary
 * home, checking the list, the editor fields and what reaches disk. Each test builds its rules
 * through MakePage or by hand. init must run first, giving a fresh manager, an empty settings
 * backend and no Monitor.xml. The page is created over that manager and database, and the Counter
 * listener records how often the rules are re-applied. SavedRules reads the file back through a
 * separate manager, so assertions on it see only what the page actually wrote.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "../support/FakeTables.h"
#include "../support/GuiTestHome.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/resolve/CountryDatabase.h"
#include "core/rules/CXmlDatabase.h"
#include "gui/controls/CExtEditBtn.h"
#include "gui/controls/CExtListBox.h"
#include "gui/controls/ConfirmQuestion.h"
#include "gui/rules/CConActionsPage.h"
#include "gui/rules/CConMonitorPage.h"

namespace {

// Turns a text id into the QString the page uses, so a confirm question can be compared with the
// exact text the page asked.
QString Tr(int id) {
    return QString::fromStdString(Text(id));
}

// Counts the re-application of the rules.
struct Counter : IConnectListener {
    // Only OnRulesChanged is counted. MakePage sets this back to zero after building the page, so
    // tests see only the re-applications their own steps cause.
    int rulesChanged = 0;
    void OnConnectionAdded(ConnectionEntry&) override {}
    void OnConnectionChanged(ConnectionEntry&) override {}
    void OnConnectionClosed(ConnectionEntry&) override {}
    void OnRuleMatched(MonitorRule&, ConnectionEntry&) override {}
    void OnRulesChanged() override { ++rulesChanged; }
};

// A TCP connection from an IPv4 local end to an IPv6 remote end, with ports put into network order
// by HostPortToNet. rulesFromConnections expects its remote address, host name and country to be
// carried into the rules it makes.
ConnectionEntry Entry() {
    ConnectionEntry e;
    e.protocol = ConnectionEntry::kTcp;
    ParseAddress("192.168.1.5", e.localAddr);
    ParseAddress("2001:db8::7", e.remoteAddr);
    e.localPort = HostPortToNet(5000);
    e.remotePort = HostPortToNet(443);
    e.state = platform::kStateEstablished;
    e.processName = "curl";
    e.hostName = "host.example";
    e.countryName = "Germany";
    return e;
}

}  // namespace

class MonitorPageTest : public QObject {
    Q_OBJECT

private:
    // Temporary home for the whole run; Monitor.xml lives inside it.
    QTemporaryDir home_;
    // Fake connection tables every manager_ is built on; the member is not recreated between
    // tests.
    FakeTables tables_;
    std::unique_ptr<ConnectionManager> manager_;
    std::unique_ptr<CXmlDatabase> database_;
    std::unique_ptr<CConMonitorPage> page_;
    Counter counter_;

    QString FilePath() const { return home_.filePath("Monitor.xml"); }

    // Rules as the file on disk holds them.
    std::vector<MonitorRule> SavedRules() {
        // A manager and database of its own, so the page's in-memory rules cannot hide a save that
        // never happened.
        FakeTables t;
        ConnectionManager m(t);
        CXmlDatabase db;
        db.Open(FilePath().toStdString());
        db.LoadRules(m);
        std::vector<MonitorRule> out;
        // Each rule is copied by value, because m is local and goes away when this returns.
        for (MonitorRule* r = m.FirstRule(); r; r = m.NextRule()) {
            out.push_back(*r);
        }
        return out;
    }

    void MakePage(int rules) {
        for (int i = 0; i < rules; ++i) {
            // Names run r1, r2, and so on, and only the second rule (i == 1) is disabled. So
            // MakePage(3) gives r1 on, r2 off and r3 on, each with message N.
            auto rule = std::make_unique<MonitorRule>("r" + std::to_string(i + 1), i != 1);
            rule->Message = "message " + std::to_string(i + 1);
            manager_->AddRule(std::move(rule));
        }
        // The page is built after the rules are added, so it fills its list from them at
        // construction.
        page_ = std::make_unique<CConMonitorPage>(*manager_, *database_);
        counter_.rulesChanged = 0;
    }

private slots:
    void initTestCase() {
        QVERIFY(UseTestHome(home_));
        // Country codes are loaded once for every test, from the build's binary directory.
        CountryDatabase::Instance().LoadCountryCodes(RV_BIN_DIR "/Countries.dat");
    }

    void init() {
        // Each test starts from in-memory settings and no rules file, so nothing written by one
        // test is read by the next.
        Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
        QFile::remove(FilePath());
        manager_ = std::make_unique<ConnectionManager>(tables_);
        manager_->SetListener(&counter_);
        database_ = std::make_unique<CXmlDatabase>();
        database_->Open(FilePath().toStdString());
    }

    void cleanup() {
        // The page was constructed over *manager_, so it is released first.
        page_.reset();
        manager_.reset();
    }

    void startFillsTheListAndLoadsTheFirstRule() {
        // MakePage(3) selects and loads r1, and r2, being disabled, shows unchecked.
        MakePage(3);
        QCOMPARE(page_->List()->count(), 3);
        QVERIFY(page_->List()->IsChecked(0));
        QVERIFY(!page_->List()->IsChecked(1));
        QCOMPARE(page_->SelectedIndex(), 0);
        QCOMPARE(page_->NameEdit()->text(), QString("r1"));
        QVERIFY(page_->SetButton()->isEnabled());
        page_ = std::make_unique<CConMonitorPage>(*manager_, *database_);
        // All rules are removed after a page exists, then a new page is built, so the empty case
        // is seen from construction: name Rule #1 and Set disabled.
        manager_->RemoveAllRules();
        page_ = std::make_unique<CConMonitorPage>(*manager_, *database_);
        QVERIFY(!page_->SetButton()->isEnabled());
        QCOMPARE(page_->NameEdit()->text(), QString("Rule #1"));
    }

    void addNamesEmptyRulesAndSavesAtOnce() {
        MakePage(3);
        // An empty name makes Add pick Rule #N, with N the new count: three rules plus one gives
        // Rule #4.
        page_->NameEdit()->clear();
        // Text in Edit(4) is stored as the remote port and saved in network order, so
        // NetPortToHost gives 80 back.
        page_->Edit(4)->setText("80");
        page_->ActionBox(MonitorRule::kHide)->setChecked(true);
        page_->Add();
        QCOMPARE(page_->List()->count(), 4);
        QCOMPARE(page_->List()->item(3)->text(), QString("Rule #4"));
        QCOMPARE(page_->SelectedIndex(), 3);
        // Add writes the file at once, without a Set.
        const std::vector<MonitorRule> saved = SavedRules();
        QCOMPARE(saved.size(), size_t{4});
        QCOMPARE(saved[3].Name, std::string("Rule #4"));
        QVERIFY(saved[3].RemotePort.present);
        QCOMPARE(NetPortToHost(saved[3].RemotePort.value), uint16_t{80});
        QCOMPARE(saved[3].Actions, uint32_t{MonitorRule::kHide});
        // The advanced parameters come from the rule loaded before.
        QCOMPARE(saved[3].Message, std::string("message 1"));
    }

    void setReappliesOnlyWhenTheRuleIsOrWasEnabled() {
        MakePage(3);
        // Row 1 is r2, which MakePage left disabled. Editing a rule that was off and stays off
        // must not re-apply the rules, though the new local port from Edit(2) is stored.
        page_->List()->setCurrentRow(1);  // r2, disabled
        page_->Edit(2)->setText("22");
        page_->Set();
        QCOMPARE(counter_.rulesChanged, 0);
        QCOMPARE(NetPortToHost(manager_->FirstRule() ? page_->RuleAt(1)->LocalPort.value : 0),
                 uint16_t{22});
        // Enabling it changes what is applied, so Set re-applies once, renames the row, ticks it
        // and saves the new name.
        page_->EnableBox()->setChecked(true);
        page_->NameEdit()->setText("renamed");
        page_->Set();
        QCOMPARE(counter_.rulesChanged, 1);
        QCOMPARE(page_->List()->item(1)->text(), QString("renamed"));
        QVERIFY(page_->List()->IsChecked(1));
        QCOMPARE(SavedRules()[1].Name, std::string("renamed"));
        // Disabling again re-applies too, because the rule was enabled before this Set.
        page_->EnableBox()->setChecked(false);
        page_->Set();
        QCOMPARE(counter_.rulesChanged, 2);
    }

    void deleteSelectsTheNeighbourAndDeleteAllEmpties() {
        MakePage(3);
        // Deleting row 0 of r1, r2, r3 selects the neighbour that moves into its place: r2 at row
        // 0.
        page_->Delete();
        QCOMPARE(page_->List()->count(), 2);
        QCOMPARE(page_->SelectedIndex(), 0);
        QCOMPARE(page_->NameEdit()->text(), QString("r2"));
        // Deleting the last row, r3, moves the selection back to r2.
        page_->List()->setCurrentRow(1);
        page_->Delete();
        QCOMPARE(page_->NameEdit()->text(), QString("r2"));
        QCOMPARE(SavedRules().size(), size_t{1});
        QStringList asked;
        // The handler records each question and answers yes, so DeleteAll goes ahead without a
        // dialog.
        SetConfirmHandler([&asked](const QString& text) {
            asked << text;
            return true;
        });
        page_->DeleteAll();
        // The handler is reset so later tests do not inherit this one.
        SetConfirmHandler({});
        QCOMPARE(asked, QStringList{Tr(IDS_RULES_DELETE_ALL_ASK)});
        QCOMPARE(page_->List()->count(), 0);
        QCOMPARE(manager_->RuleCount(), size_t{0});
        QVERIFY(SavedRules().empty());
        page_->Delete();  // nothing selected: nothing happens
        page_->Set();
    }

    // "Delete All" sits next to "Clear": it asks first, and "No" (the default answer)
    // keeps every rule, in the list, in the manager and in the file. After a "Yes" the
    // previous file is still there as Monitor.xml.bak, so the rules can be had back.
    void deleteAllAsksAndKeepsTheFileBefore() {
        MakePage(3);
        page_->Toggle(1, true);  // written: the file now holds the three rules
        QCOMPARE(SavedRules().size(), size_t{3});
        int asked = 0;
        // Answering no leaves the list, the manager and the file at three rules.
        SetConfirmHandler([&asked](const QString&) {
            ++asked;
            return false;
        });
        page_->DeleteAll();
        QCOMPARE(asked, 1);
        QCOMPARE(page_->List()->count(), 3);
        QCOMPARE(manager_->RuleCount(), size_t{3});
        QCOMPARE(SavedRules().size(), size_t{3});

        SetConfirmHandler([&asked](const QString&) {
            ++asked;
            return true;
        });
        // A yes empties the list and the file.
        page_->DeleteAll();
        QCOMPARE(asked, 2);
        page_->DeleteAll();  // nothing left: nothing to ask about
        QCOMPARE(asked, 2);
        SetConfirmHandler({});
        QCOMPARE(page_->List()->count(), 0);
        QVERIFY(SavedRules().empty());
        // The backup is read through its own manager: it opens undamaged and holds all three
        // rules.
        const QString backup = FilePath() + ".bak";
        QVERIFY(QFile::exists(backup));
        FakeTables t;
        ConnectionManager restored(t);
        CXmlDatabase db;
        db.Open(backup.toStdString());
        QVERIFY(!db.Damaged());
        db.LoadRules(restored);
        QCOMPARE(restored.RuleCount(), size_t{3});
    }

    void clearKeepsTheAdvancedParameters() {
        MakePage(2);
        // Clear empties the name but keeps Enable ticked and the first state entry. The advanced
        // parameters loaded from r1 survive it, so the next Add copies message 1.
        page_->Clear();
        QVERIFY(page_->NameEdit()->text().isEmpty());
        QVERIFY(page_->EnableBox()->isChecked());
        QCOMPARE(page_->StateCombo()->currentIndex(), 0);
        page_->Add();
        QCOMPARE(page_->RuleAt(2)->Message, std::string("message 1"));
        // Two rules plus the new one gives the default name Rule #3.
        QCOMPARE(page_->List()->item(2)->text(), QString("Rule #3"));
    }

    void hideAndSelectShowsOnlyHide() {
        auto rule = std::make_unique<MonitorRule>("both", true);
        // Both actions are set at once, yet the page shows only Hide and leaves Select's box
        // clear.
        rule->Actions = MonitorRule::kHide | MonitorRule::kSelect;
        // The combos are checked by item data rather than index: State 0 and Proto 1 show as data
        // 0 and 1.
        rule->State.Set(0);
        rule->Proto.Set(1);
        manager_->AddRule(std::move(rule));
        page_ = std::make_unique<CConMonitorPage>(*manager_, *database_);
        QVERIFY(page_->ActionBox(MonitorRule::kHide)->isChecked());
        QVERIFY(!page_->ActionBox(MonitorRule::kSelect)->isChecked());
        QCOMPARE(page_->StateCombo()->currentData().toInt(), 0);
        QCOMPARE(page_->ProtocolCombo()->currentData().toInt(), 1);
    }

    void markFollowsTheEditor() {
        MakePage(2);
        // The star marks a row whose editor differs from the stored rule. Typing into a field and
        // clearing it again takes the star away.
        QVERIFY(!page_->List()->HasStar(0));
        page_->Edit(6)->setText("example");
        QVERIFY(page_->List()->HasStar(0));
        page_->Edit(6)->clear();
        QVERIFY(!page_->List()->HasStar(0));
        // A changed action box sets the mark too, and Set clears it by storing the edit.
        page_->ActionBox(MonitorRule::kSound)->click();
        QVERIFY(page_->List()->HasStar(0));
        page_->Set();
        QVERIFY(!page_->List()->HasStar(0));
    }

    void toggleEnablesAndReapplies() {
        MakePage(2);
        // r1 was enabled, so turning it off re-applies the rules once, updates the Enable box and
        // writes the file.
        page_->List()->SetChecked(0, false);
        page_->Toggle(0, false);
        QVERIFY(!page_->RuleAt(0)->Enabled);
        QVERIFY(!page_->EnableBox()->isChecked());
        QCOMPARE(counter_.rulesChanged, 1);
        QVERIFY(!SavedRules()[0].Enabled);
    }

    void rulesFromConnections() {
        MakePage(1);
        bool shown = false;
        // AddRuleFromConnection must emit ShowRequested.
        connect(page_.get(), &CConMonitorPage::ShowRequested, this, [&shown] { shown = true; });
        const ConnectionEntry e = Entry();
        // The new rule goes after r1 as Rule #2, enabled with no actions. It takes the
        // connection's remote address, protocol and host name, and Edit(3) shows the remote
        // address as text.
        page_->AddRuleFromConnection(e);
        QVERIFY(shown);
        QCOMPARE(page_->SelectedIndex(), 1);
        const MonitorRule* added = page_->RuleAt(1);
        QCOMPARE(added->Name, std::string("Rule #2"));
        QVERIFY(added->Enabled);
        QCOMPARE(added->Actions, 0u);
        QCOMPARE(added->RemoteAddr.value, e.remoteAddr);
        QCOMPARE(added->Proto.value, 2);
        QCOMPARE(added->Hostname.value, std::string("host.example"));
        QCOMPARE(page_->Edit(3)->text(), QString("2001:db8::7"));

        // HideConnection adds a third rule, Hidden connection #3, with only kHide. It matches on
        // country but not on host name, and the selection stays on the rule made before.
        page_->HideConnection(e);
        QCOMPARE(page_->SelectedIndex(), 1);  // hiding leaves the selection
        const MonitorRule* hidden = page_->RuleAt(2);
        QCOMPARE(hidden->Name, std::string("Hidden connection #3"));
        QCOMPARE(hidden->Actions, uint32_t{MonitorRule::kHide});
        QVERIFY(!hidden->Hostname.present);
        QVERIFY(hidden->Country.present);
        QCOMPARE(SavedRules().size(), size_t{3});
    }

    void advancedCopiesTheParametersBack() {
        MakePage(1);
        // Advanced opens a modal dialog and blocks until it closes. The zero-delay timer runs
        // inside that dialog's event loop, finds the dialog, fills its fields and accepts.
        QTimer::singleShot(0, this, [] {
            auto* dialog = qobject_cast<CConActionsPage*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->ProgramEdit()->setText("/usr/bin/logger");
            dialog->ParamsEdit()->setText("%PID%");
            dialog->TextColorBox()->setChecked(true);
            dialog->SetTextColor(QColor(1, 2, 3));
            dialog->BoldBox()->setChecked(true);
            dialog->accept();
        });
        page_->Advanced();
        // The dialog's values go into the working rule, not the stored one, so the row carries a
        // star until Set.
        const MonitorRule& w = page_->WorkingRule();
        QCOMPARE(w.Command, std::string("/usr/bin/logger"));
        QVERIFY(w.TextColor.present);
        // QColor(1, 2, 3) is packed with red in the low byte: 0x03 << 16 | 0x02 << 8 | 0x01 =
        // 0x030201.
        QCOMPARE(w.TextColor.value, 0x030201u);
        QVERIFY(!w.BackColor.present);
        // The background box stays unticked, so its colour is absent and its value stays white,
        // 0xFFFFFF.
        QCOMPARE(w.BackColor.value, 0xFFFFFFu);
        QVERIFY(page_->List()->HasStar(0));
        page_->Set();
        QCOMPARE(SavedRules()[0].CommandParams, std::string("%PID%"));
    }

    void countryCompletion() {
        // With no rules the editor starts empty, and only the country field is exercised.
        MakePage(0);
        CExtEditBtn* edit = page_->CountryEdit();
        edit->setFocus();
        // Inline completion: typing ger fills in Germany and selects the untyped tail many.
        QTest::keyClicks(edit, "ger");
        QCOMPARE(edit->text(), QString("Germany"));
        QCOMPARE(edit->selectedText(), QString("many"));
        // Backspace drops the selected tail and one typed letter.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QString("Ge"));  // the completion's spelling, one letter less
        // A digit must not be appended as typed, and the text still begins with Ge.
        QTest::keyClick(edit, '7');
        QVERIFY(edit->text().startsWith("Ge"));
        QVERIFY(edit->text() != QString("Ge7"));
    }

    void monitorSwitch() {
        MakePage(1);
        // Counts MonitorSwitched emissions.
        QSignalSpy spy(page_.get(), &CConMonitorPage::MonitorSwitched);
        page_->SetMonitorEnabled(false);
        QVERIFY(!manager_->IsMonitorEnabled());
        QCOMPARE(spy.count(), 1);
        // Switching to the state already set emits nothing.
        page_->SetMonitorEnabled(false);
        QCOMPARE(spy.count(), 1);
        // The page's command action switches the manager back on.
        page_->CommandAction(CConMonitorPage::kEnableMonitor)->trigger();
        QVERIFY(manager_->IsMonitorEnabled());
    }
};

// Builds main, creating the application object and running every private slot as a test, with init
// and cleanup around each.
QTEST_MAIN(MonitorPageTest)
#include "MonitorPageTest.moc"
