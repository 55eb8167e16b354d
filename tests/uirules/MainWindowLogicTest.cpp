// The main window's behaviour through a recording window: both the Qt and the Win32 build run
// it, so the two main windows cannot drift apart.
#include "ui/MainWindowLogic.h"

#include "CopyHooksScope.h"
#include "CountingIndicator.h"
#include "OutputHook.h"
#include "TestSupport.h"
#include "cli/RunCommand.h"
#include "engine/CatchUp.h"
#include "engine/Options.h"
#include "store/SettingsDatabase.h"
#include "store/VolumeSettings.h"
#include "system/RunLock.h"
#include "system/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

namespace {

const std::string AutoOn = "現在自動実行中です";
const std::string AutoOff = "自動実行を停止しています";
const std::string Running = "バックアップを実行しています";
const std::string FirstRunPrompt = "バックアップ情報を設定してください";
const std::string Unreadable = "スケジュールを読み込めません";
const std::string Started = "バックアップを開始しました";
const std::string Finished = "バックアップ終了";
const std::string Busy = "ほかのプログラム (tovanel-run) がこのデータベースのバックアップを"
                         "実行中のため、実行しませんでした";

// Records what the logic shows; a run goes on in place, after `duringRun` has stood (once) for
// the events a window serves while it waits.
class TRecordingView : public IMainWindowView {
public:
    void SetStatusText(const std::string& text) override { status = text; }
    void ShowAutoRunLook(const TAutoRunLook& shown) override { look = shown; }
    void ShowWindow(bool) override {
        if (!visible)
            logic->FormShow();
        visible = true;
    }
    void HideWindow() override { visible = false; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool Confirm(const std::string& text) override {
        questions.push_back(text);
        return confirms;
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    void Notify(const std::string& text) override { notices.push_back(text); }
    void SetTimerRunning(bool running) override { timer = running; }
    void ShowCatchUp(bool on) override { catchUpChecked = on; }
    void Later(std::function<void()> step) override {
        const std::lock_guard<std::mutex> lock(mutex);
        later.push_back(std::move(step));
    }
    TBackupResult RunAside(const std::function<TBackupResult()>& work,
                           const std::function<void()>& follow) override {
        following = follow;
        if (const auto events = std::exchange(duringRun, nullptr))
            events();
        TBackupResult result = work();
        following = nullptr;
        return result;
    }
    void ShowRunProgress(const std::string& line) override { tips.push_back(line); }
    void Close() override { closed = logic->CloseRequested(); }

    // What the window's thread runs once the event in hand is done.
    void RunLaterSteps() {
        for (;;) {
            std::function<void()> step;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (later.empty())
                    return;
                step = std::move(later.front());
                later.pop_front();
            }
            step();
        }
    }

    TMainWindowLogic* logic = nullptr;
    std::string status;
    TAutoRunLook look{};
    bool visible = false;
    bool timer = false;
    bool closed = false;
    bool catchUpChecked = false;
    std::vector<std::string> messages, errors, notices, questions;
    bool confirms = false; // the answer to every question
    std::function<void()> duringRun;
    std::function<void()> following; // what the window calls a few times a second during a run
    std::vector<std::string> tips;   // the tray icon's, during runs
    std::mutex mutex;
    std::deque<std::function<void()>> later;
};

// "2024-05-01 11:59:58" as a local time with its weekday.
TLocalDateTime At(const std::string& text) {
    return ParseCatchUpTime(text).value();
}

// Within one day.
TLocalDateTime OneSecondLater(TLocalDateTime moment) {
    if (++moment.second == 60) {
        moment.second = 0;
        if (++moment.minute == 60) {
            moment.minute = 0;
            ++moment.hour;
        }
    }
    return moment;
}

class TRecordingHotKey : public IHotKey {
public:
    bool Register(int id, unsigned modifiers, unsigned virtualKey) override {
        registered = {id, static_cast<int>(modifiers), static_cast<int>(virtualKey)};
        return true;
    }
    void Unregister() override { registered = {}; }
    std::array<int, 3> registered{};
};

class MainWindowLogicTest : public ::testing::Test {
protected:
    TMainWindowLogic& Start() {
        logic_ = std::make_unique<TMainWindowLogic>(
            view, TMainWindowEnvironment{hotKey, 7, indicator, [this] { return now; },
                                         [] { return TRegionalSettings{}; }});
        view.logic = logic_.get();
        logic_->FormCreate();
        return *logic_;
    }
    // A database as an earlier start left it: the tables and the default schedule, daily 12:00.
    void CreateTables() { SettingsCatalogue::CreateMissingTables(*OpenSettingsDatabase()); }
    void StoreSchedule(int type, const std::string& week, const std::string& month,
                       const std::string& time) {
        auto db = OpenSettingsDatabase();
        db->StartTransaction();
        SettingsCatalogue::ReplaceSchedule(*db, type, week, month, time);
        db->CommitTransaction();
    }
    std::string MakeFolder(const std::string& name) {
        const std::string path = settings.Path() + "/" + name;
        std::filesystem::create_directories(PathOf(path));
        return path;
    }
    void AddPair(const std::string& source, const std::string& destination) {
        SettingsCatalogue::InsertPair(*OpenSettingsDatabase(), {source, destination});
    }
    size_t HistoryRows() { return SettingsCatalogue::ListHistory(*OpenSettingsDatabase()).size(); }
    // tovanel-run on the same database and clock; the steps run during its run, after its first
    // pair.
    int RunConsoleProgram(std::function<void()> stepsDuringRun) {
        TOutputHook output(std::move(stepsDuringRun));
        std::ostream out(&output);
        return TRunCommand(SettingsDatabasePath(), out, out, [this] { return now; }).Run();
    }
    // What follows on the window's thread, and the ticks of the next seconds.
    void Settle() {
        view.RunLaterSteps();
        for (int tick = 0; tick < 3; ++tick) {
            now = OneSecondLater(now);
            view.logic->Tick();
            view.RunLaterSteps();
        }
    }

