/*
 * Runs the real Nubrick.exe and checks from outside what it shows and how it ends. Most tests
 * start it through TWin32Indicator, then read its window with plain Win32 calls and wait on a
 * process handle of their own. The last one starts it under a separate parent process and
 * terminates that parent. Each process handle is opened while Nubrick still runs, because the end
 * and the exit code are read through it afterwards.
 */
#include "platform/IndicatorProtocol.h"
#include "platform/win32/Win32Indicator.h"
#include "system/System.h"
#include "system/win32/WideText.h"
#include "uFsnap.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>
#include <vector>

namespace {

std::wstring NubrickPath() {
    return Widen(ApplicationDirectory()) + L"\\..\\bin\\Nubrick.exe";
}

// Every visible top-level window of the process that has no owner.
std::vector<HWND> VisibleUnownedWindows(DWORD processId) {
    struct TCollect {
        DWORD processId;
        std::vector<HWND> windows;
    } collect{processId, {}};
    // The lambda captures nothing, as a Win32 callback must, so the collector travels through the
    // LPARAM. EnumWindows returns only after the last callback, which keeps the pointer to this
    // local valid.
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* c = reinterpret_cast<TCollect*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == c->processId && IsWindowVisible(window) &&
                GetWindow(window, GW_OWNER) == nullptr)
                c->windows.push_back(window);
            // FALSE would end the enumeration at this window.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&collect));
    return collect.windows;
}

std::wstring TextOf(HWND window) {
    // Starts empty, so a window without text gives an empty string; longer text is cut at 255
    // characters.
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    return text;
}

