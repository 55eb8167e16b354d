/*
 * Turns a list of exclusion patterns into ticks and list rows, lets the user change them, and
 * turns them back into patterns on OK. Edit runs the whole round: ShowChoices fills the controls,
 * ShowModal waits, and Choices reads the controls again. Between those steps the controls are the
 * only store of the choices, so adding and removing work directly on the list box. Only the OK
 * button sets accepted_, without which the caller's list stays untouched.
 */
#include "uFExclusions.h"

#include "system/win32/WideText.h"
#include "ui/ExclusionRules.h"

#include <commctrl.h>

namespace {

// Check box i sits at 16 + 24 * i. Four fit above the label at 118: the fourth spans 88 to 105, a
// fifth would reach 129 and cover it.
constexpr int kCommonTop = 16;
constexpr int kCommonStep = 24;

// One place more than the length, for the terminator; the second resize drops it again and keeps
// only what was copied.
std::wstring TextOf(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(length + 1, L'\0');
    text.resize(GetWindowTextW(control, text.data(), length + 1));
    return text;
}

// The index must be that of an existing row. LB_GETTEXT writes a terminator that LB_GETTEXTLEN
// does not count, hence the extra place.
std::wstring ItemText(HWND list, int index) {
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, index, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data())));
    return text;
}

// The list box is made without LBS_SORT, so a new row goes to the end and the patterns keep their
// order.
void AddItem(HWND list, const std::string& text) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(text).c_str()));
}

} // namespace

TfrmExclusions::TfrmExclusions() : font_(MakeFont(-11, L"Tahoma")) {
    Create({L"TfrmExclusions", L"除外するもの", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
            420, 345, true, GetSysColor(COLOR_BTNFACE), font_.Font()});
    BuildControls();
}

// Created in tab order.
void TfrmExclusions::BuildControls() {
    const HFONT font = font_.Font();
    const std::vector<TCommonExclusion>& items = CommonExclusions();
    // Ids run on from 801 and the next fixed one is 821, so more than 20 common items would
    // collide with it.
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
        MakeControl(handle_, WC_BUTTONW, Widen(items[i].label).c_str(),
                    WS_TABSTOP | BS_AUTOCHECKBOX, 16, kCommonTop + kCommonStep * i, 388, 17,
                    IdChkCommon0 + i, font);
    MakeControl(handle_, WC_STATICW, L"自分で追加したパターン", SS_LEFT | SS_NOPREFIX, 16, 118, 300,
                15, IdLblPatterns, font);
    lbPatterns = MakeControl(handle_, WC_LISTBOXW, L"",
                             WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 16, 136,
                             300, 108, IdLbPatterns, font, WS_EX_CLIENTEDGE);
    MakeControl(handle_, WC_BUTTONW, L"削除", WS_TABSTOP, 324, 136, 80, 25, IdBtnRemove, font);
    edPattern = MakeControl(handle_, WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL, 16, 252, 300, 21,
                            IdEdPattern, font, WS_EX_CLIENTEDGE);
    MakeControl(handle_, WC_BUTTONW, L"追加", WS_TABSTOP, 324, 250, 80, 25, IdBtnAdd, font);
    MakeControl(handle_, WC_STATICW,
                L"例: *.bak  キャッシュ/  作業/**/*.log  (末尾の / はフォルダーだけ)",
                SS_LEFT | SS_NOPREFIX, 16, 280, 388, 15, IdLblHint, font);
    MakeControl(handle_, WC_BUTTONW, L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 232, 306, 81, 27,
                IdBtnOK, font);
    MakeControl(handle_, WC_BUTTONW, L"キャンセル", WS_TABSTOP, 323, 306, 81, 27, IdBtnCancel,
                font);
}

// The same dialog can be shown repeatedly, so the typed text and accepted_ are reset before each
// showing. Text typed but not added is not part of the result, since Choices reads only ticks and
// rows.
bool TfrmExclusions::Edit(HWND owner, std::vector<std::string>& patterns) {
    ShowChoices(ExclusionChoicesOf(patterns));
    SetWindowTextW(edPattern, L"");
    accepted_ = false;
    ShowModal(owner);
    if (!accepted_)
        return false;
    patterns = ExclusionPatternsOf(Choices());
    return true;
}

