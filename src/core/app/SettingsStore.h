#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/app/ISettingsBackend.h"
#include "core/app/ProductInfo.h"

class AppPaths;
namespace platform {
class IAutostart;
}

// A colour reference: red in the lowest byte, then green, then blue.
using ColorRef = uint32_t;

constexpr ColorRef Rgb(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<ColorRef>(red) | (static_cast<ColorRef>(green) << 8) |
           (static_cast<ColorRef>(blue) << 16);
}
constexpr uint8_t RedOf(ColorRef colour) {
    return static_cast<uint8_t>(colour & 0xFF);
}
constexpr uint8_t GreenOf(ColorRef colour) {
    return static_cast<uint8_t>((colour >> 8) & 0xFF);
}
constexpr uint8_t BlueOf(ColorRef colour) {
    return static_cast<uint8_t>((colour >> 16) & 0xFF);
}

// How a setting is kept: integer (32-bit), colour (text "r,g,b"), text, time (4 bytes
// little-endian, seconds since 1970).
enum class SettingKind { Integer, Colour, Text, Time };

// One setting: its value, its stored value name and its change mark. Set() marks only
// when the value really changes; loading does not mark. Numbers are atomic because worker
// threads read some of them while the user-interface thread may change them.
template <SettingKind K>
class Setting {
    static constexpr bool isText = K == SettingKind::Text;

public:
    using ValueType =
        std::conditional_t<isText, std::string,
                           std::conditional_t<K == SettingKind::Integer, int32_t, uint32_t>>;
    using ReturnType = std::conditional_t<isText, const std::string&, ValueType>;

    Setting(const char* valueName_, ValueType defaultValue)
        : valueName(valueName_), initial(defaultValue) {
        Assign(defaultValue);
    }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    ReturnType Get() const {
        if constexpr (isText) {
            return value;
        } else {
            return value.load(std::memory_order_relaxed);
        }
    }

    void Set(const ValueType& newValue) {
        if (Get() != newValue) {
            Assign(newValue);
            changed = true;
        }
    }

    // Stores without touching the change mark (what loading does).
    void Assign(const ValueType& newValue) {
        if constexpr (isText) {
            value = newValue;
        } else {
            value.store(newValue, std::memory_order_relaxed);
        }
    }

    const std::string& Name() const { return valueName; }
    // The value before anything was loaded or set.
    const ValueType& Default() const { return initial; }
    bool IsDefault() const { return Get() == initial; }
    bool Changed() const { return changed; }
    void MarkChanged() { changed = true; }
    void ClearChanged() { changed = false; }

private:
    std::string valueName;
    ValueType initial;
    std::conditional_t<isText, std::string, std::atomic<ValueType>> value;
    bool changed = false;
};

using IntSetting = Setting<SettingKind::Integer>;
using ColorSetting = Setting<SettingKind::Colour>;
using TextSetting = Setting<SettingKind::Text>;
using TimeSetting = Setting<SettingKind::Time>;

// The range an options page allows for a number setting, in the unit the page shows.
// Loading clamps stored values into these ranges, so a hand-edited settings file cannot
// make the window refresh without pause or never.
struct SettingRange {
    int32_t min;
    int32_t max;
    constexpr int32_t Clamp(int32_t value) const {
        return value < min ? min : value > max ? max : value;
    }
};
// "CheckInterval", days.
inline constexpr SettingRange kCheckIntervalDays{1, 30};
// "Refresh", "Highlight" and "Interval", seconds on the pages ...
inline constexpr SettingRange kPeriodSeconds{1, 3600};
// ... and milliseconds in the settings.
inline constexpr SettingRange kPeriodMs{kPeriodSeconds.min * 1000, kPeriodSeconds.max * 1000};

