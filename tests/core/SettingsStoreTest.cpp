/*
 * Checks SettingsStore against an in-memory backend and a start-at-logon recorder: defaults on a
 * first run, values saved by one store and read by a second over the same backend, the change
 * marks set by setters and by load corrections, lenient reading of colours, themes, binary
 * timestamps, window placements and column lists, and the trace-file path and debug flags. Every
 * fixture builds its paths over a fresh temp folder, so the user data folder starts absent and the
 * backend starts empty. One test reaches the program-wide instance, whose backend it replaces for
 * the rest of the run.
 */
#include "core/app/SettingsStore.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../support/PathText.h"
#include "TempFolder.h"
#include "core/app/AppPaths.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/ProductInfo.h"
#include "core/app/TraceLog.h"
#include "platform/Autostart.h"
#include "platform/FilePaths.h"

namespace {

// Records what the store asks of the start-at-logon mechanism.
class RecordingAutostart : public platform::IAutostart {
public:
    // Logged as a bare word, while Add logs its name and path, so tests can compare the exact
    // order of calls.
    void Remove() override { calls.push_back("Remove"); }
    bool Add(const std::string& name, const std::string& executablePath) override {
        calls.push_back("Add " + name + " " + executablePath);
        return true;
    }
    // Never reports an existing entry, so no test depends on one.
    bool IsRegistered() override { return false; }

    // Calls in the order they were made; tests clear it between steps.
    std::vector<std::string> calls;
};

class SettingsStoreTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so temp precedes paths and backend, paths and
    // autostart precede store.
    SettingsStoreTest()
        : paths({"/opt/rv/bin/reri-vistrel", temp.Path("data"), temp.Path("installed")}),
          store(backend, paths, autostart) {}

    // A second store over the same backend, as at the next start of the program.
    std::unique_ptr<SettingsStore> NextRun() {
        // The new store shares backend, paths and the recorder but starts with fresh values, so
        // whatever it reads must have been saved by the first store.
        return std::make_unique<SettingsStore>(backend, paths, autostart);
    }

    TempFolder temp;
    MemorySettingsBackend backend;
    AppPaths paths;
    RecordingAutostart autostart;
    SettingsStore store;
};

// With an empty backend every load keeps its defaults, and saving must write every General name
// except LanguageDefault.
TEST_F(SettingsStoreTest, FirstRunTakesDefaultsAndSavesEveryGeneralValueButLanguageDefault) {
    store.LoadGeneral();
    store.LoadVistrel();
    store.LoadStatistics();
    EXPECT_EQ(store.general.clrNew.Get(), Rgb(224, 240, 224));
    EXPECT_EQ(store.general.clrOld.Get(), Rgb(248, 224, 224));
    EXPECT_EQ(store.general.gridColor1.Get(), Rgb(240, 235, 235));
    EXPECT_EQ(store.general.gridColor2.Get(), Rgb(255, 255, 255));
    EXPECT_EQ(store.general.hide.Get(), 1);
    EXPECT_EQ(store.general.checkInterval.Get(), 1);
    EXPECT_EQ(store.general.lastCheck.Get(), 0u);
    EXPECT_EQ(store.general.language.Get(), "English.rc");
    EXPECT_EQ(store.general.languageDefault.Get(), "English.rc");
    EXPECT_EQ(store.vistrel.refresh.Get(), 1000);
    EXPECT_EQ(store.vistrel.highlight.Get(), 3000);
    EXPECT_EQ(store.vistrel.splitterPos.Get(), 0);
    EXPECT_EQ(store.statistics.interval.Get(), 1000);
    // With nothing stored, a query of 0xFFFFFF answers 0xFFFF.
    EXPECT_EQ(store.DebugToolEnabled(0xFFFFFF), 0xFFFF);
    EXPECT_EQ(store.TraceEnabled(), 0);
    EXPECT_FALSE(store.general.theme.Changed());

    store.SaveGeneral();
    // The expected names are in byte order, capitals before lower case, which is why clrNew and
    // clrOld come last.
    const std::vector<std::string> expected = {"CheckInterval",
                                               "CheckUpdates",
                                               "Country",
                                               "Grid Color 1",
                                               "Grid Color 2",
                                               "Hide",
                                               "Language",
                                               "LastCheck",
                                               "Minimize",
                                               "MinimizeWhenClose",
                                               "NotifyNewProcess",
                                               "NotifyWith",
                                               "PlaySound",
                                               "StartUp",
                                               "Theme",
                                               "Tool",
                                               "Topmost",
                                               "UpdateUrl",
                                               "UseGridColors",
                                               "Wave File",
                                               "clrNew",
                                               "clrOld"};
    EXPECT_EQ(backend.Names("General"), expected);
    // Colours are stored as decimal "r,g,b" text.
    EXPECT_EQ(backend.ReadText("General", "clrNew"), "224,240,224");
    // LastCheck is stored as four raw bytes, not as a number.
    EXPECT_EQ(backend.ReadBinary("General", "LastCheck"), (std::vector<uint8_t>{0, 0, 0, 0}));
    // "StartUp" was never changed: the start-at-logon entry is left alone.
    EXPECT_TRUE(autostart.calls.empty());
}

