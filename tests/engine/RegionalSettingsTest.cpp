/*
 * Checks how regional settings turn times into text and back, and how the date text of a history
 * entry is built. Small builders make the settings for a 24-hour or a twelve-hour clock, so a
 * table row shows only what it varies. One suite formats a time and parses the same text back, a
 * second feeds the parser text it must read or refuse with EConvertError, and a third covers the
 * history date. The last test reads the real clock, so it can only check ranges and compare the
 * weekday with one computed separately from the date.
 */
#include "system/RegionalSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Leaves twelveHour at its default; the expected 21.05.00 for hour 21 depends on that default
// being the 24-hour clock.
TRegionalSettings Settings24(const std::string& separator, bool leadingZero = false) {
    TRegionalSettings settings;
    settings.timeSeparator = separator;
    settings.hourLeadingZero = leadingZero;
    return settings;
}

// Leaves timeSeparator at its default, which the expected texts such as 9:05:07 PM need to be a
// colon.
TRegionalSettings Settings12(const std::string& am, const std::string& pm, bool before,
                             bool leadingZero = false) {
    TRegionalSettings settings;
    settings.twelveHour = true;
    settings.amDesignator = am;
    settings.pmDesignator = pm;
    settings.designatorBefore = before;
    settings.hourLeadingZero = leadingZero;
    return settings;
}

bool SameTime(const TTimeOfDay& a, const TTimeOfDay& b) {
    return a.hour == b.hour && a.minute == b.minute && a.second == b.second;
}

struct LongTimeCase {
    std::string name;
    TRegionalSettings settings;
    TTimeOfDay time;
    std::string text;
};

class LongTimeRoundTrip : public testing::TestWithParam<LongTimeCase> {};

TEST_P(LongTimeRoundTrip, FormatsAndParsesBack) {
    const LongTimeCase& c = GetParam();
    EXPECT_EQ(FormatLongTime(c.settings, c.time), c.text);
    // Parses the expected text rather than the formatter's output, so a fault in one direction
    // cannot hide a fault in the other.
    EXPECT_TRUE(SameTime(ParseTime(c.settings, c.text), c.time));
}

// On the twelve-hour clock hour 21 becomes 9 PM, while hours 0 and 12 both show as 12 and only the
// designator tells them apart. The row name becomes the test name, so it must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongTimeRoundTrip,
    testing::Values(
        LongTimeCase{"NoLeadingZero", Settings24(":"), {9, 5, 0}, "9:05:00"},
        LongTimeCase{"LeadingZero", Settings24(":", true), {9, 5, 7}, "09:05:07"},
        LongTimeCase{"DotSeparator", Settings24("."), {21, 5, 0}, "21.05.00"},
        LongTimeCase{"Midnight24", Settings24(":"), {0, 0, 0}, "0:00:00"},
        LongTimeCase{"PmAfter", Settings12("AM", "PM", false), {21, 5, 7}, "9:05:07 PM"},
        LongTimeCase{"MidnightIsTwelveAm", Settings12("AM", "PM", false), {0, 0, 0}, "12:00:00 AM"},
        LongTimeCase{"NoonIsTwelvePm", Settings12("AM", "PM", false), {12, 30, 0}, "12:30:00 PM"},
        LongTimeCase{
            "AmLeadingZero", Settings12("AM", "PM", false, true), {9, 5, 0}, "09:05:00 AM"},
        LongTimeCase{
            "DesignatorBefore", Settings12("午前", "午後", true), {21, 5, 0}, "午後 9:05:00"}),
    [](const testing::TestParamInfo<LongTimeCase>& info) { return info.param.name; });

struct ParseCase {
    std::string name;
    TRegionalSettings settings;
    std::string text;
    bool valid;
    // Read only when valid is true; refused rows leave it empty.
    TTimeOfDay expected;
};

class ParseTimeCases : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTimeCases, AcceptsWhatThePlatformAccepts) {
    const ParseCase& c = GetParam();
    if (c.valid) {
        EXPECT_TRUE(SameTime(ParseTime(c.settings, c.text), c.expected));
    } else {
        EXPECT_THROW(ParseTime(c.settings, c.text), EConvertError);
    }
}

// Used by the rows showing that an English designator is still read under a locale with its own,
// and that a designator is read on either side of the time, whatever designatorBefore says.
const TRegionalSettings kJapanese12 = Settings12("午前", "午後", true);

