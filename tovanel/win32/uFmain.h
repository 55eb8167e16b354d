// The Win32 main window: the two buttons and the status line, the tray icon with its balloon,
// the hot key, automatic mode with its once-a-second schedule check, and manual runs.
#pragma once

#include "engine/BackupRun.h"
#include "engine/Schedule.h"
#include "platform/win32/HotKey.h"
#include "platform/win32/TrayIcon.h"
#include "platform/win32/Win32Indicator.h"

#include <memory>
#include <string>
#include <windows.h>

class TfrmMain {
public:
    TfrmMain();
    ~TfrmMain();
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    void CreateControls();
    void FormCreate();
    void FormShow();
    void ToggleAutoRun();
    void cxBtnAutoClick();
    void cxBtnManClick();
    void Timer1Timer();
    void WmHotKey(WPARAM id, LPARAM keys);
    void TrayIconMessage(LPARAM mouseMessage);
    void ShowTrayMenu();

    void ShowMainWindow();
    void SetStatusText(const std::string& text);
    void ShowBalloon(const std::string& text);
    TBackupResult RunShowingStatus();
    // Runs a handler; an exception it raises is shown in an error box, as the platform would.
    template <typename Handler> void Guarded(Handler&& handler);

    HWND handle_ = nullptr;
    HWND cxBtnAuto = nullptr;
    HWND cxBtnMan = nullptr;
    HWND StatusBar1 = nullptr;
    HFONT font_ = nullptr;
    HBRUSH background_ = nullptr;
    HICON icon_ = nullptr;
    std::unique_ptr<TGlobalAtom> hotKeyAtom_;
    std::unique_ptr<TWin32HotKey> hotKey_;
    std::unique_ptr<TTrayIcon> trayIcon1_;
    std::unique_ptr<TWin32Indicator> indicator_;
    TScheduleCache scheduleCache_;
    bool autoRun_ = false;
    bool firstRun_ = false;
    bool scheduleFailureReported_ = false;
    std::string statusText_;
};
