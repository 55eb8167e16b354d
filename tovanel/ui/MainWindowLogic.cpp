#include "ui/MainWindowLogic.h"

#include "engine/CatchUp.h"
#include "engine/RunReport.h"
#include "store/SettingsDatabase.h"
#include "system/RunLock.h"

#include <exception>
#include <utility>

namespace {

const std::string kRunningText = "バックアップを実行しています";
const std::string kFirstRunText = "バックアップ情報を設定してください";
// Automatic mode is on, but no schedule can be read or converted: nothing would run.
const std::string kScheduleUnreadableText = "スケジュールを読み込めません";
const std::string kBalloonStartText = "バックアップを開始しました";
// One run at a time per database: tovanel-run holds it.
const std::string kBusyText = "ほかのプログラム (tovanel-run) がこのデータベースのバックアップを"
                              "実行中のため、実行しませんでした";

constexpr unsigned kHotKeyModifiers = ModControl | ModShift; // 6
constexpr unsigned kHotKeyVirtualKey = 81;                   // Q

std::unique_ptr<TRunLock> TakeDatabaseRunLock() {
    return TakeRunLock(SettingsDatabasePath());
}

} // namespace

TMainWindowLogic::TMainWindowLogic(IMainWindowView& view, TMainWindowEnvironment environment)
    : view_(view), environment_(std::move(environment)) {}

// Every handler ends here at the latest: its failure is shown in the error box, and the
// program goes on.
template <typename Handler> void TMainWindowLogic::Guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        view_.ShowError(error.what());
    }
}

void TMainWindowLogic::SetStatus(const std::string& text) {
    status_ = text;
    view_.SetStatusText(text);
}

void TMainWindowLogic::FormCreate() {
    Guarded([this] {
        environment_.hotKey.Register(environment_.hotKeyId, kHotKeyModifiers, kHotKeyVirtualKey);
        firstRun_ = false;
        std::exception_ptr databaseFailure;
        try {
            PrepareDatabase(kSettingsBusyWaitMs);
        } catch (...) {
            databaseFailure = std::current_exception();
            databaseFailureShown_ = true;
        }
        if (firstRun_)
            ShowMainWindow();
        // Scheduled runs must not stay off for the whole session when the database was busy
        // or away for a moment: automatic mode goes on, and its ticks read it again.
        automatic_.Clear();
        SwitchOn();
        if (databaseFailure)
            std::rethrow_exception(databaseFailure);
    });
}

void TMainWindowLogic::PrepareDatabase(int busyWaitMs) {
    const auto db = OpenSettingsDatabase(busyWaitMs);
    if (SettingsCatalogue::CreateMissingTables(*db))
        firstRun_ = true;
    databaseReady_ = true;
}

void TMainWindowLogic::FormShow() {
    if (firstRun_)
        SetStatus(kFirstRunText);
}

void TMainWindowLogic::ToggleAutomaticMode() {
    Guarded([this] {
        if (AutomaticMode())
            SwitchOff();
        else
            SwitchOn();
    });
}

void TMainWindowLogic::SwitchOn() {
    automatic_.Toggle();
    view_.ShowAutoRunLook(AutoRunLook(true));
    // The timer runs even when the schedule cannot be read now: its ticks read it again.
    view_.SetTimerRunning(true);
    scheduleLoaded_ = false;
    std::exception_ptr loadFailure;
    try {
        if (databaseReady_)
            LoadSchedule(kSettingsBusyWaitMs);
    } catch (...) {
        loadFailure = std::current_exception();
        databaseFailureShown_ = true;
    }
    SetStatus(scheduleLoaded_ && scheduleWatch_.Usable() ? AutoRunLook(true).statusText
                                                         : kScheduleUnreadableText);
    HideMainWindow();
    if (loadFailure)
        std::rethrow_exception(loadFailure);
    CheckMissedRun();
}

void TMainWindowLogic::CheckMissedRun() {
    catchUpPending_ = false;
    if (!scheduleLoaded_)
        return;
    try {
        catchUp_ = ReadCatchUpSetting(kSettingsBusyWaitMs).on;
        view_.ShowCatchUp(catchUp_);
        catchUpPending_ = catchUp_;
        if (catchUpPending_)
            view_.Later([this] { CatchUpMissedRun(); });
    } catch (const std::exception&) {
        // The schedule was just read: the ticks go on, and the next switch-on looks again.
    }
}

