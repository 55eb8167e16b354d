/*
 * Holds the decisions behind the windows' buttons, row selections, schedule choices, automatic
 * mode look and options, returning values or calling the given setters instead of touching a
 * widget. Schedules go both ways: checks are composed into comma-separated lists, and a stored row
 * is read back into checks. Only the button rules keep state, a flag telling whether a
 * registration is pending.
 */
#include "ui/WindowRules.h"

namespace {

const std::string kAdd = "追加";
const std::string kUpdate = "更新";
const std::string kRemove = "削除";
const std::string kRegister = "登録";

const char* OnOff(bool on) {
    return on ? "on" : "off";
}

} // namespace

// States 0 and 2 begin a registration with the add or the update button: it is captioned kRegister
// and the other two are disabled. States 1 and 3 undo them. States 4 and 5 switch all three
// without touching captions, and an unknown state sets nothing.
TFrameChange ButtonStateChange(unsigned state) {
    TFrameChange change;
    TFaceChange& add = change[BtnNew];
    TFaceChange& update = change[BtnUpdate];
    TFaceChange& remove = change[BtnRemove];
    switch (state) {
    case 0:
        add.caption = kRegister;
        update.enabled = remove.enabled = false;
        break;
    case 1:
        add.caption = kAdd;
        update.enabled = remove.enabled = true;
        break;
    case 2:
        update.caption = kRegister;
        add.enabled = remove.enabled = false;
        break;
    case 3:
        update.caption = kUpdate;
        add.enabled = remove.enabled = true;
        break;
    case 4:
        add.enabled = update.enabled = remove.enabled = false;
        break;
    case 5:
        add.enabled = update.enabled = remove.enabled = true;
        break;
    default:
        break;
    }
    return change;
}

// The first press gives state 0, the second state 1. ToggleEditing shares the flag, and the button
// that began the registration is the one left enabled, so the same toggle ends it.
TFrameChange TButtonFrameRules::ToggleAdding() {
    registerPending_ = registerPending_ == 0 ? 1 : 0;
    return ButtonStateChange(registerPending_ == 1 ? 0 : 1);
}

TFrameChange TButtonFrameRules::ToggleEditing() {
    registerPending_ = registerPending_ == 0 ? 1 : 0;
    return ButtonStateChange(registerPending_ == 1 ? 2 : 3);
}

TFrameChange TButtonFrameRules::ResetButtons() {
    registerPending_ = 0;
    // State 5 carries no captions, so a kRegister left by a pending registration is replaced here.
    TFrameChange change = ButtonStateChange(5);
    change[BtnNew].caption = kAdd;
    change[BtnUpdate].caption = kUpdate;
    change[BtnRemove].caption = kRemove;
    return change;
}

int TopSelectedRow(int rowCount, const TRowSelected& selected) {
    int top = -1;
    for (int row = rowCount - 1; row >= 0; --row) {
        // Going upwards, the last hit is the topmost: rows 5 and 2 selected leave 2. No selection
        // leaves -1.
        if (selected(row))
            top = row;
    }
    return top;
}

// With rows 2 and 5 selected this gives 5, 2, so removing rows in this order does not shift those
// still to go.
std::vector<int> SelectedRowsBottomUp(int rowCount, const TRowSelected& selected) {
    std::vector<int> rows;
    for (int row = rowCount - 1; row >= 0; --row) {
        if (selected(row))
            rows.push_back(row);
    }
    return rows;
}

// Weekdays are written from 0 and days of the month from 1: weekday checks 1 and 3 give "1,3", day
// checks 0 and 14 give "1,15". Other intervals leave both lists empty.
TComposedSchedule ComposeScheduleRow(int interval, const TWeekdayChecks& weekdays,
                                     const TDayChecks& days, const std::string& timeText) {
    TComposedSchedule row;
    row.type = interval;
    row.time = timeText;
    if (interval == Weekly) {
        for (int i = 0; i < kWeekdayCount; ++i) {
            if (weekdays[i])
                row.week += std::to_string(i) + ",";
        }
        // Drops the trailing comma; pop_back on an empty string would be undefined.
        if (!row.week.empty())
            row.week.pop_back();
    } else if (interval == Monthly) {
        for (int i = 0; i < kDayCount; ++i) {
            if (days[i])
                row.month += (row.month.empty() ? "" : ",") + std::to_string(i + 1);
        }
    }
    return row;
}

