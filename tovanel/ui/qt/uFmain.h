// The main window: two buttons and the status line, the menus, the tray icon and the hot key.
// What it does is decided by TMainWindowLogic; this window draws it and hands it its events.
#pragma once

#include "platform/Desktop.h"
#include "ui/MainWindowLogic.h"

#include <QMainWindow>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class TDlgVersion;
class TfrmLogList;
class TfrmOptions;
class TfrmRestore;
class TfrmTrgList;

class TfrmMain : public QMainWindow, private IMainWindowView {
    Q_OBJECT
public:
    // Starts up: an exception on the way is shown in the error box and creation goes on.
    explicit TfrmMain(TMainWindowSystem system = {});
    ~TfrmMain() override;

    // The windows it opens, created after it at start-up.
    void SetWindows(TDlgVersion* version, TfrmTrgList* targetList, TfrmLogList* logList,
                    TfrmOptions* options, TfrmRestore* restore);

    QString StatusText() const;
    // Set before construction: start-up already hides the window.
    static void SetTrayAvailableForTesting(int available /* -1: ask the desktop */);

    // What the controls, the menus, the tray icon and the hot key do.
    void ToggleAutomaticMode();
    void ToggleCatchUp();
    void RunNow();
    void StopRun();
    void CheckSchedule();
    void OpenBackupSettings();
    void OpenHistory();
    void OpenOptions();
    void OpenRestore();
    void ShowVersion();
    void ShowMainWindow();
    void HideMainWindow();
    void Exit();
    void HotKeyPressed(int id, quint32 keys);
    // A second start of the program asks for the window.
    void BringForward();
    // The schedule dialog saved a schedule.
    void ScheduleSaved();

signals:
    void balloonShown(const QString& title, const QString& text);
    // The window has closed: the program ends.
    void formClosed();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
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
    void CreateTrayIcon();
    QAction* AddAction(QMenu* menu, const char* name, const QString& caption,
                       const QString& shortcut, void (TfrmMain::*handler)());
    bool TrayAvailable() const;

    QPushButton* cxBtnAuto_ = nullptr;
    QPushButton* cxBtnMan_ = nullptr;
    QLabel* statusPanel_ = nullptr;
    QMenu* popupMenu1_ = nullptr;
    QAction* A1_ = nullptr;
    QAction* B1_ = nullptr;
    QAction* N3_ = nullptr;
    QAction* N4_ = nullptr;
    QAction* N8_ = nullptr;
    QAction* N9_ = nullptr; // "バックアップを中止", enabled during a run
    QSystemTrayIcon* trayIcon1_ = nullptr;
    QTimer* timer1_ = nullptr;
    std::unique_ptr<IHotKey> hotKey_;
    std::unique_ptr<INotifier> notification_;
    std::unique_ptr<IDesktopHook> trayClickRelay_;

    TDlgVersion* dlgVersion_ = nullptr;
    TfrmTrgList* frmTrgList_ = nullptr;
    TfrmLogList* frmLogList_ = nullptr;
    TfrmOptions* frmOptions_ = nullptr;
    TfrmRestore* frmRestore_ = nullptr;

    std::unique_ptr<IIndicator> indicator_;
    std::unique_ptr<TMainWindowLogic> logic_;
    static int trayAvailableForTesting_;
};