// Section "General", in load and save order.
struct GeneralSettings {
    ColorSetting clrNew{"clrNew", Rgb(224, 240, 224)};
    ColorSetting clrOld{"clrOld", Rgb(248, 224, 224)};
    IntSetting useGridColors{"UseGridColors", 1};
    ColorSetting gridColor1{"Grid Color 1", Rgb(240, 235, 235)};
    ColorSetting gridColor2{"Grid Color 2", Rgb(255, 255, 255)};
    TextSetting waveFile{"Wave File", ""};
    IntSetting startUp{"StartUp", 0};
    IntSetting minimize{"Minimize", 0};
    IntSetting hide{"Hide", 1};
    IntSetting country{"Country", 1};
    IntSetting checkUpdates{"CheckUpdates", 0};
    IntSetting checkInterval{"CheckInterval", 1};
    TimeSetting lastCheck{"LastCheck", 0};
    IntSetting theme{"Theme", 0};
    IntSetting topmost{"Topmost", 0};
    IntSetting tool{"Tool", 0};
    IntSetting minimizeWhenClose{"MinimizeWhenClose", 0};
    // The sound rule action plays only while this is non-zero.
    IntSetting playSound{"PlaySound", 1};
    // Where rule messages go: 0 the popup window, 1 a desktop notification, 2 both. Without
    // a notification server the popup takes a desktop notification's place.
    IntSetting notifyWith{"NotifyWith", 2};
    // Non-zero: the first connection of every process not seen before is notified too.
    IntSetting notifyNewProcess{"NotifyNewProcess", 0};
    TextSetting languageDefault{"LanguageDefault", "English.rc"};  // read, never written
    TextSetting language{"Language", "English.rc"};
    // The update check's address, empty by default: the program knows no server of its
    // own, so without one the check is off and says where to set it.
    TextSetting updateUrl{"UpdateUrl", ""};

    template <typename F>
    void ForEach(F&& f) {
        f(clrNew), f(clrOld), f(useGridColors), f(gridColor1), f(gridColor2), f(waveFile);
        f(startUp), f(minimize), f(hide), f(country), f(checkUpdates), f(checkInterval);
        f(lastCheck), f(theme), f(topmost), f(tool), f(minimizeWhenClose), f(playSound);
        f(notifyWith), f(notifyNewProcess);
        f(languageDefault), f(language);
        f(updateUrl);
    }
};

// Section "Vistrel"; times in milliseconds.
struct VistrelSettings {
    IntSetting autoRefresh{"AutoRefresh", 1};
    IntSetting refresh{"Refresh", 1000};
    IntSetting highlight{"Highlight", 3000};
    IntSetting logging{"Logging", 0};
    IntSetting convertPort{"Convert Port", 1};
    IntSetting resolve{"Resolve", 1};
    IntSetting logHostname{"LogHostname", 1};
    IntSetting showUdp{"ShowUdp", 1};
    IntSetting showProperty{"ShowProperty", 1};
    IntSetting splitterPos{"SplitterPos", 0};
    // Sockets of other network namespaces (containers) are read while this is non-zero;
    // where there are none, that costs one look at the process list now and then.
    IntSetting showContainers{"ShowContainers", 1};

    template <typename F>
    void ForEach(F&& f) {
        f(autoRefresh), f(refresh), f(highlight), f(logging), f(convertPort), f(resolve);
        f(logHostname), f(showUdp), f(showProperty), f(splitterPos), f(showContainers);
    }
};

// Section "Statistics".
struct StatisticsSettings {
    IntSetting autoRefresh{"AutoRefresh", 1};
    IntSetting interval{"Interval", 1000};

    template <typename F>
    void ForEach(F&& f) {
        f(autoRefresh), f(interval);
    }
};

// A window's normal rectangle in screen coordinates, show command and placement flags.
struct WindowPlacement {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t showCommand = 0;
    int32_t flags = 0;
    bool operator==(const WindowPlacement&) const = default;
};

// The lists whose column widths and order are kept in the settings.
enum class ColumnList { Connections, Logger, Module, StatsTcp, StatsUdp, StatsIp, StatsIcmp };

// Where one list keeps its column state.
struct ColumnStateKeys {
    const char* section;
    const char* widthKey;
    const char* orderKey;
};

// The program's typed, persisted settings.
//
// Usage: read and change values through the section members, then save the section:
//     Settings().general.clrNew.Get();              // ColorRef
//     Settings().vistrel.refresh.Set(2000);         // marks "Refresh" changed
//     Settings().SaveVistrel();
// Every value of a section is loaded and saved together; a save writes every value whether
// marked or not and clears no mark except that of "StartUp". Nothing here reports failure:
// a missing or unreadable stored value leaves the value in memory as it was.
// All calls belong on the user-interface thread; number values may be read anywhere.
class SettingsStore {
public:
    // Uses the running program's folders and start-at-logon mechanism.
    explicit SettingsStore(ISettingsBackend& backend);
    SettingsStore(ISettingsBackend& backend, AppPaths& paths, platform::IAutostart& autostart);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The program-wide store. It keeps values in memory only until SetBackend() gives it
    // the program's backend (at start-up, before anything is loaded).
    static SettingsStore& Instance();
    void SetBackend(std::unique_ptr<ISettingsBackend> backend);
    ISettingsBackend& Backend() { return *backend; }

