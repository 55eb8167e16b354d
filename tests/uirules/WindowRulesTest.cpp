// What the windows decide, checked without any window: both the Qt and the Win32 build run it.
#include "ui/WindowRules.h"

#include "TestSupport.h"
#include "store/SettingsDatabase.h"
#include "system/RegionalSettings.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

// The three buttons as "caption" or "caption-" (disabled), starting from "x-" each.
std::string Looks(const std::vector<TFrameChange>& changes) {
    // Faces start disabled, so "-" shows both for a button switched off and for one the change
    // leaves alone; only a kept "x" proves that a caption was not touched.
    std::array<std::pair<std::string, bool>, 3> faces;
    faces.fill({"x", false});
    // Changes are laid over each other in order, so a later one wins, and a caption or enabled
    // value left unset keeps what an earlier change gave.
    for (const TFrameChange& change : changes) {
        for (int i = 0; i < 3; ++i) {
            if (change[i].caption)
                faces[i].first = *change[i].caption;
            if (change[i].enabled)
                faces[i].second = *change[i].enabled;
        }
    }
    std::string text;
    for (const auto& [caption, enabled] : faces)
        text += (text.empty() ? "" : " ") + caption + (enabled ? "" : "-");
    return text;
}

// The position in looks is the number handed to ButtonStateChange, so the rows must stay in state
// order. State 1, "追加- x x", names the first button and enables the other two without renaming
// them.
TEST(ButtonFrameRules, EachStateChangesOnlyWhatItsRowNames) {
    const std::vector<std::string> looks = {
        "登録- x- x-", "追加- x x", "x- 登録- x-", "x 更新- x", "x- x- x-", "x x x", "x- x- x-",
    };
    for (unsigned state = 0; state < looks.size(); ++state)
        EXPECT_EQ(Looks({ButtonStateChange(state)}), looks[state]) << state;
}

TEST(ButtonFrameRules, AddAndUpdateClicksToggleRegistrationAndResetRestoresAll) {
    // The list in shown keeps every change since the first reset, and Looks replays it whole. A
    // toggle that failed to put back a caption or an enabled flag would therefore still show up
    // several steps later.
    TButtonFrameRules frame;
    std::vector<TFrameChange> shown{frame.ResetButtons()};
    EXPECT_EQ(Looks(shown), "追加 更新 削除");
    shown.push_back(frame.ToggleAdding());
    EXPECT_EQ(frame.RegisterPending(), 1);
    EXPECT_EQ(Looks(shown), "登録 更新- 削除-");
    shown.push_back(frame.ToggleAdding());
    EXPECT_EQ(frame.RegisterPending(), 0);
    EXPECT_EQ(Looks(shown), "追加 更新 削除");
    shown.push_back(frame.ToggleEditing());
    EXPECT_EQ(Looks(shown), "追加- 登録 削除-");
    // Reset is called in the middle of an update, with "登録" still on the second button, and has to
    // undo that without a second ToggleEditing.
    shown.push_back(frame.ResetButtons());
    EXPECT_EQ(frame.RegisterPending(), 0);
    EXPECT_EQ(Looks(shown), "追加 更新 削除");
}

// Rows count from 0 and -1 means none. Of rows 1 and 4 the update takes 1, while the delete order
// is 4, 1: removing the lower row first leaves the index of the one above it valid.
TEST(RowChoice, UpdateTakesTheTopSelectedRowAndDeleteWalksUpwards) {
    const std::set<int> selected{1, 4};
    const auto isSelected = [&](int row) { return selected.count(row) == 1; };
    EXPECT_EQ(TopSelectedRow(6, isSelected), 1);
    EXPECT_EQ(SelectedRowsBottomUp(6, isSelected), (std::vector<int>{4, 1}));
    const auto none = [](int) { return false; };
    EXPECT_EQ(TopSelectedRow(6, none), -1);
    EXPECT_TRUE(SelectedRowsBottomUp(6, none).empty());
    // With no rows the answer is -1 although the predicate would accept rows 1 and 4: the row
    // count bounds what is asked.
    EXPECT_EQ(TopSelectedRow(0, isSelected), -1);
}