void TMainWindowLogic::CatchUpMissedRun() {
    if (!catchUpPending_ || running_ || !AutomaticMode())
        return;
    Guarded([this] {
        const TLocalDateTime now = environment_.now();
        // That run makes up for the missed one; should the ticks not start it, a later one decides.
        if (ScheduledRunImminent(scheduleWatch_.Schedule(), now, environment_.regional()))
            return;
        auto runLock = TakeDatabaseRunLock();
        if (!runLock)
            return; // decided by a tick once the other program's run has ended
        catchUpPending_ = false;
        const auto missed = MissedScheduledTime(now);
        if (!missed)
            return;
        caughtUp_ = missed;
        ScheduledRun(std::move(runLock));
    });
}

std::optional<TLocalDateTime> TMainWindowLogic::MissedScheduledTime(const TLocalDateTime& now) {
    TCatchUpSetting setting;
    try {
        setting = ReadCatchUpSetting(kSettingsBusyWaitMs);
    } catch (const std::exception&) {
        return std::nullopt; // the next switch-on looks again
    }
    const TScheduleCache& schedule = scheduleWatch_.Schedule();
    if (!setting.on || !setting.lastRun ||
        !CatchUpDue(schedule, *setting.lastRun, now, environment_.regional()))
        return std::nullopt;
    const auto missed = LastPassedScheduledTime(schedule, now, environment_.regional());
    if (caughtUp_ && SameMoment(*caughtUp_, *missed))
        return std::nullopt;
    return missed;
}

void TMainWindowLogic::ToggleCatchUp() {
    Guarded([this] {
        SwitchCatchUp(!catchUp_, environment_.now());
        catchUp_ = !catchUp_;
        view_.ShowCatchUp(catchUp_);
    });
}

void TMainWindowLogic::OptionsSaved() {
    Guarded([this] {
        catchUp_ = ReadCatchUpSetting(kSettingsBusyWaitMs).on;
        view_.ShowCatchUp(catchUp_);
    });
}

void TMainWindowLogic::SwitchOff() {
    automatic_.Toggle();
    view_.ShowAutoRunLook(AutoRunLook(false));
    view_.SetTimerRunning(false);
    SetStatus(AutoRunLook(false).statusText);
}

void TMainWindowLogic::LoadSchedule(int busyWaitMs) {
    TScheduleCache loaded = scheduleWatch_.Schedule();
    ::LoadSchedule(loaded, busyWaitMs);
    scheduleWatch_.Loaded(loaded);
    scheduleLoaded_ = true;
}

void TMainWindowLogic::RefreshAutomaticStatus() {
    const std::string& on = AutoRunLook(true).statusText;
    if (!AutomaticMode() || (status_ != on && status_ != kScheduleUnreadableText))
        return; // another text is showing: a run, or what a run left
    SetStatus(scheduleLoaded_ && scheduleWatch_.Usable() ? on : kScheduleUnreadableText);
}

bool TMainWindowLogic::CatchUpWithDatabase() {
    if (databaseReady_ && scheduleLoaded_)
        return true;
    try {
        // No waiting on a lock here: the window stays responsive and the next tick retries.
        if (!databaseReady_)
            PrepareDatabase(0);
        LoadSchedule(0);
        databaseFailureShown_ = false;
        RefreshAutomaticStatus();
        return true;
    } catch (...) {
        if (databaseFailureShown_)
            return false;
        databaseFailureShown_ = true;
        throw;
    }
}

bool TMainWindowLogic::ScheduledRunDue() {
    try {
        return scheduleWatch_.RunDue(environment_.now(), environment_.regional());
    } catch (...) {
        RefreshAutomaticStatus();
        throw;
    }
}

void TMainWindowLogic::ScheduleSaved() {
    if (!AutomaticMode())
        return; // read when automatic mode is next switched on
    Guarded([this] {
        try {
            LoadSchedule(kSettingsBusyWaitMs);
        } catch (...) {
            // Said here; the ticks read it again without saying it once more.
            scheduleLoaded_ = false;
            databaseFailureShown_ = true;
            RefreshAutomaticStatus();
            throw;
        }
        RefreshAutomaticStatus();
    });
}

