/*
 * Edits when the backup runs: each day, on chosen weekdays or on chosen days of the month, at one
 * time of day. On showing, the stored row is taken apart and set into the controls through
 * callbacks; on OK the controls are gathered into check arrays and composed into a row that
 * replaces the stored one. The interval chosen decides which of two groups of controls is visible,
 * while both keep their ticks. The same regional settings serve the reading and the writing of the
 * row.
 */
#include "uFSchedule.h"

#include "store/SettingsDatabase.h"
#include "system/System.h"

#include <commctrl.h>

namespace {

constexpr COLORREF kColour = 12508638;
constexpr TControlPlace kRadioGrpIntv{8, 8, 81, 169};
// A RECT holds edges, not sizes, so width and height are added to the corner: right is 313 and
// bottom 178.
constexpr RECT kBevel1{95, 24, 95 + 218, 24 + 154};
constexpr TControlPlace kWeekdays{112, 41, 121, 97};
constexpr int kWeekdayRowHeight = 13; // seven rows fit the list without a scroll bar
// Lies within the weekday list's area, 81 to 102 against 41 to 138 from the top, so the two must
// not be shown together.
constexpr TControlPlace kDays{112, 81, 121, 21};
constexpr int kDaysShownInList = 10;
constexpr TControlPlace kTime{112, 144, 98, 21};

// In the order of TInterval and of the radio buttons' ids, as the index is added to IdIntvDaily.
const wchar_t* const kIntervals[] = {L"毎日", L"毎週", L"毎月"};

std::vector<std::wstring> DayTexts() {
    std::vector<std::wstring> texts;
    // Item i reads i + 1: the check at index 0 belongs to day 1.
    for (int day = 1; day <= kDayCount; ++day)
        texts.push_back(std::to_wstring(day));
    return texts;
}

TEXTMETRICW MetricsOf(HWND window, HFONT font) {
    TEXTMETRICW metrics{};
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    GetTextMetricsW(dc, &metrics);
    // The font is put back before the DC is released, so that the caller's font is not left
    // selected in it.
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return metrics;
}

SIZE TextSize(HWND window, HFONT font, const std::wstring& text) {
    SIZE size{};
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return size;
}

} // namespace

TfrmSchedule::TfrmSchedule()
    : font_(MakeFont(-11, L"Tahoma")), labelFont_(MakeFont(-12, L"Tahoma")),
      regional_(SystemRegionalSettings()) {
    // The time edit's class, whoever created the application's other controls.
    const INITCOMMONCONTROLSEX classes{sizeof classes, ICC_STANDARD_CLASSES | ICC_DATE_CLASSES};
    InitCommonControlsEx(&classes);
    Create({L"TfrmSchedule", L"バックアップスケジュール作成", WS_OVERLAPPEDWINDOW, 328, 236, false,
            kColour, font_.Font()});
    BuildRadioGroup();
    BuildChoices();
    BuildTimeAndButtons();
    // After the builders, because it shows and hides controls they create.
    SelectInterval(Daily);
}

// The items share the room below the caption evenly, as the platform's radio group spreads them.
void TfrmSchedule::BuildRadioGroup() {
    const TControlPlace& group = kRadioGrpIntv;
    const int count = static_cast<int>(std::size(kIntervals));
    const int textHeight = MetricsOf(handle_, font_.Font()).tmHeight;
    // With a text height of 13, room is 169 - 13 - 5 = 151 and each of the three items gets 50.
    // The remainder of 1 halves to 0, so topMargin is 14 and the items start at 22, 72 and 122.
    const int room = group.height - textHeight - 5;
    const int itemHeight = room / count;
    const int topMargin = textHeight + 1 + (room % count) / 2;
    for (int i = 0; i < count; ++i) {
        // Only the first button opens a group, and the group box made last opens the next one. The
        // three in between exclude each other and share one tab stop.
        MakeControl(handle_, WC_BUTTONW, kIntervals[i],
                    BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0), group.left + 8,
                    group.top + topMargin + i * itemHeight, group.width - 10, itemHeight,
                    IdIntvDaily + i, font_.Font());
    }
    // Below the items in the z-order and clipped by them, so that it never paints over them.
    MakeControl(handle_, WC_BUTTONW, L"実行間隔", BS_GROUPBOX | WS_GROUP | WS_CLIPSIBLINGS,
                group.left, group.top, group.width, group.height, IdRadioGrpIntv, font_.Font());
}

