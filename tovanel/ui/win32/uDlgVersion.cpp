#include "uDlgVersion.h"

#include <commctrl.h>

TDlgVersion::TDlgVersion() : font_(MakeFont(-12, L"ＭＳ Ｐゴシック")) {
    Create({L"TDlgVersion", L"バージョン情報", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
            273, 195, true, GetSysColor(COLOR_BTNFACE), font_.Font()});
    const HFONT font = font_.Font();
    // The panel's raised inner and lowered outer bevel.
    MakeControl(handle_, WC_STATICW, L"", SS_ETCHEDFRAME, 7, 7, 258, 148, -1, font);
    ProgramIcon = MakeControl(handle_, WC_STATICW, L"", SS_ICON | SS_REALSIZECONTROL, 14, 14, 60,
                              53, -1, font);
    LayoutScaled();
    MakeControl(handle_, WC_STATICW, L"ブレヴァロ", 0, 88, 22, 170, 16, -1, font);
    MakeControl(handle_, WC_STATICW, L"バージョン　Ver1.0", 0, 88, 44, 170, 16, -1, font);
    MakeControl(handle_, WC_STATICW, L"フォルダのバックアップ", 0, 14, 80, 244, 16, -1, font);
    // Two short lines: a third would run into the panel's border.
    MakeControl(handle_, WC_STATICW, L"新しいファイルだけをコピーし、\n何も削除しません。", 0, 14,
                102, 244, 48, -1, font);
    MakeControl(handle_, WC_BUTTONW, L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 102, 165, 69, 23, IDOK,
                font);
}

TDlgVersion::~TDlgVersion() {
    if (picture_ != nullptr)
        DestroyIcon(picture_);
}

// The picture is taken from the icon's image nearest the size it is shown at, so that it is
// never enlarged from a small one.
void TDlgVersion::LayoutScaled() {
    RECT shown;
    GetClientRect(ProgramIcon, &shown);
    const HICON previous = picture_;
    picture_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                             IMAGE_ICON, shown.right, shown.bottom, 0));
    SendMessageW(ProgramIcon, STM_SETICON, reinterpret_cast<WPARAM>(picture_), 0);
    if (previous != nullptr)
        DestroyIcon(previous);
}

LRESULT TDlgVersion::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndModal();
        return 0;
    }
    return TForm::Dispatch(message, wParam, lParam);
}
