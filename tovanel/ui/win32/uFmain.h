// The Win32 main window: the two buttons and the status line, the menus, the tray icon with its
// balloon and the hot key. What it does is decided by TMainWindowLogic; this window draws it and
// hands it its events.
#pragma once

#include "Forms.h"
#include "platform/win32/HotKey.h"
#include "platform/win32/TrayIcon.h"
#include "platform/win32/Win32Indicator.h"
#include "ui/MainWindowLogic.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <windows.h>

class TDlgPickFolder;
class TDlgVersion;
class TOKRightDlg2;
class TfrmLogList;
class TfrmOptions;
class TfrmRestore;
class TfrmSchedule;
class TfrmTrgList;

class TfrmMain : private IMainWindowView {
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
        IdN8CatchUp,
        IdN9StopRun,
        IdO1Options,
        IdN10Options,
        IdE1Restore,
        IdN11Restore,
    };
    // Timer1's id, for tests that send its tick.
    static constexpr UINT_PTR kTimer1 = 1;
    // What the tray icon sends the window, the mouse message in lParam; for tests that click it.
    static constexpr UINT kTrayMessage = WM_APP + 1;

    explicit TfrmMain(TMainWindowSystem system = {});
    ~TfrmMain() override;
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    HWND Handle() const { return handle_; }
    HMENU TrayMenu() const { return PopupMenu1; }
    // The menu shortcuts (Ctrl+letter); true when the message was one.
    bool TranslateShortcut(MSG& message);
    // A second start of the program asks for the window.
    void BringForward();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    // IMainWindowView
    void SetStatusText(const std::string& text) override;
    void ShowAutoRunLook(const TAutoRunLook& look) override;
    void ShowWindow(bool activate) override;
    void HideWindow() override;
    void ShowMessage(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void Notify(const std::string& text) override;
    void SetTimerRunning(bool running) override;
    void ShowCatchUp(bool on) override;
    void Later(std::function<void()> step) override;
    TBackupResult RunAside(const std::function<TBackupResult()>& work,
                           const std::function<void()>& follow) override;
    void ShowRunProgress(const std::string& line) override;
    void Close() override;

    void CreateControls();
    void CreateMenus();
    void TrayIconMessage(LPARAM mouseMessage);
    void ShowTrayMenu();
    void DrawButton(const DRAWITEMSTRUCT& item);
    void Command(UINT id);
    bool MenuItemEnabled(UINT id) const;
    void OpenBackupSettings();
    void OpenHistory();
    void OpenOptions();
    void OpenRestore();
    void ShowVersion();
    void RunLaterSteps();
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
    TDpiLayout layout_;
    HMENU PopupMenu1 = nullptr;
    HACCEL shortcuts_ = nullptr;
    bool autoButtonGreen_ = false;
    std::unique_ptr<TDlgVersion> dlgVersion_;
    std::unique_ptr<TOKRightDlg2> okRightDlg2_;
    std::unique_ptr<TDlgPickFolder> dlgPickFolder_;
    std::unique_ptr<TfrmSchedule> frmSchedule_;
    std::unique_ptr<TfrmTrgList> frmTrgList_;
    std::unique_ptr<TfrmLogList> frmLogList_;
    std::unique_ptr<TfrmOptions> frmOptions_;
    std::unique_ptr<TfrmRestore> frmRestore_;
    std::unique_ptr<TGlobalAtom> hotKeyAtom_;
    std::unique_ptr<TWin32HotKey> hotKey_;
    std::unique_ptr<TTrayIcon> trayIcon1_;
    std::unique_ptr<IIndicator> indicator_;
    std::mutex laterMutex_;
    std::deque<std::function<void()>> laterSteps_;
    std::unique_ptr<TMainWindowLogic> logic_;
};
