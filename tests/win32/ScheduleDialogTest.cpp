// The Win32 schedule dialog, created in the test's own process and driven through its controls'
// ids: loading the stored row, saving it, the interval's choices and the day list's check combo.
#include "store/SettingsDatabase.h"
#include "system/win32/WideText.h"
#include "uFSchedule.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <functional>
#include <windows.h>

namespace {

using TId = TfrmSchedule::TControlId;

// One message box as the driver saw it. The text joins every static control of the box that holds
// no icon, so a test can search it for a phrase.
struct TBox {
    std::string text;
    bool error = false;
};

// What a showing saw: whether its script ran, and the message boxes shown meanwhile.
struct TShowing {
    // Set just before the script is called, so it stays false only when the dialog never came up
    // in the time allowed.
    bool scriptRan = false;
    std::vector<TBox> boxes;
};

// Drives one modal showing from a thread timer, which every modal loop of the thread dispatches:
// answers message boxes with OK, runs the script once the dialog is up, gives up after a while.
class TModalDriver {
public:
    // The driver must exist before ShowModal is called, because that call blocks until the dialog
    // closes and only the timer can act meanwhile. The form is held by reference and has to
    // outlive the driver.
    TModalDriver(TfrmSchedule& form, std::function<void(HWND)> script)
        : form_(form), script_(std::move(script)) {
        // A timer procedure gets no user pointer, so Tick finds its driver through this static.
        // That allows one driver at a time: a second one would take over the first one's ticks.
        current_ = this;
        // With no window the id passed is ignored and the system returns a new one, which must be
        // kept for KillTimer.
        timer_ = SetTimer(nullptr, 0, kTickMs, Tick);
    }
    ~TModalDriver() {
        // The timer stops before current_ is cleared, since Tick uses the pointer without testing
        // it.
        KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    TModalDriver(const TModalDriver&) = delete;
    TModalDriver& operator=(const TModalDriver&) = delete;

    TShowing showing;

private:
    static constexpr UINT kTickMs = 10;
    // At 10 ms a tick this is a wait of ten seconds or more. Ticks that answer a box or arrive
    // while the script runs are not counted.
    static constexpr int kTicksAllowed = 1000;

    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) { current_->OnTick(); }

    void OnTick() {
        // Boxes come first, even while the script is running. A press in the script that raises a
        // message box does not return until the box is answered, and the box's own modal loop is
        // what delivers this tick.
        if (HWND box = OpenBox()) {
            showing.boxes.push_back(Answer(box));
            return;
        }
        // Without this, ticks dispatched by a nested loop inside the script would count towards
        // giving up although the dialog is up.
        if (inScript_)
            return;
        HWND dialog = form_.Handle();
        if (!showing.scriptRan && form_.Modal() && IsWindowVisible(dialog)) {
            // Both flags are set before the call because the script can cause further ticks.
            // scriptRan also keeps the script from running a second time in the same showing.
            showing.scriptRan = inScript_ = true;
            script_(dialog);
            inScript_ = false;
            // A script has to end the dialog itself. If it did not, the dialog is closed here so
            // that ShowModal returns and the test fails instead of hanging.
            if (form_.Modal()) {
                ADD_FAILURE() << "the script left the dialog open";
                SendMessageW(dialog, WM_CLOSE, 0, 0);
            }
        } else if (++ticks_ > kTicksAllowed) {
            ADD_FAILURE() << "the dialog did not come up";
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        }
    }

