#include "platform/Platform.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Indicator.h"

#include <gtest/gtest.h>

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
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* c = reinterpret_cast<TCollect*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == c->processId && IsWindowVisible(window) &&
                GetWindow(window, GW_OWNER) == nullptr)
                c->windows.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&collect));
    return collect.windows;
}

std::wstring TextOf(HWND window) {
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
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 284);
    EXPECT_EQ(client.bottom, 93);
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
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 8);
    EXPECT_EQ(placed.top, 8);
    EXPECT_EQ(placed.right - placed.left, 272);
    EXPECT_EQ(placed.bottom - placed.top, 60);

    indicator.Close();
    EXPECT_EQ(WaitForSingleObject(process.Get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(indicator.HelperWnd(), nullptr);
}

TEST(Win32IndicatorTest, WindowClosedByTheUserEndsNubrickAndCloseAsksNobody) {
    // A close that waited for the vanished window would outlast the test's time limit.
    TWin32Indicator indicator(NubrickPath(), 10000, 600000);
    indicator.Start();
    ASSERT_NE(indicator.HelperWnd(), nullptr);
    const THandle process(OpenProcess(SYNCHRONIZE, FALSE, indicator.ProcessId()));
    PostMessageW(indicator.HelperWnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_EQ(WaitForSingleObject(process.Get(), 10000), WAIT_OBJECT_0);
    indicator.Close();
    EXPECT_EQ(indicator.HelperWnd(), nullptr);
}

TEST(Win32IndicatorTest, MissingIndicatorIsSilentAndFindsNoWindow) {
    TWin32Indicator indicator(Widen(ApplicationDirectory()) + L"\\no-such-Nubrick.exe", 2000, 2000);
    indicator.Start();
    EXPECT_EQ(indicator.HelperWnd(), nullptr);
    EXPECT_EQ(indicator.ProcessId(), 0u);
    indicator.Close();
}

} // namespace
