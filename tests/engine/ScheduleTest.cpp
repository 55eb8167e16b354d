/*
 * Checks how a stored schedule becomes a number of runs due at a given second, and how that
 * schedule is read from the settings database. The first half is a table: each case pairs the four
 * cached texts with a moment in June 2024 and passes them to ScheduledRunsDue, which returns a
 * count or raises EConvertError. The second half starts from a cache with known texts, prepares
 * the m_schedule table and calls LoadSchedule. There the cache must take the last row, or stay as
 * it was when there is no row or the read fails.
 */
#include "engine/Schedule.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// A moment in June 2024, a 30-day month whose first day was a Saturday.
TLocalDateTime June2024(int day, int hour, int minute, int second) {
    TLocalDateTime now;
    now.year = 2024;
    now.month = 6;
    now.day = day;
    now.hour = hour;
    now.minute = minute;
    now.second = second;
    // Day 1 gives 6 % 7 + 1 = 7, Saturday; day 2 gives 7 % 7 + 1 = 1, Sunday; day 15 gives 20 % 7
    // + 1 = 7, Saturday again.
    now.dayOfWeek = (day + 5) % 7 + 1; // 1 = Sunday
    return now;
}

// These are days of the month to pass to June2024, not weekday numbers: kSunday is 2 June, which
// the function turns into weekday 1.
const int kSunday = 2, kMonday = 3, kTuesday = 4, kWednesday = 5, kFriday = 7, kSaturday = 8;

// The flag decides on which side of the time the designator is expected: true for "PM 9:05:00",
// false for "9:05:00 PM".
TRegionalSettings TwelveHour(bool designatorBefore) {
    TRegionalSettings settings;
    settings.twelveHour = true;
    settings.designatorBefore = designatorBefore;
    return settings;
}

// Negative, so it cannot be mistaken for a number of runs, which starts at 0.
constexpr int kFails = -1;

// An aggregate filled by position, so the order of its fields matters to every case below. The
// settings come last with a default, which lets cases that don't depend on the twelve-hour clock
// leave them out.
struct DecisionCase {
    std::string name;
    TScheduleCache cache; // type, week, month, time
    TLocalDateTime now;
    int expectedRuns; // kFails: the tick raises EConvertError
    TRegionalSettings settings = {};
};

// A failed case shows what it holds, not its bytes.
void PrintTo(const DecisionCase& c, std::ostream* out) {
    // GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the
    // namespace of DecisionCase.
    const TLocalDateTime& n = c.now;
    const TRegionalSettings& r = c.settings;
    *out << c.name << ": type \"" << c.cache.type << "\" week \"" << c.cache.week << "\" month \""
         << c.cache.month << "\" time \"" << c.cache.time << "\" at " << n.year << '-' << n.month
         << '-' << n.day << ' ' << n.hour << ':' << n.minute << ':' << n.second << " weekday "
         << n.dayOfWeek
         << (r.twelveHour ? (r.designatorBefore ? " AM/PM first" : " AM/PM last") : "") << ", runs "
         << c.expectedRuns;
}

class ScheduleDecision : public testing::TestWithParam<DecisionCase> {};

TEST_P(ScheduleDecision, RunsDue) {
    const DecisionCase& c = GetParam();
    // The marker has to be tested first: comparing it with the result would let the expected
    // exception escape and fail the case.
    if (c.expectedRuns == kFails) {
        EXPECT_THROW(ScheduledRunsDue(c.cache, c.now, c.settings), EConvertError);
    } else {
        EXPECT_EQ(ScheduledRunsDue(c.cache, c.now, c.settings), c.expectedRuns);
    }
}

