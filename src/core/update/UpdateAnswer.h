#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The offer of an update answer: the root "VuvaVistrel" with "Version", "Build" and
// "Changes", each plain text.
struct UpdateOffer {
    std::string version;
    std::string build;
    std::string changes;
};

// Nothing when the answer does not parse, nests deeper than any real answer, or lacks the
// root or one of the three elements.
std::optional<UpdateOffer> ParseUpdateAnswer(const std::string& answer);

// True when `build` is greater than `current` in an ordinal comparison of UTF-16 code
// units ("3.1.1" and "3.10" are newer than "3.1.0", "10.0" is not).
bool IsNewerBuild(const std::string& build, const std::string& current);

// The changes as shown: tabs removed, every ". -" starts a new line before the dash.
std::string FormatChanges(std::string changes);

// The message of the update dialog: texts 261 and 262 with the offered version in place
// of "%s", then the formatted changes. The server's texts are inserted, never read as a
// format.
std::string UpdateMessage(const UpdateOffer& offer);

// What the update schedule does when it runs.
enum class ScheduleStep {
    StopTimer,   // checks are off
    Wait,        // too soon, or a check is running
    StartCheck,  // start a check (and the hourly timer)
};

// Whole days since `lastCheck` (seconds since 1970, signed 64-bit division) compared with
// `intervalDays`.
ScheduleStep DecideUpdateSchedule(int32_t checkUpdates, int32_t intervalDays, int64_t lastCheck,
                                  int64_t now, bool busy);
