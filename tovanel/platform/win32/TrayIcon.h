// The notification-area icon and its balloon (Shell_NotifyIconW), removed with the object.
#pragma once

#include <string>
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

class TTrayIcon {
public:
    // Clicks on the icon reach the owner as callbackMessage, with the mouse message in lParam.
    TTrayIcon(HWND owner, UINT callbackMessage, HICON icon, const std::string& tip);
    ~TTrayIcon();
    TTrayIcon(const TTrayIcon&) = delete;
    TTrayIcon& operator=(const TTrayIcon&) = delete;

    // False when the shell has no notification area to take the icon.
    bool Shown() const { return shown_; }
    // An information balloon; the call does not wait for it.
    bool ShowBalloon(const std::string& title, const std::string& text);

private:
    NOTIFYICONDATAW data_{};
    bool shown_ = false;
};