// Weekdays are stored by their index from 0, days of the month by their number from 1: checks 0, 2
// and 6 give "0,2,6", but day checks 0 and 14 give "1,15".
TEST(ScheduleRow, ComposesOnlyTheListTheIntervalUses) {
    TWeekdayChecks weekdays{};
    weekdays[0] = weekdays[2] = weekdays[6] = true;
    TDayChecks days{};
    days[0] = days[14] = true;
    const TWeekdayChecks noWeekdays{};
    const TDayChecks noDays{};
    struct TCase {
        int interval;
        bool checks;
        int type;
        std::string week, month;
    } cases[] = {
        {Daily, true, 0, "", ""},       {Weekly, true, 1, "0,2,6", ""}, {Weekly, false, 1, "", ""},
        {Monthly, true, 2, "", "1,15"}, {Monthly, false, 2, "", ""},
    };
    for (const TCase& c : cases) {
        // Both lists are filled whenever checks is set, so an empty week or month in the expected
        // row shows that the interval dropped it. The time passes through as typed, without a
        // leading zero being added.
        const TComposedSchedule row = ComposeScheduleRow(
            c.interval, c.checks ? weekdays : noWeekdays, c.checks ? days : noDays, "9:05:00");
        EXPECT_EQ(row.type, c.type) << c.interval;
        EXPECT_EQ(row.week, c.week) << c.interval;
        EXPECT_EQ(row.month, c.month) << c.interval;
        EXPECT_EQ(row.time, "9:05:00");
    }
}

// A stored row with its time at noon, read as the dialog reads it.
TStoredSchedule Stored(const char* type, const char* week, const char* month) {
    // The time is the same readable one for every row, so a failure in the cases below comes from
    // the lists.
    return ReadStoredSchedule({type, week, month, "12:00:00"}, TRegionalSettings{});
}

TEST(ScheduleRow, LoadingShowsTheIntervalsChoicesTheWeekdaysAndExactlyTheDays) {
    EXPECT_EQ(VisibilityOf(Daily).weekdays || VisibilityOf(Daily).days, false);
    EXPECT_TRUE(VisibilityOf(Weekly).weekdays && !VisibilityOf(Weekly).days);
    EXPECT_TRUE(!VisibilityOf(Monthly).weekdays && VisibilityOf(Monthly).days);

    // Weekdays run from 0 to 6, so "2,7" marks 2 and then fails at 7. An empty list is no failure,
    // but an empty entry after a comma is: "1," marks 1 and then throws.
    struct TWeekCase {
        const char* type;
        const char* week;
        std::vector<int> checked; // before the failure, if any
        bool fails;
    } weekCases[] = {{"1", "1,3", {1, 3}, false},
                     {"1", "", {}, false},
                     {"1", "2,7", {2}, true},
                     {"1", "x", {}, true},
                     {"1", "1,", {1}, true},
                     {"1", "-1", {}, true},
                     // read as the schedule check reads them
                     {"1", " 3, 05", {3, 5}, false},
                     {"1", "\"2\" 4", {2, 4}, false},
                     // another interval's row keeps the weekday marks
                     {"2", "1,3", {}, false}};
    for (const TWeekCase& c : weekCases) {
        // Declared outside the lambda so that the marks made before an exception are still there
        // to compare.
        std::vector<int> checked;
        const auto load = [&] {
            CheckWeekdays(Stored(c.type, c.week, ""), [&](int d) { checked.push_back(d); });
        };
        if (c.fails)
            EXPECT_THROW(load(), EConvertError) << c.week;
        else
            EXPECT_NO_THROW(load()) << c.week;
        EXPECT_EQ(checked, c.checked) << c.type << "|" << c.week;
    }

    // Unlike the weekday list, a bad day does not throw: "5,20,32,x" yields 5 and 20, and an
    // exception here would fail the test.
    const struct {
        const char* type;
        const char* month;
        const char* checked; // "kept": the day marks stay as they are
    } dayCases[] = {
        {"2", "", "kept"},
        {"2", "5,20,32,x", "5,20"},
        // The days the schedule check runs on: "01", " 7" and "$A" are days 1, 7 and 10.
        {"2", "01, 7,$A", "1,7,10"},
        {"2", "x", ""},
        {"1", "5", "kept"},
    };
    for (const auto& c : dayCases) {
        // No value and an empty set differ: month "" returns nothing and the old marks stay, while
        // "x" returns a set without a day, which clears them.
        const std::optional<TDayChecks> days = DaysToCheck(Stored(c.type, "", c.month));
        std::string checked = days ? "" : "kept";
        for (int i = 0; days && i < kDayCount; ++i) {
            if ((*days)[i])
                checked += (checked.empty() ? "" : ",") + std::to_string(i + 1);
        }
        EXPECT_EQ(checked, c.checked) << c.type << "|" << c.month;
    }
}

