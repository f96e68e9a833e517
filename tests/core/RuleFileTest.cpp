/*
 * Tests reading and writing the XML rule file through CXmlDatabase and ConnectionManager. The
 * fixture holds a temporary folder and a manager whose snapshot source yields no rows, so it
 * carries rules and no connections. Rules are copied out through the manager's FirstRule/NextRule
 * cursor. Load builds a fresh manager for each read, so loaded rules never mix with the fixture's
 * own. Each test follows the call order Open, then LoadRules or StoreRules, then Save, and reads
 * the outcome from Damaged, Error, RuleProblems, BackupPath and DamagedCopy. Cases cover round
 * trips, accepted spellings, rules kept disabled as written, damaged or oversized files set aside,
 * and fuzzed input.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../support/Fifo.h"
#include "TempFolder.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/rules/CXmlDatabase.h"
#include "core/rules/MonitorRule.h"

namespace {

// Snapshot source that fills nothing and reports owner pids as available, so a manager built on it
// only stores rules.
class NoTables : public platform::IConnectionTables {
public:
    void TakeSnapshot(platform::TableSnapshot&) override {}
    bool OwnerPidsAvailable() const override { return true; }
};

// Fails the current test with the offending text when ParseAddress rejects it, but still returns
// the address so the caller can carry on.
IpAddress Addr(const char* text) {
    IpAddress a;
    EXPECT_TRUE(ParseAddress(text, a)) << text;
    return a;
}

// Copies each rule by value, so the result outlives the manager; this matters for Load, whose
// manager is destroyed on return. FirstRule restarts the cursor and NextRule gives null after the
// last rule.
std::vector<MonitorRule> Rules(ConnectionManager& m) {
    std::vector<MonitorRule> out;
    for (MonitorRule* r = m.FirstRule(); r; r = m.NextRule()) {
        out.push_back(*r);
    }
    return out;
}

class RuleFileTest : public ::testing::Test {
protected:
    TempFolder folder;
    NoTables tables;
    // Declared after tables because the manager is constructed with a reference to it.
    ConnectionManager manager{tables};

    std::string FilePath() const { return folder.Path("Monitor.xml"); }

    // Stores the manager's rules and writes them, then reads the file into a fresh
    // manager and returns its rules.
    std::vector<MonitorRule> RoundTrip() {
        // Open comes first so the database knows its target path; the error text is shown when
        // Save fails.
        CXmlDatabase out;
        out.Open(FilePath());
        out.StoreRules(manager);
        EXPECT_TRUE(out.Save()) << out.Error();
        return Load(FilePath());
    }
    // Static, with its own tables and manager, so a load never sees the fixture manager's rules;
    // the local tables are declared before the manager that refers to them.
    static std::vector<MonitorRule> Load(const std::string& path) {
        NoTables t;
        ConnectionManager fresh{t};
        CXmlDatabase in;
        in.Open(path);
        in.LoadRules(fresh);
        return Rules(fresh);
    }
    // Writes to in.xml rather than Monitor.xml, so FilePath's file stays untouched.
    std::vector<MonitorRule> LoadText(const std::string& text) {
        return Load(folder.Write("in.xml", text));
    }
    // The manager owns a heap copy, so the caller's rule stays usable for comparing against what
    // is read back.
    void Add(MonitorRule rule) { manager.AddRule(std::make_unique<MonitorRule>(std::move(rule))); }
};

// Wraps the children in one Rule element inside the root and container elements the loader looks
// for; the default attributes give an enabled rule named r, with TRUE in upper case.
std::string RuleXml(const std::string& children,
                    const std::string& attributes = "Name=\"r\" Enabled=\"TRUE\"") {
    return "<VistrelAgent Version=\"3.1.0\"><Vistrel><Rule " + attributes + ">" + children +
           "</Rule></Vistrel></VistrelAgent>";
}

}  // namespace

TEST_F(RuleFileTest, RoundTripKeepsEveryField) {
    // The name mixes non-ASCII letters, the XML special characters and both quote kinds, so
    // escaping and encoding must survive the trip.
    MonitorRule full("Grüße <&> \"quoted\" 'x'", true);
    full.LocalAddr.Set(Addr("192.168.1.5"));
    // Ports are stored in network order; 65535 checks the top of the range.
    full.LocalPort.Set(HostPortToNet(5000));
    full.RemoteAddr.Set(Addr("2001:db8::7"));
    full.RemotePort.Set(HostPortToNet(65535));
    // Protocol 2 is the value the match tests treat as TCP.
    full.Proto.Set(2);
    full.State.Set(platform::kStateEstablished);
    full.Country.Set("Côte d'Ivoire");
    full.Process.Set("fire<fox>");
    full.Hostname.Set("a&b");
    full.Unit.Set("nginx<.service>");
    full.Organisation.Set("AT&T");
    full.Command = "/usr/bin/notify-send";
    full.CommandParams = "\"%HOSTNAME%\" %PID%";
    full.CommandWindow = false;
    full.Message = "Über & <weg>";
    full.TextColor.Set(0x0A0B0C);
    full.BackColor.Set(0xFFFFFF);
    full.Bold = true;
    // Every action except Hide; without Hide, Select is written (compare WritingRulesOfTheFormat,
    // where Select is lost next to Hide).
    full.Actions = MonitorRule::kAllActions & ~MonitorRule::kHide;
    Add(full);

    MonitorRule plain("plain", false);
    // Conditions that are present but neutral (protocol 0, state 0, empty country) must stay
    // present after the round trip, distinct from absent ones.
    plain.Proto.Set(0);
    plain.State.Set(0);
    plain.Country.Set("");
    Add(plain);

    const std::vector<MonitorRule> back = RoundTrip();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], full);
    EXPECT_EQ(back[1], plain);
    // The raw text pins the written form: an empty Proto element for protocol 0, N/A for state 0,
    // the format version on the root, and eight spaces of indentation with Ids numbered in file
    // order, so the second rule gets Id 2.
    const std::string text = TempFolder::Read(FilePath());
    EXPECT_NE(text.find("<Proto />"), std::string::npos) << text;
    EXPECT_NE(text.find("<State>N/A</State>"), std::string::npos);
    EXPECT_NE(text.find("<VistrelAgent Version=\"3.1.0\">"), std::string::npos);
    EXPECT_NE(text.find("        <Rule Id=\"2\" Name=\"plain\" Enabled=\"FALSE\">"),
              std::string::npos);
}

TEST_F(RuleFileTest, WritingRulesOfTheFormat) {
    MonitorRule both("both", true);
    // Hide together with Select is written as Hide alone.
    both.Actions = MonitorRule::kHide | MonitorRule::kSelect;
    // With no Command, neither the parameters nor the window flag are written, so they read back
    // as empty and as the default true.
    both.CommandParams = "lost";
    both.CommandWindow = false;
    Add(both);
    MonitorRule spaces("spaces", true);
    // Leading and trailing blanks are dropped and inner runs become one space: "  two  blanks  "
    // reads back as "two blanks".
    spaces.Message = "  two  blanks  ";
    Add(spaces);
    const std::vector<MonitorRule> back = RoundTrip();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].Actions, uint32_t{MonitorRule::kHide}) << "Select is not written with Hide";
    EXPECT_EQ(back[0].CommandParams, "") << "without a Command its parameters are not written";
    EXPECT_TRUE(back[0].CommandWindow);
    EXPECT_EQ(back[1].Message, "two blanks") << "white space is condensed";
}

TEST_F(RuleFileTest, ReadingRules) {
    // Each case pairs a file text with a checker for the loaded rules; the lambdas capture
    // nothing, so they convert to plain function pointers.
    struct Case {
        const char* what;
        std::string xml;
        void (*check)(const std::vector<MonitorRule>&);
    };
    const Case cases[] = {
        {"Enabled in lower case loads disabled", RuleXml("", "Name=\"a\" Enabled=\"true\""),
         [](const auto& r) {
             // The Enabled attribute is compared case-sensitively: "true" gives a disabled rule
             // rather than a damaged file (contrast "TURE" in DamagedFileGivesNoRulesAndIsKept).
             ASSERT_EQ(r.size(), 1u);
             EXPECT_FALSE(r[0].Enabled);
         }},
        {"Bold and CommandWindow in any case",
         RuleXml("<Bold>tRuE</Bold><CommandWindow>false</CommandWindow>"),
         [](const auto& r) {
             // Bold and CommandWindow values are read without regard to case.
             EXPECT_TRUE(r[0].Bold);
             EXPECT_FALSE(r[0].CommandWindow);
         }},
        {"state in lower case; unknown state 0", RuleXml("<State>listen</State>"),
         [](const auto& r) {
             // A lower-case state name is accepted and sets a present state with value 2.
             EXPECT_TRUE(r[0].State.present);
             EXPECT_EQ(r[0].State.value, 2);
         }},
        {"Proto in lower case; empty Proto is any", RuleXml("<Proto>udp</Proto>"),
         [](const auto& r) {
             // A lower-case protocol reads as value 1 and raises no problem.
             EXPECT_TRUE(r[0].Proto.present);
             EXPECT_EQ(r[0].Proto.value, 1);
             EXPECT_TRUE(r[0].Problem.empty());
         }},
        {"every element of the format in the form it is written",
         RuleXml("<Action>Hide</Action><Action>Sound</Action><Proto /><State>N/A</State>"
                 "<LocalAddr>192.0.2.1</LocalAddr><LocalPort>0</LocalPort>"
                 "<RemoteAddr>2001:db8::1</RemoteAddr><RemotePort>65535</RemotePort>"
                 "<TextColor>255,0,7</TextColor><BackColor>0,0,0</BackColor>"
                 "<Message>a</Message><Message>b</Message>"),
         [](const auto& r) {
             // Repeated Action elements add up to a mask, and a later Message replaces an earlier
             // one.
             ASSERT_EQ(r.size(), 1u);
             EXPECT_TRUE(r[0].Problem.empty()) << r[0].Problem;
             EXPECT_TRUE(r[0].Enabled);
             EXPECT_EQ(r[0].Actions, uint32_t{MonitorRule::kHide | MonitorRule::kSound});
             EXPECT_EQ(r[0].Proto.value, 0);
             EXPECT_EQ(r[0].State.value, 0);
             EXPECT_EQ(NetPortToHost(r[0].LocalPort.value), 0);
             EXPECT_EQ(NetPortToHost(r[0].RemotePort.value), 65535);
             // A colour's first part goes in the low byte and its third in bits 16 to 23:
             // "255,0,7" gives 255 | (7 << 16) = 0x0700FF.
             EXPECT_EQ(r[0].TextColor.value, 255u | (7u << 16));
             EXPECT_EQ(r[0].Message, "b") << "a later value overrides";
         }},
        {"element name of a rule is not looked at",
         "<VistrelAgent><Vistrel><X Name=\"a\" Enabled=\"TRUE\"/><!-- c --></Vistrel>"
         "</VistrelAgent>",
         [](const auto& r) { ASSERT_EQ(r.size(), 1u); }},
        {"empty Process present; whitespace-only texts",
         RuleXml("<Process></Process><Hostname>   </Hostname>"),
         [](const auto& r) {
             // An empty Process element makes the condition present with an empty value, and a
             // Hostname of blanks still counts as present.
             EXPECT_TRUE(r[0].Process.present);
             EXPECT_EQ(r[0].Process.value, "");
             EXPECT_TRUE(r[0].Hostname.present);
         }},
        // Files written before units and organisations existed lack the elements: nothing
        // else changes and the conditions stay absent.
        {"a file without Unit and Organisation",
         RuleXml("<Action>Hide</Action><Process>ssh</Process><Country>Germany</Country>"),
         [](const auto& r) {
             // Unit and Organisation stay absent when their elements are missing, and the other
             // fields read as usual.
             ASSERT_EQ(r.size(), 1u);
             EXPECT_FALSE(r[0].Unit.present);
             EXPECT_FALSE(r[0].Organisation.present);
             EXPECT_EQ(r[0].Process.value, "ssh");
             EXPECT_EQ(r[0].Country.value, "Germany");
             EXPECT_EQ(r[0].Actions, uint32_t{MonitorRule::kHide});
         }},
        {"Unit and Organisation", RuleXml("<Unit>firefox</Unit><Organisation>Quad9</Organisation>"),
         [](const auto& r) {
             EXPECT_TRUE(r[0].Unit.present);
             EXPECT_EQ(r[0].Unit.value, "firefox");
             EXPECT_EQ(r[0].Organisation.value, "Quad9");
         }},
        {"wrong root", "<Other><Vistrel><Rule Name=\"a\" Enabled=\"TRUE\"/></Vistrel></Other>",
         [](const auto& r) { EXPECT_TRUE(r.empty()); }},
    };
    // SCOPED_TRACE tags each failure with its case description.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(LoadText(c.xml));
    }
}

// Save writes into the document that was loaded. The three leading bytes, the comment and the
// unknown root attribute survive. The Version attribute is rewritten. Everything else under the
// root is replaced, so the stray element goes too.
TEST_F(RuleFileTest, SaveKeepsWhatElseTheFileHeldAndItsMark) {
    const std::string original =
        "\xEF\xBB\xBF<?xml version=\"1.0\" ?>\r\n<!-- mine -->\r\n"
        "<VistrelAgent Version=\"1.0\" Extra=\"kept\"><Vistrel><Rule Name=\"old\" "
        "Enabled=\"TRUE\"/></Vistrel><Junk/></VistrelAgent>";
    folder.Write("Monitor.xml", original);
    CXmlDatabase db;
    db.Open(FilePath());
    db.LoadRules(manager);
    ASSERT_EQ(manager.RuleCount(), 1u);
    // With no rules left, the container is written as an empty element.
    manager.RemoveAllRules();
    db.StoreRules(manager);
    ASSERT_TRUE(db.Save()) << db.Error();
    const std::string text = TempFolder::Read(FilePath());
    // rfind with start 0 is a starts-with test.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_NE(text.find("<!-- mine -->"), std::string::npos);
    EXPECT_NE(text.find("Extra=\"kept\""), std::string::npos);
    EXPECT_NE(text.find("Version=\"3.1.0\""), std::string::npos);
    EXPECT_EQ(text.find("Junk"), std::string::npos);
    EXPECT_EQ(text.find("old"), std::string::npos);
    EXPECT_NE(text.find("<Vistrel />"), std::string::npos) << text;
}

TEST_F(RuleFileTest, FailedSaveIsReportedAndLeavesTheOldFile) {
    folder.Write("Monitor.xml", RuleXml(""));
    CXmlDatabase db;
    // The target folder does not exist, so Save must fail and set an error text.
    db.Open(folder.Path("missing-folder/Monitor.xml"));
    db.StoreRules(manager);
    EXPECT_FALSE(db.Save());
    EXPECT_FALSE(db.Error().empty());

    // A target that cannot be replaced (a folder in its place) keeps what it was.
    std::filesystem::create_directories(folder.Path("dir.xml/inner"));
    CXmlDatabase onDir;
    onDir.Open(folder.Path("dir.xml"));
    onDir.StoreRules(manager);
    EXPECT_FALSE(onDir.Save());
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path("dir.xml/inner")));
    // No temporary files are left behind.
    int files = 0;
    for (const auto& f : std::filesystem::directory_iterator(folder.Path())) {
        files += f.is_regular_file() ? 1 : 0;
    }
    // The single regular file is the Monitor.xml written at the start; dir.xml is a directory and
    // is not counted.
    EXPECT_EQ(files, 1);

    // A database that was never opened has no target, and its Save fails.
    CXmlDatabase never;
    EXPECT_FALSE(never.Save());
}

// Each save keeps the file it replaces as "Monitor.xml.bak": after every rule was deleted
// by mistake, the rules are still there. A save that changes nothing (the one at exit)
// keeps that backup as it is.
TEST_F(RuleFileTest, EachSaveKeepsThePreviousFileAsBackup) {
    CXmlDatabase db;
    db.Open(FilePath());
    Add(MonitorRule("one", true));
    Add(MonitorRule("two", false));
    db.StoreRules(manager);
    ASSERT_TRUE(db.Save()) << db.Error();
    EXPECT_EQ(db.BackupPath(), FilePath() + ".bak");
    // The backup path is fixed as soon as the file path is known, even before any backup exists.
    EXPECT_FALSE(std::filesystem::exists(db.BackupPath()));  // no file before: no backup
    const std::string twoRules = TempFolder::Read(FilePath());

    manager.RemoveAllRules();
    db.StoreRules(manager);
    ASSERT_TRUE(db.Save()) << db.Error();
    EXPECT_TRUE(Load(FilePath()).empty());
    // The second save moved the two-rule file into the backup byte for byte, and the backup still
    // loads both rules.
    EXPECT_EQ(TempFolder::Read(db.BackupPath()), twoRules);
    ASSERT_EQ(Load(db.BackupPath()).size(), 2u);

    // The same rules again: neither the file nor its backup changes.
    db.StoreRules(manager);
    ASSERT_TRUE(db.Save()) << db.Error();
    // A save that writes the same bytes leaves the backup as it was instead of copying the
    // empty-rule file over it.
    EXPECT_EQ(TempFolder::Read(db.BackupPath()), twoRules);
}

// A file that does not parse as a whole gives no rules, says where it went wrong, and is
// neither saved over nor lost: what the parser built before the error would be a rule
// without the condition the typo took away.
// A rule file that parses as XML but whose rule does not read exactly: the rule would
// widen (a misspelt condition dropped, an address or port read as 0, a protocol as "any")
// and act on far more than was written. It is loaded disabled, never acts, is named with
// its line, and goes back into the file as it was written.
TEST_F(RuleFileTest, RulesNotReadExactlyAreDisabledAndKeptAsWritten) {
    // Each case gives the children of a hand-written rule and a fragment its problem text must
    // contain.
    const struct {
        const char* what;
        std::string children;
        const char* why;  // a part of the problem's text
    } cases[] = {
        {"misspelt remote port", "<Action>Terminate</Action><RemotPort>22</RemotPort>",
         "unknown element <RemotPort>"},
        {"misspelt remote address", "<Action>Close</Action><RemoteAdr>10.0.0.1</RemoteAdr>",
         "unknown element <RemoteAdr>"},
        {"address out of range", "<Action>Terminate</Action><RemoteAddr>10.9.9.300</RemoteAddr>",
         "10.9.9.300"},
        {"address with a zone", "<LocalAddr>fe80::1%eth0</LocalAddr>", "fe80::1%eth0"},
        {"empty address", "<LocalAddr></LocalAddr>", "<LocalAddr>"},
        {"port not a number", "<Action>Terminate</Action><RemotePort>abc</RemotePort>", "abc"},
        {"negative port", "<Action>Terminate</Action><RemotePort>-59981</RemotePort>", "-59981"},
        {"port with a tail", "<Action>Terminate</Action><RemotePort>4a44</RemotePort>", "4a44"},
        {"port too big", "<LocalPort>65536</LocalPort>", "65536"},
        {"protocol misspelt", "<Action>Terminate</Action><Proto>TPC</Proto>", "TPC"},
        {"state misspelt", "<State>ESTABLISHD</State>", "ESTABLISHD"},
        {"action misspelt", "<Action>Kill</Action>", "Kill"},
        {"action in another case", "<Action>hide</Action>", "hide"},
        {"colour with a part missing", "<TextColor>255,0</TextColor>", "255,0"},
        {"colour part too big", "<BackColor>300,0,0</BackColor>", "300,0,0"},
        {"bold neither true nor false", "<Bold>yes</Bold>", "yes"},
        {"condition holding elements", "<Process><b>x</b></Process>", "holds elements"},
        {"empty process on a terminate rule", "<Action>Terminate</Action><Process></Process>",
         "matches every process"},
        {"empty process on a close rule", "<Process/><Action>Close</Action>",
         "matches every process"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first rule is well formed and the second holds the case's children on a line of
        // their own, so the problem can name that line.
        const std::string text =
            "<VistrelAgent Version=\"3.1.0\">\n<Vistrel>\n"
            "<Rule Id=\"1\" Name=\"sound\" Enabled=\"TRUE\"><Action>Hide"
            "</Action><LocalPort>22</LocalPort></Rule>\n"
            "<Rule Id=\"2\" Name=\"typed by hand\" Enabled=\"TRUE\">\n" +
            c.children + "\n</Rule>\n</Vistrel>\n</VistrelAgent>\n";
        folder.Write("Monitor.xml", text);
        NoTables t;
        ConnectionManager loaded{t};
        CXmlDatabase db;
        db.Open(FilePath());
        db.LoadRules(loaded);
        // The file parses as a whole, so it is not damaged; the trouble is confined to one rule.
        EXPECT_FALSE(db.Damaged()) << db.Error();
        const std::vector<MonitorRule> rules = Rules(loaded);
        ASSERT_EQ(rules.size(), 2u);
        EXPECT_TRUE(rules[0].Problem.empty()) << rules[0].Problem;
        // The well-formed rule still acts, while the faulty one is disabled and does not act.
        EXPECT_TRUE(rules[0].Acts());
        EXPECT_FALSE(rules[1].Enabled);
        EXPECT_FALSE(rules[1].Acts());
        EXPECT_NE(rules[1].Problem.find(c.why), std::string::npos) << rules[1].Problem;
        // Exactly one problem is reported; it quotes the rule's name and gives a line.
        ASSERT_EQ(db.RuleProblems().size(), 1u);
        EXPECT_NE(db.RuleProblems()[0].find("\"typed by hand\""), std::string::npos);
        EXPECT_NE(db.RuleProblems()[0].find("line "), std::string::npos);

        // Saved after a change elsewhere, the rule goes back as it was written, and reads
        // back the same way.
        loaded.AddRule(std::make_unique<MonitorRule>("added", true));
        db.StoreRules(loaded);
        ASSERT_TRUE(db.Save()) << db.Error();
        const std::string saved = TempFolder::Read(FilePath());
        // The last element the user wrote ("</Name>" at the end of every case).
        const std::string last = c.children.substr(c.children.rfind("</") + 2);
        EXPECT_NE(saved.find("<" + last.substr(0, last.find('>'))), std::string::npos) << saved;
        // No rule in the saved text carries Enabled="FALSE", so the faulty rule's disabling is not
        // written back into the file.
        EXPECT_EQ(saved.find("Enabled=\"FALSE\""), std::string::npos) << "kept as written";
        const std::vector<MonitorRule> again = Load(FilePath());
        ASSERT_EQ(again.size(), 3u);
        // Reloading the saved file gives the same kept text and raises the problem again.
        EXPECT_EQ(again[1].KeptXml, rules[1].KeptXml);
        EXPECT_EQ(again[1].Problem.empty(), false);
    }
}

// Edited in the window, the rule is what the user entered: no problem and no kept text.
TEST_F(RuleFileTest, AnEditedRuleIsWrittenAsEdited) {
    folder.Write("Monitor.xml", RuleXml("<Proto>TPC</Proto>"));
    CXmlDatabase db;
    db.Open(FilePath());
    db.LoadRules(manager);
    MonitorRule* rule = manager.FirstRule();
    ASSERT_NE(rule, nullptr);
    ASSERT_FALSE(rule->KeptXml.empty());
    // Clearing Problem and KeptXml marks the rule as edited; StoreRules then writes it from its
    // fields, and the corrected protocol loads without a problem.
    rule->Problem.clear();
    rule->KeptXml.clear();
    rule->Proto.Set(2);
    db.StoreRules(manager);
    ASSERT_TRUE(db.Save()) << db.Error();
    const std::vector<MonitorRule> back = Load(FilePath());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0].Problem.empty());
    EXPECT_EQ(back[0].Proto.value, 2);
}

TEST_F(RuleFileTest, DamagedFileGivesNoRulesAndIsKept) {
    const std::string good = "<Rule Name=\"keep\" Enabled=\"TRUE\"/>\n";
    const std::string head = "<VistrelAgent>\n<Vistrel>\n" + good;  // lines 1-3
    struct Case {
        const char* what;
        std::string text;
        int line;  // 0: only that the text is damaged
    };
    std::string deepPi = "<?x>";
    std::string deepClose = "</a>";
    for (int i = 0; i < 40000; ++i) {
        deepPi += "<a>";
        deepClose += "<a>";
    }
    const Case cases[] = {
        {"missing > of an end tag",
         head + "<Rule Name=\"t\" Enabled=\"TRUE\">\n<Action>Terminate</Action>\n"
                "<Proto>TCP</Proto\n<RemotePort>1</RemotePort>\n</Rule>\n</Vistrel>\n"
                "</VistrelAgent>\n",
         6},
        {"cut in an attribute", head + "<Rule Name=\"b\" Ena", 4},
        {"cut after a complete rule", head, 3},
        {"wrong end tag", head + "<Rule Name=\"x\" Enabled=\"TRUE\"></Rul>\n</Vistrel>\n", 4},
        {"NUL byte", head + std::string("\0</Vistrel></VistrelAgent>", 26), 4},
        {"too deep",
         head + "<a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a>\n"
                "<a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a>\n",
         5},
        {"120 KB: a processing instruction then deep nesting", deepPi, 1},
        {"120 KB: an unmatched end tag then deep nesting", deepClose, 1},
        {"broken UTF-8 at the very end", head + "<Rule Name=\"\xDD", 0},
        // A rule element that cannot be read whole: skipping it would drop it at the next
        // save, reading it another way would change it.
        {"misspelt Enabled attribute",
         head + "<Rule Name=\"x\" Enabeld=\"TRUE\"><Action>Hide</Action></Rule>\n"
                "</Vistrel></VistrelAgent>\n",
         4},
        {"misspelt Name attribute",
         head + "<Rule Nmae=\"x\" Enabled=\"TRUE\"/>\n</Vistrel></VistrelAgent>\n", 4},
        {"Enabled neither TRUE nor FALSE",
         head + "<Rule Name=\"x\" Enabled=\"TURE\"/>\n</Vistrel></VistrelAgent>\n", 4},
        {"Latin-1 text",
         head + "<Rule Name=\"Gr\xFC\xDF"
                "e\" Enabled=\"TRUE\"/>\n</Vistrel></VistrelAgent>\n",
         4},
    };
    // A fresh database per case; the fixture manager is emptied at the end of each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.Write("Monitor.xml", c.text);
        CXmlDatabase db;
        db.Open(FilePath());
        db.LoadRules(manager);
        // A damaged file yields no rules at all, not even those before the error.
        EXPECT_EQ(manager.RuleCount(), 0u);
        EXPECT_TRUE(db.Damaged());
        if (c.line != 0) {
            // When a line is given, the error text starts with "line N:".
            EXPECT_EQ(db.Error().rfind("line " + std::to_string(c.line) + ":", 0), 0u)
                << db.Error();
        }
        // The untouched bytes are copied aside next to the file before anything else can happen.
        ASSERT_EQ(db.DamagedCopy(), FilePath() + ".damaged");
        EXPECT_EQ(TempFolder::Read(db.DamagedCopy()), c.text);

        // Saving leaves the file as it was until the user agrees to replace it.
        Add(MonitorRule("new", true));
        db.StoreRules(manager);
        // Save refuses to replace a damaged file and leaves it as it was. After ConfirmOverwrite
        // it writes the one new rule, and the damaged text becomes the backup.
        EXPECT_FALSE(db.Save());
        EXPECT_EQ(TempFolder::Read(FilePath()), c.text);
        db.ConfirmOverwrite();
        EXPECT_TRUE(db.Save()) << db.Error();
        ASSERT_EQ(Load(FilePath()).size(), 1u);
        EXPECT_EQ(TempFolder::Read(db.BackupPath()), c.text);
        // Removing the copy lets the next case's copy take the plain ".damaged" name again instead
        // of a numbered one.
        manager.RemoveAllRules();
        std::filesystem::remove(db.DamagedCopy());
    }
}

// Open alone sets the damaged file aside. Reopening the same bytes reuses the existing copy.
// Different bytes get the next number, and the first copy stays as it was.
TEST_F(RuleFileTest, DamagedCopiesOfOtherBytesAreAllKept) {
    folder.Write("Monitor.xml", "<VistrelAgent>");
    CXmlDatabase db;
    db.Open(FilePath());
    db.Open(FilePath());  // the same bytes again: one copy
    EXPECT_EQ(db.DamagedCopy(), FilePath() + ".damaged");
    folder.Write("Monitor.xml", "<VistrelAgent><");
    db.Open(FilePath());
    EXPECT_EQ(db.DamagedCopy(), FilePath() + ".damaged.2");
    EXPECT_EQ(TempFolder::Read(FilePath() + ".damaged"), "<VistrelAgent>");
}

TEST_F(RuleFileTest, OversizeAndOddFilesAreRefusedWhole) {
    // Cut at the limit, it used to give the rules before the cut; the next save then
    // dropped the rest.
    std::string huge = "<VistrelAgent><Vistrel>";
    // Whole rules are appended until the text is at least 1000 bytes past kMaxFileSize.
    while (huge.size() < CXmlDatabase::kMaxFileSize + 1000) {
        huge += "<Rule Name=\"n\" Enabled=\"FALSE\"><Process>p</Process></Rule>";
    }
    huge += "</Vistrel></VistrelAgent>";
    folder.Write("Monitor.xml", huge);
    CXmlDatabase db;
    db.Open(FilePath());
    db.LoadRules(manager);
    // An oversized file is refused as a whole, with an error that mentions its size and no rules.
    EXPECT_EQ(manager.RuleCount(), 0u);
    EXPECT_TRUE(db.Damaged());
    EXPECT_NE(db.Error().find("larger"), std::string::npos) << db.Error();
    // The damaged copy holds the whole file, not just the part up to the limit.
    EXPECT_EQ(std::filesystem::file_size(db.DamagedCopy()), huge.size());

    // A FIFO would block the read for good.
    if (testing_support::kFileSystemHasFifos) {
        const std::string fifo = folder.Path("fifo.xml");
        ASSERT_TRUE(testing_support::MakeFifo(fifo));
        CXmlDatabase onFifo;
        onFifo.Open(fifo);
        // A FIFO is treated as damaged, and Save will not replace it.
        EXPECT_TRUE(onFifo.Damaged());
        EXPECT_FALSE(onFifo.Save());
    }

    // Missing, empty and blank files are no damage: there is nothing to lose.
    for (const std::string& text : {std::string(), std::string(" \r\n\t")}) {
        // An empty file and one holding only blanks and line breaks both open without damage.
        folder.Write("blank.xml", text);
        CXmlDatabase blank;
        blank.Open(folder.Path("blank.xml"));
        EXPECT_FALSE(blank.Damaged()) << blank.Error();
    }
    CXmlDatabase missing;
    missing.Open(folder.Path("none.xml"));
    // A missing file is not damage either.
    EXPECT_FALSE(missing.Damaged());
}

TEST_F(RuleFileTest, HostileTextsNeverCrash) {
    // Inputs include NUL bytes, a lone '<', character references to zero and far beyond the
    // character range, an unterminated comment and CDATA section, and bytes cut off mid-sequence;
    // each must load without crashing and give no rules.
    for (const std::string& text :
         {std::string("\0\0\0", 3), std::string("<"), std::string("<<<>>>"),
          std::string("<VistrelAgent><Vistrel><Rule Name=\"&#0;&#xFFFFFFFF;\" Enabled=\"TRUE\">"),
          std::string("<!--"), std::string("<![CDATA["), std::string("<a b='\xDD"),
          std::string("<a>\xF0\x9F"), std::string("<?xml version='\xDD")}) {
        EXPECT_TRUE(LoadText(text).empty());
    }
}

TEST_F(RuleFileTest, RandomMutationsOfAValidFile) {
    MonitorRule rule("fuzz", true);
    rule.Process.Set("a");
    rule.RemoteAddr.Set(Addr("::1"));
    rule.TextColor.Set(1);
    rule.Actions = MonitorRule::kAllActions;
    rule.Command = "/bin/true";
    Add(rule);
    // The round trip leaves a valid one-rule file to mutate.
    RoundTrip();
    const std::string valid = TempFolder::Read(FilePath());
    // A fixed seed makes every run mutate the same way, so a failure can be reproduced.
    std::mt19937 random(12345);
    // Markup characters, two high bytes, a space and a few letters; sizeof minus 1 leaves out the
    // terminating NUL.
    const char alphabet[] = "<>/=\"'&;!?-[]\xff\x80 aZ0";
    for (int round = 0; round < 2000; ++round) {
        std::string text = valid;
        const int edits = 1 + static_cast<int>(random() % 8);
        // Stops when the text is empty, since taking the remainder by its size would then divide
        // by zero.
        for (int k = 0; k < edits && !text.empty(); ++k) {
            const size_t at = random() % text.size();
            // One of three edits: replace a byte, erase up to 16 bytes, or insert a copy of up to
            // 64 bytes taken from the text itself; substr clamps a count that runs past the end.
            switch (random() % 3) {
                case 0:
                    text[at] = alphabet[random() % (sizeof alphabet - 1)];
                    break;
                case 1:
                    text.erase(at, 1 + random() % 16);
                    break;
                default:
                    text.insert(at, text.substr(random() % text.size(), random() % 64));
                    break;
            }
        }
        CXmlDatabase db;
        // ParseText parses the mutated text from memory, so no file is involved.
        db.ParseText(text);
        NoTables t;
        ConnectionManager m{t};
        db.LoadRules(m);
        // The main check is that nothing crashes; the bound only asserts that the rule count stays
        // small.
        EXPECT_LE(m.RuleCount(), 64u);
    }
}
