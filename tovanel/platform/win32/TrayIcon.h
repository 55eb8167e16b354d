// The notification-area icon and its balloon (Shell_NotifyIconW), removed with the object. The
// icon is added again whenever the taskbar is made anew (Explorer restarted), and tried again for
// a while when the taskbar is not there yet (a start at logon).
#pragma once

#include <string>
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

class TTrayIcon {
public:
    // The shell's call, Shell_NotifyIconW; tests give a taskbar of their own.
    using TNotifyCall = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAW data);
    // The owner's timer that tries the icon again; for tests that send its tick. Apart from the
    // owner's own timers.
    static constexpr UINT_PTR kRetryTimer = 0x7261;

    // Clicks on the icon reach the owner as callbackMessage, with the mouse message in lParam.
    // The owner's messages pass through the object first while it lives.
    TTrayIcon(HWND owner, UINT callbackMessage, HICON icon, const std::string& tip,
              TNotifyCall notify = Shell_NotifyIconW);
    ~TTrayIcon();
    TTrayIcon(const TTrayIcon&) = delete;
    TTrayIcon& operator=(const TTrayIcon&) = delete;

    // False while the shell has no notification area to take the icon.
    bool Shown() const { return shown_; }
    // An information balloon; the call does not wait for it.
    bool ShowBalloon(const std::string& title, const std::string& text);
    // The tip shown over the icon, from now on (cut to what the shell holds).
    void SetTip(const std::string& tip);

private:
    static LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR self);
    // Adds the icon, or takes the one the shell has already; else tries again on the timer.
    void Add();
    void TaskbarCreated();
    void RetryTick();

    TNotifyCall notify_;
    NOTIFYICONDATAW data_{};
    UINT taskbarCreated_ = 0;
    int triesLeft_ = 0;
    bool shown_ = false;
};