// What loading sets, in order, as "time 9:05:00; interval 1; weekday 2; days 5,20".
std::string LoadTrace(const TScheduleRow& row, bool& failed) {
    // The trace grows inside the callbacks, so after an exception it still holds each step that
    // was carried out before it.
    std::string trace;
    const auto add = [&](const std::string& step) { trace += (trace.empty() ? "" : "; ") + step; };
    // The callbacks are matched by position: time, interval, weekday, days. The weekday one is
    // called once for each marked day, the days one once with the whole set.
    const TScheduleLoadTarget target{
        [&](const TTimeOfDay& t) {
            // The numbers are printed without padding, so a stored 9:05:00 appears as "time
            // 9:5:0".
            add("time " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
                std::to_string(t.second));
        },
        [&](TInterval interval) { add("interval " + std::to_string(interval)); },
        [&](int weekday) { add("weekday " + std::to_string(weekday)); },
        [&](const TDayChecks& days) {
            std::string checked;
            for (int i = 0; i < kDayCount; ++i) {
                if (days[i])
                    checked += (checked.empty() ? "" : ",") + std::to_string(i + 1);
            }
            // A set without days still leaves "days " in the trace, which tells a call with
            // nothing checked from no call at all.
            add("days " + checked);
        }};
    failed = false;
    try {
        ApplyScheduleRow(row, TRegionalSettings{}, target);
    } catch (const EConvertError&) {
        failed = true;
    }
    return trace;
}

// The time is read before anything is set, so an unreadable one leaves an empty trace. Types "7"
// and "" both load as interval 2, and "8:30" gets 0 seconds. With "2,x,4" weekday 2 is already set
// when x fails, and 4 is never reached.
TEST(ScheduleRow, LoadingSetsTheTimeTheIntervalAndOnlyItsListStoppingAtAFailure) {
    struct TCase {
        TScheduleRow row;
        std::string trace;
        bool fails;
    } cases[] = {
        {{"0", "1,3", "5", "12:00:00"}, "time 12:0:0; interval 0", false},
        {{"1", "1,3", "5", "8:30:00"}, "time 8:30:0; interval 1; weekday 1; weekday 3", false},
        {{"1", "", "5", "8:30"}, "time 8:30:0; interval 1", false},
        {{"2", "1", "5,20", "23:59:59"}, "time 23:59:59; interval 2; days 5,20", false},
        {{"7", "", "", "0:00:00"}, "time 0:0:0; interval 2", false},
        {{"", "", "x", "0:00:00"}, "time 0:0:0; interval 2; days ", false},
        {{"1", "2,x,4", "", "9:05:00"}, "time 9:5:0; interval 1; weekday 2", true},
        {{"1", "2", "", "9.05.00"}, "", true},
        {{"", "", "", ""}, "", true}, // no row at all
    };
    for (const TCase& c : cases) {
        bool failed = false;
        EXPECT_EQ(LoadTrace(c.row, failed), c.trace) << c.row.type << "|" << c.row.time;
        EXPECT_EQ(failed, c.fails) << c.row.type << "|" << c.row.time;
    }
}

// Each state offers only the switch to the other: the item that would change nothing is greyed
// and carries the mark, and the button is green only while automatic mode is on. The texts are
// checked where the logic shows them.
TEST(AutoRunLook, OffersOnlyTheSwitchToTheOtherState) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        const TAutoRunLook look = AutoRunLook(on);
        EXPECT_EQ(look.startEnabled, !on);
        EXPECT_EQ(look.stopEnabled, on);
        // Comparing two flags for inequality demands that exactly one is true: with automatic mode
        // on, start is checked and greyed while stop is enabled and unchecked.
        EXPECT_NE(look.startChecked, look.startEnabled);
        EXPECT_NE(look.stopChecked, look.stopEnabled);
        EXPECT_EQ(look.buttonGreen, on);
    }
}

// The order is versions, days, always, follow, catch-up, with flags as 0 or 1. The days are text
// as typed, so an empty field leaves two spaces in a row.
std::string ChoicesText(const TOptionChoices& c) {
    return std::to_string(c.keepVersions) + " " + c.keepDays + " " + std::to_string(c.keepAlways) +
           " " + std::to_string(c.followSource) + " " + std::to_string(c.catchUp);
}