    static HWND OpenBox() {
        HWND box = nullptr;
        // Looks only at windows of this thread, so dialogs of other programs on the desktop are
        // left alone. The callback returns FALSE at the first match to stop the walk; with no
        // match the result stays null.
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM found) -> BOOL {
                wchar_t name[16] = L"";
                GetClassNameW(window, name, 16);
                // "#32770" is the system's class for dialogs, message boxes among them. The
                // schedule dialog has a class of its own and so is not taken for a box.
                if (std::wstring(name) != L"#32770" || !IsWindowVisible(window))
                    return TRUE;
                *reinterpret_cast<HWND*>(found) = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&box));
        return box;
    }

    // The box's text and whether its icon is the error icon; then OK.
    static TBox Answer(HWND box) {
        TBox seen;
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t name[16] = L"";
            GetClassNameW(child, name, 16);
            if (_wcsicmp(name, L"Static") != 0)
                continue;
            // The low style bits hold the kind of static control. One of kind SS_ICON carries the
            // picture, and the others are read as text.
            if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                // Stock icons are shared, so loading IDI_ERROR again gives the same handle and
                // comparing handles is enough.
                seen.error = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)) ==
                             LoadIconW(nullptr, IDI_ERROR);
            } else {
                wchar_t text[512] = L"";
                GetWindowTextW(child, text, 512);
                seen.text += Narrow(text);
            }
        }
        // The text is read before this, as the command ends the box and its controls go with it.
        // Sending IDOK avoids having to find the button.
        SendMessageW(box, WM_COMMAND, IDOK, 0);
        return seen;
    }

    // The driver whose ticks are being served, null between showings.
    static inline TModalDriver* current_ = nullptr;
    TfrmSchedule& form_;
    std::function<void(HWND)> script_;
    UINT_PTR timer_ = 0;
    bool inScript_ = false;
    int ticks_ = 0;
};

// Shows the dialog modally; the script runs once it is up and ends it with OK or Cancel.
TShowing Show(TfrmSchedule& form, std::function<void(HWND)> script) {
    // Built before ShowModal and alive until it has returned. What it saw is copied out by the
    // return statement.
    TModalDriver driver(form, std::move(script));
    form.ShowModal(nullptr);
    EXPECT_TRUE(driver.showing.scriptRan);
    EXPECT_FALSE(IsWindowVisible(form.Handle()));
    return driver.showing;
}

HWND Item(HWND dialog, int id) {
    return GetDlgItem(dialog, id);
}

void Press(HWND dialog, int id) {
    // The click is sent, so the dialog's handler has finished when this returns. If the handler
    // shows a message box, the driver answers it while this call is still waiting.
    SendMessageW(Item(dialog, id), BM_CLICK, 0, 0);
}

void SelectInterval(HWND dialog, int interval) {
    // Relies on the three interval buttons having consecutive ids: 0 is daily, 1 weekly and 2
    // monthly, so interval 2 presses IdIntvDaily + 2.
    Press(dialog, TfrmSchedule::IdIntvDaily + interval);
}

// Gives the first checked button's offset from the daily one, or -1 when none is checked, which no
// test expects.
int SelectedInterval(HWND dialog) {
    for (int i = 0; i < 3; ++i) {
        if (IsDlgButtonChecked(dialog, TfrmSchedule::IdIntvDaily + i) == BST_CHECKED)
            return i;
    }
    return -1;
}

// The choice controls not hidden, by name.
std::string ShownChoices(HWND dialog) {
    // The names are joined in this order with a blank between them, and kWeekChoices and
    // kDayChoices are written to match.
    const std::pair<int, const char*> choices[] = {{TfrmSchedule::IdCxChckLstBxWk, "cxChckLstBxWk"},
                                                   {TfrmSchedule::IdCxBtnWkClr, "cxBtnWkClr"},
                                                   {TfrmSchedule::IdCxChkCmbBDay, "cxChkCmbBDay"},
                                                   {TfrmSchedule::IdCxBtnDayClr, "cxBtnDayClr"}};
    std::string shown;
    for (const auto& [id, name] : choices) {
        // Reads the control's own style bit. IsWindowVisible would also depend on whether the
        // dialog around it is visible.
        if (GetWindowLongW(Item(dialog, id), GWL_STYLE) & WS_VISIBLE)
            shown += (shown.empty() ? "" : " ") + std::string(name);
    }
    return shown;
}

const std::string kWeekChoices = "cxChckLstBxWk cxBtnWkClr";
const std::string kDayChoices = "cxChkCmbBDay cxBtnDayClr";

// A press and its release at the middle of a list's item, as the mouse sends them.
void ClickListItem(HWND list, int index) {
    // The rectangle is in the list's client coordinates, which are also what the mouse messages
    // carry, so no mapping is needed.
    RECT row{};
    SendMessageW(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&row));
    const LPARAM at = MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(list, WM_LBUTTONUP, 0, at);
}

HWND Weekdays(HWND dialog) {
    return Item(dialog, TfrmSchedule::IdCxChckLstBxWk);
}

HWND Days(HWND dialog) {
    return Item(dialog, TfrmSchedule::IdCxChkCmbBDay);
}

