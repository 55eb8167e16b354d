// The main window: status line, automatic mode, manual and scheduled runs, menus, tray icon
// and hot key.
#pragma once

#include "engine/BackupRun.h"
#include "engine/Schedule.h"
#include "ui/WindowRules.h"
#include "ui/qt/TStatFlg.h"

#include <QMainWindow>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class TDesktopNotification;
class THotKey;
class TTrayClickRelay;
class TDlgVersion;
class TfrmTrgList;
class TfrmLogList;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // Runs FormCreate; an exception from it is shown in the error box and creation goes on.
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The windows it opens, created after it at start-up.
    void SetWindows(TDlgVersion* version, TfrmTrgList* targetList, TfrmLogList* logList);

    QString StatusText() const;
    void SetStatusText(const QString& text);
    int FirstRun() const { return firstRun_; }
    void ClearFirstRun() { firstRun_ = 0; }
    const TStacFlg& AutoRunFlag() const { return autoRunFlag_; }
    const TScheduleCache& ScheduleCacheForTesting() const { return scheduleWatch_.Schedule(); }

    // Seams for tests: the indicator, the clock and the regional settings of runs and ticks,
    // and whether a notification area exists.
    void SetRunEnvironmentForTesting(IIndicator* indicator, std::function<TLocalDateTime()> now,
                                     const TRegionalSettings& regional);
    // Set before construction: start-up already hides the window.
    static void SetTrayAvailableForTesting(int available /* -1: ask the desktop */);

    // Handlers.
    void FormCreate();
    void FormShow();
    void cxBtnAutoClick();
    void cxBtnManClick();
    void Timer1Timer();
    void N3Click();
    void N4Click();
    void S1Click();
    void H1Click();
    void E1Click();
    void N1Click();
    void N2Click();
    void N6Click();
    void N7Click();
    void WmHotKey(int id, quint32 lParam);
    // What the hot key does: shows, raises and activates the window (a second start asks).
    void BringForward();

    void ToggleAutoRun();
    void LoadSchedule(int busyWaitMs = kSettingsBusyWaitMs);
    TBackupResult RunBackup();

signals:
    void balloonShown(const QString& title, const QString& text);
    // FormClose has run: the program ends.
    void formClosed();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void CreateMenus();
    void CreateTrayIcon();
    // Opens the settings database and creates what is missing.
    void PrepareDatabase(int busyWaitMs);
    // Retries what start-up or the last switch-on could not read; false while it still fails.
    bool CatchUpWithDatabase();
    QAction* AddAction(QMenu* menu, const char* name, const QString& caption,
                       const QString& shortcut, void (TfrmMain::*handler)());
    void SetAutoRunControls(bool on);
    void HideMainWindow();
    void ShowBalloon(const QString& text);
    // Shows the running text for the length of a run; a run that raises leaves it empty.
    TBackupResult RunShowingStatus();
    void BeginRun();
    // Hands on what was held back during the run: one tick, the close request.
    void EndRun();
    bool TrayAvailable() const;
    TRegionalSettings Regional() const;
    TLocalDateTime Now() const;

    int hotKeyId_ = 0;
    unsigned hotKeyVirtualKey_ = 0;
    unsigned hotKeyModifiers_ = 0;
    int firstRun_ = 0;
    TStacFlg autoRunFlag_;
    TScheduleWatch scheduleWatch_;
    bool databaseReady_ = false;
    bool scheduleLoaded_ = false;
    bool loadFailureReported_ = false;
    bool running_ = false;
    bool tickDuringRun_ = false;
    bool closeDuringRun_ = false;

    QPushButton* cxBtnAuto_ = nullptr;
    QPushButton* cxBtnMan_ = nullptr;
    QLabel* statusPanel_ = nullptr;
    QMenu* popupMenu1_ = nullptr;
    QAction* A1_ = nullptr;
    QAction* B1_ = nullptr;
    QAction* N3_ = nullptr;
    QAction* N4_ = nullptr;
    QSystemTrayIcon* trayIcon1_ = nullptr;
    QTimer* timer1_ = nullptr;
    THotKey* hotKey_ = nullptr;
    TDesktopNotification* notification_ = nullptr;
    std::unique_ptr<TTrayClickRelay> trayClickRelay_;

    TDlgVersion* dlgVersion_ = nullptr;
    TfrmTrgList* frmTrgList_ = nullptr;
    TfrmLogList* frmLogList_ = nullptr;

    std::unique_ptr<IIndicator> indicator_;
    IIndicator* indicatorForTesting_ = nullptr;
    std::function<TLocalDateTime()> nowForTesting_;
    std::unique_ptr<TRegionalSettings> regionalForTesting_;
    static int trayAvailableForTesting_;
};