void TfrmExclusions::ShowChoices(const TExclusionChoices& shown) {
    for (std::size_t i = 0; i < CommonExclusions().size(); ++i) {
        // Items beyond the end of the given flags count as not ticked.
        const bool ticked = i < shown.common.size() && shown.common[i];
        CheckDlgButton(handle_, IdChkCommon0 + static_cast<int>(i),
                       ticked ? BST_CHECKED : BST_UNCHECKED);
    }
    // Emptied first, or the rows of an earlier showing would remain among the new ones.
    SendMessageW(lbPatterns, LB_RESETCONTENT, 0, 0);
    for (const std::string& pattern : shown.own)
        AddItem(lbPatterns, pattern);
}

// Pushes one flag per common item, ticked or not, so that position i means the same item here, in
// CommonExclusions and in ShowChoices.
TExclusionChoices TfrmExclusions::Choices() const {
    TExclusionChoices shown;
    for (std::size_t i = 0; i < CommonExclusions().size(); ++i)
        shown.common.push_back(IsDlgButtonChecked(handle_, IdChkCommon0 + static_cast<int>(i)) ==
                               BST_CHECKED);
    const int count = static_cast<int>(SendMessageW(lbPatterns, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        shown.own.push_back(Narrow(ItemText(lbPatterns, i)));
    return shown;
}

// A refused pattern raises its message into the error box and stays in the box to be mended.
void TfrmExclusions::AddPattern() {
    TExclusionChoices shown = Choices();
    // AddTypedPattern works on a snapshot of the controls, and the row shows the entry it put last
    // there, not the raw text. When it returns false no row is added, but the box is still
    // cleared.
    if (AddTypedPattern(shown, Narrow(TextOf(edPattern))))
        AddItem(lbPatterns, shown.own.back());
    SetWindowTextW(edPattern, L"");
}

void TfrmExclusions::RemoveSelectedPattern() {
    const LRESULT selected = SendMessageW(lbPatterns, LB_GETCURSEL, 0, 0);
    // With no row selected the message gives LB_ERR and nothing is removed.
    if (selected != LB_ERR)
        SendMessageW(lbPatterns, LB_DELETESTRING, selected, 0);
}

// The button styles are swapped along with the default id, so that the frame shows what Enter will
// do. With "*.bak" typed and the focus in the box it is the add button; once the box is emptied,
// EN_CHANGE brings it back to OK.
void TfrmExclusions::ChooseDefaultButton(bool patternBoxFocused) {
    const bool adds = patternBoxFocused && GetWindowTextLengthW(edPattern) > 0;
    SetDefaultButton(adds ? IdBtnAdd : IdBtnOK);
    SendMessageW(GetDlgItem(handle_, IdBtnAdd), BM_SETSTYLE,
                 adds ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    SendMessageW(GetDlgItem(handle_, IdBtnOK), BM_SETSTYLE, adds ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON,
                 TRUE);
}

bool TfrmExclusions::Command(int id, int code) {
    if (id == IdEdPattern && (code == EN_SETFOCUS || code == EN_CHANGE || code == EN_KILLFOCUS)) {
        // EN_CHANGE also comes when the program sets the text while the focus is elsewhere, so the
        // focus is asked for; a box losing it counts as unfocused in any case.
        ChooseDefaultButton(code != EN_KILLFOCUS && GetFocus() == edPattern);
        return true;
    }
    if (code != BN_CLICKED)
        return false;
    switch (id) {
    case IdBtnAdd:
        Guarded([this] { AddPattern(); });
        return true;
    case IdBtnRemove:
        RemoveSelectedPattern();
        return true;
    case IdBtnOK:
        // Set before the modal loop ends, because Edit reads it as soon as ShowModal returns.
        accepted_ = true;
        EndModal();
        return true;
    case IdBtnCancel:
        EndModal();
        return true;
    default:
        return false;
    }
}

LRESULT TfrmExclusions::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && Command(LOWORD(wParam), HIWORD(wParam)))
        return 0;
    return TForm::Dispatch(message, wParam, lParam);
}