    TemporarySettings settings;
    TRecordingView view;
    TRecordingHotKey hotKey;
    TCountingIndicator indicator;
    TLocalDateTime now{2024, 5, 1, 12, 0, 0, 4};

private:
    std::unique_ptr<TMainWindowLogic> logic_;
};

TEST_F(MainWindowLogicTest, OrdinaryStartRegistersTheHotKeyAndSwitchesAutomaticModeOnHidden) {
    CreateTables();
    TMainWindowLogic& logic = Start();
    EXPECT_EQ(hotKey.registered, (std::array<int, 3>{7, 6, 81}));
    EXPECT_FALSE(logic.FirstRun());
    EXPECT_TRUE(logic.AutomaticMode());
    EXPECT_FALSE(view.visible);
    EXPECT_TRUE(view.timer);
    EXPECT_STREQ(view.look.buttonCaption, "自動実行停止");
    EXPECT_EQ(view.status, AutoOn);
    EXPECT_EQ(logic.Schedule().time, "12:00:00");
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(MainWindowLogicTest, FirstStartPromptsAtEachShowingUntilTheSettingsAreOpened) {
    TMainWindowLogic& logic = Start();
    EXPECT_TRUE(logic.FirstRun());
    EXPECT_FALSE(view.visible) << "shown, then hidden again by automatic mode";
    EXPECT_EQ(view.status, AutoOn);
    logic.ShowMainWindow();
    EXPECT_EQ(view.status, FirstRunPrompt);
    logic.HideMainWindow();
    logic.ShowMainWindow();
    EXPECT_EQ(view.status, FirstRunPrompt);
    logic.SettingsOpening();
    EXPECT_EQ(view.status, "");
    logic.HideMainWindow();
    logic.ShowMainWindow();
    EXPECT_EQ(view.status, "");
}

TEST_F(MainWindowLogicTest, TogglingSwitchesLookTimerAndStatusAndOnlySwitchingOnHides) {
    CreateTables();
    TMainWindowLogic& logic = Start();
    logic.ShowMainWindow();
    logic.ToggleAutomaticMode();
    EXPECT_FALSE(logic.AutomaticMode());
    EXPECT_STREQ(view.look.buttonCaption, "自動実行");
    EXPECT_FALSE(view.timer);
    EXPECT_EQ(view.status, AutoOff);
    EXPECT_TRUE(view.visible);
    logic.ToggleAutomaticMode();
    EXPECT_TRUE(logic.AutomaticMode());
    EXPECT_TRUE(view.timer);
    EXPECT_EQ(view.status, AutoOn);
    EXPECT_FALSE(view.visible);
}

// The database away at start-up, or when automatic mode is switched on: said once, the timer
// runs, the status line never claims a schedule, and a later tick catches up in silence.
TEST_F(MainWindowLogicTest, UnreadableDatabaseIsSaidOnceAndTicksCatchUpWhenItAnswers) {
    CreateTables();
    StoreSchedule(1, "3", "", "8:30:00");
    for (const bool atStartUp : {true, false}) {
        SCOPED_TRACE(atStartUp ? "at start-up" : "at switch-on");
        view.errors.clear();
        if (atStartUp) {
            settings.Break();
            Start();
        } else {
            Start().ToggleAutomaticMode();
            settings.Break();
            view.logic->ToggleAutomaticMode();
        }
        TMainWindowLogic& logic = *view.logic;
        ASSERT_EQ(view.errors.size(), 1u);
        EXPECT_EQ(view.errors[0].rfind("Failed to open database", 0), 0u) << view.errors[0];
        EXPECT_TRUE(logic.AutomaticMode());
        EXPECT_TRUE(view.timer);
        EXPECT_EQ(view.status, Unreadable);
        EXPECT_FALSE(view.visible);
        for (int tick = 0; tick < 3; ++tick)
            logic.Tick();
        EXPECT_EQ(view.errors.size(), 1u) << "a failure already said is not said every second";

        settings.Mend();
        logic.Tick();
        EXPECT_EQ(logic.Schedule().week, "3");
        EXPECT_EQ(logic.Schedule().time, "8:30:00");
        EXPECT_EQ(view.status, AutoOn);
        EXPECT_EQ(view.errors.size(), 1u);
    }
}

TEST_F(MainWindowLogicTest, DatabaseCreatedByTheCatchUpKeepsTheWindowHiddenWithThePromptAhead) {
    settings.Break();
    TMainWindowLogic& logic = Start();
    settings.Mend();
    now.hour = 9; // not the default schedule's time
    logic.Tick();
    EXPECT_TRUE(logic.FirstRun());
    EXPECT_FALSE(view.visible);
    EXPECT_EQ(view.status, AutoOn);
    logic.ShowMainWindow();
    EXPECT_EQ(view.status, FirstRunPrompt);
}

TEST_F(MainWindowLogicTest, ScheduleSavedWhileOnRunsAtItsNewTimeAndWhileOffAtTheNextSwitchOn) {
    CreateTables();
    AddPair(MakeFolder("src"), MakeFolder("dst"));
    TMainWindowLogic& logic = Start();
    StoreSchedule(0, "", "", "12:05:00");
    logic.ScheduleSaved();
    EXPECT_EQ(logic.Schedule().time, "12:05:00");
    logic.Tick();
    EXPECT_EQ(indicator.starts, 0) << "12:00 is no longer the schedule";
    now.minute = 5;
    logic.Tick();
    EXPECT_EQ(indicator.starts, 1);

    logic.ToggleAutomaticMode();
    StoreSchedule(0, "", "", "13:00:00");
    logic.ScheduleSaved();
    EXPECT_EQ(logic.Schedule().time, "12:05:00") << "automatic mode off: nothing is read";
    logic.ToggleAutomaticMode();
    EXPECT_EQ(logic.Schedule().time, "13:00:00");
}

TEST_F(MainWindowLogicTest, ScheduleSavedWhileTheDatabaseIsAwayIsSaidOnceAndReadByALaterTick) {
    CreateTables();
    TMainWindowLogic& logic = Start();
    StoreSchedule(0, "", "", "9:00:00");
    settings.Break();
    logic.ScheduleSaved();
    EXPECT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.status, Unreadable);
    logic.Tick();
    EXPECT_EQ(view.errors.size(), 1u) << "the ticks' retry does not say it again";
    settings.Mend();
    logic.Tick();
    EXPECT_EQ(logic.Schedule().time, "9:00:00");
    EXPECT_EQ(view.status, AutoOn);
}

TEST_F(MainWindowLogicTest, ScheduleThatDoesNotConvertIsSaidOnceAndTheStatusStopsClaimingIt) {
    CreateTables();
    StoreSchedule(2, "", "1,x", "12:00:00");
    TMainWindowLogic& logic = Start();
    for (int tick = 0; tick < 3; ++tick)
        logic.Tick();
    EXPECT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.status, Unreadable);
    EXPECT_EQ(indicator.starts, 0);
    EXPECT_TRUE(view.timer);

