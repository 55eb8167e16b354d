// The Win32 windows, created in the test's own process and driven through their controls' ids
// as a user's clicks would arrive.
#include "ListView.h"
#include "engine/CatchUp.h"
#include "store/Cp932.h"
#include "store/RunResults.h"
#include "store/SettingsDatabase.h"
#include "system/win32/WideText.h"
#include "uFLogList.h"
#include "uFmain.h"

#include "TestSupport.h"
#include "WindowDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <commctrl.h>
#include <fstream>
#include <mutex>
#include <thread>
#include <windows.h>

namespace {

// Reads part 0 of the status bar. SB_GETTEXTW is told no buffer size, so the text with its null
// has to fit in 128 characters.
std::string StatusText(HWND mainWindow) {
    HWND status = FindWindowExW(mainWindow, nullptr, STATUSCLASSNAMEW, nullptr);
    wchar_t text[128] = L"";
    SendMessageW(status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
    return Narrow(text);
}

// "enabled" or "disabled", then "checked" or "unchecked".
std::string ItemState(HMENU menu, UINT id) {
    // An id the menu does not have gives a value with all bits set, which reads as "disabled
    // checked".
    const UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
    return std::string(state & MF_GRAYED ? "disabled" : "enabled") +
           (state & MF_CHECKED ? " checked" : " unchecked");
}

// Sends the command whatever the state of the item, so a test can try a disabled one. It also
// takes menu ids: GetDlgItem then finds no control and the last parameter is null, as in a real
// menu command.
void Click(HWND form, int id) {
    SendMessageW(form, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(form, id)));
}

// The main window ends the message loop when it goes: the next test needs a loop of its own.
class MainWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        MSG quit;
        // The filter takes nothing but WM_QUIT, and the loop runs until none is left. One left
        // behind would end the next test's modal loop as soon as it started.
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    TemporarySettings settings_;
};

// The tray menu's catch-up item: checked only while catch-up is on, which it stores at once.
TEST_F(MainWindowTest, TheCatchUpItemShowsAndSwitchesTheStoredSetting) {
    {
        TfrmMain frmMain;
        EXPECT_EQ(ItemState(frmMain.TrayMenu(), TfrmMain::IdN8CatchUp), "enabled unchecked");
        Click(frmMain.Handle(), TfrmMain::IdN8CatchUp);
        EXPECT_EQ(ItemState(frmMain.TrayMenu(), TfrmMain::IdN8CatchUp), "enabled checked");
        EXPECT_TRUE(ReadCatchUpSetting().on);
    }
    // Two main windows live one after the other in this test, so the first one's quit message is
    // cleared before the second is made.
    TearDown();
    TfrmMain frmMain;
    EXPECT_EQ(ItemState(frmMain.TrayMenu(), TfrmMain::IdN8CatchUp), "enabled checked")
        << "read again at the next start";
    Click(frmMain.Handle(), TfrmMain::IdN8CatchUp);
    EXPECT_EQ(ItemState(frmMain.TrayMenu(), TfrmMain::IdN8CatchUp), "enabled unchecked");
    EXPECT_FALSE(ReadCatchUpSetting().on);
}

TEST_F(MainWindowTest, AutomaticModeShowsInBothMenusTheButtonAndTheStatusLine) {
    TfrmMain frmMain;
    HWND window = frmMain.Handle();
    HMENU menu = GetMenu(window);
    struct TExpect {
        const char* start;
        const char* stop;
        const char* caption;
        const char* status;
    };
    // In both states the item for the current mode is disabled and checked, and the other one is
    // enabled. The button's caption names what a click would do: while the mode is on, it offers
    // to stop it.
    const TExpect onState{"disabled checked", "enabled unchecked", "自動実行停止",
                          "現在自動実行中です"};
    const TExpect offState{"enabled unchecked", "disabled checked", "自動実行",
                           "自動実行を停止しています"};
    // Compares the six places that show the mode; the second argument names the step in a failure
    // message.
    const auto expect = [&](const TExpect& e, const char* what) {
        EXPECT_EQ(ItemState(menu, TfrmMain::IdA1AutoOn), e.start) << what;
        EXPECT_EQ(ItemState(frmMain.TrayMenu(), TfrmMain::IdN3AutoOn), e.start) << what;
        EXPECT_EQ(ItemState(menu, TfrmMain::IdB1AutoOff), e.stop) << what;
        EXPECT_EQ(ItemState(frmMain.TrayMenu(), TfrmMain::IdN4AutoOff), e.stop) << what;
        EXPECT_EQ(TextOf(GetDlgItem(window, TfrmMain::IdBtnAuto)), e.caption) << what;
        EXPECT_EQ(StatusText(window), e.status) << what;
    };
    expect(onState, "after start-up");
    EXPECT_FALSE(IsWindowVisible(window));

    // A disabled item does nothing; the button always switches.
    Click(window, TfrmMain::IdA1AutoOn);
    // The start command was sent although its item is disabled, so the state must be the same as
    // before.
    expect(onState, "disabled start item");
    Click(window, TfrmMain::IdBtnAuto);
    expect(offState, "button");
    Click(window, TfrmMain::IdN4AutoOff);
    expect(offState, "disabled stop item");
    Click(window, TfrmMain::IdN3AutoOn);
    expect(onState, "tray start item");
    EXPECT_FALSE(IsWindowVisible(window));

    Click(window, TfrmMain::IdN6Show);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(StatusText(window), "バックアップ情報を設定してください"); // first run
    Click(window, TfrmMain::IdN1Hide);
    EXPECT_FALSE(IsWindowVisible(window));
}

