// What the windows decide, free of any window toolkit, so that the Qt and the Win32 windows
// behave alike: the button frame's states, which rows a command takes, the schedule row the
// schedule dialog composes and loads, how automatic mode shows in the menus and the button, how
// the folder pair dialog reads a Windows path, and what the options window shows and stores.
#pragma once

#include "engine/Options.h"
#include "engine/StoredSchedule.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The add, update and remove buttons of the target list's frame. A state names, per button, a
// new caption, a new enabled flag, or both; what it does not name stays as it was.
struct TFaceChange {
    std::optional<std::string> caption;
    std::optional<bool> enabled;
};
enum TFrameButton { BtnNew, BtnUpdate, BtnRemove };
using TFrameChange = std::array<TFaceChange, 3>;

// States 0 to 5; any other value changes nothing.
TFrameChange ButtonStateChange(unsigned state);

class TButtonFrameRules {
public:
    TFrameChange ToggleAdding();
    TFrameChange ToggleEditing();
    // The normal captions and state 5.
    TFrameChange ResetButtons();
    int RegisterPending() const { return registerPending_; }

private:
    int registerPending_ = 0;
};

using TRowSelected = std::function<bool(int row)>;

// The row an update edits: walked from the last row up, so the selected row nearest the top
// wins. -1 when no row is selected.
int TopSelectedRow(int rowCount, const TRowSelected& selected);
// The rows a delete takes, last first, so that deleting one keeps the others' indices valid.
std::vector<int> SelectedRowsBottomUp(int rowCount, const TRowSelected& selected);

// The schedule dialog's lists: its interval items are TInterval's, in order.
using TWeekdayChecks = std::array<bool, kWeekdayCount>;
using TDayChecks = std::array<bool, kDayCount>;

struct TComposedSchedule {
    int type = 0;
    std::string week;
    std::string month;
    std::string time;
};

// The row OK writes: only the list the chosen interval uses is stored.
TComposedSchedule ComposeScheduleRow(int interval, const TWeekdayChecks& weekdays,
                                     const TDayChecks& days, const std::string& timeText);
// Hands each weekday a weekly schedule's list names to check, in order (it only adds check
// marks). Raises EConvertError at the first item that is no weekday, after checking those
// before it. Other schedules check nothing.
void CheckWeekdays(const TStoredSchedule& schedule, const std::function<void(int weekday)>& check);
// Exactly the days a monthly schedule's list names; nothing for an empty list, which changes
// no check mark, nor for other schedules.
std::optional<TDayChecks> DaysToCheck(const TStoredSchedule& schedule);
// What the weekday and day controls show for an interval.
struct TChoiceVisibility {
    bool weekdays = false;
    bool days = false;
};
TChoiceVisibility VisibilityOf(TInterval interval);

// What loading a stored row sets in the schedule dialog's controls.
struct TScheduleLoadTarget {
    std::function<void(const TTimeOfDay& time)> setTime;
    // Selects the interval's item and shows the choices VisibilityOf names.
    std::function<void(TInterval interval)> selectInterval;
    std::function<void(int weekday)> checkWeekday;
    std::function<void(const TDayChecks& days)> setDays;
};
// Loads a stored row: the time, then the interval, then the list that interval uses (weekdays
// only gain check marks, days are set exactly); the other list keeps its marks. Raises
// EConvertError at a time or weekday that does not convert, leaving what was set before it.
void ApplyScheduleRow(const TScheduleRow& row, const TRegionalSettings& settings,
                      const TScheduleLoadTarget& target);

// Automatic mode as the menus, the tray menu, the button and the status line show it.
struct TAutoRunLook {
    bool startEnabled; // "自動実行(&A)" and the tray's "自動実行"
    bool startChecked;
    bool stopEnabled; // "自動実行停止(&B)" and the tray's "自動実行停止"
    bool stopChecked;
    const char* buttonCaption;
    bool buttonGreen; // the button face 0x00FF00 instead of the default colour
    const char* statusText;
};
constexpr std::uint32_t kAutoRunGreenRgb = 0x00FF00;
TAutoRunLook AutoRunLook(bool on);

// The options window's controls.
struct TOptionChoices {
    bool keepVersions = false;
    std::string keepDays; // the number field's text
    bool keepAlways = false;
    bool followSource = false;
    bool catchUp = false;
};
// The stored options in the controls; the days field holds a number also while versions are off
// or kept always (the default then), ready for when the user asks for days.
TOptionChoices OptionChoicesOf(const TBackupOptions& stored);

// Which controls take input: the days only for versions kept a number of days, "期限なし" and
// following the source only while versions are kept (a follow box that cannot be on is cleared).
struct TOptionsLook {
    bool daysEnabled;
    bool alwaysEnabled;
    bool followEnabled;
};
TOptionsLook OptionsLook(const TOptionChoices& choices);

// Stores the choices through SetOption, in an order that never follows the source without
// versions and that tries a number of days before anything else. Raises EOptionError for a
// refused value, ESQLiteException for a database that fails.
void StoreOptions(const TOptionChoices& chosen, const TLocalDateTime& now);

// Windows paths, as the folder pair dialog presents a pair for an edit.
namespace WindowsPath {
// The upper-case drive letter of a path that starts with one ("c:\a" gives 'C'); 0 for any other
// path, a network path ("\\server\share") included.
char DriveLetterOf(const std::string& folder);
// The path up to its last "\" or ":", without a "\" unless it follows a ":" or another "\":
// "D:\a\b" gives "D:\a", "D:\a" gives "D:\", "D:\" stays, "D:\a\" gives "D:\a".
std::string ParentFolderOf(const std::string& folder);
} // namespace WindowsPath