    StoreSchedule(0, "", "", "12:00:00");
    logic.ScheduleSaved();
    EXPECT_EQ(view.status, AutoOn);
    logic.Tick();
    EXPECT_EQ(indicator.starts, 1);
}

TEST_F(MainWindowLogicTest, ManualRunShowsRunningThenRestoresTheLineAndSaysTheEnd) {
    CreateTables();
    AddPair(MakeFolder("src"), MakeFolder("dst"));
    TMainWindowLogic& logic = Start();
    std::string duringRun;
    indicator.onStart = [&] { duringRun = view.status; };

    logic.RunNow();
    view.RunLaterSteps();

    EXPECT_EQ(duringRun, Running);
    EXPECT_EQ(view.status, AutoOn);
    EXPECT_EQ(view.messages, std::vector<std::string>{Finished});
    EXPECT_EQ(view.notices, std::vector<std::string>{Started});
    EXPECT_EQ(indicator.closes, 1);
    EXPECT_EQ(HistoryRows(), 1u);
}

// "バックアップを中止" in the tray menu, or the indicator's stop button: the run stops, says so
// with its counts, and writes no history; the indicator and the tray's tip show the progress
// meanwhile and the tip is its own again afterwards.
TEST_F(MainWindowLogicTest, ARunShowsItsProgressAndStopsFromTheTrayOrTheIndicator) {
    CreateTables();
    const std::string source = MakeFolder("src");
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        std::ofstream(PathOf(source + "/" + name)) << name;
    AddPair(source, MakeFolder("dst"));
    TMainWindowLogic& logic = Start();
    const std::function<void()> stops[] = {[&] { logic.StopRun(); },
                                           [&] { indicator.stopClicked = true; }};
    for (const auto& stop : stops) {
        view.messages.clear();
        view.tips.clear();
        indicator.progress.clear();
        indicator.stopClicked = false;
        const TWithHooks hooks([&](TCopyTestHooks& set) {
            set.beforeSourceCheck = [&](const std::string&) {
                view.following(); // the window's timer
                stop();
                view.following();
            };
        });

        logic.RunNow();
        view.RunLaterSteps();

        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0].rfind("中止しました\nコピーしたファイル 1 件", 0), 0u)
            << view.messages[0];
        EXPECT_EQ(HistoryRows(), 0u);
        ASSERT_FALSE(indicator.progress.empty());
        EXPECT_EQ(indicator.progress[0].rfind("1/1 件目: " + source + "\n確認 0 件", 0), 0u)
            << indicator.progress[0];
        ASSERT_GE(view.tips.size(), 2u);
        EXPECT_EQ(view.tips.front().rfind("1/1 件目: " + source, 0), 0u) << view.tips.front();
        EXPECT_EQ(view.tips.back(), "") << "the usual tip again";
    }
    logic.StopRun(); // no run: nothing to stop, nothing stopped later
    logic.RunNow();
    view.RunLaterSteps();
    EXPECT_EQ(HistoryRows(), 1u);
}