// The cases pin down three rules. A list item counts each time it matches, so "15,15" on the 15th
// gives 2 runs. Only the list of the chosen kind is converted: "abc" is harmless as month text in
// a weekly schedule but fails as its week text. Conversion comes before the time check, so a bad
// item fails at 3:00 though the schedule says 12:00, and "15,abc" fails even after a match. Weekly
// item 7 would be weekday 8, so it matches no day. The lambda makes each name part of a test's
// name, so names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleDecision,
    testing::Values(
        // Daily: seconds 0 and 1 of the scheduled minute only; stored seconds are ignored.
        DecisionCase{"DailySecond0", {"0", "", "", "12:00:00"}, June2024(4, 12, 0, 0), 1},
        DecisionCase{"DailySecond1", {"0", "", "", "12:00:00"}, June2024(4, 12, 0, 1), 1},
        DecisionCase{"DailySecond2", {"0", "", "", "12:00:00"}, June2024(4, 12, 0, 2), 0},
        DecisionCase{"DailyNextMinute", {"0", "", "", "12:00:00"}, June2024(4, 12, 1, 0), 0},
        DecisionCase{"DailyOtherHour", {"0", "", "", "12:00:00"}, June2024(4, 13, 0, 0), 0},
        DecisionCase{"StoredSecondsIgnored", {"0", "", "", "12:00:30"}, June2024(4, 12, 0, 0), 1},
        DecisionCase{
            "StoredSecondsNotAwaited", {"0", "", "", "12:00:30"}, June2024(4, 12, 0, 30), 0},
        // Weekly: item n is weekday n + 1.
        DecisionCase{"WeeklySunday", {"1", "0", "", "12:00:00"}, June2024(kSunday, 12, 0, 0), 1},
        DecisionCase{
            "WeeklySundayNotMonday", {"1", "0", "", "12:00:00"}, June2024(kMonday, 12, 0, 0), 0},
        DecisionCase{
            "WeeklyMonday", {"1", "1,3,5", "", "12:00:00"}, June2024(kMonday, 12, 0, 0), 1},
        DecisionCase{
            "WeeklyWednesday", {"1", "1,3,5", "", "12:00:00"}, June2024(kWednesday, 12, 0, 0), 1},
        DecisionCase{
            "WeeklyFriday", {"1", "1,3,5", "", "12:00:00"}, June2024(kFriday, 12, 0, 0), 1},
        DecisionCase{
            "WeeklyNotTuesday", {"1", "1,3,5", "", "12:00:00"}, June2024(kTuesday, 12, 0, 0), 0},
        DecisionCase{
            "WeeklyWrongTime", {"1", "1,3,5", "", "12:00:00"}, June2024(kMonday, 12, 0, 2), 0},
        DecisionCase{
            "WeeklySaturday", {"1", "6", "", "12:00:00"}, June2024(kSaturday, 12, 0, 0), 1},
        DecisionCase{
            "WeeklySevenNotSaturday", {"1", "7", "", "12:00:00"}, June2024(kSaturday, 12, 0, 0), 0},
        DecisionCase{
            "WeeklySevenNotSunday", {"1", "7", "", "12:00:00"}, June2024(kSunday, 12, 0, 0), 0},
        DecisionCase{
            "WeeklyEmptyNeverRuns", {"1", "", "15", "12:00:00"}, June2024(15, 12, 0, 0), 0},
        DecisionCase{"WeeklyIgnoresMonthText",
                     {"1", "6", "abc", "12:00:00"},
                     June2024(kSaturday, 12, 0, 0),
                     1},
        // Monthly: any kind other than "0" and "1".
        DecisionCase{
            "Monthly31NotOnThe30th", {"2", "", "31", "12:00:00"}, June2024(30, 12, 0, 0), 0},
        DecisionCase{
            "MonthlyTwiceListed", {"2", "", "15,15", "12:00:00"}, June2024(15, 12, 0, 0), 2},
        DecisionCase{
            "BlankSeparatesItems", {"2", "", "1 15", "12:00:00"}, June2024(15, 12, 0, 0), 1},
        DecisionCase{
            "BlankSeparatesFirstItem", {"2", "", "1 15", "12:00:00"}, June2024(1, 12, 0, 0), 1},
        DecisionCase{"BlankAfterComma", {"2", "", "1, 15", "12:00:00"}, June2024(15, 12, 0, 0), 1},
        DecisionCase{
            "KindSevenIsMonthly", {"7", "abc", "15", "12:00:00"}, June2024(15, 12, 0, 0), 1},
        DecisionCase{
            "EmptyKindIsMonthly", {"", "abc", "15", "12:00:00"}, June2024(15, 12, 0, 0), 1},
        DecisionCase{
            "MonthlyEmptyNeverRuns", {"2", "6", "", "12:00:00"}, June2024(kSaturday, 12, 0, 0), 0},
        DecisionCase{"HexDollar", {"2", "", "$F", "12:00:00"}, June2024(15, 12, 0, 0), 1},
        DecisionCase{"HexZeroX", {"2", "", "0xF", "12:00:00"}, June2024(15, 12, 0, 0), 1},
        // Items that do not convert fail every tick, whatever the time.
        DecisionCase{
            "EmptyItemFails", {"2", "", "1,,2", "12:00:00"}, June2024(1, 12, 0, 0), kFails},
        DecisionCase{"QuotedEmptyItemFails",
                     {"1", "\"\"", "", "12:00:00"},
                     June2024(kSunday, 3, 0, 0),
                     kFails},
        DecisionCase{
            "LettersFailOffTime", {"1", "abc", "", "12:00:00"}, June2024(kSunday, 3, 0, 0), kFails},
        DecisionCase{"BadItemAfterMatchFails",
                     {"2", "", "15,abc", "12:00:00"},
                     June2024(15, 12, 0, 0),
                     kFails},
        // The cached time under the settings.
        DecisionCase{"HourWithoutZero", {"0", "", "", "9:05:00"}, June2024(4, 9, 5, 0), 1},
        DecisionCase{"HourWithZero", {"0", "", "", "09:05:00"}, June2024(4, 9, 5, 1), 1},
        DecisionCase{
            "PmBefore", {"0", "", "", "PM 9:05:00"}, June2024(4, 21, 5, 0), 1, TwelveHour(true)},
        DecisionCase{
            "PmAfter", {"0", "", "", "9:05:00 PM"}, June2024(4, 21, 5, 0), 1, TwelveHour(false)},
        DecisionCase{"PmNotMorning",
                     {"0", "", "", "9:05:00 PM"},
                     June2024(4, 9, 5, 0),
                     0,
                     TwelveHour(false)},
        DecisionCase{"EmptyTimeFails", {"0", "", "", ""}, June2024(4, 12, 0, 0), kFails},
        DecisionCase{"OtherSeparatorFails",
                     {"1", "0", "", "12.00.00"},
                     June2024(kSunday, 12, 0, 0),
                     kFails}),
    [](const testing::TestParamInfo<DecisionCase>& info) { return info.param.name; });