// A designator limits the hour to 1 to 12, so 13:00 PM and 0:00 AM are refused, and it counts even
// under 24-hour settings: 9:05 pm gives hour 21. Hour and minute are required, seconds are
// optional, and a fourth part is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTimeCases,
    testing::Values(
        ParseCase{"SecondsOptional", Settings24(":"), "9:05", true, {9, 5, 0}},
        ParseCase{"SurroundingBlanks", Settings24(":"), "  9:05:30  ", true, {9, 5, 30}},
        ParseCase{"BlanksAroundSeparator", Settings24(":"), "9 : 05", true, {9, 5, 0}},
        ParseCase{"DesignatorIn24HourLocale", Settings24(":"), "9:05 pm", true, {21, 5, 0}},
        ParseCase{"LowerCaseBefore", Settings24(":"), "pm 9:05", true, {21, 5, 0}},
        ParseCase{"EnglishUnderJapanese", kJapanese12, "PM 9:05:00", true, {21, 5, 0}},
        ParseCase{"LocaleDesignatorAfter", kJapanese12, "9:05:00 午後", true, {21, 5, 0}},
        ParseCase{"TwelveAmIsMidnight", Settings24(":"), "12:00:00 AM", true, {0, 0, 0}},
        ParseCase{"TwelvePmIsNoon", Settings24(":"), "12:00 PM", true, {12, 0, 0}},
        ParseCase{"ThirteenPm", Settings24(":"), "13:00 PM", false, {}},
        ParseCase{"ZeroAm", Settings24(":"), "0:00 AM", false, {}},
        ParseCase{"TwoDesignators", Settings24(":"), "AM 9:05 PM", false, {}},
        ParseCase{"Hour24", Settings24(":"), "24:00:00", false, {}},
        ParseCase{"Minute60", Settings24(":"), "9:60", false, {}},
        ParseCase{"Second60", Settings24(":"), "9:05:60", false, {}},
        ParseCase{"HourOnly", Settings24(":"), "9", false, {}},
        ParseCase{"Empty", Settings24(":"), "", false, {}},
        ParseCase{"Blank", Settings24(":"), "  ", false, {}},
        ParseCase{"Letters", Settings24(":"), "abc", false, {}},
        ParseCase{"FourParts", Settings24(":"), "9:05:00:00", false, {}},
        ParseCase{"OtherSeparator", Settings24(":"), "9.05.00", false, {}},
        ParseCase{"TrailingText", Settings24(":"), "9:05:00x", false, {}},
        ParseCase{"EmptySeparatorNeverMatches", Settings24(""), "9:05:00", false, {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(ParseTime, ErrorNamesTheText) {
    try {
        ParseTime(TRegionalSettings{}, "abc");
        // Without this the test would pass when the text is accepted, since the check on the
        // message runs only in the handler.
        FAIL() << "no exception";
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "'abc' is not a valid time");
    }
}

TLocalDateTime At(int year, int month, int day, int hour, int minute) {
    TLocalDateTime when;
    when.year = year;
    when.month = month;
    when.day = day;
    when.hour = hour;
    when.minute = minute;
    // The expected texts carry no seconds, so 59 shows that they are dropped and do not round the
    // minute up.
    when.second = 59;
    return when;
}

struct HistoryDateCase {
    std::string name;
    std::string dateSeparator;
    std::string timeSeparator;
    TLocalDateTime when;
    std::string expected;
};

class HistoryDate : public testing::TestWithParam<HistoryDateCase> {};

TEST_P(HistoryDate, TwoDigitFieldsWithTheSettingsSeparators) {
    const HistoryDateCase& c = GetParam();
    TRegionalSettings settings;
    settings.dateSeparator = c.dateSeparator;
    settings.timeSeparator = c.timeSeparator;
    settings.twelveHour = true; // the history date keeps the 24-hour clock regardless
    EXPECT_EQ(FormatHistoryDate(settings, c.when), c.expected);
}

// With empty separators the digits run together, yet the blank between date and time stays:
// 20240501 0905.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryDate,
    testing::Values(
        HistoryDateCase{"Slash", "/", ":", At(2024, 5, 1, 9, 5), "2024/05/01 09:05"},
        HistoryDateCase{"Dot", ".", ":", At(2024, 5, 1, 9, 5), "2024.05.01 09:05"},
        HistoryDateCase{"EmptySeparators", "", "", At(2024, 5, 1, 9, 5), "20240501 0905"},
        HistoryDateCase{"Afternoon", "-", ".", At(2024, 12, 31, 21, 45), "2024-12-31 21.45"}),
    [](const testing::TestParamInfo<HistoryDateCase>& info) { return info.param.name; });

// Weekday of a Gregorian date, 0 = Sunday (Sakamoto's method).
int WeekdayOf(int year, int month, int day) {
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as months of the year before, so a leap day comes at the end of
    // the counted year.
    if (month < 3) {
        year -= 1;
    }
    // For 2024-05-01 the sum is 2024 + 506 - 20 + 5 + 0 + 1 = 2516, and 2516 % 7 = 3, a Wednesday.
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

TEST(CurrentLocalDateTime, WeekdayAgreesWithTheDate) {
    const TLocalDateTime now = CurrentLocalDateTime();
    // The month must be in range before WeekdayOf uses it as an index, so these checks end the
    // test instead of letting it go on.
    ASSERT_GE(now.month, 1);
    ASSERT_LE(now.month, 12);
    ASSERT_GE(now.day, 1);
    ASSERT_LE(now.day, 31);
    EXPECT_GE(now.year, 2024);
    // dayOfWeek counts from 1 for Sunday, WeekdayOf from 0.
    EXPECT_EQ(now.dayOfWeek, WeekdayOf(now.year, now.month, now.day) + 1);
}

} // namespace