TEST_F(MainWindowLogicTest, DuringARunCommandsAreRefusedTicksHeldAndTheCloseWaits) {
    CreateTables();
    AddPair(MakeFolder("src"), MakeFolder("dst"));
    TMainWindowLogic& logic = Start();
    now.second = 2; // past the scheduled seconds: the held tick finds the next minute's
    bool closeAllowed = true;
    view.duringRun = [&] {
        logic.RunNow();
        for (int tick = 0; tick < 3; ++tick)
            logic.Tick();
        closeAllowed = logic.CloseRequested();
        now = {2024, 5, 2, 12, 0, 1, 5};
    };

    logic.RunNow();

    EXPECT_FALSE(closeAllowed);
    EXPECT_EQ(indicator.starts, 1) << "no second run while one is going on";
    EXPECT_FALSE(view.closed);
    EXPECT_EQ(hotKey.registered[0], 7) << "the hot key stays until the close";
    view.RunLaterSteps();
    EXPECT_EQ(indicator.starts, 2) << "the held ticks arrive as one, which runs the schedule";
    EXPECT_EQ(HistoryRows(), 2u);
    EXPECT_TRUE(view.closed);
    EXPECT_EQ(hotKey.registered[0], 0);
}

// However many ticks and list items fall in a scheduled minute, it starts one run.
TEST_F(MainWindowLogicTest, AScheduledMinuteStartsOneRun) {
    struct TCase {
        const char* what;
        int type;
        const char* month;
        std::vector<TLocalDateTime> ticks;
        int runs;
    };
    const TLocalDateTime noon{2024, 5, 1, 12, 0, 0, 4};
    const TLocalDateTime noonSecond1{2024, 5, 1, 12, 0, 1, 4};
    const TLocalDateTime nextDay{2024, 5, 2, 12, 0, 0, 5};
    const std::vector<TCase> cases{
        {"second 0 and second 1", 0, "", {noon, noonSecond1}, 1},
        {"a day named twice", 2, "1,1", {noon}, 1},
        {"the next day again", 0, "", {noon, noonSecond1, nextDay}, 2},
    };
    CreateTables();
    AddPair(MakeFolder("src"), MakeFolder("dst"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        StoreSchedule(c.type, "", c.month, "12:00:00");
        indicator.starts = 0;
        TMainWindowLogic& logic = Start();
        for (const TLocalDateTime& tick : c.ticks) {
            now = tick;
            logic.Tick();
            view.RunLaterSteps();
        }
        EXPECT_EQ(indicator.starts, c.runs);
    }
}

TEST_F(MainWindowLogicTest, ScheduledRunEmptiesTheLineAndATooLateTickRunsNothing) {
    CreateTables();
    AddPair(MakeFolder("src"), MakeFolder("dst"));
    TMainWindowLogic& logic = Start();
    std::string duringRun;
    indicator.onStart = [&] { duringRun = view.status; };
    now.second = 2;
    logic.Tick();
    EXPECT_EQ(indicator.starts, 0);
    now.second = 1;
    logic.Tick();
    view.RunLaterSteps();
    EXPECT_EQ(duringRun, Running);
    EXPECT_EQ(view.status, "");
    EXPECT_EQ(view.notices, std::vector<std::string>{Started});
    EXPECT_TRUE(view.messages.empty());
}

// The backup drive not plugged in: the pair is named after either kind of run, and nothing
// is recorded for it.
TEST_F(MainWindowLogicTest, APairWhoseFolderIsMissingIsNamedAfterAManualAndAScheduledRun) {
    CreateTables();
    const std::string unplugged = settings.Path() + "/unplugged";
    AddPair(MakeFolder("src"), unplugged);
    TMainWindowLogic& logic = Start();

    logic.RunNow();
    view.RunLaterSteps();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].rfind(Finished + "\n", 0), 0u) << view.messages[0];
    EXPECT_NE(view.messages[0].find(unplugged), std::string::npos) << view.messages[0];

    logic.Tick();
    ASSERT_EQ(view.notices.size(), 2u) << "the scheduled start is shown after the tick";
    // A notification is short: a long path keeps its end.
    EXPECT_NE(view.notices[1].find("unplugged (コピー先がありません)"), std::string::npos)
        << view.notices[1];
    view.RunLaterSteps();
    EXPECT_EQ(view.notices.size(), 3u);
    EXPECT_EQ(HistoryRows(), 0u);
}

