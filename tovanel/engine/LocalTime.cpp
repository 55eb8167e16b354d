/*
 * Converts between calendar fields and plain counts of days or seconds, so that moments can be
 * compared and subtracted as integers. Everything rests on one pair of day conversions, which work
 * in 400-year eras of years that begin in March; the conversions of seconds add the time of day.
 * Parsing uses the pair as a round trip to find dates that do not exist. A file's time takes
 * another way, through the distance between two clocks.
 */
#include "engine/LocalTime.h"

#include <chrono>
#include <cstdio>

// No range check: a day past the month's end runs on into the next month, which ParseMoment relies
// on. Traced for 1970-01-01: the year becomes 1969, era 4, year of era 369, day of year 306, day
// of era 135080, and 4 * 146097 + 135080 - 719468 is 0.
long DaysFromCivil(int year, int month, int day) {
    // January and February count as the end of the year before, which puts the leap day last,
    // where it shifts no other month.
    year -= month <= 2 ? 1 : 0;
    // Division cuts toward zero, so a negative year is lowered first: year -1 gives era -1 and
    // year of era 399, never a negative remainder.
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

TLocalDateTime CivilFromDays(long days) {
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    // The leap days are taken off before dividing by 365. The last term is for the era's final
    // day: 146096 - 100 + 4 - 1 is 145999, which gives year 399; without it the result would be
    // 400.
    const long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0: day of year 306 gives index 10, which is January, and so
    // belongs to the next calendar year.
    const long monthIndex = (5 * dayOfYear + 2) / 153;
    TLocalDateTime date;
    date.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    date.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
    // 1970-01-01 was a Thursday; 1 is Sunday.
    date.dayOfWeek = static_cast<int>(((days - 719468 + 4) % 7 + 7) % 7) + 1;
    return date;
}

// Wider than long, which has 32 bits on Windows.
std::int64_t SecondsFromCivil(const TLocalDateTime& moment) {
    const std::int64_t days = DaysFromCivil(moment.year, moment.month, moment.day);
    return ((days * 24 + moment.hour) * 60 + moment.minute) * 60 + moment.second;
}

TLocalDateTime CivilFromSeconds(std::int64_t seconds) {
    constexpr std::int64_t kDay = 86400;
    // Rounds down, also before 1970: -1 gives day -1 and 86399 seconds within it, so 1969-12-31
    // 23:59:59 and no negative hour.
    const std::int64_t days = seconds >= 0 ? seconds / kDay : (seconds - kDay + 1) / kDay;
    const std::int64_t within = seconds - days * kDay;
    TLocalDateTime moment = CivilFromDays(static_cast<long>(days));
    moment.hour = static_cast<int>(within / 3600);
    moment.minute = static_cast<int>(within / 60 % 60);
    moment.second = static_cast<int>(within % 60);
    return moment;
}

std::optional<TLocalDateTime> ParseMoment(const std::string& text) {
    // Digits where the pattern has 9, the separators as they stand.
    const std::string withSeconds = "9999-99-99 99:99:99";
    // Only the full length or the one without ":SS" passes; the loop below then compares just as
    // much of the pattern as the text has.
    if (text.size() != withSeconds.size() && text.size() != withSeconds.size() - 3)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (withSeconds[i] == '9' ? !digit : text[i] != withSeconds[i])
            return std::nullopt;
    }
    const auto number = [&text](std::size_t at, std::size_t length) {
        return std::stoi(text.substr(at, length));
    };
    TLocalDateTime moment;
    moment.year = number(0, 4);
    moment.month = number(5, 2);
    moment.day = number(8, 2);
    moment.hour = number(11, 2);
    moment.minute = number(14, 2);
    moment.second = text.size() == withSeconds.size() ? number(17, 2) : 0;
    // There and back again: February 30 comes back as March 2, so its day no longer matches. The
    // month needs its own check, because month 13 comes back as January with the same day.
    const TLocalDateTime date = CivilFromDays(DaysFromCivil(moment.year, moment.month, moment.day));
    if (moment.month < 1 || moment.month > 12 || date.day != moment.day || moment.hour > 23 ||
        moment.minute > 59 || moment.second > 59)
        return std::nullopt;
    moment.dayOfWeek = date.dayOfWeek;
    return moment;
}

std::string MomentText(const TLocalDateTime& moment, const char* format) {
    char text[40];
    // The remainders keep each number to the width of its field; a year of 12026 is written as
    // 2026.
    std::snprintf(text, sizeof text, format, moment.year % 10000, moment.month % 100,
                  moment.day % 100, moment.hour % 100, moment.minute % 100, moment.second % 100);
    return text;
}

// The file clock's epoch is the library's own, a whole number of seconds from 1970's: the two
// clocks read one after the other differ by that and a little jitter, which rounding takes off,
// so that a time just before a second's end is never taken into the next one.
std::int64_t UnixSeconds(std::filesystem::file_time_type time) {
    using namespace std::chrono;
    using TFileClock = std::filesystem::file_time_type::clock;
    const auto apart = duration_cast<nanoseconds>(TFileClock::now().time_since_epoch()) -
                       duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
    // Half a second is added away from zero, because the division cuts toward it: 4.9999998
    // seconds apart become 5, and -4.9999998 become -5.
    const std::int64_t epochSeconds =
        (apart.count() + (apart.count() >= 0 ? 500000000 : -500000000)) / 1000000000;
    const std::int64_t since =
        duration_cast<nanoseconds>(time.time_since_epoch()).count() - epochSeconds * 1000000000;
    // Rounds down, so one nanosecond before 1970 is second -1, not 0.
    return since >= 0 ? since / 1000000000 : (since - 999999999) / 1000000000;
}