// Reads the status line from another thread, as the system and other programs reach a window:
// only a window thread that dispatches messages answers.
class TStatusProbe {
public:
    // The status bar is looked up on the constructing thread before Probe starts, so the probing
    // thread just uses the handle.
    explicit TStatusProbe(HWND mainWindow)
        : status_(FindWindowExW(mainWindow, nullptr, STATUSCLASSNAMEW, nullptr)),
          thread_([this] { Probe(); }) {}
    ~TStatusProbe() {
        // The flag is set before the join, or Probe would never leave its loop. The join does not
        // dispatch messages, so a send in progress at that moment ends by its 50 ms timeout at the
        // latest.
        stop_ = true;
        thread_.join();
    }
    TStatusProbe(const TStatusProbe&) = delete;
    TStatusProbe& operator=(const TStatusProbe&) = delete;

    bool Saw(const std::string& text) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::find(seen_.begin(), seen_.end(), text) != seen_.end();
    }

private:
    void Probe() {
        while (!stop_) {
            wchar_t text[128] = L"";
            DWORD_PTR result = 0;
            // A return of 0 means that no answer came in time, and the buffer is then not
            // recorded. The buffer's address can be passed because the window belongs to this same
            // process.
            if (SendMessageTimeoutW(status_, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text),
                                    SMTO_BLOCK, 50, &result) != 0) {
                const std::lock_guard<std::mutex> lock(mutex_);
                seen_.push_back(Narrow(text));
            }
            Sleep(5);
        }
    }

    HWND status_;
    std::mutex mutex_;
    std::vector<std::string> seen_;
    std::atomic<bool> stop_{false};
    // Declared last so that the mutex, the list and the stop flag are already built when Probe
    // starts using them.
    std::thread thread_;
};

TEST_F(MainWindowTest, DuringARunTheWindowAnswersAndItsStatusLineSaysSo) {
    const TemporaryDirectory folders;
    const std::string source = folders.Path() + "\\src";
    const std::string destination = folders.Path() + "\\dst";
    std::filesystem::create_directories(PathOf(source));
    std::filesystem::create_directories(PathOf(destination));
    // Each file holds its own number, which is why the copy of file399.txt is later expected to
    // read "399".
    for (int i = 0; i < 400; ++i)
        std::ofstream(PathOf(source + "\\file" + std::to_string(i) + ".txt")) << i;
    {
        const auto db = OpenSettingsDatabase();
        SettingsCatalogue::CreateMissingTables(*db);
        SettingsCatalogue::InsertPair(*db, {source, destination});
    }
    TfrmMain frmMain;
    // Declared after the main window, hence destroyed before it: the probing thread has ended by
    // the time the status bar goes.
    TStatusProbe probe(frmMain.Handle());
    std::string finished;
    TModalScript script({{L"#32770", [&](HWND box) {
                              finished = BoxText(box);
                              AnswerBox(box);
                          }}});
    // Does not return until the run is over and its closing message box is answered. The script
    // has to be in place by then, and the checks below see the finished state.
    Click(frmMain.Handle(), TfrmMain::IdBtnMan);

    EXPECT_TRUE(probe.Saw("バックアップを実行しています"))
        << "the status line was read in the middle of the run";
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(finished, "バックアップ終了");
    // The source folder's own name is kept under the destination: src is copied to dst\src.
    EXPECT_EQ(ReadFileBytes(destination + "\\src\\file399.txt"), "399");
    EXPECT_EQ(StatusText(frmMain.Handle()), "現在自動実行中です");
}