HWND DropDownOf(HWND combo) {
    COMBOBOXINFO info{};
    // GetComboBoxInfo refuses a structure whose size is not filled in. The rest starts at zero, so
    // a failed call yields a null list.
    info.cbSize = sizeof info;
    GetComboBoxInfo(combo, &info);
    return info.hwndList;
}

bool Dropped(HWND combo) {
    return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0;
}

// The numbers are list indexes from 0. A click toggles, so a weekday already marked loses its
// mark; callers that need an exact set clear the list first.
void TickWeekdays(HWND dialog, const std::vector<int>& weekdays) {
    for (const int weekday : weekdays)
        ClickListItem(Weekdays(dialog), weekday);
}

// Opens the day list from the keyboard, clicks the days in it and closes it.
void TickDays(HWND dialog, const std::vector<int>& days) {
    HWND combo = Days(dialog);
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    HWND list = DropDownOf(combo);
    for (const int day : days) {
        // Only rows in view can be clicked, so the day is scrolled up first. Day 31 is index 30.
        SendMessageW(list, LB_SETTOPINDEX, day - 1, 0);
        ClickListItem(list, day - 1);
        // A plain combo box closes on a click in its list. This one has to stay open, or the next
        // day's click would go to a closed list.
        EXPECT_TRUE(Dropped(combo)) << day;
    }
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
}

// Both controls keep the mark as item data, where 1 means checked, so one loop serves both with
// the matching message. The value first turns an index into what is returned: for the days it is
// 1, so index 4 gives day 5.
std::vector<int> Checked(HWND control, UINT getData, int count, int first) {
    std::vector<int> checked;
    for (int i = 0; i < count; ++i) {
        if (SendMessageW(control, getData, i, 0) == 1)
            checked.push_back(first + i);
    }
    return checked;
}

std::vector<int> CheckedWeekdays(HWND dialog) {
    return Checked(Weekdays(dialog), LB_GETITEMDATA, 7, 0);
}

std::vector<int> CheckedDays(HWND dialog) {
    return Checked(Days(dialog), CB_GETITEMDATA, 31, 1);
}

std::string TextOf(HWND window) {
    wchar_t text[128] = L"";
    GetWindowTextW(window, text, 128);
    return Narrow(text);
}

void SetTime(HWND dialog, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME time{};
    // The control takes a whole SYSTEMTIME, so the date has to be valid too; today's fills it in.
    GetLocalTime(&time);
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    SendMessageW(Item(dialog, TfrmSchedule::IdCxTimeEd), DTM_SETSYSTEMTIME, GDT_VALID,
                 reinterpret_cast<LPARAM>(&time));
}

std::string TimeShown(HWND dialog) {
    SYSTEMTIME time{};
    SendMessageW(Item(dialog, TfrmSchedule::IdCxTimeEd), DTM_GETSYSTEMTIME, 0,
                 reinterpret_cast<LPARAM>(&time));
    char text[16];
    // The hour has no leading zero while minutes and seconds have two digits: five past nine reads
    // "9:05:00", the form the steps are written in.
    snprintf(text, sizeof text, "%d:%02d:%02d", time.wHour, time.wMinute, time.wSecond);
    return text;
}

std::string StoredRow() {
    TScheduleRow row;
    // The row is read through a newly opened database, so it shows what was really stored and not
    // what a dialog holds. The fields are joined as type|week|month|time, for example
    // "1|0,2,6||9:05:00".
    SettingsCatalogue::ReadSchedule(*OpenSettingsDatabase(), row);
    return row.type + "|" + row.week + "|" + row.month + "|" + row.time;
}

void StoreRow(const TScheduleRow& row) {
    const auto db = OpenSettingsDatabase();
    // The update below changes rows but adds none, so the table and its row have to be there
    // first.
    SettingsCatalogue::CreateMissingTables(*db);
    db->RunStatement("update m_schedule set bk_type = ?, bk_week = ?, bk_month = ?, bk_time = ?",
                     {row.type, row.week, row.month, row.time});
}

