#include "platform/win32/TrayIcon.h"

#include "system/win32/WideText.h"

namespace {

// Copies as much of the text as the fixed field holds, always terminated.
template <std::size_t N> void CopyText(wchar_t (&field)[N], const std::string& utf8) {
    const std::wstring text = Widen(utf8).substr(0, N - 1);
    text.copy(field, text.size());
    field[text.size()] = L'\0';
}

constexpr UINT kBalloonTimeoutMs = 15000;

} // namespace

TTrayIcon::TTrayIcon(HWND owner, UINT callbackMessage, HICON icon, const std::string& tip) {
    data_.cbSize = sizeof data_;
    data_.hWnd = owner;
    data_.uID = 1;
    data_.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    data_.uCallbackMessage = callbackMessage;
    data_.hIcon = icon;
    CopyText(data_.szTip, tip);
    shown_ = Shell_NotifyIconW(NIM_ADD, &data_) != FALSE;
}

TTrayIcon::~TTrayIcon() {
    if (shown_)
        Shell_NotifyIconW(NIM_DELETE, &data_);
}

bool TTrayIcon::ShowBalloon(const std::string& title, const std::string& text) {
    NOTIFYICONDATAW balloon = data_;
    balloon.uFlags = NIF_INFO;
    balloon.dwInfoFlags = NIIF_INFO;
    balloon.uTimeout = kBalloonTimeoutMs;
    CopyText(balloon.szInfoTitle, title);
    CopyText(balloon.szInfo, text);
    return Shell_NotifyIconW(NIM_MODIFY, &balloon) != FALSE;
}