// A pair whose destination is on another drive than its first copy's (here its record names
// another) is left out of a manual run, and the window asks whether it was moved on purpose:
// "いいえ" keeps it waiting for its drive, "はい" makes the next run copy there.
TEST_F(MainWindowLogicTest, AManualRunAsksWhetherADestinationOnAnotherDriveWasMovedThere) {
    CreateTables();
    const std::string destination = MakeFolder("dst");
    AddPair(MakeFolder("src"), destination);
    const TStoredPair stored = SettingsCatalogue::ListStoredPairs(*OpenSettingsDatabase()).at(0);
    VolumeCatalogue::Record(*OpenSettingsDatabase(), stored, "another drive");
    TMainWindowLogic& logic = Start();

    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        view.confirms = answer;
        view.questions.clear();
        logic.RunNow();
        view.RunLaterSteps();
        ASSERT_EQ(view.questions.size(), 1u);
        EXPECT_NE(view.questions[0].find(destination), std::string::npos) << view.questions[0];
        EXPECT_NE(view.messages.back().find("(コピー先のドライブが見つかりません)"),
                  std::string::npos)
            << view.messages.back();
        EXPECT_EQ(HistoryRows(), 0u);
    }
    EXPECT_EQ(VolumeCatalogue::Read(*OpenSettingsDatabase(), stored), VolumeIdentity(destination));
    view.questions.clear();
    logic.RunNow();
    EXPECT_TRUE(view.questions.empty());
    EXPECT_EQ(HistoryRows(), 1u);
}