// Each test gets a fresh fixture and creates the tables itself when it needs them, which leaves
// one test free to run without any.
class LoadScheduleTest : public testing::Test {
protected:
    // The database is opened anew for each call and no handle is kept, so LoadSchedule has to find
    // the changes through the settings themselves.
    static void Run(const std::string& sql) { OpenSettingsDatabase()->RunStatement(sql); }
    static void CreateTables() { SettingsCatalogue::CreateMissingTables(*OpenSettingsDatabase()); }

    TemporarySettings settings_;
    // Type, week and time differ from the default row (daily at 12:00:00), so a test can tell a
    // loaded cache from an untouched one.
    TScheduleCache cache_{"1", "3", "", "8:00:00"};
};

using TTexts = std::vector<std::string>;

// Puts the fields in one list so that a single comparison covers all four and a failure prints
// them together.
TTexts Texts(const TScheduleCache& cache) {
    return {cache.type, cache.week, cache.month, cache.time};
}

// Nothing is inserted here: the row read comes from CreateMissingTables.
TEST_F(LoadScheduleTest, ReadsTheDefaultRow) {
    CreateTables();
    LoadSchedule(cache_);
    EXPECT_EQ(Texts(cache_), (TTexts{"0", "", "", "12:00:00"}));
}

TEST_F(LoadScheduleTest, LastRowWins) {
    CreateTables();
    // This row joins the default one, so the table holds two. The values follow the order type,
    // week, month, time, and the type given as the number 2 is read back as the text "2".
    Run("insert into m_schedule values (2,'','1,15','9:05:00')");
    LoadSchedule(cache_);
    EXPECT_EQ(Texts(cache_), (TTexts{"2", "", "1,15", "9:05:00"}));
}

TEST_F(LoadScheduleTest, NoRowKeepsTheCache) {
    CreateTables();
    // Removes the default row too, leaving a table that can be read but is empty, which is not an
    // error.
    Run("delete from m_schedule");
    LoadSchedule(cache_);
    EXPECT_EQ(Texts(cache_), (TTexts{"1", "3", "", "8:00:00"}));
}

TEST_F(LoadScheduleTest, FailureRaisesAndKeepsTheCache) {
    EXPECT_THROW(LoadSchedule(cache_), ESQLiteException); // no schedule table
    // The exception must leave no field half updated, so a caller that catches it still holds the
    // schedule it had before.
    EXPECT_EQ(Texts(cache_), (TTexts{"1", "3", "", "8:00:00"}));
}

} // namespace