// Covers each stored kind: colour text, free text, a four-byte timestamp and plain integers, read
// back by a second store.
TEST_F(SettingsStoreTest, EveryKindRoundTrips) {
    store.general.clrNew.Set(Rgb(1, 2, 3));
    // The comma checks that text values are not split like colour fields.
    store.general.waveFile.Set("/home/u/sounds/ping, loud.wav");
    store.general.lastCheck.Set(0xFEDCBA98u);
    store.general.checkInterval.Set(17);
    store.general.language.Set("Deutsch.rc");
    store.general.languageDefault.Set("Other.rc");
    store.general.playSound.Set(0);
    store.vistrel.refresh.Set(2500);
    store.vistrel.splitterPos.Set(321);
    store.statistics.autoRefresh.Set(0);
    store.statistics.interval.Set(60000);
    store.SaveGeneral();
    store.SaveVistrel();
    store.SaveStatistics();

    auto next = NextRun();
    next->LoadGeneral();
    next->LoadVistrel();
    next->LoadStatistics();
    EXPECT_EQ(next->general.clrNew.Get(), Rgb(1, 2, 3));
    EXPECT_EQ(next->general.waveFile.Get(), "/home/u/sounds/ping, loud.wav");
    EXPECT_EQ(next->general.lastCheck.Get(), 0xFEDCBA98u);
    // Little-endian layout: 0xFEDCBA98 is stored as 98 BA DC FE.
    EXPECT_EQ(backend.ReadBinary("General", "LastCheck"),
              (std::vector<uint8_t>{0x98, 0xBA, 0xDC, 0xFE}));
    EXPECT_EQ(next->general.checkInterval.Get(), 17);
    EXPECT_EQ(next->general.language.Get(), "Deutsch.rc");
    // Set but never saved, so the next run sees the default again.
    EXPECT_EQ(next->general.languageDefault.Get(), "English.rc");  // never written
    EXPECT_EQ(next->general.playSound.Get(), 0);
    EXPECT_EQ(next->vistrel.refresh.Get(), 2500);
    EXPECT_EQ(next->vistrel.splitterPos.Get(), 321);
    EXPECT_EQ(next->statistics.autoRefresh.Get(), 0);
    EXPECT_EQ(next->statistics.interval.Get(), 60000);
    // Loading marks nothing.
    EXPECT_FALSE(next->general.clrNew.Changed());
    EXPECT_FALSE(next->vistrel.refresh.Changed());
}