// One dialog shown again and again, as the program keeps it: each showing loads the stored row
// over what the showing before (ended by Cancel) left in the controls.
TEST(ScheduleDialogTest, EachShowingLoadsTheStoredRowAndCancelStoresNothing) {
    // The fields up to time are what the controls must show after loading. They depend on the
    // steps before, so the steps cannot be reordered or run alone.
    struct TStep {
        const char* name;
        TScheduleRow stored;
        int interval;
        std::string shown;
        std::vector<int> weekdays, days;
        std::string time;
        // Then checked before Cancel, for the next showing.
        std::vector<int> tickWeekdays, tickDays;
    };
    // The first step ticks weekday 2 and day 9. The weekly row "1,3" then adds to the 2 and gives
    // 1, 2, 3, while the 9 stays. The monthly row "5,20" replaces the days 1, 9 and 31, an empty
    // month leaves 5 and 20 alone, and the last row, being daily, changes neither list although it
    // names a weekday and a day.
    const TStep steps[] = {
        {"default row", {"0", "", "", "12:00:00"}, 0, "", {}, {}, "12:00:00", {2}, {9}},
        {"weekly adds its weekdays",
         {"1", "1,3", "", "8:30:00"},
         1,
         kWeekChoices,
         {1, 2, 3},
         {9},
         "8:30:00",
         {0},
         {1, 31}},
        {"monthly checks exactly its days",
         {"2", "", "5,20", "23:59:59"},
         2,
         kDayChoices,
         {0, 1, 2, 3},
         {5, 20},
         "23:59:59",
         {},
         {}},
        {"kind 7 is monthly",
         {"7", "", "", "0:00:00"},
         2,
         kDayChoices,
         {0, 1, 2, 3},
         {5, 20},
         "0:00:00",
         {},
         {}},
        {"empty kind is monthly",
         {"", "", "1,31", "0:00:05"},
         2,
         kDayChoices,
         {0, 1, 2, 3},
         {1, 31},
         "0:00:05",
         {},
         {}},
        {"daily keeps both lists",
         {"0", "4", "2", "9:05:00"},
         0,
         "",
         {0, 1, 2, 3},
         {1, 31},
         "9:05:00",
         {},
         {}},
    };
    TemporarySettings settings;
    TfrmSchedule dialog;
    dialog.SetRegionalSettings({});
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.name);
        StoreRow(step.stored);
        // Taken before the showing, so that the check after Cancel compares with the row exactly
        // as the database gives it back.
        const std::string stored = StoredRow();
        const TShowing showing = Show(dialog, [&](HWND d) {
            EXPECT_EQ(SelectedInterval(d), step.interval);
            EXPECT_EQ(ShownChoices(d), step.shown);
            EXPECT_EQ(CheckedWeekdays(d), step.weekdays);
            EXPECT_EQ(CheckedDays(d), step.days);
            EXPECT_EQ(TimeShown(d), step.time);
            // Each list is on show only with its own interval, so the interval is switched before
            // its items are clicked.
            SelectInterval(d, 1);
            TickWeekdays(d, step.tickWeekdays);
            SelectInterval(d, 2);
            TickDays(d, step.tickDays);
            // No step stores 1:02:03, so a next showing that failed to load its time would be
            // noticed.
            SetTime(d, 1, 2, 3);
            Press(d, TfrmSchedule::IdCancelBtn);
        });
        EXPECT_TRUE(showing.boxes.empty());
        EXPECT_EQ(StoredRow(), stored);
    }
}