void CheckWeekdays(const TStoredSchedule& schedule, const std::function<void(int weekday)>& check) {
    if (schedule.interval != Weekly)
        return;
    // The items as the schedule check reads them, so the dialog shows the days that run.
    for (const TScheduleItem& item : schedule.items) {
        const int weekday = item.Number();
        // Items before the bad one have already been checked when this throws.
        if (weekday < 0 || weekday >= kWeekdayCount)
            throw EConvertError("List index out of bounds (" + std::to_string(weekday) + ")");
        check(weekday);
    }
}

// No value means the day checks are not to be set at all, unlike a value with every day off.
std::optional<TDayChecks> DaysToCheck(const TStoredSchedule& schedule) {
    if (schedule.interval != Monthly || schedule.listEmpty)
        return std::nullopt;
    // The items as the schedule check reads them ("01" and " 1" are day 1); an item that is no
    // day checks nothing.
    TDayChecks days{};
    for (const TScheduleItem& item : schedule.items) {
        if (item.number && *item.number >= 1 && *item.number <= kDayCount)
            days[*item.number - 1] = true;
    }
    return days;
}

TChoiceVisibility VisibilityOf(TInterval interval) {
    return {interval == Weekly, interval == Monthly};
}

void ApplyScheduleRow(const TScheduleRow& row, const TRegionalSettings& settings,
                      const TScheduleLoadTarget& target) {
    // Read before the first setter runs, so a failure here leaves the target untouched.
    const TStoredSchedule schedule = ReadStoredSchedule(row, settings);
    target.setTime(schedule.time);
    target.selectInterval(schedule.interval);
    CheckWeekdays(schedule, target.checkWeekday);
    if (const std::optional<TDayChecks> days = DaysToCheck(schedule))
        target.setDays(*days);
}

TAutoRunLook AutoRunLook(bool on) {
    if (on)
        return {false, true, true, false, "自動実行停止", true, "現在自動実行中です"};
    return {true, false, false, true, "自動実行", false, "自動実行を停止しています"};
}

TOptionChoices OptionChoicesOf(const TBackupOptions& stored) {
    using TKeep = TBackupOptions::TKeep;
    // The day count is passed on whatever the mode, and the first choice is true for TKeep::Always
    // too.
    return {stored.keepVersions != TKeep::Off, std::to_string(stored.keepDays),
            stored.keepVersions == TKeep::Always, stored.followSource, stored.catchUp};
}

TOptionsLook OptionsLook(const TOptionChoices& choices) {
    // The first value is off with keepAlways, when StoreOptions ignores the day count.
    return {choices.keepVersions && !choices.keepAlways, choices.keepVersions,
            choices.keepVersions};
}

void StoreOptions(const TOptionChoices& chosen, const TLocalDateTime& now) {
    // Versions go on before following does, and following goes off before versions do.
    if (chosen.keepVersions) {
        SetOption("keep-versions", chosen.keepAlways ? "always" : chosen.keepDays, now);
        SetOption("follow-source", OnOff(chosen.followSource), now);
    } else {
        // Without versions, following is stored as off whatever was chosen.
        SetOption("follow-source", "off", now);
        SetOption("keep-versions", "off", now);
    }
    SetOption("catch-up", OnOff(chosen.catchUp), now);
}

namespace WindowsPath {

// "c:\x" gives 'C'; a path without a letter and colon in front, such as "\\server\share", gives 0.
char DriveLetterOf(const std::string& folder) {
    if (folder.size() < 2 || folder[1] != ':')
        return 0;
    const char letter = folder[0];
    if (letter >= 'a' && letter <= 'z')
        return static_cast<char>(letter - 'a' + 'A');
    return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

std::string ParentFolderOf(const std::string& folder) {
    const std::size_t last = folder.find_last_of("\\:");
    if (last == std::string::npos)
        return {};
    // The delimiter stays where cutting it would damage a root: "C:\a" gives "C:\", while "C:\a\b"
    // gives "C:\a". Testing for 0 first keeps last - 1 within the string.
    const bool keepDelimiter =
        folder[last] == ':' || last == 0 || folder[last - 1] == ':' || folder[last - 1] == '\\';
    return folder.substr(0, keepDelimiter ? last + 1 : last);
}

} // namespace WindowsPath