void TMainWindowLogic::RunNow() {
    if (running_)
        return;
    Guarded([this] {
        const std::string remembered = status_;
        const std::optional<TBackupResult> result = Run(TakeDatabaseRunLock());
        SetStatus(remembered);
        view_.ShowMessage(result ? RunFinishedText(*result) : kBusyText);
        if (result)
            ConfirmMovedDestinations(*result);
    });
}

void TMainWindowLogic::ConfirmMovedDestinations(const TBackupResult& result) {
    for (const TSkippedPair& pair : result.pairsSkipped) {
        if (pair.missing == TSkippedPair::DestinationDriveMissing &&
            view_.Confirm(MovedDestinationQuestion(pair)))
            AcceptDestinationDrive(pair);
    }
}

void TMainWindowLogic::Tick() {
    if (running_) {
        tickHeld_ = true;
        return;
    }
    Guarded([this] {
        if (!CatchUpWithDatabase())
            return;
        if (ScheduledRunDue())
            ScheduledRun(TakeDatabaseRunLock());
        else
            CatchUpMissedRun();
    });
}

void TMainWindowLogic::ScheduledRun(std::unique_ptr<TRunLock> runLock) {
    const std::optional<TBackupResult> result = Run(std::move(runLock), true);
    if (!result) {
        view_.Notify(kBusyText);
        return;
    }
    SetStatus({});
    if (const std::string notice = RunShortfallNotice(*result); !notice.empty())
        view_.Notify(notice);
}

std::optional<TBackupResult> TMainWindowLogic::Run(std::unique_ptr<TRunLock> runLock,
                                                   bool unattended) {
    struct TRunScope {
        TMainWindowLogic& logic;
        ~TRunScope() { logic.EndRun(); }
    };
    // Held until the run has ended, on whichever thread it ends.
    if (!runLock)
        return std::nullopt;
    running_ = true;
    TRunScope scope{*this};
    SetStatus(kRunningText);
    // The balloon is asked for on the run's thread and shown on the window's.
    TBackupCollaborators with{environment_.indicator,
                              [this] { view_.Later([this] { view_.Notify(kBalloonStartText); }); },
                              environment_.now, environment_.regional()};
    TRunProgress progress;
    with.progress = &progress;
    with.unattended = unattended;
    progress_ = &progress;
    const TLocalDateTime start = environment_.now();
    try {
        return view_.RunAside(
            [&with, start] {
                // Under the lock as it starts: whoever decides on a catch-up next sees this run.
                RecordRunStart(start);
                return RunBackup(with);
            },
            [this, &progress] { FollowRun(progress); });
    } catch (...) {
        // The line must not go on claiming that a backup is running.
        SetStatus({});
        throw;
    }
}

void TMainWindowLogic::FollowRun(TRunProgress& progress) {
    if (environment_.indicator.StopAsked())
        progress.Stop();
    const TProgressSnapshot snapshot = progress.Snapshot();
    if (snapshot.pairNumber == 0)
        return;
    environment_.indicator.ShowProgress(ProgressText(snapshot, "\n"));
    view_.ShowRunProgress(ProgressLine(snapshot));
}

void TMainWindowLogic::StopRun() {
    if (progress_ != nullptr)
        progress_->Stop();
}

void TMainWindowLogic::EndRun() {
    running_ = false;
    progress_ = nullptr;
    view_.ShowRunProgress({});
    if (std::exchange(tickHeld_, false))
        view_.Later([this] {
            if (AutomaticMode())
                Tick();
        });
    if (std::exchange(closeHeld_, false))
        view_.Later([this] { view_.Close(); });
}

void TMainWindowLogic::SettingsOpening() {
    if (firstRun_) {
        firstRun_ = false;
        SetStatus({});
    }
}

void TMainWindowLogic::HotKeyPressed(unsigned keys) {
    if ((keys & 0xFFFF) == kHotKeyModifiers && (keys >> 16) == kHotKeyVirtualKey)
        ShowMainWindow(true);
}

void TMainWindowLogic::ShowMainWindow(bool activate) {
    view_.ShowWindow(activate);
}

void TMainWindowLogic::HideMainWindow() {
    view_.HideWindow();
}

bool TMainWindowLogic::CloseRequested() {
    if (running_) {
        // A run is never cut short: the close follows once it has ended.
        closeHeld_ = true;
        return false;
    }
    environment_.hotKey.Unregister();
    return true;
}
