// A hand-edited settings file must not push a number past what the options pages allow:
// a refresh period of 0 would refresh without pause.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "TempFolder.h"
#include "core/app/AppPaths.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "platform/Autostart.h"

namespace {

// Stub that accepts every request and reports no entry, so a SettingsStore can be built without a
// real start-at-logon mechanism; none of the range checks look at it.
class NoAutostart : public platform::IAutostart {
public:
    void Remove() override {}
    bool Add(const std::string&, const std::string&) override { return true; }
    bool IsRegistered() override { return false; }
};

// One row of the table: the raw number written straight into the backend under section and name,
// and the value the matching setting must hold once that section is loaded.
struct RangeCase {
    const char* section;
    const char* name;
    int32_t stored;
    int32_t loaded;
};

// Lets gtest name a failing row readably, for example "Vistrel/Refresh=0" instead of a byte dump.
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.section << "/" << c.name << "=" << c.stored;
}

class SettingsRangeTest : public ::testing::TestWithParam<RangeCase> {
protected:
    // Members are built in declaration order, so temp exists before its paths are taken and
    // backend, paths and autostart exist before store; each row gets a fresh temp folder and an
    // empty backend.
    SettingsRangeTest()
        : paths({"/opt/rv/bin/reri-vistrel", temp.Path("data"), temp.Path("installed")}),
          store(backend, paths, autostart) {}

    // Loads only the section the row names and hands back the one setting under test; any section
    // other than General or Statistics goes to Vistrel, where a name other than Refresh means
    // Highlight.
    IntSetting& Loaded(const std::string& section, const std::string& name) {
        if (section == "General") {
            store.LoadGeneral();
            return store.general.checkInterval;
        }
        if (section == "Statistics") {
            store.LoadStatistics();
            return store.statistics.interval;
        }
        store.LoadVistrel();
        return name == "Refresh" ? store.vistrel.refresh : store.vistrel.highlight;
    }
    // Same section choice as Loaded, so a row saves exactly the section it loaded.
    void Save(const std::string& section) {
        if (section == "General") {
            store.SaveGeneral();
        } else if (section == "Statistics") {
            store.SaveStatistics();
        } else {
            store.SaveVistrel();
        }
    }

    // Declaration order here is relied on by the constructor; moving store above backend, paths or
    // autostart would hand it unbuilt members.
    TempFolder temp;
    MemorySettingsBackend backend;
    AppPaths paths;
    NoAutostart autostart;
    SettingsStore store;
};

// Writes the raw number, loads, and expects it pulled into the page range; the final read shows
// the corrected value, not the stored one, reaches the backend on save.
TEST_P(SettingsRangeTest, LoadKeepsNumbersInTheirPageRange) {
    const RangeCase& c = GetParam();
    backend.WriteInt(c.section, c.name, c.stored);
    IntSetting& setting = Loaded(c.section, c.name);
    EXPECT_EQ(setting.Get(), c.loaded);
    // A corrected value is marked, like the other corrections at load, and written back.
    EXPECT_EQ(setting.Changed(), c.loaded != c.stored);
    Save(c.section);
    EXPECT_EQ(backend.ReadInt(c.section, c.name), c.loaded);
}

// Refresh, Highlight and Statistics Interval are held to 1000..3600000 and CheckInterval to 1..30:
// INT32_MIN and 999 become 1000, 3600001 and INT32_MAX become 3600000, -7 becomes 1, 31 becomes
// 30, while in-range values such as 1500 or 17-style values pass unchanged and unmarked.
INSTANTIATE_TEST_SUITE_P(Values, SettingsRangeTest,
                         ::testing::Values(RangeCase{"Vistrel", "Refresh", 0, 1000},
                                           RangeCase{"Vistrel", "Refresh", 1, 1000},
                                           RangeCase{"Vistrel", "Refresh", -1000, 1000},
                                           RangeCase{"Vistrel", "Refresh", INT32_MIN, 1000},
                                           RangeCase{"Vistrel", "Refresh", 1000, 1000},
                                           RangeCase{"Vistrel", "Refresh", 1500, 1500},
                                           RangeCase{"Vistrel", "Refresh", 3600000, 3600000},
                                           RangeCase{"Vistrel", "Refresh", 3600001, 3600000},
                                           RangeCase{"Vistrel", "Refresh", INT32_MAX, 3600000},
                                           RangeCase{"Vistrel", "Highlight", 0, 1000},
                                           RangeCase{"Vistrel", "Highlight", 3000, 3000},
                                           RangeCase{"Vistrel", "Highlight", 4000000, 3600000},
                                           RangeCase{"Statistics", "Interval", 0, 1000},
                                           RangeCase{"Statistics", "Interval", 999, 1000},
                                           RangeCase{"Statistics", "Interval", 2000, 2000},
                                           RangeCase{"Statistics", "Interval", 3600001, 3600000},
                                           RangeCase{"General", "CheckInterval", 0, 1},
                                           RangeCase{"General", "CheckInterval", -7, 1},
                                           RangeCase{"General", "CheckInterval", 1, 1},
                                           RangeCase{"General", "CheckInterval", 30, 30},
                                           RangeCase{"General", "CheckInterval", 31, 30}));

}  // namespace