TEST(ScheduleDialogTest, ALoadFailureIsReportedAndTheDialogOpensAsFarAsItWasSet) {
    struct TCase {
        const char* name;
        std::function<void(const std::string& folder)> prepare;
        int interval;
        std::vector<int> weekdays;
    };
    const TCase cases[] = {
        {"no row",
         [](const std::string&) {
             // Creates the tables first, so that the delete leaves an existing but empty table.
             StoreRow({});
             OpenSettingsDatabase()->RunStatement("delete from m_schedule");
         },
         0,
         {}},
        {"weekday not a number",
         [](const std::string&) {
             // The list is taken item by item: the interval and weekday 2 are set before "x"
             // fails, and 4 is never reached.
             StoreRow({"1", "2,x,4", "", "9:05:00"});
         },
         1,
         {2}},
        {"database missing",
         [](const std::string& folder) { SetSettingsDirectoryForTesting(folder + "\\missing"); },
         0,
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings and dialog are new for each case, so whatever the failed load did not set still
        // has its starting value: daily, with no weekday checked.
        TemporarySettings settings;
        c.prepare(settings.Path());
        TfrmSchedule dialog;
        const TShowing showing = Show(dialog, [&](HWND d) {
            EXPECT_EQ(SelectedInterval(d), c.interval);
            EXPECT_EQ(CheckedWeekdays(d), c.weekdays);
            Press(d, TfrmSchedule::IdCancelBtn);
        });
        // Exactly one box, however the load failed. The assertion stops the test here because the
        // next lines index the first box.
        ASSERT_EQ(showing.boxes.size(), 1u);
        EXPECT_TRUE(showing.boxes[0].error);
        EXPECT_FALSE(showing.boxes[0].text.empty());
    }
}

TEST(ScheduleDialogTest, OkStoresOnlyWhatTheSelectedIntervalUsesInTheRegionalTimeFormat) {
    struct TCase {
        int interval;
        bool hourLeadingZero;
        std::string stored;
    };
    // Weekdays 0, 2 and 6 and days 1 and 15 are checked each time.
    const TCase cases[] = {
        {1, false, "1|0,2,6||9:05:00"},
        {2, true, "2||1,15|09:05:00"},
        {0, false, "0|||9:05:00"},
    };
    TemporarySettings settings;
    StoreRow({"0", "", "", "12:00:00"});
    TfrmSchedule dialog;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.stored);
        TRegionalSettings regional;
        // The setting decides how nine o'clock is stored: "09:05:00" with the leading zero,
        // "9:05:00" without.
        regional.hourLeadingZero = c.hourLeadingZero;
        dialog.SetRegionalSettings(regional);
        const TShowing showing = Show(dialog, [&](HWND d) {
            SelectInterval(d, 1);
            // The dialog is reused and its marks survive a showing. Without clearing, the clicks
            // on 0, 2 and 6 would take away the marks of the case before.
            Press(d, TfrmSchedule::IdCxBtnWkClr);
            TickWeekdays(d, {0, 2, 6});
            SelectInterval(d, 2);
            Press(d, TfrmSchedule::IdCxBtnDayClr);
            TickDays(d, {1, 15});
            SetTime(d, 9, 5, 0);
            // The interval under test is chosen last, when both lists hold marks, so the stored
            // row shows that the list not in use is left out.
            SelectInterval(d, c.interval);
            Press(d, TfrmSchedule::IdOKBtn);
        });
        EXPECT_TRUE(showing.boxes.empty());
        EXPECT_EQ(StoredRow(), c.stored);
    }
}

TEST(ScheduleDialogTest, AFailedSaveKeepsTheOldRowSaysWhyAndCloses) {
    TemporarySettings settings;
    StoreRow({"2", "", "1,15", "9:05:00"});
    // Refuses inserts into the table and nothing else. It is created after StoreRow, so the row to
    // be kept is already in place.
    OpenSettingsDatabase()->RunStatement(
        "create trigger refuse before insert on m_schedule begin select raise(abort, "
        "'refused'); end");
    TfrmSchedule dialog;
    const TShowing showing = Show(dialog, [](HWND d) {
        SelectInterval(d, 1);
        TickWeekdays(d, {3});
        // The error box opens inside this press and the driver answers it. The dialog must then
        // close by itself, or the driver reports a failure.
        Press(d, TfrmSchedule::IdOKBtn);
    });
    ASSERT_EQ(showing.boxes.size(), 1u);
    EXPECT_TRUE(showing.boxes[0].error);
    EXPECT_NE(showing.boxes[0].text.find("refused"), std::string::npos);
    // Neither the weekly choice nor weekday 3 got in, and the old row was not lost on the way.
    EXPECT_EQ(StoredRow(), "2||1,15|9:05:00");
}