// Set compares against the current value: 1000 is the refresh default and "" the wave-file
// default, so neither marks; saving these sections leaves the marks in place.
TEST_F(SettingsStoreTest, SetterMarksOnlyARealChangeAndSaveKeepsMarks) {
    store.vistrel.refresh.Set(1000);
    EXPECT_FALSE(store.vistrel.refresh.Changed());
    store.vistrel.refresh.Set(500);
    EXPECT_TRUE(store.vistrel.refresh.Changed());
    store.general.waveFile.Set("");
    EXPECT_FALSE(store.general.waveFile.Changed());
    store.general.waveFile.Set("a.wav");
    EXPECT_TRUE(store.general.waveFile.Changed());
    store.SaveVistrel();
    store.SaveGeneral();
    EXPECT_TRUE(store.vistrel.refresh.Changed());
    EXPECT_TRUE(store.general.waveFile.Changed());
}

// The same name in two sections is read separately; loading Statistics leaves the Vistrel value at
// its default 1 until LoadVistrel runs.
TEST_F(SettingsStoreTest, SectionsAreSeparate) {
    backend.WriteInt("Vistrel", "AutoRefresh", 0);
    backend.WriteInt("Statistics", "AutoRefresh", 5);
    store.LoadStatistics();
    EXPECT_EQ(store.statistics.autoRefresh.Get(), 5);
    EXPECT_EQ(store.vistrel.autoRefresh.Get(), 1);
    store.LoadVistrel();
    EXPECT_EQ(store.vistrel.autoRefresh.Get(), 0);
}

// A value stored as the wrong kind (text for a number, a number for text or colour, text for
// binary) is ignored and the current value stays.
TEST_F(SettingsStoreTest, StoredValuesOfTheWrongKindKeepTheCurrentValue) {
    backend.WriteText("Vistrel", "Refresh", "fast");
    backend.WriteInt("General", "Language", 3);
    backend.WriteInt("General", "clrOld", 5);
    backend.WriteText("General", "LastCheck", "yesterday");
    store.LoadVistrel();
    store.LoadGeneral();
    EXPECT_EQ(store.vistrel.refresh.Get(), 1000);
    EXPECT_EQ(store.general.language.Get(), "English.rc");
    EXPECT_EQ(store.general.clrOld.Get(), Rgb(248, 224, 224));
    EXPECT_EQ(store.general.lastCheck.Get(), 0u);
}

struct ColourCase {
    const char* stored;
    ColorRef expected;
};

void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << '"' << c.stored << '"';
}

class ColourLoadTest : public SettingsStoreTest,
                       public ::testing::WithParamInterface<ColourCase> {};

// Whatever the text, reading a colour never sets the change mark.
TEST_P(ColourLoadTest, LoadsLeniently) {
    backend.WriteText("General", "clrNew", GetParam().stored);
    store.LoadGeneral();
    EXPECT_EQ(store.general.clrNew.Get(), GetParam().expected) << '"' << GetParam().stored << '"';
    EXPECT_FALSE(store.general.clrNew.Changed());
}

// Each field is read like a C decimal, stopping at the first non-digit, and the three are combined
// as r ^ g<<8 ^ b<<16 without masking: "256,0,0" gives 256, and " 7x,-1,300" gives 7 ^ 0xFFFFFF00
// ^ 0x012C0000. An empty text keeps the default, but text with no digits gives 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, ColourLoadTest,
    ::testing::Values(ColourCase{"10,20,30", Rgb(10, 20, 30)},
                      ColourCase{"10,20", Rgb(10, 20, 0)},       // missing field is 0
                      ColourCase{"", Rgb(224, 240, 224)},        // empty keeps default
                      ColourCase{"1,2,3,4", Rgb(1, 2, 3)},       // extra fields ignored
                      ColourCase{" +5,\t6 ,  7", Rgb(5, 6, 7)},  // blanks and sign
                      ColourCase{"abc", 0},                      // no digits: 0
                      ColourCase{"0x10,8,8", Rgb(0, 8, 8)},      // stops at the x
                      ColourCase{",,255", Rgb(0, 0, 255)},       // empty fields are 0
                      ColourCase{"256,0,0", 256u},               // XOR, not masked
                      ColourCase{" 7x,-1,300", 7u ^ 0xFFFFFF00u ^ (300u << 16)},
                      ColourCase{"99999999999,0,0", 0x7FFFFFFFu}));  // saturates