void TfrmSchedule::BuildChoices() {
    // The list's index is the weekday's number here, with Sunday as 0, and SaveScheduleRow reads
    // the checks by the same index.
    cxChckLstBxWk = std::make_unique<TCheckListBox>(
        handle_, IdCxChckLstBxWk, kWeekdays, kWeekdayRowHeight, font_.Font(),
        std::vector<std::wstring>{L"日曜日", L"月曜日", L"火曜日", L"水曜日", L"木曜日", L"金曜日",
                                  L"土曜日"});
    cxBtnWkClr = MakeControl(handle_, WC_BUTTONW, L"クリア", WS_TABSTOP, 239, 41, 49, 24,
                             IdCxBtnWkClr, font_.Font());
    cxChkCmbBDay = std::make_unique<TCheckComboBox>(handle_, IdCxChkCmbBDay, kDays,
                                                    kDaysShownInList, font_.Font(), DayTexts());
    cxBtnDayClr = MakeControl(handle_, WC_BUTTONW, L"クリア", WS_TABSTOP, 239, 80, 49, 22,
                              IdCxBtnDayClr, font_.Font());
}

void TfrmSchedule::BuildTimeAndButtons() {
    cxTimeEd =
        MakeControl(handle_, DATETIMEPICK_CLASSW, L"", WS_TABSTOP | DTS_TIMEFORMAT, kTime.left,
                    kTime.top, kTime.width, kTime.height, IdCxTimeEd, font_.Font());
    // A 24-hour clock without a leading zero on the hour, such as 9:05:00, whatever the user's
    // regional format is.
    SendMessageW(cxTimeEd, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(L"H:mm:ss"));
    SetTime({0, 0, 0});

    const std::wstring label = L"に起動する";
    const SIZE size = TextSize(handle_, labelFont_.Font(), label);
    MakeControl(handle_, WC_STATICW, label.c_str(), SS_LEFT | SS_NOPREFIX, 216, 146, size.cx,
                size.cy, IdLabel1, labelFont_.Font());

    MakeControl(handle_, WC_BUTTONW, L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 64, 201, 81, 27, IdOKBtn,
                font_.Font());
    MakeControl(handle_, WC_BUTTONW, L"キャンセル", WS_TABSTOP, 176, 201, 81, 27, IdCancelBtn,
                font_.Font());
}

void TfrmSchedule::FormShow() {
    LoadScheduleRow();
}

int TfrmSchedule::ItemIndex() const {
    for (int i = 0; i < static_cast<int>(std::size(kIntervals)); ++i) {
        if (IsDlgButtonChecked(handle_, IdIntvDaily + i) == BST_CHECKED)
            return i;
    }
    // No button is checked; callers that turn the index into an interval have to test for this.
    return -1;
}

void TfrmSchedule::SelectInterval(TInterval interval) {
    // The three ids must be consecutive, since the range is cleared and the chosen one found by
    // adding the interval. Checking by program sends no click, so the choices are shown by hand
    // below.
    CheckRadioButton(handle_, IdIntvDaily, IdIntvMonthly, IdIntvDaily + interval);
    ShowChoicesOf(interval);
}

void TfrmSchedule::ShowChoicesOf(TInterval interval) {
    const TChoiceVisibility shown = VisibilityOf(interval);
    // Hiding does not clear: ticks made for one interval are there again when the user comes back
    // to it.
    ShowWindow(cxChckLstBxWk->Handle(), shown.weekdays ? SW_SHOW : SW_HIDE);
    ShowWindow(cxBtnWkClr, shown.weekdays ? SW_SHOW : SW_HIDE);
    ShowWindow(cxChkCmbBDay->Handle(), shown.days ? SW_SHOW : SW_HIDE);
    ShowWindow(cxBtnDayClr, shown.days ? SW_SHOW : SW_HIDE);
}

void TfrmSchedule::SetTime(const TTimeOfDay& time) {
    SYSTEMTIME value{};
    // The control wants a complete, valid date even though only the time is shown, so today's is
    // used.
    GetLocalTime(&value);
    value.wHour = static_cast<WORD>(time.hour);
    value.wMinute = static_cast<WORD>(time.minute);
    value.wSecond = static_cast<WORD>(time.second);
    value.wMilliseconds = 0;
    SendMessageW(cxTimeEd, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&value));
}

TTimeOfDay TfrmSchedule::Time() const {
    SYSTEMTIME value{};
    SendMessageW(cxTimeEd, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&value));
    // The date part is dropped, being only the filler given by SetTime or the control.
    return {value.wHour, value.wMinute, value.wSecond};
}

