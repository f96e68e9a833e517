/*
 * Connects the typed setting sections to a settings backend: each section's ForEach drives Load or
 * Save for every value, and each Setting's kind picks the stored form (32-bit integer, "r,g,b"
 * text, plain text, or four little-endian bytes). After loading, numbers are clamped into their
 * ranges, and any corrected value is marked changed so the next save writes it back. The backend
 * pointer starts at a process-wide in-memory backend and is switched by SetBackend, so sections
 * hold real values only when loaded after that switch. The store also reads and writes single
 * values, the main window placement, and list column widths and order as comma-separated text;
 * most save paths end with Flush.
 */
#include "core/app/SettingsStore.h"

#include <algorithm>
#include <limits>

#include "core/app/AppPaths.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/ProductInfo.h"
#include "platform/Autostart.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a decimal number at pos the way the C library does; sets digits to whether any
// digit was read and moves pos past what was read.
int32_t ScanDecimal(std::string_view text, size_t& pos, bool& digits) {
    // pos itself moves past the blanks, so after a failed read it rests after them but before any
    // sign.
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    bool negative = false;
    size_t at = pos;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    int64_t magnitude = 0;
    digits = false;
    // The magnitude is capped at 2^31 so that "-2147483648" still fits exactly while long digit
    // runs cannot overflow; e.g. "99999999999" caps at 2147483648 and then clamps to 2147483647.
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    while (at < text.size() && IsDigit(text[at])) {
        magnitude = std::min(limit, magnitude * 10 + (text[at] - '0'));
        digits = true;
        ++at;
    }
    if (!digits) {
        // pos is left unmoved past the sign, and digits stays false; ParsePlacement uses that to
        // reject the field.
        return 0;
    }
    pos = at;
    const int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The comma-separated fields of a text ("1,,3," gives "1", "", "3", "").
std::vector<std::string_view> SplitFields(std::string_view text) {
    // Empty text yields one empty field, never none.
    std::vector<std::string_view> fields;
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        if (comma == std::string_view::npos) {
            fields.push_back(text.substr(from));
            return fields;
        }
        fields.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
}

std::vector<uint8_t> LittleEndian(uint32_t value) {
    // Low byte first, e.g. 0x01020304 gives bytes 04 03 02 01, the order Load reassembles.
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// Keeps a loaded number inside its range; a value moved there counts as changed, so the
// next save writes the corrected value back.
void ClampLoaded(IntSetting& setting, SettingRange range) {
    const int32_t value = setting.Get();
    // With range 1..30, a stored 45 becomes 30 and is marked changed; a stored 12 is left
    // unmarked.
    if (range.Clamp(value) != value) {
        setting.Assign(range.Clamp(value));
        setting.MarkChanged();
    }
}

}  // namespace

// Delegates with the program-wide paths object and the system's start-at-logon mechanism.
SettingsStore::SettingsStore(ISettingsBackend& backend_)
    : SettingsStore(backend_, AppPaths::Instance(), platform::SystemAutostart()) {}

SettingsStore::SettingsStore(ISettingsBackend& backend_, AppPaths& paths_,
                             platform::IAutostart& autostart_)
    : backend(&backend_), paths(paths_), autostart(autostart_) {}

SettingsStore& SettingsStore::Instance() {
    // Built on first call before the store, so it is destroyed after the store and the store's
    // backend pointer stays valid for the store's whole life.
    static MemorySettingsBackend untilStarted;
    static SettingsStore store(untilStarted);
    return store;
}

SettingsStore& Settings() {
    return SettingsStore::Instance();
}

void SettingsStore::SetBackend(std::unique_ptr<ISettingsBackend> backend_) {
    // A null argument is ignored and the current backend stays. A non-null one frees any earlier
    // owned backend; the in-memory starter is never freed.
    if (backend_) {
        ownedBackend = std::move(backend_);
        backend = ownedBackend.get();
    }
}

// ---- one value ----

template <SettingKind K>
void SettingsStore::Load(const char* section, Setting<K>& setting) {
    // The branch is chosen per kind at compile time. A read that yields nothing leaves the current
    // value, and Assign never sets the change mark.
    if constexpr (K == SettingKind::Integer) {
        if (const auto value = backend->ReadInt(section, setting.Name())) {
            setting.Assign(*value);
        }
    } else if constexpr (K == SettingKind::Colour) {
        const auto text = backend->ReadText(section, setting.Name());
        // Empty colour text is skipped because ParseColour would turn it into 0.
        if (text && !text->empty()) {
            setting.Assign(ParseColour(*text));
        }
    } else if constexpr (K == SettingKind::Text) {
        if (auto value = backend->ReadText(section, setting.Name())) {
            setting.Assign(*value);
        }
    } else {
        // Only four bytes are ever written; a shorter value is taken as the low bytes of
        // the number, a longer one contributes its first four bytes.
        if (const auto bytes = backend->ReadBinary(section, setting.Name())) {
            uint32_t value = 0;
            // E.g. stored bytes 10 01 give 0x0110 = 272.
            for (size_t i = 0; i < std::min<size_t>(4, bytes->size()); ++i) {
                value |= static_cast<uint32_t>((*bytes)[i]) << (8 * i);
            }
            setting.Assign(value);
        }
    }
}

template <SettingKind K>
void SettingsStore::Save(const char* section, const Setting<K>& setting) {
    if constexpr (K == SettingKind::Integer) {
        backend->WriteInt(section, setting.Name(), setting.Get());
    } else if constexpr (K == SettingKind::Colour) {
        backend->WriteText(section, setting.Name(), FormatColour(setting.Get()));
    } else if constexpr (K == SettingKind::Text) {
        backend->WriteText(section, setting.Name(), setting.Get());
    } else {
        // Time values go out as exactly four bytes, matching what Load reassembles.
        backend->WriteBinary(section, setting.Name(), LittleEndian(setting.Get()));
    }
}

template <typename Section>
void SettingsStore::LoadSection(const char* name, Section& section) {
    // The generic lambda lets each member instantiate Load with its own kind.
    section.ForEach([&](auto& setting) { Load(name, setting); });
}

template <typename Section>
void SettingsStore::SaveSection(const char* name, Section& section) {
    section.ForEach([&](auto& setting) { Save(name, setting); });
    // One flush after the whole section rather than one per value.
    backend->Flush();
}

// ---- sections ----

void SettingsStore::LoadGeneral() {
    LoadSection(kGeneral, general);
    // Only the four looks 0..3 exist; anything else shows the default look 3 and is
    // written back that way.
    const int32_t theme = general.theme.Get();
    if (theme < 0 || theme > 3) {
        general.theme.Assign(3);
        general.theme.MarkChanged();
    }
    // checkInterval is clamped to 1..30 days.
    ClampLoaded(general.checkInterval, kCheckIntervalDays);
}

void SettingsStore::SaveGeneral() {
    general.ForEach([&](auto& setting) {
        // The decayed type strips the reference ForEach passes. The address check singles out
        // theme, so ApplyStartUp runs once per save, when the walk reaches that value.
        if constexpr (std::is_same_v<std::decay_t<decltype(setting)>, IntSetting>) {
            if (&setting == &general.theme) {
                ApplyStartUp();
            }
        }
        if constexpr (std::is_same_v<std::decay_t<decltype(setting)>, TextSetting>) {
            // Returning from the lambda skips only this value; ForEach continues with the rest.
            if (&setting == &general.languageDefault) {
                return;
            }
        }
        Save(kGeneral, setting);
    });
    backend->Flush();
}

void SettingsStore::ApplyStartUp() {
    // Loading never marks startUp, so only a Set that really changed it reaches the autostart
    // calls.
    if (!general.startUp.Changed()) {
        return;
    }
    // Removing first and then adding only for non-zero gives one path for both cases: 1 replaces
    // the entry, 0 leaves none.
    autostart.Remove();
    if (general.startUp.Get() != 0) {
        autostart.Add(ProductInfo::appName, paths.ExecutablePath());
    }
    // Cleared so that a later save with StartUp unchanged leaves the autostart entry alone.
    general.startUp.ClearChanged();
}

void SettingsStore::LoadVistrel() {
    LoadSection(kVistrel, vistrel);
    // Both are clamped to 1000..3600000 ms.
    ClampLoaded(vistrel.refresh, kPeriodMs);
    ClampLoaded(vistrel.highlight, kPeriodMs);
}
void SettingsStore::SaveVistrel() {
    SaveSection(kVistrel, vistrel);
}
void SettingsStore::LoadStatistics() {
    LoadSection(kStatistics, statistics);
    // Clamped to 1000..3600000 ms, like the Vistrel periods.
    ClampLoaded(statistics.interval, kPeriodMs);
}
void SettingsStore::SaveStatistics() {
    SaveSection(kStatistics, statistics);
}

void SettingsStore::DefaultWaveFile() {
    // Set rather than Assign, so the filled-in path is marked. The file name is appended to
    // ProgramFolder() without adding a separator.
    if (general.waveFile.Get().empty()) {
        general.waveFile.Set(paths.ProgramFolder() + "beep.wav");
    }
}

// ---- values read on their own ----

std::string SettingsStore::WebSearchAddress() {
    static constexpr const char* kDefault =
        "https://www.google.com/search?hl=en&lr=&q=%s&btnG=Search";
    // A rejected or missing value is replaced only in the return value; nothing is written back.
    const auto stored = backend->ReadText(kGeneral, "Search Address");
    if (!stored || stored->find("%s") == std::string::npos ||
        !(stored->starts_with("https://") || stored->starts_with("http://"))) {
        return kDefault;
    }
    return *stored;
}

int32_t SettingsStore::TraceEnabled() {
    return backend->ReadInt(kGeneral, "Log.Enabled").value_or(0);
}

std::string SettingsStore::TracePath() {
    const auto stored = backend->ReadText(kGeneral, "Log.Path");
    if (stored && !stored->empty()) {
        return *stored;
    }
    // An empty folder returns an empty path and stores nothing.
    const std::string& folder = paths.UserDataFolder();
    if (folder.empty()) {
        return {};
    }
    const std::string path = folder + "corvant.log";
    // Written and flushed at once, so later calls return the stored path without consulting the
    // folder again.
    backend->WriteText(kGeneral, "Log.Path", path);
    backend->Flush();
    return path;
}

int32_t SettingsStore::DebugToolEnabled(int32_t mask) {
    // call_once reads the backend once per store even when calls race; later changes to
    // Debug.EnableTools are not seen by this store. E.g. a stored 0x0005 with mask 0x0004 gives 4.
    std::call_once(debugToolsOnce, [this] {
        debugTools = backend->ReadInt(kGeneral, "Debug.EnableTools").value_or(0xFFFF);
    });
    return debugTools.load() & mask;
}

// ---- window placement ----

std::optional<WindowPlacement> SettingsStore::LoadMainPlacement() {
    const auto text = backend->ReadText(kDialogPositions, "MainDlg");
    // Absent text and malformed text both give std::nullopt.
    return text ? ParsePlacement(*text) : std::nullopt;
}

void SettingsStore::SaveMainPlacement(const WindowPlacement& placement) {
    backend->WriteText(kDialogPositions, "MainDlg", FormatPlacement(placement));
    backend->Flush();
}

// ---- column state ----

ColumnStateKeys SettingsStore::ColumnKeys(ColumnList list) {
    switch (list) {
        case ColumnList::Connections:
            return {"Vistrel", "Columns width", "Columns order"};
        case ColumnList::Logger:
            return {"Vistrel\\Logger", "Columns width", "Columns order"};
        case ColumnList::Module:
            return {"Vistrel\\Module", "Columns width", "Columns order"};
        case ColumnList::StatsTcp:
            return {"Statistics", "Tcp Columns Width", "Tcp Columns Order"};
        case ColumnList::StatsUdp:
            return {"Statistics", "Udp Columns Width", "Udp Columns Order"};
        case ColumnList::StatsIp:
            return {"Statistics", "Ip Columns Width", "Ip Columns Order"};
        case ColumnList::StatsIcmp:
            return {"Statistics", "Icmp Columns Width", "Icmp Columns Order"};
    }
    // Reached only for a value outside the enum, which falls back to the connections list's keys.
    return {"Vistrel", "Columns width", "Columns order"};
}

std::vector<int32_t> SettingsStore::LoadColumnWidths(const std::string& section,
                                                     const std::string& key, size_t columnCount) {
    // Zero-filled, so fields that are missing past the stored count also mean "keep the column's
    // own width".
    std::vector<int32_t> widths(columnCount, 0);
    const std::string text = backend->ReadText(section, key).value_or("");
    const auto fields = SplitFields(text);
    for (size_t i = 0; i < columnCount && i < fields.size(); ++i) {
        const int32_t width = DecimalValue(fields[i]);
        // E.g. "300,-5,70000,abc" for four columns gives 300, 0, 4464 (70000 & 0xFFFF), 0.
        widths[i] = width > 0 ? (width & 0xFFFF) : 0;
    }
    return widths;
}

std::vector<int32_t> SettingsStore::LoadColumnOrder(const std::string& section,
                                                    const std::string& key, size_t columnCount) {
    const std::string text = backend->ReadText(section, key).value_or("");
    // Checked before splitting, because "" would split into one empty field and be read as the
    // identity order.
    if (text.empty()) {
        return {};
    }
    const auto fields = SplitFields(text);
    std::vector<int32_t> order(columnCount);
    std::vector<bool> seen(columnCount, false);
    for (size_t i = 0; i < columnCount; ++i) {
        // An empty or missing field stands for its own index, so the trailing empty field from a
        // saved trailing comma is harmless. E.g. "2,0,1," for three columns gives 2,0,1, and
        // "1,1,0" is rejected at the second 1.
        const bool given = i < fields.size() && !fields[i].empty();
        const int32_t column = given ? DecimalValue(fields[i]) : static_cast<int32_t>(i);
        // An order that is not a permutation would hide or duplicate columns.
        if (column < 0 || static_cast<size_t>(column) >= columnCount || seen[column]) {
            return {};
        }
        seen[column] = true;
        order[i] = column;
    }
    return order;
}

void SettingsStore::SaveColumnValues(const std::string& section, const std::string& key,
                                     const std::vector<int32_t>& values) {
    std::string text;
    for (const int32_t value : values) {
        text += std::to_string(value);
        // An empty vector writes empty text, which LoadColumnOrder treats as nothing stored.
        text += ',';
    }
    // No flush here; SaveColumnState flushes once after both keys.
    backend->WriteText(section, key, text);
}

std::vector<int32_t> SettingsStore::LoadColumnWidths(ColumnList list, size_t columnCount) {
    const ColumnStateKeys keys = ColumnKeys(list);
    return LoadColumnWidths(keys.section, keys.widthKey, columnCount);
}

std::vector<int32_t> SettingsStore::LoadColumnOrder(ColumnList list, size_t columnCount) {
    const ColumnStateKeys keys = ColumnKeys(list);
    return LoadColumnOrder(keys.section, keys.orderKey, columnCount);
}

void SettingsStore::SaveColumnState(ColumnList list, const std::vector<int32_t>& widths,
                                    const std::vector<int32_t>& order) {
    const ColumnStateKeys keys = ColumnKeys(list);
    SaveColumnValues(keys.section, keys.widthKey, widths);
    SaveColumnValues(keys.section, keys.orderKey, order);
    backend->Flush();
}

// ---- stored forms ----

int32_t SettingsStore::DecimalValue(std::string_view text) {
    size_t pos = 0;
    bool digits = false;
    // The digits flag is dropped, so text without digits reads as 0, the same as "0".
    return ScanDecimal(text, pos, digits);
}

ColorRef SettingsStore::ParseColour(std::string_view text) {
    const auto fields = SplitFields(text);
    auto component = [&](size_t i) {
        return static_cast<uint32_t>(i < fields.size() ? DecimalValue(fields[i]) : 0);
    };
    // E.g. "255,128,0" gives 255 ^ (128 << 8) = 33023, and a missing third field counts as 0.
    return component(0) ^ (component(1) << 8) ^ (component(2) << 16);
}

std::string SettingsStore::FormatColour(ColorRef colour) {
    // Each byte is written in decimal, so ParseColour(FormatColour(c)) returns c whenever c's top
    // byte is zero.
    return std::to_string(RedOf(colour)) + "," + std::to_string(GreenOf(colour)) + "," +
           std::to_string(BlueOf(colour));
}

std::optional<WindowPlacement> SettingsStore::ParsePlacement(std::string_view text) {
    // Six numbers separated by single commas; anything after the sixth is ignored.
    int32_t numbers[6] = {};
    size_t pos = 0;
    for (size_t i = 0; i < 6; ++i) {
        if (i > 0) {
            // Each later field must start with a comma exactly where the previous number ended.
            // Blanks before a comma therefore fail, while ScanDecimal skips blanks after it; e.g.
            // "1, 2,3,4,5,6" parses but "1 ,2,3,4,5,6" does not.
            if (pos >= text.size() || text[pos] != ',') {
                return std::nullopt;
            }
            ++pos;
        }
        bool digits = false;
        // pos advances only when digits were read.
        numbers[i] = ScanDecimal(text, pos, digits);
        if (!digits) {
            return std::nullopt;
        }
    }
    return WindowPlacement{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
}

std::string SettingsStore::FormatPlacement(const WindowPlacement& p) {
    std::string text;
    // This field order must match ParsePlacement's. The separators go between numbers, so there is
    // no trailing comma, unlike the column values.
    for (const int32_t value : {p.left, p.top, p.right, p.bottom, p.showCommand, p.flags}) {
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(value);
    }
    return text;
}
