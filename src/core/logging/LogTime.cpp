/*
 * Formats broken-down times with fixed English month and weekday names, and converts seconds since
 * 1970 to broken-down time without using the C library's locale. FormatEnglishTime handles the
 * conversions that the folder, file, clock and report texts need. UtcTime works out the civil date
 * by arithmetic alone. LocalTimeOf uses the platform's local time and falls back to UtcTime when
 * that conversion fails.
 */
#include "core/logging/LogTime.h"

#include <cstdio>

#include "platform/LocalTime.h"

namespace {

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

void AppendNumber(std::string& out, long long value, int digits) {
    char buffer[32];
    // digits is a minimum width with zero padding: year 999 prints as "0999", and wider values are
    // never cut.
    std::snprintf(buffer, sizeof buffer, "%0*lld", digits, value);
    out += buffer;
}

void AppendName(std::string& out, const char* const* names, int count, int index, size_t length) {
    // An index outside the table, such as a tm_mon of 12, writes "?" instead of reading past the
    // array. A length of npos keeps the whole name, and a length of 3 keeps "Mar" from "March".
    if (index < 0 || index >= count) {
        out += '?';
        return;
    }
    out.append(std::string_view(names[index]).substr(0, length));
}

}  // namespace

std::string FormatEnglishTime(std::string_view format, const std::tm& time) {
    std::string out;
    out.reserve(format.size() + 16);
    for (size_t i = 0; i < format.size(); ++i) {
        // Plain characters, and a "%" that ends the format, are copied as they are.
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        const char conversion = format[++i];
        switch (conversion) {
            case 'Y':
                AppendNumber(out, 1900LL + time.tm_year, 4);
                break;
            case 'y': {
                // C++ % keeps the sign, so a year before 0 is brought into the range 0..99: year
                // -5 gives -5, then 95.
                const long long year = (1900LL + time.tm_year) % 100;
                AppendNumber(out, year < 0 ? year + 100 : year, 2);
                break;
            }
            case 'B':
                AppendName(out, kMonths, 12, time.tm_mon, std::string_view::npos);
                break;
            case 'b':
                AppendName(out, kMonths, 12, time.tm_mon, 3);
                break;
            case 'A':
                AppendName(out, kWeekdays, 7, time.tm_wday, std::string_view::npos);
                break;
            case 'd':
                AppendNumber(out, time.tm_mday, 2);
                break;
            case 'H':
                AppendNumber(out, time.tm_hour, 2);
                break;
            case 'M':
                AppendNumber(out, time.tm_min, 2);
                break;
            case 'S':
                AppendNumber(out, time.tm_sec, 2);
                break;
            case '%':
                out += '%';
                break;
            // An unknown conversion is copied as written; for example, "%j" stays "%j".
            default:
                out += '%';
                out += conversion;
                break;
        }
    }
    return out;
}

std::tm UtcTime(int64_t seconds) {
    // Days since 1970 and the civil date of a day number (proleptic Gregorian calendar).
    int64_t days = seconds / 86400;
    // Division truncates toward zero, so a negative remainder is moved into the previous day. For
    // example, -1 gives days -1 and rest 86399, which is 23:59:59 on 1969-12-31, and weekday (-1 +
    // 4) % 7 = 3, a Wednesday.
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::tm out{};
    out.tm_hour = static_cast<int>(rest / 3600);
    out.tm_min = static_cast<int>(rest / 60 % 60);
    out.tm_sec = static_cast<int>(rest % 60);
    const int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
    out.tm_wday = static_cast<int>(weekday < 0 ? weekday + 7 : weekday);

    // The day number is shifted so that each 400-year era starts in March, which puts any leap day
    // at the end of a year. Tracing seconds 0: z is 719468, era 4, dayOfEra 135080, yearOfEra 369,
    // dayOfYear 306, mp 10, day 1 and month 1.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // Years counted from March end in February, so January and February belong to the following
    // year. For seconds 0 this gives 369 + 1600 + 1 = 1970.
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    out.tm_year = static_cast<int>(year - 1900);
    out.tm_mon = static_cast<int>(month - 1);
    out.tm_mday = static_cast<int>(day);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int kStart[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // tm_yday is the month's kStart entry plus the day of the month less one, plus one more after
    // February in a leap year.
    out.tm_yday = kStart[out.tm_mon] + out.tm_mday - 1 + (leap && out.tm_mon > 1 ? 1 : 0);
    return out;
}

std::tm LocalTimeOf(int64_t seconds) {
    std::tm out{};
    if (!platform::LocalTime(seconds, out)) {
        // Where the platform cannot convert the value, folders and files are named by the UTC date
        // instead.
        out = UtcTime(seconds);
    }
    return out;
}

std::string MonthFolderName(const std::tm& time) {
    return FormatEnglishTime("%Y-%B", time);
}

std::string DayFileName(const std::tm& time) {
    return FormatEnglishTime("%b-%d-%y.csv", time);
}

std::string LogClockText(const std::tm& time) {
    return FormatEnglishTime("%H:%M:%S", time);
}

std::string ReportDateText(const std::tm& time) {
    return FormatEnglishTime("%A, %B %d, %Y at %H:%M:%S", time);
}
