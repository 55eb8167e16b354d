// Tovanel.exe as a whole: started beside Nubrick.exe in a folder of its own, driven through its
// window messages as a user's clicks would arrive.
#include "platform/win32/HotKey.h"
#include "platform/win32/Win32Indicator.h"
#include "store/SettingsDatabase.h"
#include "system/System.h"
#include "system/win32/WideText.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <windows.h>

namespace {

// The limit holds for one wait, not for a whole test, so a test with several waits can take
// several times as long.
constexpr DWORD kWaitMs = 60000;
constexpr DWORD kPollMs = 50;

// Polls the condition until it holds or the time is up.
bool WaitFor(const std::function<bool()>& condition) {
    const ULONGLONG deadline = GetTickCount64() + kWaitMs;
    while (!condition()) {
        // The condition is tested before the clock, so it runs at least once, and one that comes
        // true during the last sleep still counts.
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(kPollMs);
    }
    return true;
}

// The first top-level window of the process with the class, shown or not.
HWND TopLevelWindow(DWORD processId, const wchar_t* className) {
    // Carries the search through the callback's single LPARAM. It can live on the stack because
    // EnumWindows returns only after the last callback.
    struct TSearch {
        DWORD processId;
        const wchar_t* className;
        HWND found;
    } search{processId, className, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<TSearch*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = L"";
            GetClassNameW(window, name, 64);
            // TRUE goes on to the next window and FALSE ends the enumeration. EnumWindows then
            // returns FALSE for a hit as well, so the outcome is read from found, which stays null
            // without a match.
            if (owner != s->processId || std::wstring(name) != s->className)
                return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring TextOf(HWND window) {
    // A null or vanished window leaves the buffer empty, so a polled comparison just fails and is
    // tried again.
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    return text;
}

// Gives each test its own program folder and data folder, and holds the first process started in
// them. SetUp fills both folders, Start launches the program and finds its main window, and
// TearDown ends whatever is still running.
class TovanelProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring bin = Widen(ApplicationDirectory()) + L"\\..\\bin\\";
        for (const wchar_t* name : {L"Tovanel.exe", L"Nubrick.exe"})
            ASSERT_TRUE(CopyFileW((bin + name).c_str(), Widen(App(Narrow(name))).c_str(), TRUE));
        // Parents come before children, since CreateDirectoryW makes only the last level of a
        // path. The Japanese names take the backup through paths outside ASCII.
        for (const char* folder : {"src", "src\\写真", "dst"})
            ASSERT_TRUE(CreateDirectoryW(Widen(Data(folder)).c_str(), nullptr));
        std::ofstream(Widen(Data("src\\写真\\表.txt")).c_str()) << "表";
    }
    void TearDown() override {
        // A wait of zero only asks for the state: WAIT_TIMEOUT means still running.
        // TerminateProcess returns before the process is gone, so the second wait lets it end
        // before the fixture's folders are destroyed.
        if (process_.Get() != nullptr && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.Get(), 1);
        if (process_.Get() != nullptr)
            WaitForSingleObject(process_.Get(), kWaitMs);
    }

    std::string App(const std::string& name) const { return app_.Path() + "\\" + name; }
    std::string Data(const std::string& name) const { return data_.Path() + "\\" + name; }

    // Starts Tovanel.exe of the test's folder; null when it cannot be started.
    PROCESS_INFORMATION Launch() {
        const std::wstring executable = Widen(App("Tovanel.exe"));
        // CreateProcessW may write into the command line, so it needs a modifiable string. The
        // quotes keep a path with spaces as one argument.
        std::wstring commandLine = L"\"" + executable + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, nullptr, &startup, &info))
            return {};
        // Only the process handle is left open, and the caller has to close it.
        CloseHandle(info.hThread);
        return info;
    }

    void Start() {
        const PROCESS_INFORMATION info = Launch();
        ASSERT_NE(info.hProcess, nullptr);
        // Ownership is taken before the wait for the window, so TearDown can end the process even
        // if no window appears.
        process_ = THandle(info.hProcess);
        processId_ = info.dwProcessId;
        ASSERT_TRUE(
            WaitFor([&] { return (main_ = TopLevelWindow(processId_, L"TfrmMain")) != nullptr; }));
    }

    TemporaryDirectory app_;
    TemporaryDirectory data_;
    THandle process_;
    DWORD processId_ = 0;
    HWND main_ = nullptr;
};

