/*
 * Asks a question with two answers and keeps the result in Cancelled_. FormShow puts it back to 1
 * for a new showing and Confirm alone clears it, so a close by another route counts as a refusal.
 * SetQuestion has to run again before the next showing, since Confirm and Decline both blank the
 * label before they end the modal state.
 */
#include "uOKRightDlg2.h"

#include "system/win32/WideText.h"

#include <commctrl.h>

namespace {

// A COLORREF holds red in its lowest byte, so 2091965 (hex 1FEBBD) is red 189, green 235, blue 31.
constexpr COLORREF kColour = 2091965;
constexpr RECT kBevel1{9, 9, 9 + 240, 9 + 96};

HFONT JapaneseFont(int pixels, const wchar_t* face) {
    return CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
}

} // namespace

// The form's own small font keeps "キャンセル" whole in its 60 pixel button; the question has
// the larger Japanese one.
TOKRightDlg2::TOKRightDlg2()
    : font_(MakeFont(-11, L"Tahoma")), labelFont_(JapaneseFont(16, L"ＭＳ Ｐゴシック")) {
    Create({L"TOKRightDlg2", L"確認ダイアログ", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
            339, 114, true, kColour, font_.Font()});
    // Both buttons press on Enter when focused (BS_NOTIFY tells which one has the focus).
    OKBtn = MakeControl(handle_, WC_BUTTONW, L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON | BS_NOTIFY, 269,
                        8, 60, 27, IdOKBtn, font_.Font());
    // Starts empty and without a size; SetQuestion gives it both. SS_NOPREFIX lets an ampersand in
    // the question show as itself.
    Label1 = MakeControl(handle_, WC_STATICW, L"", SS_NOPREFIX, 26, 43, 0, 0, IdLabel1,
                         labelFont_.Font());
    btncancel =
        MakeControl(handle_, WC_BUTTONW, L"キャンセル", WS_TABSTOP | BS_DEFPUSHBUTTON | BS_NOTIFY,
                    269, 52, 60, 27, IdBtncancel, font_.Font());
    SetDefaultButton(IdOKBtn);
}

void TOKRightDlg2::SetQuestion(const std::string& question) {
    SetWindowTextW(Label1, Widen(question).c_str());
    FitLabel(Label1);
}

void TOKRightDlg2::FormShow() {
    Cancelled_ = 1;
    SetActiveControl(OKBtn);
    ShowDefaultLook(OKBtn);
}

void TOKRightDlg2::Confirm() {
    Cancelled_ = 0;
    SetWindowTextW(Label1, L"");
    EndModal();
}

void TOKRightDlg2::Decline() {
    Cancelled_ = 1;
    SetWindowTextW(Label1, L"");
    EndModal();
}

// The focused button has the default button's frame, the other the plain one.
void TOKRightDlg2::ShowDefaultLook(HWND focused) {
    for (HWND button : {OKBtn, btncancel}) {
        // BM_SETSTYLE replaces the low word of the style, which includes BS_NOTIFY, so leaving
        // that flag out would stop the focus notifications that drive this method.
        SendMessageW(button, BM_SETSTYLE,
                     (button == focused ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | BS_NOTIFY, TRUE);
    }
}

LRESULT TOKRightDlg2::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_SETFOCUS) {
            // For a control's notification lParam is its window, here the button that has just
            // taken the focus.
            ShowDefaultLook(reinterpret_cast<HWND>(lParam));
        } else if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IdOKBtn) {
            Guarded([this] { Confirm(); });
        } else if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IdBtncancel) {
            Guarded([this] { Decline(); });
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(handle_, &paint);
        RECT bevel = Scaled(kBevel1);
        DrawEdge(dc, &bevel, EDGE_ETCHED, BF_RECT);
        EndPaint(handle_, &paint);
        return 0;
    }
    default:
        return TForm::Dispatch(message, wParam, lParam);
    }
}