TEST(ScheduleDialogTest, AnIntervalShowsItsChoicesWhichKeepTheirMarksUntilCleared) {
    TemporarySettings settings;
    StoreRow({"0", "", "", "12:00:00"});
    TfrmSchedule dialog;
    Show(dialog, [](HWND d) {
        EXPECT_EQ(ShownChoices(d), "");
        SelectInterval(d, 1);
        TickWeekdays(d, {4, 5, 4}); // a second click takes the mark away again
        SelectInterval(d, 2);
        TickDays(d, {9, 21});
        // Goes through every interval and comes back to both lists, so each has been hidden and
        // shown again before its marks are checked.
        const std::pair<int, std::string> cases[] = {
            {1, kWeekChoices}, {2, kDayChoices}, {0, ""}, {1, kWeekChoices}, {2, kDayChoices}};
        for (const auto& [interval, shown] : cases) {
            SelectInterval(d, interval);
            EXPECT_EQ(SelectedInterval(d), interval);
            EXPECT_EQ(ShownChoices(d), shown) << interval;
        }
        // Weekday 4 was clicked twice and is unmarked again, which leaves 5.
        EXPECT_EQ(CheckedWeekdays(d), std::vector<int>{5});
        EXPECT_EQ(CheckedDays(d), (std::vector<int>{9, 21}));
        EXPECT_EQ(TextOf(Days(d)), "9,21");
        Press(d, TfrmSchedule::IdCxBtnDayClr);
        EXPECT_EQ(TextOf(Days(d)), "");
        SelectInterval(d, 1);
        Press(d, TfrmSchedule::IdCxBtnWkClr);
        EXPECT_EQ(CheckedWeekdays(d), std::vector<int>{});
        EXPECT_EQ(CheckedDays(d), std::vector<int>{});
        Press(d, TfrmSchedule::IdCancelBtn);
    });
}

// The press that opens the day list, let go on the combo or dragged onto an item and let go
// there, ticks nothing; each click in the open list then toggles one day and keeps it open.
TEST(ScheduleDialogTest, ThePressThatOpensTheDayListTicksNothing) {
    TemporarySettings settings;
    // A monthly row, so the day list is on show without choosing an interval first.
    StoreRow({"2", "", "", "12:00:00"});
    TfrmSchedule dialog;
    Show(dialog, [&](HWND d) {
        HWND combo = Days(d);
        HWND list = DropDownOf(combo);
        RECT field{};
        GetClientRect(combo, &field);
        const LPARAM middle = MAKELPARAM(field.right / 2, field.bottom / 2);
        for (const bool draggedOntoTheList : {false, true}) {
            SCOPED_TRACE(draggedOntoTheList);
            // The round before leaves day 1 checked, and each round expects to begin with an empty
            // text.
            Press(d, TfrmSchedule::IdCxBtnDayClr);
            SendMessageW(combo, WM_LBUTTONDOWN, MK_LBUTTON, middle);
            ASSERT_TRUE(Dropped(combo));
            RECT third{};
            // Index 2 is day 3. The point is in the list's coordinates, while the combo's mouse
            // messages need its own, hence the mapping below.
            SendMessageW(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third));
            POINT over{(third.left + third.right) / 2, (third.top + third.bottom) / 2};
            if (draggedOntoTheList) {
                POINT inCombo = over;
                MapWindowPoints(list, combo, &inCombo, 1);
                SendMessageW(combo, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(inCombo.x, inCombo.y));
                // The release goes to whichever window holds the mouse by now, as the system would
                // deliver it, with the point in the list's coordinates.
                SendMessageW(GetCapture(), WM_LBUTTONUP, 0, MAKELPARAM(over.x, over.y));
            } else {
                SendMessageW(combo, WM_LBUTTONUP, 0, middle);
            }
            EXPECT_TRUE(Dropped(combo));
            EXPECT_EQ(TextOf(combo), "");
            // The open list has to hold the mouse, or it would not hear of presses outside itself
            // and could not close on them.
            EXPECT_EQ(GetCapture(), list);

            // Index 2 ticks day 3, index 0 adds day 1 in front of it, and index 2 again takes day
            // 3 away, leaving "1".
            const std::pair<int, std::string> clicks[] = {{2, "3"}, {0, "1,3"}, {2, "1"}};
            for (const auto& [index, text] : clicks) {
                ClickListItem(list, index);
                EXPECT_TRUE(Dropped(combo));
                EXPECT_EQ(TextOf(combo), text);
            }
            // A press outside the open list closes it and ticks nothing.
            SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-5, -5));
            EXPECT_FALSE(Dropped(combo));
            // Closing the list keeps the marks made in it.
            EXPECT_EQ(CheckedDays(d), std::vector<int>{1});
        }
        Press(d, TfrmSchedule::IdCancelBtn);
    });
}

} // namespace