TEST_F(MainWindowLogicTest, RunThatCannotReadTheSettingsSaysSoEmptiesTheLineAndClosesTheIndicator) {
    CreateTables();
    TMainWindowLogic& logic = Start();
    settings.Break();
    logic.RunNow();
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0].rfind("Failed to open database", 0), 0u);
    EXPECT_TRUE(view.messages.empty()) << "no finish box after a failed run";
    EXPECT_EQ(view.status, "");
    EXPECT_EQ(indicator.closes, 1);
    EXPECT_FALSE(logic.Running());
}

TEST_F(MainWindowLogicTest, HotKeyShowsTheWindowOnlyForCtrlShiftQ) {
    CreateTables();
    TMainWindowLogic& logic = Start();
    const struct {
        unsigned keys;
        bool shows;
    } cases[] = {{6 | (80u << 16), false}, {2 | (81u << 16), false}, {6 | (81u << 16), true}};
    for (const auto& c : cases) {
        view.visible = false;
        logic.HotKeyPressed(c.keys);
        EXPECT_EQ(view.visible, c.shows) << std::hex << c.keys;
    }
}

// A start, or a switch-on, after the scheduled minute passed with no run since: one run, said
// as a scheduled run is; with catch-up off, none.
TEST_F(MainWindowLogicTest, AMissedScheduledTimeIsCaughtUpOnceWhenCatchUpIsOn) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "catch-up on" : "catch-up off");
        TemporarySettings fresh;
        CreateTables(); // daily at 12:00
        AddPair(MakeFolder(on ? "src-on" : "src-off"), MakeFolder(on ? "dst-on" : "dst-off"));
        SwitchCatchUp(on, {2024, 4, 30, 13, 0, 0, 3}); // yesterday's run
        indicator.starts = 0;
        view.notices.clear();
        now = {2024, 5, 1, 14, 30, 0, 4};

        TMainWindowLogic& logic = Start();
        EXPECT_EQ(view.catchUpChecked, on);
        EXPECT_EQ(indicator.starts, 0) << "the run follows the start";
        view.RunLaterSteps();
        EXPECT_EQ(indicator.starts, on ? 1 : 0);
        EXPECT_EQ(HistoryRows(), on ? 1u : 0u);
        EXPECT_EQ(view.notices,
                  on ? std::vector<std::string>{Started} : std::vector<std::string>{});
        EXPECT_EQ(view.status, on ? "" : AutoOn) << "as after a scheduled run";
        EXPECT_TRUE(view.messages.empty());

        // Switching automatic mode off and on, and starting again, find the run made.
        logic.ToggleAutomaticMode();
        logic.ToggleAutomaticMode();
        view.RunLaterSteps();
        Start();
        view.RunLaterSteps();
        EXPECT_EQ(indicator.starts, on ? 1 : 0);
    }
}