TEST(Win32IndicatorTest, NubrickShowsItsOneWindowAndEndsOnClose) {
    TWin32Indicator indicator(NubrickPath());
    indicator.Start();
    const HWND window = indicator.HelperWnd();
    ASSERT_NE(window, nullptr);
    const THandle process(OpenProcess(SYNCHRONIZE, FALSE, indicator.ProcessId()));
    ASSERT_NE(process.Get(), nullptr);

    EXPECT_EQ(VisibleUnownedWindows(indicator.ProcessId()), std::vector<HWND>{window});
    EXPECT_EQ(TextOf(window), L"バックアップ実行中");
    // A client rectangle starts at 0,0, so right and bottom are the width and the height.
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 284);
    EXPECT_EQ(client.bottom, 183);
    const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
    EXPECT_TRUE(extended & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(extended & WS_EX_LAYERED);
    ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 150);
    EXPECT_TRUE(flags & LWA_ALPHA);
    HWND label = FindWindowExW(window, nullptr, L"STATIC", nullptr);
    EXPECT_EQ(TextOf(label), L"バックアップを実行中です");
    HWND animation = FindWindowExW(window, nullptr, L"TCopyAnimation", nullptr);
    RECT placed;
    GetWindowRect(animation, &placed);
    // Turns the screen rectangle into the window's client coordinates, a RECT being passed as two
    // POINTs. The animation then spans the client width with equal margins: 8 + 272 + 8 = 284.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 8);
    EXPECT_EQ(placed.top, 8);
    EXPECT_EQ(placed.right - placed.left, 272);
    EXPECT_EQ(placed.bottom - placed.top, 60);

    indicator.Close();
    // A wait of 0 succeeds only if the process has already ended when Close returns.
    EXPECT_EQ(WaitForSingleObject(process.Get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(indicator.HelperWnd(), nullptr);
}

DWORD ExitCodeOf(HANDLE process) {
    // A process still running would give STILL_ACTIVE (259), so callers wait for its end first.
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

// The close box ends Nubrick with 0, which asks no stop of the run.
TEST(Win32IndicatorTest, WindowClosedByTheUserEndsNubrickAndCloseAsksNobody) {
    // A close that waited for the vanished window would outlast the test's time limit.
    TWin32Indicator indicator(NubrickPath(), 10000, 600000);
    indicator.Start();
    ASSERT_NE(indicator.HelperWnd(), nullptr);
    const THandle process(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, indicator.ProcessId()));
    // Posted as the close box would send it; the test goes on without waiting for the window to
    // handle it.
    PostMessageW(indicator.HelperWnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_EQ(WaitForSingleObject(process.Get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(process.Get()), 0u);
    EXPECT_FALSE(indicator.StopAsked());
    indicator.Close();
    EXPECT_EQ(indicator.HelperWnd(), nullptr);
}

std::vector<std::wstring> ProgressLines(HWND window) {
    std::vector<std::wstring> lines;
    for (const int id :
         {TfrmSnap::IdProgressLine1, TfrmSnap::IdProgressLine2, TfrmSnap::IdProgressLine3})
        lines.push_back(TextOf(GetDlgItem(window, id)));
    return lines;
}

// Each text sent shows line by line, a line it no longer has emptied; the stop button ends
// Nubrick with the status that the indicator takes as the user's stop.
TEST(Win32IndicatorTest, NubrickShowsTheProgressSentAndItsStopButtonEndsItWithTheStopStatus) {
    TWin32Indicator indicator(NubrickPath());
    indicator.Start();
    const HWND window = indicator.HelperWnd();
    ASSERT_NE(window, nullptr);
    const THandle process(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, indicator.ProcessId()));
    EXPECT_EQ(ProgressLines(window), (std::vector<std::wstring>{L"", L"", L""}));
    // The order matters: the first case fills all three lines, so the second, with two, shows that
    // the third is emptied. The "&" in the first must come back as it was sent.
    const struct {
        const char* sent;
        std::vector<std::wstring> shown;
    } cases[] = {
        {"1/2 件目: C:\\写真&控え\n確認 12 件、コピー 3 件 (1.5 KB)\n残り 約 2 分",
         {L"1/2 件目: C:\\写真&控え", L"確認 12 件、コピー 3 件 (1.5 KB)", L"残り 約 2 分"}},
        {"2/2 件目: D:\\b\n確認 0 件、コピー 3 件 (1.5 KB)",
         {L"2/2 件目: D:\\b", L"確認 0 件、コピー 3 件 (1.5 KB)", L""}},
    };
    for (const auto& c : cases) {
        indicator.ShowProgress(c.sent);
        // Read straight after the call, so the text must be in place by the time ShowProgress
        // returns.
        EXPECT_EQ(ProgressLines(window), c.shown) << c.sent;
    }
    EXPECT_FALSE(indicator.StopAsked());

    const HWND stop = GetDlgItem(window, TfrmSnap::IdBtnStop);
    EXPECT_EQ(TextOf(stop), L"中止");
    PostMessageW(stop, BM_CLICK, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.Get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(process.Get()), static_cast<DWORD>(kIndicatorStopStatus));
    // The answer is wanted once the process has ended by itself, before Close is called.
    EXPECT_TRUE(indicator.StopAsked());
    indicator.Close();
    EXPECT_EQ(indicator.HelperWnd(), nullptr);
}

TEST(Win32IndicatorTest, MissingIndicatorIsSilentAndFindsNoWindow) {
    TWin32Indicator indicator(Widen(ApplicationDirectory()) + L"\\no-such-Nubrick.exe", 2000, 2000);
    // With no program to start, Start still returns, the window stays null and the process id 0,
    // and Close must cope with that.
    indicator.Start();
    EXPECT_EQ(indicator.HelperWnd(), nullptr);
    EXPECT_EQ(indicator.ProcessId(), 0u);
    indicator.Close();
}

// The first process that the given one started, once there is one; 0 when none comes.
DWORD ChildOf(DWORD parentId) {
    const ULONGLONG deadline = GetTickCount64() + 10000;
    do {
        // A snapshot doesn't change once taken, so each pass takes a new one until the child
        // appears or ten seconds are over.
        const THandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        PROCESSENTRY32W entry{};
        // Process32FirstW fails unless the size is set beforehand.
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
             more = Process32NextW(snapshot.Get(), &entry)) {
            if (entry.th32ParentProcessID == parentId)
                return entry.th32ProcessID;
        }
        Sleep(50);
    } while (GetTickCount64() < deadline);
    return 0;
}

// A process exists before its window does, so this polls every 50 ms for up to ten seconds.
bool HasVisibleWindowSoon(DWORD processId) {
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (VisibleUnownedWindows(processId).empty()) {
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(50);
    }
    return true;
}

// Nubrick.exe started by a parent of the test's own, which the test terminates as a crash or
// a forced end would end Tovanel.
class NubrickParentTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so no process outlives the test. A handle still null was
    // never opened, and terminating a process that has already ended merely fails.
    void TearDown() override {
        for (const THandle* process : {&nubrick_, &parent_}) {
            if (process->Get() != nullptr)
                TerminateProcess(process->Get(), 1);
        }
    }

    // A failed ASSERT returns from this function alone; the test has to wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void StartNubrickUnderAParent() {
        const std::wstring parentPath = Widen(ApplicationDirectory()) + L"\\NubrickParent.exe";
        // CreateProcessW may write into the command line, hence a modifiable string. The quotes
        // keep paths with spaces in one argument each.
        std::wstring commandLine = L"\"" + parentPath + L"\" \"" + NubrickPath() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        ASSERT_TRUE(CreateProcessW(parentPath.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                   0, nullptr, nullptr, &startup, &started));
        CloseHandle(started.hThread);
        // Kept open while the child is looked for: Windows doesn't give a process id to another
        // process as long as a handle to the first is open.
        parent_ = THandle(started.hProcess);
        nubrickId_ = ChildOf(started.dwProcessId);
        ASSERT_NE(nubrickId_, 0u);
        // The waits need SYNCHRONIZE, and TearDown needs PROCESS_TERMINATE.
        nubrick_ = THandle(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, nubrickId_));
        ASSERT_NE(nubrick_.Get(), nullptr);
    }

    THandle parent_;
    THandle nubrick_;
    DWORD nubrickId_ = 0;
};

TEST_F(NubrickParentTest, NubrickEndsWithinTwoSecondsOnceItsParentIsTerminated) {
    ASSERT_NO_FATAL_FAILURE(StartNubrickUnderAParent());
    ASSERT_TRUE(HasVisibleWindowSoon(nubrickId_));
    // The timeout is the wanted result here: it shows that Nubrick doesn't end by itself, so its
    // end below follows from the parent's.
    EXPECT_EQ(WaitForSingleObject(nubrick_.Get(), 2000), WAIT_TIMEOUT)
        << "Nubrick ended while its parent lives";

    ASSERT_TRUE(TerminateProcess(parent_.Get(), 1));
    // TerminateProcess returns before the process is gone, so the two seconds are counted from the
    // parent's actual end.
    ASSERT_EQ(WaitForSingleObject(parent_.Get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(nubrick_.Get(), 2000), WAIT_OBJECT_0);
}

} // namespace
