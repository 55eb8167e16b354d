// The Win32 main window: the two buttons and the status line, the tray icon with its balloon,
// the hot key, automatic mode with its once-a-second schedule check, and manual runs.
#pragma once

#include "Forms.h"
#include "engine/BackupRun.h"
#include "engine/Schedule.h"
#include "platform/win32/HotKey.h"
#include "platform/win32/TrayIcon.h"
#include "platform/win32/Win32Indicator.h"
#include "ui/WindowRules.h"

#include <memory>
#include <string>
#include <windows.h>

class TDlgPickFolder;
class TDlgVersion;
class TOKRightDlg2;
class TfrmLogList;
class TfrmSchedule;
class TfrmTrgList;

class TfrmMain {
public:
    // Control and menu command ids, the same in the menus, the tray menu and the tests.
    enum TCommand : UINT {
        IdBtnAuto = 101,
        IdBtnMan,
        IdS1Settings,
        IdE1Exit,
        IdH1History,
        IdN1Hide,
        IdA1AutoOn,
        IdB1AutoOff,
        IdG1RunNow,
        IdN2Version,
        IdN3AutoOn,
        IdN4AutoOff,
        IdN5Settings,
        IdN6Show,
        IdN7Exit,
    };

    TfrmMain();
    ~TfrmMain();
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    HWND Handle() const { return handle_; }
    HMENU TrayMenu() const { return PopupMenu1; }
    // The menu shortcuts (Ctrl+letter); true when the message was one.
    bool TranslateShortcut(MSG& message);
    // What the hot key does: shows the window and makes it the foreground one (a second start
    // asks).
    void BringForward();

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
    void CreateMenus();
    void SetAutoRunControls(bool on);
    void DrawAutoButton(const DRAWITEMSTRUCT& item);
    void Command(UINT id);
    bool MenuItemEnabled(UINT id) const;
    void S1Click();
    void H1Click();
    void N2Click();

    void ShowMainWindow();
    void SetStatusText(const std::string& text);
    void ShowBalloon(const std::string& text);
    TBackupResult RunShowingStatus();
    void EndRun();
    // Runs a handler; an exception it raises is shown in an error box, as the platform would.
    template <typename Handler> void Guarded(Handler&& handler);

    HWND handle_ = nullptr;
    HWND cxBtnAuto = nullptr;
    HWND cxBtnMan = nullptr;
    HWND StatusBar1 = nullptr;
    HFONT font_ = nullptr;
    HBRUSH background_ = nullptr;
    HICON icon_ = nullptr;
    HMENU MainMenu1 = nullptr;
    HMENU PopupMenu1 = nullptr;
    HACCEL shortcuts_ = nullptr;
    bool autoButtonGreen_ = false;
    std::unique_ptr<TDlgVersion> dlgVersion_;
    std::unique_ptr<TOKRightDlg2> okRightDlg2_;
    std::unique_ptr<TDlgPickFolder> dlgPickFolder_;
    std::unique_ptr<TfrmSchedule> frmSchedule_;
    std::unique_ptr<TfrmTrgList> frmTrgList_;
    std::unique_ptr<TfrmLogList> frmLogList_;
    std::unique_ptr<TGlobalAtom> hotKeyAtom_;
    std::unique_ptr<TWin32HotKey> hotKey_;
    std::unique_ptr<TTrayIcon> trayIcon1_;
    std::unique_ptr<TWin32Indicator> indicator_;
    TScheduleWatch scheduleWatch_;
    bool autoRun_ = false;
    bool firstRun_ = false;
    bool running_ = false;
    bool tickDuringRun_ = false;
    bool closeDuringRun_ = false;
    std::string statusText_;
};