    GeneralSettings general;
    VistrelSettings vistrel;
    StatisticsSettings statistics;

    static constexpr const char* kGeneral = "General";
    static constexpr const char* kVistrel = "Vistrel";
    static constexpr const char* kStatistics = "Statistics";
    static constexpr const char* kDialogPositions = "Dialog Positions";

    void LoadGeneral();
    // Every "General" value but "LanguageDefault"; updates the start-at-logon entry when
    // "StartUp" is marked, then clears that mark.
    void SaveGeneral();
    void LoadVistrel();
    void SaveVistrel();
    void LoadStatistics();
    void SaveStatistics();

    // "Wave File" set to the program folder's "beep.wav" when empty (marked changed).
    void DefaultWaveFile();

    // "Log.Enabled" (default 0); never written.
    int32_t TraceEnabled();
    // "Log.Path"; when empty, the user's data folder + "Reri Vistrel/corvant.log" is made,
    // stored at once and returned; empty when that folder cannot be created.
    std::string TracePath();
    // "Search Address" of "General": the web search page with %s where the URL-encoded
    // name goes; the default when unset or when it is no http(s) address with %s.
    std::string WebSearchAddress();
    // "Debug.EnableTools" (default 0xFFFF, read on the first call and kept) AND mask.
    int32_t DebugToolEnabled(int32_t mask);

    // "Dialog Positions" / "MainDlg": nothing when absent or not six numbers.
    std::optional<WindowPlacement> LoadMainPlacement();
    void SaveMainPlacement(const WindowPlacement& placement);

    // Column state of the program's lists.
    static ColumnStateKeys ColumnKeys(ColumnList list);
    // One width per column in column index order; 0 where nothing usable is stored (keep
    // the column's own width). Widths are the stored numbers' low 16 bits; negatives give 0.
    std::vector<int32_t> LoadColumnWidths(const std::string& section, const std::string& key,
                                          size_t columnCount);
    // The display order (entry i: the column shown at position i; an empty field means i),
    // or an empty vector when nothing is stored or the stored order is not a permutation
    // of 0..columnCount-1.
    std::vector<int32_t> LoadColumnOrder(const std::string& section, const std::string& key,
                                         size_t columnCount);
    // Writes the numbers each followed by a comma ("30,240,80,").
    void SaveColumnValues(const std::string& section, const std::string& key,
                          const std::vector<int32_t>& values);
    std::vector<int32_t> LoadColumnWidths(ColumnList list, size_t columnCount);
    std::vector<int32_t> LoadColumnOrder(ColumnList list, size_t columnCount);
    void SaveColumnState(ColumnList list, const std::vector<int32_t>& widths,
                         const std::vector<int32_t>& order);

    // Stored forms.
    // Decimal number as the C library reads it: leading blanks and a sign, digits up to the
    // first other character; no digits gives 0; out of range saturates.
    static int32_t DecimalValue(std::string_view text);
    // "r,g,b" to a colour: the first three comma-separated fields, a missing one counting as
    // empty, combined as r XOR (g << 8) XOR (b << 16).
    static ColorRef ParseColour(std::string_view text);
    static std::string FormatColour(ColorRef colour);
    static std::optional<WindowPlacement> ParsePlacement(std::string_view text);
    static std::string FormatPlacement(const WindowPlacement& placement);

private:
    template <SettingKind K>
    void Load(const char* section, Setting<K>& setting);
    template <SettingKind K>
    void Save(const char* section, const Setting<K>& setting);
    template <typename Section>
    void LoadSection(const char* name, Section& section);
    template <typename Section>
    void SaveSection(const char* name, Section& section);
    void ApplyStartUp();

    std::unique_ptr<ISettingsBackend> ownedBackend;
    ISettingsBackend* backend;
    AppPaths& paths;
    platform::IAutostart& autostart;
    std::once_flag debugToolsOnce;
    std::atomic<int32_t> debugTools{0xFFFF};
};

// SettingsStore::Instance().
SettingsStore& Settings();