// Only the low three bytes are saved: 0xFED3FF07 from the lenient read above becomes 07, FF, D3,
// that is "7,255,211".
TEST_F(SettingsStoreTest, ColourIsSavedAsItsThreeLowBytes) {
    backend.WriteText("General", "clrNew", " 7x,-1,300");
    store.LoadGeneral();
    store.SaveGeneral();
    EXPECT_EQ(backend.ReadText("General", "clrNew"), "7,255,211");
    EXPECT_EQ(SettingsStore::FormatColour(Rgb(0, 128, 255)), "0,128,255");
}

struct ThemeCase {
    int32_t stored;
    int32_t loaded;
    bool marked;
};

void PrintTo(const ThemeCase& c, std::ostream* os) {
    *os << c.stored;
}

class ThemeLoadTest : public SettingsStoreTest, public ::testing::WithParamInterface<ThemeCase> {};

// Stored 0, 2 and 3 load as they are; 7 and -1 become 3, are marked, and the corrected 3 is what
// saving writes.
TEST_P(ThemeLoadTest, KeepsOnlyKnownLooks) {
    backend.WriteInt("General", "Theme", GetParam().stored);
    store.LoadGeneral();
    EXPECT_EQ(store.general.theme.Get(), GetParam().loaded);
    EXPECT_EQ(store.general.theme.Changed(), GetParam().marked);
    store.SaveGeneral();
    EXPECT_EQ(backend.ReadInt("General", "Theme"), GetParam().loaded);
}

INSTANTIATE_TEST_SUITE_P(Values, ThemeLoadTest,
                         ::testing::Values(ThemeCase{0, 0, false}, ThemeCase{2, 2, false},
                                           ThemeCase{3, 3, false}, ThemeCase{7, 3, true},
                                           ThemeCase{-1, 3, true}));

struct LastCheckCase {
    std::vector<uint8_t> stored;
    uint32_t loaded;
};

void PrintTo(const LastCheckCase& c, std::ostream* os) {
    *os << c.stored.size() << " bytes";
}

class LastCheckLoadTest : public SettingsStoreTest,
                          public ::testing::WithParamInterface<LastCheckCase> {};

TEST_P(LastCheckLoadTest, ReadsNoByteBeyondTheValue) {
    // The preset shows whether a short value leaves stale high bytes: it never does, since an
    // empty value gives 0, not 0x55555555.
    store.general.lastCheck.Assign(0x55555555u);
    backend.WriteBinary("General", "LastCheck", GetParam().stored);
    store.LoadGeneral();
    EXPECT_EQ(store.general.lastCheck.Get(), GetParam().loaded);
}

// Bytes fill the value from the low end; three bytes leave the top byte 0, and bytes past the
// fourth are never read.
INSTANTIATE_TEST_SUITE_P(Lengths, LastCheckLoadTest,
                         ::testing::Values(LastCheckCase{{}, 0u},
                                           LastCheckCase{{1, 2, 3}, 0x030201u},
                                           LastCheckCase{{1, 2, 3, 4}, 0x04030201u},
                                           LastCheckCase{{1, 2, 3, 4, 5, 6, 7, 8}, 0x04030201u}));

// StartUp is the one setting whose save acts outside the backend: a change to 1 removes then adds
// the entry under the program name and executable path, a change to 0 only removes it.
TEST_F(SettingsStoreTest, StartUpUpdatesTheEntryOnlyWhenChanged) {
    const std::string add =
        std::string("Add ") + ProductInfo::appName + " /opt/rv/bin/reri-vistrel";

    store.general.startUp.Set(1);
    store.SaveGeneral();
    EXPECT_EQ(autostart.calls, (std::vector<std::string>{"Remove", add}));
    // Unlike other settings, the StartUp mark is cleared by saving, which is what keeps the next
    // save from touching the entry.
    EXPECT_FALSE(store.general.startUp.Changed());
    EXPECT_EQ(backend.ReadInt("General", "StartUp"), 1);

    autostart.calls.clear();
    store.SaveGeneral();  // unchanged: the entry is not touched, even if removed from outside
    EXPECT_TRUE(autostart.calls.empty());

    store.general.startUp.Set(0);
    store.SaveGeneral();
    EXPECT_EQ(autostart.calls, (std::vector<std::string>{"Remove"}));
    EXPECT_EQ(backend.ReadInt("General", "StartUp"), 0);
}