TEST_F(MainWindowLogicTest, ACatchUpIsNeverStartedTwiceForOneMissedTime) {
    CreateTables();
    SwitchCatchUp(true, {2024, 4, 30, 13, 0, 0, 3});
    now = {2024, 5, 1, 14, 30, 0, 4};
    TMainWindowLogic& logic = Start();
    // The run's start cannot be recorded: the database folder is away as the run begins.
    view.duringRun = [this] { settings.Break(); };
    indicator.onStart = [this] { settings.Mend(); };
    view.RunLaterSteps();
    indicator.onStart = nullptr;
    ASSERT_EQ(indicator.starts, 1);
    ASSERT_EQ(CatchUpTimeText(ReadCatchUpSetting().lastRun.value()), "2024-04-30 13:00:00");
    logic.ToggleAutomaticMode();
    logic.ToggleAutomaticMode();
    view.RunLaterSteps();
    EXPECT_EQ(indicator.starts, 1);
}

// Tovanel started beside tovanel-run, with a scheduled time missed: however the two interleave,
// one of them runs, and Tovanel does not say the other was busy.
TEST_F(MainWindowLogicTest, TwoProgramsStartedTogetherAfterAMissedTimeMakeOneRun) {
    const struct {
        const char* what;
        std::function<int()> steps; // tovanel-run's exit status
    } cases[] = {
        {"tovanel-run's run between Tovanel's start and its catch-up",
         [this] {
             Start();
             const int status = RunConsoleProgram(nullptr);
             Settle();
             return status;
         }},
        {"Tovanel started during tovanel-run's run, its catch-up after it",
         [this] {
             const int status = RunConsoleProgram([this] { Start(); });
             Settle();
             return status;
         }},
        {"Tovanel started and catching up during tovanel-run's run",
         [this] {
             const int status = RunConsoleProgram([this] {
                 Start();
                 view.RunLaterSteps();
             });
             Settle();
             return status;
         }},
        {"tovanel-run started during Tovanel's catch-up",
         [this] {
             int status = -1;
             Start();
             view.duringRun = [&] { status = RunConsoleProgram(nullptr); };
             Settle();
             return status;
         }},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporarySettings fresh;
        CreateTables(); // daily at 12:00
        const std::string name = std::to_string(++number);
        AddPair(MakeFolder("src" + name), MakeFolder("dst" + name));
        SwitchCatchUp(true, At("2024-04-30 13:00:00")); // yesterday's run
        now = At("2024-05-01 14:30:00");
        view.notices.clear();

        const int status = c.steps();
        EXPECT_EQ(HistoryRows(), 1u) << "tovanel-run's status " << status;
        EXPECT_EQ(std::count(view.notices.begin(), view.notices.end(), Busy), 0);
    }
}

// A start right before, or in the starting seconds of, a scheduled time with an earlier one
// missed: the scheduled run makes up for the missed one, and where the ticks do not start it, the
// catch-up follows once they would have. A start further ahead catches up at once.
TEST_F(MainWindowLogicTest, AStartNextToAScheduledTimeMakesOneRunForBothTimes) {
    const struct {
        const char* start;
        int runs;
        const char* lastRun;
    } cases[] = {
        {"2024-05-01 11:59:58", 1, "2024-05-01 12:00:00"},
        {"2024-05-01 12:00:00", 1, "2024-05-01 12:00:01"},
        {"2024-05-01 12:00:01", 1, "2024-05-01 12:00:02"}, // its first tick is past them
        {"2024-05-01 11:58:30", 2, "2024-05-01 12:00:00"},
    };
    const TLocalDateTime lastTick = At("2024-05-01 12:00:05");
    const std::string source = MakeFolder("src");
    const std::string destination = MakeFolder("dst");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        TemporarySettings fresh;
        CreateTables(); // daily at 12:00
        AddPair(source, destination);
        SwitchCatchUp(true, At("2024-04-29 13:00:00")); // 2024-04-30 12:00 is missed
        indicator.starts = 0;
        now = At(c.start);
        TMainWindowLogic& logic = Start();
        view.RunLaterSteps();
        while (!SameMoment(now, lastTick)) {
            now = OneSecondLater(now);
            logic.Tick();
            view.RunLaterSteps();
        }
        EXPECT_EQ(indicator.starts, c.runs);
        EXPECT_EQ(CatchUpTimeText(ReadCatchUpSetting().lastRun.value()), c.lastRun);
    }
}

