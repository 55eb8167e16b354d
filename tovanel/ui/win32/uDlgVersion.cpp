#include "uDlgVersion.h"

#include "store/SettingsDatabase.h"
#include "system/win32/WideText.h"

#include <commctrl.h>
#include <iterator>

namespace {

// The picture's renditions the executable carries (VersionPicture.rh), by width, smallest first.
constexpr int kPictureWidths[] = {60, 75, 90, 120};

// The rendition shown unscaled at the width, else the next larger one; only above the largest
// is the picture enlarged.
int PictureWidthFor(int shownWidth) {
    for (const int width : kPictureWidths)
        if (width >= shownWidth)
            return width;
    return kPictureWidths[std::size(kPictureWidths) - 1];
}

// A memory device context with a bitmap selected, put back as it was with the object.
class TBitmapDc {
public:
    TBitmapDc(HDC like, HGDIOBJ bitmap)
        : dc_(CreateCompatibleDC(like)), previous_(SelectObject(dc_, bitmap)) {}
    ~TBitmapDc() {
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }
    TBitmapDc(const TBitmapDc&) = delete;
    TBitmapDc& operator=(const TBitmapDc&) = delete;
    HDC Get() const { return dc_; }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

} // namespace

TDlgVersion::TDlgVersion() : font_(MakeFont(-12, L"ＭＳ Ｐゴシック")) {
    Create({L"TDlgVersion", L"バージョン情報", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
            273, 270, true, GetSysColor(COLOR_BTNFACE), font_.Font()});
    const HFONT font = font_.Font();
    // The panel's raised inner and lowered outer bevel.
    MakeControl(handle_, WC_STATICW, L"", SS_ETCHEDFRAME, 7, 7, 258, 148, -1, font);
    ProgramIcon = MakeControl(handle_, WC_STATICW, L"", SS_OWNERDRAW, 14, 14, 60, 53, -1, font);
    LayoutScaled();
    MakeControl(handle_, WC_STATICW, L"ブレヴァロ", 0, 88, 22, 170, 16, -1, font);
    MakeControl(handle_, WC_STATICW, L"バージョン　Ver1.0", 0, 88, 44, 170, 16, -1, font);
    MakeControl(handle_, WC_STATICW, L"フォルダのバックアップ", 0, 14, 80, 244, 16, -1, font);
    // Two short lines: a third would run into the panel's border.
    MakeControl(handle_, WC_STATICW, L"新しいファイルだけをコピーし、\n何も削除しません。", 0, 14,
                102, 244, 48, -1, font);
    // Below the panel, the settings database in use: a path has no spaces to wrap at, and a
    // multi-line edit breaks it anywhere; it can be selected and copied.
    MakeControl(handle_, WC_STATICW, L"設定と履歴のファイル:", 0, 7, 161, 258, 16, -1, font);
    MakeControl(handle_, WC_EDITW, L"", ES_MULTILINE | ES_READONLY, 7, 178, 258, 56, IdDatabasePath,
                font);
    MakeControl(handle_, WC_BUTTONW, L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 102, 240, 69, 23, IDOK,
                font);
}

// The database of the moment the dialog is shown.
void TDlgVersion::FormShow() {
    SetDlgItemTextW(handle_, IdDatabasePath, Widen(SettingsDatabasePath()).c_str());
}

// The picture is taken in the size it is shown at, so that it is never enlarged from a small one.
void TDlgVersion::LayoutScaled() {
    RECT shown;
    GetClientRect(ProgramIcon, &shown);
    picture_ = std::make_unique<TGdiObject>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(PictureWidthFor(shown.right)),
                   IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    InvalidateRect(ProgramIcon, nullptr, FALSE);
}

void TDlgVersion::DrawPicture(const DRAWITEMSTRUCT& item) const {
    BITMAP picture{};
    if (GetObjectW(picture_->Get(), sizeof picture, &picture) == 0)
        return;
    const TBitmapDc source(item.hDC, picture_->Get());
    const RECT& to = item.rcItem;
    const int width = to.right - to.left;
    const int height = to.bottom - to.top;
    if (width == picture.bmWidth && height == picture.bmHeight) {
        BitBlt(item.hDC, to.left, to.top, width, height, source.Get(), 0, 0, SRCCOPY);
        return;
    }
    // Each pixel the mean of those it covers, not one picked from them.
    SetStretchBltMode(item.hDC, HALFTONE);
    SetBrushOrgEx(item.hDC, 0, 0, nullptr);
    StretchBlt(item.hDC, to.left, to.top, width, height, source.Get(), 0, 0, picture.bmWidth,
               picture.bmHeight, SRCCOPY);
}

LRESULT TDlgVersion::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndModal();
        return 0;
    }
    if (message == WM_DRAWITEM) {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item.hwndItem == ProgramIcon) {
            DrawPicture(item);
            return TRUE;
        }
    }
    return TForm::Dispatch(message, wParam, lParam);
}