// With no stored path, the default file in the user data folder is chosen, its folder created, and
// the path written back under Log.Path.
TEST_F(SettingsStoreTest, TracePathMadeInTheUserDataFolderAndWrittenBack) {
    const std::string made = store.TracePath();
    EXPECT_TRUE(SameFile(made, temp.Path("data/Reri Vistrel/corvant.log")));
    EXPECT_EQ(backend.ReadText("General", "Log.Path"), made);
    EXPECT_TRUE(std::filesystem::is_directory(temp.At("data/Reri Vistrel")));
    // The next run finds it stored.
    EXPECT_EQ(NextRun()->TracePath(), made);
}

// Switching tracing on with no stored path uses the default file, and Start replaces the earlier
// content: only the new line remains, the 25-character function name followed here by 11 spaces, a
// space and the message.
TEST_F(SettingsStoreTest, TraceSwitchedOnWithoutPathWritesToTheDefaultFile) {
    backend.WriteInt("General", "Log.Enabled", 1);
    temp.Write("data/Reri Vistrel/corvant.log", "previous run\n");
    TraceLog trace;
    trace.Start(store.TracePath(), store.TraceEnabled());
    trace.Write("CCorvantApp::InitInstance", "Loading settings...");
    EXPECT_EQ(TempFolder::Read(temp.Path("data/Reri Vistrel/corvant.log")),
              "CCorvantApp::InitInstance" + std::string(11, ' ') + " Loading settings..." +
                  std::string(platform::TextLineEnd()));
}

// A stored path is returned as it is: no write to the backend and no data folder is made, even
// though the path's folder does not exist.
TEST_F(SettingsStoreTest, TracePathOfTheUserIsUsedUnchanged) {
    backend.WriteText("General", "Log.Path", "/nowhere/at/all/trace.txt");
    const size_t writes = backend.WriteCount();
    EXPECT_EQ(store.TracePath(), "/nowhere/at/all/trace.txt");
    EXPECT_EQ(backend.WriteCount(), writes);
    EXPECT_FALSE(std::filesystem::exists(temp.At("data")));
}

// The data folder would sit under a regular file, so it cannot be made; the path is empty and
// nothing is stored.
TEST_F(SettingsStoreTest, TracePathEmptyWhenTheDataFolderCannotBeMade) {
    const std::string blocker = temp.Write("file", "not a folder");
    AppPaths blocked({"/opt/rv/bin/reri-vistrel", blocker + "/share", temp.Path("installed")});
    SettingsStore blockedStore(backend, blocked, autostart);
    EXPECT_EQ(blockedStore.TracePath(), "");
    EXPECT_FALSE(backend.Contains("General", "Log.Path"));
}

TEST_F(SettingsStoreTest, TraceEnabledIsReadFromTheStore) {
    backend.WriteInt("General", "Log.Enabled", 1);
    EXPECT_EQ(store.TraceEnabled(), 1);
}

// The flags are read on the first query and kept: the later change to 3 is not seen, and the query
// writes nothing such as LanguageDefault.
TEST_F(SettingsStoreTest, DebugToolsAreReadOnceAndKept) {
    backend.WriteInt("General", "Debug.EnableTools", 1);
    EXPECT_EQ(store.DebugToolEnabled(1), 1);
    EXPECT_EQ(store.DebugToolEnabled(2), 0);
    backend.WriteInt("General", "Debug.EnableTools", 3);
    EXPECT_EQ(store.DebugToolEnabled(2), 0);
    EXPECT_FALSE(backend.Contains("General", "LanguageDefault"));
}