// Whoever decides on a catch-up while a run goes on sees that run.
TEST_F(MainWindowLogicTest, ARunRecordsItsStartAsItBegins) {
    CreateTables();
    SwitchCatchUp(true, At("2024-04-30 13:00:00"));
    TMainWindowLogic& logic = Start();
    std::string recorded;
    indicator.onStart = [&recorded] {
        recorded = CatchUpTimeText(ReadCatchUpSetting().lastRun.value());
    };
    logic.RunNow();
    EXPECT_EQ(recorded, CatchUpTimeText(now));
}

TEST_F(MainWindowLogicTest, TheTrayItemSwitchesCatchUpAndStoresIt) {
    CreateTables();
    TMainWindowLogic& logic = Start();
    EXPECT_FALSE(logic.CatchUp());
    EXPECT_FALSE(view.catchUpChecked);
    logic.ToggleCatchUp();
    EXPECT_TRUE(view.catchUpChecked);
    EXPECT_TRUE(ReadCatchUpSetting().on);
    ASSERT_TRUE(ReadCatchUpSetting().lastRun);
    EXPECT_EQ(CatchUpTimeText(*ReadCatchUpSetting().lastRun), CatchUpTimeText(now));
    logic.ToggleCatchUp();
    EXPECT_FALSE(view.catchUpChecked);
    EXPECT_FALSE(ReadCatchUpSetting().on);
    EXPECT_TRUE(view.errors.empty());
}

// Catch-up switched in the options window: the item shows it, and switches from there.
TEST_F(MainWindowLogicTest, CatchUpStoredByTheOptionsWindowShowsOnTheTrayItem) {
    CreateTables();
    TMainWindowLogic& logic = Start();
    SetOption("catch-up", "on", now);
    logic.OptionsSaved();
    EXPECT_TRUE(view.catchUpChecked);
    EXPECT_TRUE(logic.CatchUp());
    logic.ToggleCatchUp();
    EXPECT_FALSE(view.catchUpChecked);
    EXPECT_FALSE(ReadCatchUpSetting().on);
    EXPECT_TRUE(view.errors.empty());
}

// tovanel-run holds the database's run lock: neither kind of run starts, and each says why.
TEST_F(MainWindowLogicTest, WhileAnotherProgramRunsABackupNoRunStartsAndEachSaysSo) {
    CreateTables();
    AddPair(MakeFolder("src"), MakeFolder("dst"));
    TMainWindowLogic& logic = Start();
    {
        const auto held = TakeRunLock(SettingsDatabasePath());
        ASSERT_NE(held, nullptr);
        logic.RunNow();
        EXPECT_EQ(view.messages, std::vector<std::string>{Busy});
        EXPECT_EQ(view.status, AutoOn);
        now.second = 1;
        logic.Tick();
        view.RunLaterSteps();
        EXPECT_EQ(view.notices, std::vector<std::string>{Busy});
        EXPECT_EQ(view.status, AutoOn) << "no run, so nothing a run would leave";
        EXPECT_EQ(indicator.starts, 0);
        EXPECT_FALSE(logic.Running());
    }
    logic.RunNow();
    view.RunLaterSteps();
    EXPECT_EQ(indicator.starts, 1) << "the lock is given back by its holder";
    EXPECT_EQ(HistoryRows(), 1u);
}

} // namespace
