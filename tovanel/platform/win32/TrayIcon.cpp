#include "platform/win32/TrayIcon.h"

#include "system/win32/WideText.h"

#include <commctrl.h>

namespace {

// Copies as much of the text as the fixed field holds, always terminated.
template <std::size_t N> void CopyText(wchar_t (&field)[N], const std::string& utf8) {
    const std::wstring text = Widen(utf8).substr(0, N - 1);
    text.copy(field, text.size());
    field[text.size()] = L'\0';
}

constexpr UINT kBalloonTimeoutMs = 15000;
// A taskbar made at logon after the program started usually says so; these tries are for one
// that does not (or whose word the program missed): two minutes.
constexpr UINT kRetryIntervalMs = 2000;
constexpr int kTries = 60;
constexpr UINT_PTR kSubclass = 0;

} // namespace

TTrayIcon::TTrayIcon(HWND owner, UINT callbackMessage, HICON icon, const std::string& tip,
                     TNotifyCall notify)
    : notify_(notify), taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")),
      triesLeft_(kTries) {
    data_.cbSize = sizeof data_;
    data_.hWnd = owner;
    data_.uID = 1;
    data_.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    data_.uCallbackMessage = callbackMessage;
    data_.hIcon = icon;
    CopyText(data_.szTip, tip);
    // Explorer runs at the user's level: its word reaches a program run as administrator too.
    ChangeWindowMessageFilterEx(owner, taskbarCreated_, MSGFLT_ALLOW, nullptr);
    SetWindowSubclass(owner, OwnerProc, kSubclass, reinterpret_cast<DWORD_PTR>(this));
    Add();
}

TTrayIcon::~TTrayIcon() {
    KillTimer(data_.hWnd, kRetryTimer);
    RemoveWindowSubclass(data_.hWnd, OwnerProc, kSubclass);
    if (shown_)
        notify_(NIM_DELETE, &data_);
}

void TTrayIcon::SetTip(const std::string& tip) {
    CopyText(data_.szTip, tip);
    if (shown_)
        notify_(NIM_MODIFY, &data_);
}

bool TTrayIcon::ShowBalloon(const std::string& title, const std::string& text) {
    NOTIFYICONDATAW balloon = data_;
    balloon.uFlags = NIF_INFO;
    balloon.dwInfoFlags = NIIF_INFO;
    balloon.uTimeout = kBalloonTimeoutMs;
    CopyText(balloon.szInfoTitle, title);
    CopyText(balloon.szInfo, text);
    return notify_(NIM_MODIFY, &balloon) != FALSE;
}

LRESULT CALLBACK TTrayIcon::OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR, DWORD_PTR self) {
    auto* icon = reinterpret_cast<TTrayIcon*>(self);
    if (message == icon->taskbarCreated_ && message != 0) {
        icon->TaskbarCreated(); // the owner may want to know too
    } else if (message == WM_TIMER && wParam == kRetryTimer) {
        icon->RetryTick();
        return 0;
    } else if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, OwnerProc, kSubclass);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

void TTrayIcon::Add() {
    // A busy shell can add the icon and still report a failure: then the icon is there already.
    shown_ = notify_(NIM_ADD, &data_) || notify_(NIM_MODIFY, &data_);
    if (shown_ || triesLeft_ == 0)
        KillTimer(data_.hWnd, kRetryTimer);
    else
        SetTimer(data_.hWnd, kRetryTimer, kRetryIntervalMs, nullptr);
}

// A new taskbar holds none of the icons of the one before.
void TTrayIcon::TaskbarCreated() {
    triesLeft_ = kTries;
    Add();
}

void TTrayIcon::RetryTick() {
    if (triesLeft_ > 0)
        --triesLeft_;
    Add();
}
