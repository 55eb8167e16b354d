// The main window's behaviour, free of any window toolkit: start-up, automatic mode, manual and
// scheduled runs and their sequencing, the first-run prompt and what is said after a run. The Qt
// and the Win32 main windows draw what it decides and hand it their events.
#pragma once

#include "engine/BackupRun.h"
#include "engine/Schedule.h"
#include "ui/ScheduleWatch.h"
#include "ui/TStacFlg.h"
#include "ui/WindowRules.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class TRunLock;

// What the logic asks of its window, on the window's thread (Later also from other threads).
class IMainWindowView {
public:
    virtual ~IMainWindowView() = default;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void ShowAutoRunLook(const TAutoRunLook& look) = 0;
    // Shows the window on top; a hidden window's showing runs FormShow first.
    virtual void ShowWindow(bool activate) = 0;
    // Hides it, or minimises it where nothing could bring a hidden window back.
    virtual void HideWindow() = 0;
    // A box with an OK button and the application title.
    virtual void ShowMessage(const std::string& text) = 0;
    // A box with "はい" and "いいえ"; true for "はい".
    virtual bool Confirm(const std::string& text) = 0;
    virtual void ShowError(const std::string& text) = 0;
    // The notification area's balloon, or the desktop's notification.
    virtual void Notify(const std::string& text) = 0;
    virtual void SetTimerRunning(bool running) = 0;
    // The check mark of the tray menu's catch-up item.
    virtual void ShowCatchUp(bool on) = 0;
    // Runs the step on the window's thread after the event in hand; callable from any thread.
    virtual void Later(std::function<void()> step) = 0;
    // Runs the work on a thread of its own while the window, its tray icon and its menus answer;
    // `follow` is called on the window's thread a few times a second until the work has ended.
    virtual TBackupResult RunAside(const std::function<TBackupResult()>& work,
                                   const std::function<void()>& follow) = 0;
    // The tray icon's tip during a run (one line); empty: its usual tip again.
    virtual void ShowRunProgress(const std::string& line) = 0;
    // Closes the window, which ends the program.
    virtual void Close() = 0;
};

// What the logic takes from the system.
struct TMainWindowEnvironment {
    IHotKey& hotKey;
    int hotKeyId;
    IIndicator& indicator;
    std::function<TLocalDateTime()> now;
    std::function<TRegionalSettings()> regional;
};

// The system as a main window's runs and ticks see it; a test hands in its own parts.
struct TMainWindowSystem {
    IIndicator* indicator = nullptr; // the Nubrick beside the program when none is given
    std::function<TLocalDateTime()> now = CurrentLocalDateTime;
    std::function<TRegionalSettings()> regional; // the user's settings when none are given
};

class TMainWindowLogic {
public:
    TMainWindowLogic(IMainWindowView& view, TMainWindowEnvironment environment);

    // Start-up: the hot key, the settings database and its tables, then automatic mode on. A
    // database that cannot be used is said once; automatic mode goes on all the same and its
    // ticks read the database again until it answers.
    void FormCreate();
    // The window goes from hidden to shown.
    void FormShow();
    void ToggleAutomaticMode();
    // Nothing happens while a run is in progress: runs never overlap.
    void RunNow();
    // "バックアップを中止": the run in progress stops at its next safe point; nothing without one.
    void StopRun();
    // The once-a-second schedule check; it also decides a catch-up that had to wait. A tick
    // during a run is held and arrives afterwards, once.
    void Tick();
    // Switches catching up a missed scheduled run on or off, and stores it.
    void ToggleCatchUp();
    // The options window stored its options: the catch-up item shows the stored setting.
    void OptionsSaved();
    // The backup settings open: the first-run prompt has done its work.
    void SettingsOpening();
    // A schedule was saved: while automatic mode is on it is read at once.
    void ScheduleSaved();
    // The global hot key, as WM_HOTKEY gives it: modifiers low, virtual key high.
    void HotKeyPressed(unsigned keys);
    void ShowMainWindow(bool activate = false);
    void HideMainWindow();
    // False while a run is in progress: the window closes once it has ended.
    bool CloseRequested();

    bool AutomaticMode() const { return automatic_.Value() == 1; }
    bool FirstRun() const { return firstRun_; }
    bool Running() const { return running_; }
    bool CatchUp() const { return catchUp_; }
    const std::string& StatusText() const { return status_; }
    const TScheduleCache& Schedule() const { return scheduleWatch_.Schedule(); }

private:
    template <typename Handler> void Guarded(Handler&& handler);
    void SetStatus(const std::string& text);
    void SwitchOn();
    void SwitchOff();
    void PrepareDatabase(int busyWaitMs);
    void LoadSchedule(int busyWaitMs);
    // Reads again what start-up or the last switch-on could not; false while it still fails.
    bool CatchUpWithDatabase();
    bool ScheduledRunDue();
    // While automatic mode is on, the status line says whether a schedule is being watched.
    void RefreshAutomaticStatus();
    // A run holding the run lock, or nothing without it (another program is running a backup of
    // the same database).
    // Unattended: started by the schedule, not by hand.
    std::optional<TBackupResult> Run(std::unique_ptr<TRunLock> runLock, bool unattended = false);
    void EndRun();
    // Shows the run's progress on the indicator and the tray, and takes a stop asked there.
    void FollowRun(TRunProgress& progress);
    // Asks, for each pair a manual run left out because its destination is on another drive,
    // whether it was moved there on purpose.
    void ConfirmMovedDestinations(const TBackupResult& result);
    // A run as the schedule starts it, said by a notification.
    void ScheduledRun(std::unique_ptr<TRunLock> runLock);
    // Reads the catch-up setting; when it is on, whether to catch up is decided after the event
    // in hand, or by the ticks while that has to wait.
    void CheckMissedRun();
    // Decides, holding the run lock, on the last run's start as the database has it now (another
    // program may have run meanwhile), and out of the way of a scheduled run about to start,
    // which makes up for the missed one itself; runs once when a scheduled time was missed.
    void CatchUpMissedRun();
    // The scheduled time missed since the last run's start, unless caught up already.
    std::optional<TLocalDateTime> MissedScheduledTime(const TLocalDateTime& now);

    IMainWindowView& view_;
    TMainWindowEnvironment environment_;
    TScheduleWatch scheduleWatch_;
    std::string status_;
    TStacFlg automatic_;
    bool firstRun_ = false;
    bool databaseReady_ = false;
    bool scheduleLoaded_ = false;
    bool databaseFailureShown_ = false;
    bool running_ = false;
    TRunProgress* progress_ = nullptr; // of the run in progress
    bool tickHeld_ = false;
    bool closeHeld_ = false;
    bool catchUp_ = false;
    // Whether to catch up is still to be decided.
    bool catchUpPending_ = false;
    // The scheduled time a catch-up run was started for: never caught up twice.
    std::optional<TLocalDateTime> caughtUp_;
};