// Posts what the user and the timer send while a run is in progress, from the run's thread.
class TPostingIndicator : public IIndicator {
public:
    // Posting keeps the run's thread from waiting for the window, and the messages arrive in the
    // order of the list. A WM_TIMER carries the main window's timer id, the others 0.
    void Start() override {
        ++starts;
        for (const UINT message : messages)
            PostMessageW(window, message, message == WM_TIMER ? TfrmMain::kTimer1 : 0, 0);
    }
    void Close() override {}
    HWND window = nullptr;
    std::vector<UINT> messages;
    int starts = 0;
};

// Handles the thread's messages until the window is gone or the time is up.
bool PumpUntilDestroyed(HWND window) {
    const DWORD deadline = GetTickCount() + 10000;
    while (IsWindow(window) && GetTickCount() < deadline) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
    }
    return !IsWindow(window);
}

// The first tick starts a run, and during it the indicator posts a close and a second tick. Both
// are held: the window must still exist when the first tick returns, then go once messages are
// pumped, with one run and one history row to show for it.
TEST_F(MainWindowTest, TimerTickRunsTheScheduleOnceAndACloseDuringTheRunWaitsForItsEnd) {
    const TemporaryDirectory folders;
    const std::string source = folders.Path() + "\\src";
    const std::string destination = folders.Path() + "\\dst";
    std::filesystem::create_directories(PathOf(source));
    std::filesystem::create_directories(PathOf(destination));
    {
        const auto db = OpenSettingsDatabase();
        SettingsCatalogue::CreateMissingTables(*db);
        SettingsCatalogue::InsertPair(*db, {source, destination});
    }
    TPostingIndicator indicator;
    // The clock stands still, so the second tick sees the same minute as the first however long
    // the run takes.
    TfrmMain frmMain(
        TMainWindowSystem{&indicator, [] { return TLocalDateTime{2024, 5, 1, 12, 0, 1, 4}; }, {}});
    // The window exists only after the constructor that takes the indicator, so the handle is
    // filled in afterwards, before the tick that starts the run.
    indicator.window = frmMain.Handle();
    indicator.messages = {WM_CLOSE, WM_TIMER};

    SendMessageW(frmMain.Handle(), WM_TIMER, TfrmMain::kTimer1, 0);

    EXPECT_TRUE(IsWindow(frmMain.Handle())) << "the close waits for the run's end";
    EXPECT_TRUE(PumpUntilDestroyed(frmMain.Handle())) << "and follows it";
    EXPECT_EQ(indicator.starts, 1) << "the held tick falls in the minute that has run";
    EXPECT_EQ(SettingsCatalogue::ListHistory(*OpenSettingsDatabase()).size(), 1u);
}

// Stands for Nubrick: Start, on the run's thread, posts what the user does during the run and
// waits (bounded) until the window has shown itself and followed the run.
class TUserDuringRun : public IIndicator {
public:
    void Start() override {
        // Taken while the run is in progress, since the item is disabled again when the test gets
        // control back.
        stopItem = ItemState(tray, TfrmMain::IdN9StopRun);
        for (const MSG& message : user)
            PostMessageW(window, message.message, message.wParam, message.lParam);
        const ULONGLONG deadline = GetTickCount64() + 10000;
        // Both conditions must hold before the run goes on. If one never does, the wait gives up
        // after ten seconds and the test fails on shown or followed instead of hanging.
        while (!(IsWindowVisible(window) && followed > 0) && GetTickCount64() < deadline)
            Sleep(10);
        shown = IsWindowVisible(window) != FALSE;
    }
    void Close() override {}
    // Counts the calls as the sign that the run is being followed. It answers false every time, so
    // the stop in the test comes from the tray menu's command and not from the indicator.
    bool StopAsked() override {
        ++followed;
        return false;
    }
    HWND window = nullptr;
    HMENU tray = nullptr;
    std::vector<MSG> user;
    std::string stopItem;
    bool shown = false;
    // Atomic because it is raised by StopAsked while Start is still waiting on the run's thread.
    std::atomic<int> followed{0};
};