// Fills in the program folder's beep.wav only while the wave file is empty, marking it so it gets
// saved; a chosen file is left alone.
TEST_F(SettingsStoreTest, DefaultWaveFileOnlyWhenEmpty) {
    store.DefaultWaveFile();
    EXPECT_EQ(store.general.waveFile.Get(), paths.ProgramFolder() + "beep.wav");
    EXPECT_TRUE(store.general.waveFile.Changed());
    store.general.waveFile.Set("/x.wav");
    store.DefaultWaveFile();
    EXPECT_EQ(store.general.waveFile.Get(), "/x.wav");
}

struct PlacementCase {
    const char* text;
    std::optional<WindowPlacement> expected;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class PlacementParseTest : public ::testing::TestWithParam<PlacementCase> {};

// Needs six comma-separated integers: a blank after a comma is accepted, a blank before one is
// not, a seventh field is ignored, and a missing or empty sixth field fails.
TEST_P(PlacementParseTest, NeedsSixNumbers) {
    EXPECT_EQ(SettingsStore::ParsePlacement(GetParam().text), GetParam().expected)
        << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PlacementParseTest,
    ::testing::Values(PlacementCase{"10,20,810,620,1,0", WindowPlacement{10, 20, 810, 620, 1, 0}},
                      PlacementCase{"-8,-8,1928,1048,3,2",
                                    WindowPlacement{-8, -8, 1928, 1048, 3, 2}},
                      PlacementCase{"1, 2,3,4,5,6", WindowPlacement{1, 2, 3, 4, 5, 6}},
                      PlacementCase{"1,2,3,4,5,6,7", WindowPlacement{1, 2, 3, 4, 5, 6}},
                      PlacementCase{"1,2,3,4,5", std::nullopt}, PlacementCase{"", std::nullopt},
                      PlacementCase{"1 ,2,3,4,5,6", std::nullopt},
                      PlacementCase{"1,2,3,x,5,6", std::nullopt},
                      PlacementCase{"1,2,3,4,5,", std::nullopt}));

// Nothing stored gives nullopt; unreadable text later gives nullopt again rather than the earlier
// placement.
TEST_F(SettingsStoreTest, MainPlacementRoundTripsAndIgnoresGarbage) {
    EXPECT_EQ(store.LoadMainPlacement(), std::nullopt);
    const WindowPlacement placement{100, 50, 900, 650, 1, 0};
    store.SaveMainPlacement(placement);
    EXPECT_EQ(backend.ReadText("Dialog Positions", "MainDlg"), "100,50,900,650,1,0");
    EXPECT_EQ(NextRun()->LoadMainPlacement(), placement);
    backend.WriteText("Dialog Positions", "MainDlg", "garbage");
    EXPECT_EQ(store.LoadMainPlacement(), std::nullopt);
}

// Each list has its own section and key names, and every number is followed by a comma; an unsaved
// list reads back as zeros for widths but an empty order.
TEST_F(SettingsStoreTest, ColumnStateRoundTripsInItsOwnSection) {
    store.SaveColumnState(ColumnList::Logger, {30, 240, 80, 80}, {2, 0, 1, 3});
    EXPECT_EQ(backend.ReadText("Vistrel\\Logger", "Columns width"), "30,240,80,80,");
    EXPECT_EQ(backend.ReadText("Vistrel\\Logger", "Columns order"), "2,0,1,3,");
    EXPECT_EQ(store.LoadColumnWidths(ColumnList::Logger, 4),
              (std::vector<int32_t>{30, 240, 80, 80}));
    EXPECT_EQ(store.LoadColumnOrder(ColumnList::Logger, 4), (std::vector<int32_t>{2, 0, 1, 3}));
    // Other lists are untouched.
    EXPECT_EQ(store.LoadColumnWidths(ColumnList::Connections, 2), (std::vector<int32_t>{0, 0}));
    EXPECT_TRUE(store.LoadColumnOrder(ColumnList::Module, 4).empty());

    store.SaveColumnState(ColumnList::StatsIcmp, {100, 60}, {1, 0});
    EXPECT_EQ(backend.ReadText("Statistics", "Icmp Columns Width"), "100,60,");
    EXPECT_EQ(backend.ReadText("Statistics", "Icmp Columns Order"), "1,0,");
}

struct ColumnCase {
    const char* stored;
    size_t columns;
    std::vector<int32_t> widths;
    std::vector<int32_t> order;
};

void PrintTo(const ColumnCase& c, std::ostream* os) {
    *os << '"' << c.stored << '"';
}

class ColumnLoadTest : public SettingsStoreTest,
                       public ::testing::WithParamInterface<ColumnCase> {};

// The same text is stored as both widths and order so each row shows how the two readers differ.
TEST_P(ColumnLoadTest, ReadsWhatIsUsable) {
    backend.WriteText("Vistrel", "Columns width", GetParam().stored);
    backend.WriteText("Vistrel", "Columns order", GetParam().stored);
    EXPECT_EQ(store.LoadColumnWidths(ColumnList::Connections, GetParam().columns),
              GetParam().widths);
    EXPECT_EQ(store.LoadColumnOrder(ColumnList::Connections, GetParam().columns), GetParam().order);
}

// Widths always have the asked count: missing, empty or non-numeric fields are 0, -40 becomes 0
// and 70000 keeps its low 16 bits, 4464. An order's empty or missing field i becomes i, so "2,,0"
// gives 2,1,0; the result must be a permutation of 0..n-1 or it is empty. Fields past the count
// are ignored.
INSTANTIATE_TEST_SUITE_P(
    Texts, ColumnLoadTest,
    ::testing::Values(ColumnCase{"", 3, {0, 0, 0}, {}},
                      ColumnCase{"2,0,1,", 3, {2, 0, 1}, {2, 0, 1}},
                      ColumnCase{"2,,0", 3, {2, 0, 0}, {2, 1, 0}},  // empty order field is i
                      ColumnCase{"1,0", 3, {1, 0, 0}, {1, 0, 2}},   // missing tail is i
                      ColumnCase{"0,0,1", 3, {0, 0, 1}, {}},        // not a permutation
                      ColumnCase{"5,1,0", 3, {5, 1, 0}, {}},        // out of range
                      ColumnCase{"-40,70000,x", 3, {0, 70000 & 0xFFFF, 0}, {}},
                      ColumnCase{"1,0,2,9,9", 3, {1, 0, 2}, {1, 0, 2}}));

// Settings() is the same object as Instance(); SetBackend takes the backend over, and later loads
// read from it. The change stays for every later test in the run.
TEST(SettingsStoreGlobal, ProgramWideStoreMovesToItsBackend) {
    EXPECT_EQ(&Settings(), &SettingsStore::Instance());
    auto backend = std::make_unique<MemorySettingsBackend>();
    backend->WriteInt("Statistics", "Interval", 4000);
    MemorySettingsBackend* raw = backend.get();
    Settings().SetBackend(std::move(backend));
    EXPECT_EQ(&Settings().Backend(), raw);
    Settings().LoadStatistics();
    EXPECT_EQ(Settings().statistics.interval.Get(), 4000);
}

// Leading blanks and one sign are accepted, reading stops at the first non-digit, a sign with no
// digit right after gives 0, and results past the 32-bit range saturate.
TEST(SettingsStoreForms, DecimalValueReadsLikeTheCLibrary) {
    EXPECT_EQ(SettingsStore::DecimalValue(""), 0);
    EXPECT_EQ(SettingsStore::DecimalValue("  -12abc"), -12);
    EXPECT_EQ(SettingsStore::DecimalValue("+"), 0);
    EXPECT_EQ(SettingsStore::DecimalValue("- 5"), 0);
    EXPECT_EQ(SettingsStore::DecimalValue("-99999999999"), INT32_MIN);
    EXPECT_EQ(SettingsStore::DecimalValue("2147483647"), INT32_MAX);
}

}  // namespace