TEST_F(TovanelProgramTest, StartsHiddenRunsABackupByHandAndEndsWhenItsWindowCloses) {
    Start();
    // Start-up made the database beside the executable, registered the hot key, and switched
    // automatic mode on, which hid the window.
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(main_); }));
    EXPECT_TRUE(WaitFor([&] {
        return TextOf(FindWindowExW(main_, nullptr, L"BUTTON", nullptr)) == L"自動実行停止";
    }));
    {
        // A key combination can be registered only once in the session, so a refusal here shows
        // that Ctrl+Shift+Q is already held.
        const TGlobalAtom atom(L"Myhotkey1");
        HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        TWin32HotKey taken(window);
        EXPECT_FALSE(taken.Register(atom.Value(), ModControl | ModShift, 'Q'));
        DestroyWindow(window);
    }
    // Points this process at the database beside the copied executable, so the pair inserted below
    // reaches the running program. Each connection is closed at the end of its block.
    SetSettingsDirectoryForTesting(app_.Path());
    {
        const auto db = OpenSettingsDatabase();
        EXPECT_TRUE(db->HasTable("m_schedule"));
        SettingsCatalogue::InsertPair(*db, {data_.Path() + "/src", data_.Path() + "/dst"});
    }

    HWND runNow = FindWindowExW(main_, nullptr, L"BUTTON", L"直ぐに実行");
    ASSERT_NE(runNow, nullptr);
    // Posted rather than sent, so the test does not wait for the click to be handled and is free
    // to find and answer the box.
    PostMessageW(runNow, BM_CLICK, 0, 0);
    // The box's window exists a moment before its text does.
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        box = TopLevelWindow(processId_, L"#32770");
        return box != nullptr && FindWindowExW(box, nullptr, L"STATIC", L"バックアップ終了");
    })) << "no box saying バックアップ終了";
    EXPECT_EQ(TextOf(box), L"Tovanel");
    // The source folder's own name is kept below the destination: src\写真\表.txt arrives as
    // dst\src\写真\表.txt.
    EXPECT_EQ(ReadFileBytes(Data("dst\\src\\写真\\表.txt")), "表");
    {
        const auto db = OpenSettingsDatabase();
        EXPECT_EQ(SettingsCatalogue::ListHistory(*db).size(), 1u);
    }
    SetSettingsDirectoryForTesting({});

    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
    PostMessageW(main_, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process_.Get(), kWaitMs), WAIT_OBJECT_0);
    // Starts at 1 so that a failed query cannot pass for a clean exit.
    DWORD exitCode = 1;
    GetExitCodeProcess(process_.Get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);
}

TEST_F(TovanelProgramTest, ASecondStartInTheSameFolderShowsTheFirstsWindowAndEnds) {
    Start();
    // The window must be hidden before the second start, or finding it visible later would prove
    // nothing.
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(main_); }));

    const PROCESS_INFORMATION second = Launch();
    ASSERT_NE(second.hProcess, nullptr);
    const THandle secondProcess(second.hProcess);
    // The result is stored so that a second process that hangs is killed before the assertion
    // leaves the test. TearDown knows only the first one.
    const bool ended = WaitForSingleObject(secondProcess.Get(), kWaitMs) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(secondProcess.Get(), 1);
    ASSERT_TRUE(ended) << "the second start keeps running";
    DWORD exitCode = 1;
    GetExitCodeProcess(secondProcess.Get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);

    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(main_) != FALSE; }))
        << "the first program's window is not shown";
    // The first program goes on, and ends as usual (a killed one would leave its atom behind).
    PostMessageW(main_, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process_.Get(), kWaitMs), WAIT_OBJECT_0);
    GetExitCodeProcess(process_.Get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);
}

} // namespace