// The number survives in the window whatever the mode: Off with 90 stored still shows 90, and
// Always sets both the versions and the always flag.
TEST(OptionsWindow, ShowsTheStoredOptionsWithADaysNumberEvenWhenUnused) {
    using TKeep = TBackupOptions::TKeep;
    const struct {
        TBackupOptions stored;
        const char* shown;
    } cases[] = {
        {{}, "0 30 0 0 0"},
        {{TKeep::Days, 7, true, true}, "1 7 0 1 1"},
        {{TKeep::Always, 30, false, false}, "1 30 1 0 0"},
        {{TKeep::Off, 90, false, true}, "0 90 0 0 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChoicesText(OptionChoicesOf(c.stored)), c.shown);
}

TEST(OptionsWindow, DaysTakeInputOnlyForVersionsKeptADaysNumberAndFollowingOnlyWithVersions) {
    const struct {
        bool keep, always;
        bool days, alwaysEnabled, follow;
    } cases[] = {
        {false, false, false, false, false},
        {false, true, false, false, false},
        {true, false, true, true, true},
        {true, true, false, true, true},
    };
    for (const auto& c : cases) {
        TOptionChoices choices;
        choices.keepVersions = c.keep;
        choices.keepAlways = c.always;
        const TOptionsLook look = OptionsLook(choices);
        // The days field needs versions on and always off; the other two controls follow the
        // versions check alone, so always can still be unticked when it has greyed the days.
        EXPECT_EQ(look.daysEnabled, c.days) << c.keep << c.always;
        EXPECT_EQ(look.alwaysEnabled, c.alwaysEnabled) << c.keep << c.always;
        EXPECT_EQ(look.followEnabled, c.follow) << c.keep << c.always;
    }
}

// Read back from the settings database, not from the choices, so it shows what was really stored,
// as in "14 on off".
std::string StoredOptionTexts() {
    const TBackupOptions stored = ReadBackupOptions();
    std::string texts;
    for (const char* name : {"keep-versions", "follow-source", "catch-up"})
        texts += (texts.empty() ? "" : " ") + OptionValueText(stored, name);
    return texts;
}

// From every stored state the choices are stored whole, or, refused, leave it as it was.
TEST(OptionsWindow, OkNeverFollowsTheSourceWithoutVersionsAndTriesTheDaysFirst) {
    const TLocalDateTime now{2026, 12, 18, 9, 0, 0, 6};
    using TSettings = std::vector<std::pair<std::string, std::string>>;
    const TSettings following{{"keep-versions", "30"}, {"follow-source", "on"}};
    const struct {
        TSettings before;
        TOptionChoices chosen;
        const char* refusal; // in the error's text; "" when stored
        const char* stored;
    } cases[] = {
        {{}, {true, "14", false, true, false}, "", "14 on off"},
        {following, {false, "30", false, true, true}, "", "off off on"},
        {following, {true, "30", true, true, false}, "", "always on off"},
        {following, {true, "0", false, false, true}, ": 0 (off | always", "30 on off"},
        {following, {true, "", true, false, false}, "", "always off off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ChoicesText(c.chosen));
        // A fresh set of tables for each case, made before the options in before are written, so
        // no case sees what another stored.
        TemporarySettings settings{TemporarySettings::WithTables};
        for (const auto& [name, value] : c.before)
            SetOption(name, value, now);
        std::string refusal;
        try {
            StoreOptions(c.chosen, now);
        } catch (const EOptionError& error) {
            refusal = error.what();
        }
        // Both must be empty or both filled. This check is what catches an unexpected refusal,
        // because the search below finds an empty text in any string.
        EXPECT_EQ(refusal.empty(), std::string(c.refusal).empty()) << refusal;
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        // After the refused "0" days this still reads "30 on off", although following off and
        // catch-up on were chosen with it: nothing is stored in part. An empty days text passes
        // when always is chosen.
        EXPECT_EQ(StoredOptionTexts(), c.stored);
    }
}

// The drive comes back in upper case, or 0 where the path has no drive letter, while the parent
// keeps the path's own spelling: "v:\写真\2024" gives 'V' and "v:\写真". A root is its own parent, and
// a separator at the end is all that is cut from "D:\Backup\".
TEST(WindowsPath, DriveLetterAndParentFolderOfAPairsFolders) {
    const struct {
        const char* path;
        char drive;
        const char* parent;
    } cases[] = {
        {"D:\\Backup\\Daily", 'D', "D:\\Backup"},
        {"D:\\Backup", 'D', "D:\\"},
        {"D:\\", 'D', "D:\\"},
        {"D:\\Backup\\", 'D', "D:\\Backup"},
        {"v:\\写真\\2024", 'V', "v:\\写真"},
        {"a:\\x", 'A', "a:\\"},
        {"z:", 'Z', "z:"},
        {"\\\\server\\share\\dir", 0, "\\\\server\\share"},
        {"1:\\x", 0, "1:\\"},
        {"relative", 0, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowsPath::DriveLetterOf(c.path), c.drive) << c.path;
        EXPECT_EQ(WindowsPath::ParentFolderOf(c.path), c.parent) << c.path;
    }
}

} // namespace