// "バックアップを中止" in the tray menu is there only during a run, and stops it; meanwhile a
// click on the tray icon and the hot key show the window, and the window follows the run.
TEST_F(MainWindowTest, DuringARunTheTrayAndTheHotKeyAnswerAndTheTrayMenuStopsIt) {
    const TemporaryDirectory folders;
    const std::string source = folders.Path() + "\\src";
    const std::string destination = folders.Path() + "\\dst";
    std::filesystem::create_directories(PathOf(source));
    std::filesystem::create_directories(PathOf(destination));
    for (int i = 0; i < 50; ++i)
        std::ofstream(PathOf(source + "\\file" + std::to_string(i) + ".txt")) << i;
    StorePairs({{source, destination}});
    TUserDuringRun indicator;
    TfrmMain frmMain(TMainWindowSystem{&indicator, CurrentLocalDateTime, {}});
    indicator.window = frmMain.Handle();
    indicator.tray = frmMain.TrayMenu();
    EXPECT_EQ(ItemState(frmMain.TrayMenu(), TfrmMain::IdN9StopRun), "disabled unchecked");
    // Start posts to its own window handle and takes just the message and its two parameters from
    // here.
    const MSG stopItem{frmMain.Handle(), WM_COMMAND, TfrmMain::IdN9StopRun, 0, 0, {}};
    // Two ways to bring up the window. The tray icon reports the mouse message in its last
    // parameter; the hot key reports the modifiers in the low word and the key in the high word.
    const struct {
        const char* what;
        MSG message;
    } shows[] = {
        {"tray click", {frmMain.Handle(), TfrmMain::kTrayMessage, 0, WM_LBUTTONUP, 0, {}}},
        {"hot key",
         {frmMain.Handle(), WM_HOTKEY, 0, MAKELPARAM(MOD_CONTROL | MOD_SHIFT, 'Q'), 0, {}}},
    };
    for (const auto& show : shows) {
        SCOPED_TRACE(show.what);
        // The round before has left the window shown. Without hiding it and resetting the count
        // below, the wait in Start could end before this round's message had any effect.
        Click(frmMain.Handle(), TfrmMain::IdN1Hide);
        // The stop comes first in the queue, so the window has to show itself and follow the run
        // even with a stop already asked for.
        indicator.user = {stopItem, show.message};
        indicator.followed = 0;
        std::string said;
        TModalScript script({{L"#32770", [&](HWND box) {
                                  said = BoxText(box);
                                  AnswerBox(box);
                              }}});
        Click(frmMain.Handle(), TfrmMain::IdBtnMan);

        EXPECT_EQ(indicator.stopItem, "enabled unchecked");
        EXPECT_TRUE(indicator.shown);
        EXPECT_GT(indicator.followed, 0);
        // A search for the last match that may begin no later than position 0 is a test for a
        // prefix: it gives 0 when the text starts with the words and npos otherwise.
        EXPECT_EQ(said.rfind("中止しました\n", 0), 0u) << said;
        EXPECT_EQ(ItemState(frmMain.TrayMenu(), TfrmMain::IdN9StopRun), "disabled unchecked");
    }
    // Neither of the two stopped runs may leave a history row.
    EXPECT_TRUE(SettingsCatalogue::ListHistory(*OpenSettingsDatabase()).empty());
}

TEST_F(MainWindowTest, ADisabledItemsShortcutDoesNothing) {
    TfrmMain frmMain;
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    // The key message names just the letter, so Ctrl has to be held in the thread's key state. The
    // high bit, 0x80, marks a key as down.
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    const auto press = [&](WPARAM key) {
        MSG message{frmMain.Handle(), WM_KEYDOWN, key, 0, 0, {}};
        // Handed over directly, without passing through the message queue.
        frmMain.TranslateShortcut(message);
    };
    press('A');
    EXPECT_EQ(StatusText(frmMain.Handle()), "現在自動実行中です") << "Ctrl+A is disabled while on";
    press('B');
    EXPECT_EQ(StatusText(frmMain.Handle()), "自動実行を停止しています");
    // The key state belongs to the thread and outlives the test, so a Ctrl left down would reach
    // the tests after this one.
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
}

