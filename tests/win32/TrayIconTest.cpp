#include "platform/win32/TrayIcon.h"

#include <gtest/gtest.h>

namespace {

// Wine's notification area takes the icon and the balloon; its picture is checked by eye.
TEST(Win32TrayIconTest, IconIsAddedAndShowsTheBalloon) {
    HWND window = CreateWindowExW(0, L"STATIC", L"tray test", 0, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    {
        TTrayIcon icon(window, WM_APP + 1, LoadIconW(nullptr, IDI_INFORMATION), "Brevalo");
        ASSERT_TRUE(icon.Shown());
        EXPECT_TRUE(icon.ShowBalloon("Brevalo", "バックアップを開始しました"));
        // Longer than the shell's fields: cut, never overrun.
        EXPECT_TRUE(icon.ShowBalloon(std::string(200, 'x'), std::string(1000, 'y')));
    }
    DestroyWindow(window);
}

} // namespace
