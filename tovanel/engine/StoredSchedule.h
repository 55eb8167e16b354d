// The stored schedule row, read in one place for the tick, the catch-up rule and the schedule
// dialog: the interval its type code means, its time of day and the items of the list that
// interval uses.
#pragma once

#include "store/SettingsDatabase.h"
#include "system/RegionalSettings.h"

#include <optional>
#include <string>
#include <vector>

enum TInterval { Daily = 0, Weekly = 1, Monthly = 2 };
// A weekly list names weekdays 0 (Sunday) to 6, a monthly list days 1 to 31.
constexpr int kWeekdayCount = 7;
constexpr int kDayCount = 31;
// A tick starts a scheduled minute's run in its seconds 0 and 1.
constexpr int kStartingSeconds = 2;

// An item of a stored list as written, with its number when it is an integer.
struct TScheduleItem {
    std::string text;
    std::optional<int> number;

    // Raises EConvertError, naming the text, when it is no integer.
    int Number() const;
};

struct TStoredSchedule {
    TInterval interval = Daily;
    TTimeOfDay time;
    // The items of the list the interval uses, in stored order; none when daily.
    std::vector<TScheduleItem> items;
    // Whether that list's text is empty: a text of blanks has no items but is not empty.
    bool listEmpty = true;

    // Whether `now` is in the starting seconds of the scheduled time of day, on any date.
    bool InStartingSeconds(const TLocalDateTime& now) const;
    // How many items name the date's weekday or day (a list may name one twice); 1 when daily.
    int TimesNamed(const TLocalDateTime& date) const;
};

// "0" daily, "1" weekly, anything else (an empty text included) monthly.
TInterval IntervalOfType(const std::string& type);

// Reads the row, keeping an item that is no integer without its number. Raises EConvertError
// when the time does not convert.
TStoredSchedule ReadStoredSchedule(const TScheduleRow& row, const TRegionalSettings& settings);
// The same as a tick reads it: raises EConvertError also at the first item that is no integer,
// so that such a list fails whatever the date.
TStoredSchedule ReadRunSchedule(const TScheduleRow& row, const TRegionalSettings& settings);

// The platform's comma-text splitting (quoted items, blanks and control characters as
// separators, empty items between commas).
std::vector<std::string> SplitCommaText(const std::string& text);
// Decimal with an optional sign, or hexadecimal after "$" or "0x". Raises EConvertError.
int StrToInt(const std::string& text);
