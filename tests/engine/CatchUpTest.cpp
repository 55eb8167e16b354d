// The catch-up rule: whether a start after a missed scheduled time runs once, and which time it
// was; and the setting as the database keeps it.
#include "engine/CatchUp.h"

#include "TestSupport.h"
#include "store/CatchUpSettings.h"
#include "store/SettingsDatabase.h"

#include <gtest/gtest.h>

namespace {

// "2024-05-01 14:00:00" as a local time with its weekday.
TLocalDateTime At(const std::string& text) {
    // Goes through the product's own parser, so the times in these tests have the shape the
    // setting is stored in, and the weekday is worked out from the date.
    const auto moment = ParseCatchUpTime(text);
    // A mistyped time in a test throws here with its text; dereferencing the empty optional would
    // be undefined.
    if (!moment)
        throw std::invalid_argument(text);
    return *moment;
}

// Each row checks two answers: which scheduled time passed last, and whether a catch-up is due for
// it. It is due only when that time is later than the last run: 2024-05-01 12:00:00 against a run
// at 13:10 that day is not, and neither is a time equal to the last run.
TEST(CatchUpRule, OneRunWhenAScheduledTimePassedAfterTheLastRun) {
    const struct {
        const char* name;
        // In order: "0" daily, "1" weekly or "2" monthly; the weekdays, counted from Sunday as 0,
        // so "1,3" is Monday and Wednesday; the day of the month; the time, whose hour may have
        // one digit.
        TScheduleCache schedule;
        const char* lastRun;
        // A scheduled time counts as passed from second 02 of its minute, whatever seconds it
        // names: 12:00:30 has passed at 12:00:02 and is given as 12:00:00, while at 12:00:01 the
        // latest is still yesterday's.
        const char* now;
        // nullptr stands for a schedule that can't be read, where an exception is expected instead
        // of a time.
        const char* missed; // the latest passed scheduled time, or "" for none
        bool due;
    } cases[] = {
        {"daily, yesterday's run, today's time passed",
         {"0", "", "", "12:00:00"},
         "2024-04-30 12:00:00",
         "2024-05-01 14:00:00",
         "2024-05-01 12:00:00",
         true},
        {"daily, a run already made after the missed time",
         {"0", "", "", "12:00:00"},
         "2024-05-01 12:00:01",
         "2024-05-01 14:00:00",
         "2024-05-01 12:00:00",
         false},
        {"daily, a manual run later that day",
         {"0", "", "", "12:00:00"},
         "2024-05-01 13:10:00",
         "2024-05-01 14:00:00",
         "2024-05-01 12:00:00",
         false},
        {"daily, today's time still to come",
         {"0", "", "", "12:00:00"},
         "2024-04-30 12:00:00",
         "2024-05-01 11:59:59",
         "2024-04-30 12:00:00",
         false},
        {"daily, within the seconds the tick starts it",
         {"0", "", "", "12:00:00"},
         "2024-04-30 12:00:00",
         "2024-05-01 12:00:01",
         "2024-04-30 12:00:00",
         false},
        {"daily, just after them",
         {"0", "", "", "12:00:30"},
         "2024-04-30 12:00:00",
         "2024-05-01 12:00:02",
         "2024-05-01 12:00:00",
         true},
        {"daily, a week away: still one run",
         {"0", "", "", "12:00:00"},
         "2024-04-20 12:00:00",
         "2024-05-01 08:00:00",
         "2024-04-30 12:00:00",
         true},
        {"daily across the year's end",
         {"0", "", "", "23:30:00"},
         "2023-12-30 23:30:00",
         "2024-01-01 08:00:00",
         "2023-12-31 23:30:00",
         true},
        // 2024-05-01 is a Wednesday.
        {"weekly, Monday missed",
         {"1", "1,3", "", "12:00:00"},
         "2024-04-28 12:00:00",
         "2024-05-01 09:00:00",
         "2024-04-29 12:00:00",
         true},
        {"weekly, Monday's run made, Wednesday's to come",
         {"1", "1,3", "", "12:00:00"},
         "2024-04-29 12:00:00",
         "2024-05-01 09:00:00",
         "2024-04-29 12:00:00",
         false},
        {"weekly, last Friday missed",
         {"1", "5", "", "9:00:00"},
         "2024-04-20 10:00:00",
         "2024-05-01 09:00:00",
         "2024-04-26 09:00:00",
         true},
        {"weekly with no weekday",
         {"1", "", "", "9:00:00"},
         "2024-01-01 00:00:00",
         "2024-05-01 09:00:00",
         "",
         false},
        {"monthly, the 15th missed",
         {"2", "", "15", "12:00:00"},
         "2024-04-10 12:00:00",
         "2024-05-01 12:00:00",
         "2024-04-15 12:00:00",
         true},
        {"monthly, the 15th run",
         {"2", "", "15", "12:00:00"},
         "2024-04-15 12:30:00",
         "2024-05-01 12:00:00",
         "2024-04-15 12:00:00",
         false},
        {"monthly on the 31st: April has none",
         {"2", "", "31", "12:00:00"},
         "2024-03-31 12:00:00",
         "2024-05-01 10:00:00",
         "2024-03-31 12:00:00",
         false},
        {"monthly on the 29th of a leap February",
         {"2", "", "29", "12:00:00"},
         "2024-01-30 12:00:00",
         "2024-03-01 10:00:00",
         "2024-02-29 12:00:00",
         true},
        {"the clock set back before the last run",
         {"0", "", "", "12:00:00"},
         "2024-06-01 12:00:00",
         "2024-05-01 14:00:00",
         "2024-05-01 12:00:00",
         false},
        {"a list item the ticks refuse",
         {"1", "1,x", "", "12:00:00"},
         "2024-01-01 00:00:00",
         "2024-05-01 14:00:00",
         nullptr,
         false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const TLocalDateTime now = At(test.now);
        // Checked before the branch below, so the unreadable schedule is covered too: here it
        // gives false, while LastPassedScheduledTime throws for it.
        EXPECT_EQ(CatchUpDue(test.schedule, At(test.lastRun), now, {}), test.due);
        // Must come before the text comparison, as comparing a string with a null pointer is
        // undefined.
        if (test.missed == nullptr) {
            EXPECT_THROW(LastPassedScheduledTime(test.schedule, now, {}), EConvertError);
            continue;
        }
        const auto missed = LastPassedScheduledTime(test.schedule, now, {});
        EXPECT_EQ(missed ? CatchUpTimeText(*missed) : "", test.missed);
    }
}

// A catch-up waits for a scheduled run this close: that run makes up for the missed one.
TEST(CatchUpRule, AScheduledRunIsImminentFromAMinuteBeforeItUntilItsStartingSecondsAreOver) {
    // The window for a 12:00 schedule runs from 11:59:00 through 12:00:01. At 12:00:02 it closes,
    // the same second from which the rule above counts the time as passed, so no moment falls
    // between the two.
    const struct {
        TScheduleCache schedule;
        const char* now;
        // Just before midnight the next day's weekday decides: Wednesday 23:59:30 is imminent for
        // Thursday ("4") at 0:00:00. A weekday list that can't be read gives false and doesn't
        // throw.
        bool imminent;
    } cases[] = {
        {{"0", "", "", "12:00:00"}, "2024-05-01 11:58:59", false},
        {{"0", "", "", "12:00:00"}, "2024-05-01 11:59:00", true},
        {{"0", "", "", "12:00:00"}, "2024-05-01 11:59:58", true},
        {{"0", "", "", "12:00:30"}, "2024-05-01 12:00:01", true},
        {{"0", "", "", "12:00:00"}, "2024-05-01 12:00:02", false},
        {{"0", "", "", "0:00:00"}, "2024-04-30 23:59:30", true},
        // 2024-05-01 is a Wednesday, 2024-05-02 a Thursday.
        {{"1", "3", "", "12:00:00"}, "2024-05-01 11:59:30", true},
        {{"1", "4", "", "12:00:00"}, "2024-05-01 11:59:30", false},
        {{"1", "4", "", "0:00:00"}, "2024-05-01 23:59:30", true},
        {{"1", "x", "", "12:00:00"}, "2024-05-01 11:59:30", false},
    };
    for (const auto& test : cases) {
        // The rows have no name, so a failure is told by its moment, weekdays and time.
        SCOPED_TRACE(std::string(test.now) + " " + test.schedule.week + " " + test.schedule.time);
        EXPECT_EQ(ScheduledRunImminent(test.schedule, At(test.now), {}), test.imminent);
    }
}

TEST(CatchUpRule, TheMissedTimeCarriesItsWeekday) {
    // 2023-12-31 was a Sunday.
    const auto missed =
        LastPassedScheduledTime({"1", "0", "", "12:00:00"}, At("2024-01-02 12:00:00"), {});
    ASSERT_TRUE(missed);
    EXPECT_EQ(CatchUpTimeText(*missed), "2023-12-31 12:00:00");
    // dayOfWeek counts Sunday as 1, whereas the schedule's list writes it as "0"; mixing the two
    // would be a day out.
    EXPECT_EQ(missed->dayOfWeek, 1);
}

TEST(CatchUpRule, StoredTimesOfAnyOtherShapeAreNone) {
    // The whole text must match: a missing time, other separators or one trailing character gives
    // no value.
    for (const char* text : {"", "2024-05-01", "2024/05/01 12:00:00", "2024-05-01 12:00:00x"})
        EXPECT_FALSE(ParseCatchUpTime(text)) << text;
    // Wednesday is 4, counted from Sunday as 1.
    EXPECT_EQ(At("2024-05-01 12:00:00").dayOfWeek, 4);
}

TEST(CatchUpSetting, TheTableComesWithTheFirstSwitchAndKeepsTheLastRun) {
    TemporarySettings settings;
    // Makes the shared tables but not m_catchup, which the checks below rely on.
    SettingsCatalogue::CreateMissingTables(*OpenSettingsDatabase());
    const TLocalDateTime monday = At("2024-04-29 08:00:00");

    RecordRunStart(monday); // no table yet: nothing is kept, nothing is made
    EXPECT_FALSE(OpenSettingsDatabase()->HasTable("m_catchup"));
    // A missing table reads as switched off, not as an error.
    EXPECT_FALSE(ReadCatchUpSetting().on);

    // The moment of switching on becomes the last run, as the run recorded above was not kept.
    SwitchCatchUp(true, monday);
    TCatchUpSetting setting = ReadCatchUpSetting();
    EXPECT_TRUE(setting.on);
    ASSERT_TRUE(setting.lastRun);
    EXPECT_EQ(CatchUpTimeText(*setting.lastRun), "2024-04-29 08:00:00")
        << "nothing scheduled before the switch counts as missed";

    // The table exists now, so this start replaces the moment of the switch.
    RecordRunStart(At("2024-04-30 12:00:00"));
    // Switching off leaves the last run alone: it stays 2024-04-30 12:00:00 and doesn't become the
    // 09:00 given here.
    SwitchCatchUp(false, At("2024-05-01 09:00:00"));
    setting = ReadCatchUpSetting();
    EXPECT_FALSE(setting.on);
    ASSERT_TRUE(setting.lastRun);
    EXPECT_EQ(CatchUpTimeText(*setting.lastRun), "2024-04-30 12:00:00");
    // The shared tables are as they were.
    const auto db = OpenSettingsDatabase();
    for (const char* table : {"m_schedule", "m_log", "m_bkup"})
        EXPECT_TRUE(db->HasTable(table));
}

} // namespace
