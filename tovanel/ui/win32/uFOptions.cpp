/*
 * Turns a handful of check boxes and a day count into backup options and back. On showing, the
 * stored options become choices that fill the controls; on OK, the controls are read again and
 * handed to the store. The controls are the only place the user's choices live, so both the
 * enabling of controls and the saving start from a fresh reading of them. The window closes on OK
 * only after the store has succeeded.
 */
#include "uFOptions.h"

#include "engine/Options.h"
#include "system/RegionalSettings.h"
#include "system/win32/WideText.h"
#include "ui/WindowRules.h"

#include <commctrl.h>

namespace {

constexpr COLORREF kColour = 12508638;
// At most five characters can be typed, so 99999 is the largest typed number; the limit does not
// apply to text set by the program.
constexpr int kDaysDigits = 5;

} // namespace

TfrmOptions::TfrmOptions() : font_(MakeFont(-11, L"Tahoma")) {
    // The up-down's class, whoever created the application's other controls.
    const INITCOMMONCONTROLSEX classes{sizeof classes, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&classes);
    Create({L"TfrmOptions", L"オプション", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 328,
            150, true, kColour, font_.Font()});
    // Needs handle_ from Create above, the parent of each control made here.
    BuildControls();
}

void TfrmOptions::BuildControls() {
    const HFONT font = font_.Font();
    MakeControl(handle_, WC_BUTTONW, L"古い版を残す", WS_TABSTOP | BS_AUTOCHECKBOX, 16, 16, 104, 17,
                IdChkKeepVersions, font);
    spnKeepDays = MakeControl(handle_, WC_EDITW, L"30", WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL,
                              124, 14, 64, 21, IdSpnKeepDays, font, WS_EX_CLIENTEDGE);
    SendMessageW(spnKeepDays, EM_LIMITTEXT, kDaysDigits, 0);
    // Made with no size because joining it to the edit places and sizes it at the edit's right
    // side. UDS_NOTHOUSANDS keeps the text plain digits: 1000 stays "1000" and not "1,000".
    const HWND upDown =
        MakeControl(handle_, UPDOWN_CLASSW, L"",
                    UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 0, 0, 0,
                    IdUpDownKeepDays, font);
    SendMessageW(upDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(spnKeepDays), 0);
    // Binds the arrows only; a number typed outside the range stays in the edit until the options
    // are stored.
    SendMessageW(upDown, UDM_SETRANGE32, 1, kMostKeepDays);
    MakeControl(handle_, WC_STATICW, L"日間", SS_LEFT | SS_NOPREFIX, 192, 18, 26, 15, IdLblDays,
                font);
    MakeControl(handle_, WC_BUTTONW, L"期限なし", WS_TABSTOP | BS_AUTOCHECKBOX, 228, 16, 88, 17,
                IdChkKeepAlways, font);
    MakeControl(handle_, WC_BUTTONW, L"コピー元から消えたファイルを古い版に移す",
                WS_TABSTOP | BS_AUTOCHECKBOX, 32, 44, 284, 17, IdChkFollowSource, font);
    MakeControl(handle_, WC_BUTTONW, L"予定を逃したら後で実行", WS_TABSTOP | BS_AUTOCHECKBOX, 16,
                78, 300, 17, IdChkCatchUp, font);
    MakeControl(handle_, WC_BUTTONW, L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 144, 113, 81, 27,
                IdBtnOK, font);
    MakeControl(handle_, WC_BUTTONW, L"キャンセル", WS_TABSTOP, 235, 113, 81, 27, IdBtnCancel,
                font);
}

void TfrmOptions::FormShow() {
    LoadOptions();
}

bool TfrmOptions::Checked(int id) const {
    return IsDlgButtonChecked(handle_, id) == BST_CHECKED;
}

void TfrmOptions::SetChecked(int id, bool checked) {
    CheckDlgButton(handle_, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

void TfrmOptions::LoadOptions() {
    const TOptionChoices shown = OptionChoicesOf(ReadBackupOptions());
    SetChecked(IdChkKeepVersions, shown.keepVersions);
    SetWindowTextW(spnKeepDays, Widen(shown.keepDays).c_str());
    SetChecked(IdChkKeepAlways, shown.keepAlways);
    SetChecked(IdChkFollowSource, shown.followSource);
    SetChecked(IdChkCatchUp, shown.catchUp);
    // Last, since it works from the controls just filled, and setting a check by program sends no
    // click that would call it.
    ShowLook();
}

void TfrmOptions::ShowLook() {
    const TOptionsLook look = OptionsLook(Choices());
    for (const int id : {IdSpnKeepDays, IdUpDownKeepDays, IdLblDays})
        EnableWindow(GetDlgItem(handle_, id), look.daysEnabled);
    EnableWindow(GetDlgItem(handle_, IdChkKeepAlways), look.alwaysEnabled);
    EnableWindow(GetDlgItem(handle_, IdChkFollowSource), look.followEnabled);
    // A disabled box would still be read as ticked by Choices. Clearing it means that enabling it
    // again later does not bring the old tick back.
    if (!look.followEnabled)
        SetChecked(IdChkFollowSource, false);
}

// The days as typed: a number the options refuse is said by them.
TOptionChoices TfrmOptions::Choices() const {
    // One more character than the text for the terminator, then cut to what was copied: "30" needs
    // a buffer of 3 and ends with a size of 2. An empty edit gives an empty string.
    const int length = GetWindowTextLengthW(spnKeepDays);
    std::wstring days(length + 1, L'\0');
    days.resize(GetWindowTextW(spnKeepDays, days.data(), length + 1));
    return {Checked(IdChkKeepVersions), Narrow(days), Checked(IdChkKeepAlways),
            Checked(IdChkFollowSource), Checked(IdChkCatchUp)};
}

void TfrmOptions::SaveOptionsAndClose() {
    bool stored = false;
    Guarded([this, &stored] {
        StoreOptions(Choices(), CurrentLocalDateTime());
        // Reached only if StoreOptions did not throw, so after a failure the flag stays false and
        // the window stays open.
        stored = true;
    });
    if (!stored)
        return;
    if (saved_)
        saved_();
    EndModal();
}

bool TfrmOptions::Command(int id, int code) {
    if (code != BN_CLICKED)
        return false;
    switch (id) {
    // Only these two boxes refresh the look on a click. The others fall to the default branch and
    // are simply read on OK.
    case IdChkKeepVersions:
    case IdChkKeepAlways:
        Guarded([this] { ShowLook(); });
        return true;
    case IdBtnOK:
        SaveOptionsAndClose();
        return true;
    case IdBtnCancel:
        EndModal();
        return true;
    default:
        return false;
    }
}

LRESULT TfrmOptions::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && Command(LOWORD(wParam), HIWORD(wParam)))
        return 0;
    return TForm::Dispatch(message, wParam, lParam);
}