void TfrmSchedule::ShowChoicesOfChosenInterval() {
    const int index = ItemIndex();
    // Keeps the -1 of ItemIndex from being cast to an interval.
    if (index >= Daily && index <= Monthly)
        ShowChoicesOf(static_cast<TInterval>(index));
}

void TfrmSchedule::ClearWeekdays() {
    for (int i = 0; i < kWeekdayCount; ++i)
        cxChckLstBxWk->SetChecked(i, false);
}

void TfrmSchedule::ClearDays() {
    cxChkCmbBDay->ClearChecks();
}

void TfrmSchedule::SaveScheduleAndClose() {
    // The dialog closes also when saving fails; the error box has told the user.
    Guarded([this] { SaveScheduleRow(); });
    EndModal();
}

void TfrmSchedule::LoadScheduleRow() {
    TScheduleRow row;
    SettingsCatalogue::ReadSchedule(*OpenSettingsDatabase(), row);
    // The row is interpreted there, and the window is reached only through these four callbacks:
    // time, interval, one weekday, and all days at once.
    ApplyScheduleRow(row, regional_,
                     {[this](const TTimeOfDay& time) { SetTime(time); },
                      [this](TInterval interval) { SelectInterval(interval); },
                      [this](int weekday) { cxChckLstBxWk->SetChecked(weekday, true); },
                      [this](const TDayChecks& days) {
                          for (int i = 0; i < kDayCount; ++i)
                              cxChkCmbBDay->SetChecked(i, days[i]);
                      }});
}

void TfrmSchedule::SaveScheduleRow() {
    // Both sets of checks are read, also the hidden one; ComposeScheduleRow gets the interval
    // along with them.
    TWeekdayChecks weekdays{};
    for (int i = 0; i < kWeekdayCount; ++i)
        weekdays[i] = cxChckLstBxWk->Checked(i);
    TDayChecks days{};
    for (int i = 0; i < kDayCount; ++i)
        days[i] = cxChkCmbBDay->Checked(i);
    const TComposedSchedule row =
        ComposeScheduleRow(ItemIndex(), weekdays, days, FormatLongTime(regional_, Time()));

    // A failure leaves the transaction open; freeing the connection rolls it back.
    const auto db = OpenSettingsDatabase();
    db->StartTransaction();
    SettingsCatalogue::ReplaceSchedule(*db, row.type, row.week, row.month, row.time);
    db->CommitTransaction();
    // After the commit, so the handler finds the new schedule stored.
    if (saved_)
        saved_();
}

void TfrmSchedule::PaintBevel() {
    // Beginning and ending the paint marks the area as drawn; without that the system would keep
    // sending WM_PAINT.
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(handle_, &paint);
    RECT bevel = Scaled(kBevel1);
    DrawEdge(dc, &bevel, BDR_SUNKENOUTER, BF_RECT);
    EndPaint(handle_, &paint);
}

bool TfrmSchedule::Command(int id, int code) {
    // Notifications other than clicks go on to the base class.
    if (code != BN_CLICKED)
        return false;
    switch (id) {
    case IdIntvDaily:
    case IdIntvWeekly:
    case IdIntvMonthly:
        Guarded([this] { ShowChoicesOfChosenInterval(); });
        return true;
    case IdCxBtnWkClr:
        Guarded([this] { ClearWeekdays(); });
        return true;
    case IdCxBtnDayClr:
        Guarded([this] { ClearDays(); });
        return true;
    case IdOKBtn:
        SaveScheduleAndClose();
        return true;
    case IdCancelBtn:
        EndModal();
        return true;
    default:
        return false;
    }
}

LRESULT TfrmSchedule::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (Command(LOWORD(wParam), HIWORD(wParam)))
            return 0;
        break;
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // The pointers are tested because a control can ask to be drawn while its constructor is
        // still running, before the member has been assigned.
        if (item.CtlID == IdCxChckLstBxWk && cxChckLstBxWk)
            cxChckLstBxWk->DrawItem(item);
        else if (item.CtlID == IdCxChkCmbBDay && cxChkCmbBDay)
            cxChkCmbBDay->DrawItem(item);
        return TRUE;
    }
    case WM_PAINT:
        PaintBevel();
        // Not passed on, since PaintBevel has already done the painting for this message.
        return 0;
    case DM_GETDEFID:
        // Dialog key handling asks for this when Enter is pressed, and learns that the OK button
        // is the default one.
        return MAKELRESULT(IdOKBtn, DC_HASDEFID);
    default:
        break;
    }
    return TForm::Dispatch(message, wParam, lParam);
}