// Starts the window modally; the callback runs inside its loop and closes it.
void ShowModalThen(TfrmLogList& form, void (*inside)(HWND)) {
    // A timer procedure must be a lambda without captures, so the callback and the window reach it
    // through statics, set before the timer starts.
    static void (*callback)(HWND) = nullptr;
    static HWND modalWindow = nullptr;
    callback = inside;
    modalWindow = form.Handle();
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
        // Stopped before the callback runs, so that a message loop opened inside the callback
        // cannot call it a second time.
        KillTimer(nullptr, id);
        callback(modalWindow);
        // Posted, so the modal loop meets it after the callback has returned; the close is what
        // lets ShowModal come back.
        PostMessageW(modalWindow, WM_CLOSE, 0, 0);
    });
    // Without the timer nothing would close the window, and ShowModal below would not return.
    ASSERT_NE(timer, 0u);
    form.ShowModal(nullptr);
}

// The count query gives one row even for an empty table, so there is a column to read in either
// case.
std::int64_t StoredResults() {
    const auto results = OpenSettingsDatabase()->QueryTable("select count(*) from m_result");
    results->Rewind();
    return results->ColumnInteger(0);
}

// Each row shows its result where it has one; a deleted row's result goes with it.
TEST(LogListTest, ShowingListsTheRowsWithTheirResultsAndDeleteTakesTheSelectedOnes) {
    TemporarySettings settings;
    const std::vector<THistoryRow> rows = {
        {"C:\\写真", "D:\\控え", "2024/01/02 3:04"},
        {"C:\\it's", "D:\\b", "2024/01/02 3:05"},
        {"C:\\c", "D:\\c", "2024/01/02 3:06"},
        {"C:\\d", "D:\\d", "2024/01/02 3:07"},
    };
    // Matched to the rows by position: the first and third have a result, the second and fourth
    // have none.
    const std::optional<TPairResult> results[] = {TPairResult{3, 0, 3, ""}, std::nullopt,
                                                  TPairResult{0, 26, 26, "run.log"}, std::nullopt};
    {
        const auto db = OpenSettingsDatabase();
        SettingsCatalogue::CreateMissingTables(*db);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const THistoryRow& row = rows[i];
            // A row with a result is stored by this one call. Record must therefore add the
            // history row too, as the list is expected to show four rows. It takes the folders in
            // code page 932, while InsertHistory takes the row as it is.
            if (results[i])
                ResultCatalogue::Record(*db, {ToCp932(row.targetFolder), ToCp932(row.bkupFolder)},
                                        row.bkupDate, *results[i]);
            else
                SettingsCatalogue::InsertHistory(*db, row);
        }
    }
    TfrmLogList form;
    // Static because the callback cannot capture. It is filled inside the modal loop and compared
    // after the window has closed.
    static std::vector<std::vector<std::string>> shown;
    ShowModalThen(form, [](HWND window) {
        HWND view = GetDlgItem(window, TfrmLogList::IdListViewBK);
        for (int row = 0; row < ListView_GetItemCount(view); ++row)
            shown.push_back({CellText(view, row, 0), CellText(view, row, 3)});
        // These are the two rows with a result. Deleting them must leave the second and fourth
        // rows in the history and no stored result.
        SelectRows(view, {0, 2});
        Click(window, TfrmLogList::IdCxButton1);
    });
    EXPECT_EQ(
        shown,
        (std::vector<std::vector<std::string>>{
            {"C:\\写真", "完了"}, {"C:\\it's", ""}, {"C:\\c", "一部失敗 (26)"}, {"C:\\d", ""}}));
    EXPECT_EQ(ListView_GetItemCount(form.ListView()), 2);
    EXPECT_EQ(SettingsCatalogue::ListHistory(*OpenSettingsDatabase()),
              (std::vector<THistoryRow>{rows[1], rows[3]}));
    EXPECT_EQ(StoredResults(), 0);
}

// The second ShowModal is called from inside the first one's loop, when the window is already on
// screen. It must throw, and the first must still close normally.
TEST(LogListTest, AWindowAlreadyShownIsRefused) {
    TemporarySettings settings;
    {
        const auto db = OpenSettingsDatabase();
        SettingsCatalogue::CreateMissingTables(*db);
    }
    static TfrmLogList* form = nullptr;
    static std::string refusal;
    TfrmLogList logList;
    form = &logList;
    ShowModalThen(logList, [](HWND) {
        // Caught here because the callback runs under the system's message dispatch, which an
        // exception must not cross; the text is kept for the check after the loop.
        try {
            form->ShowModal(nullptr);
        } catch (const std::exception& error) {
            refusal = error.what();
        }
    });
    EXPECT_EQ(refusal, "表示されているウィンドウをモーダルにすることはできません");
    EXPECT_FALSE(IsWindowVisible(logList.Handle()));
}

} // namespace
