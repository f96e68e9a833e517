#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

// Dates in log folder and file names and in reports always carry English names, whatever
// locale the process runs in (a GUI toolkit may switch the C library's locale at start).

// Formats `time` like strftime for the conversions %Y %y %B %b %A %d %H %M %S and %%;
// any other conversion is copied as it stands. Fields out of range print as "?".
std::string FormatEnglishTime(std::string_view format, const std::tm& time);

// The broken-down UTC time of `seconds` since 1970, for any 64-bit value whose year
// fits in an int.
std::tm UtcTime(int64_t seconds);

// Turns seconds since 1970 into the broken-down time that names folders and files.
using TimeConverter = std::function<std::tm(int64_t seconds)>;
// The system's local time; UTC where the system cannot convert the value.
std::tm LocalTimeOf(int64_t seconds);

// "%Y-%B" (2009-March): the month folder of a log record.
std::string MonthFolderName(const std::tm& time);
// "%b-%d-%y.csv" (Mar-05-09.csv): the day file of a log record.
std::string DayFileName(const std::tm& time);
// "%H:%M:%S": the time field of a log line.
std::string LogClockText(const std::tm& time);
// "%A, %B %d, %Y at %H:%M:%S": the date line of a report.
std::string ReportDateText(const std::tm& time);
