// The user's regional date and time settings, reduced to what the program formats and parses,
// and the local clock as a plain value.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// A text that is not a valid number or time under the settings.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TRegionalSettings {
    std::string dateSeparator = "/";
    std::string timeSeparator = ":";
    bool hourLeadingZero = false; // "hh" rather than "h" in the long time format
    bool twelveHour = false;
    std::string amDesignator = "AM";
    std::string pmDesignator = "PM";
    bool designatorBefore = false; // "AMPM h:mm:ss" rather than "h:mm:ss AMPM"
};

struct TTimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct TLocalDateTime {
    int year = 2000;
    int month = 1; // 1 to 12
    int day = 1;   // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int dayOfWeek = 7; // 1 = Sunday to 7 = Saturday
};

// The local clock and the user's regional date and time conventions, read from the system
// (system/posix or system/win32).
TLocalDateTime CurrentLocalDateTime();
// The local moment of a time given in seconds since 1970-01-01 00:00:00 UTC (a file's time).
TLocalDateTime LocalDateTimeAt(std::int64_t unixSeconds);
TRegionalSettings SystemRegionalSettings();

// The long time format: [AMPM ]h:mm:ss[ AMPM] with the settings' separator and hour style.
std::string FormatLongTime(const TRegionalSettings& settings, const TTimeOfDay& time);
// The inverse of the long time format, as lenient as the platform's time parsing: hours and
// minutes, optional seconds, designators before or after. Raises EConvertError.
TTimeOfDay ParseTime(const TRegionalSettings& settings, const std::string& text);
// "yyyy/mm/dd hh:nn" with the settings' separators; an empty separator writes nothing.
std::string FormatHistoryDate(const TRegionalSettings& settings, const TLocalDateTime& when);
