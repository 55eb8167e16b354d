#include "engine/LocalTime.h"

#include <cstdio>

long DaysFromCivil(int year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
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
    const long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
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

std::string MomentText(const TLocalDateTime& moment, const char* format) {
    char text[40];
    std::snprintf(text, sizeof text, format, moment.year % 10000, moment.month % 100,
                  moment.day % 100, moment.hour % 100, moment.minute % 100, moment.second % 100);
    return text;
}
