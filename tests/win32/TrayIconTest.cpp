#include "platform/win32/TrayIcon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr UINT kTrayMessage = WM_APP + 1;

// A top-level window, as the main window is: the taskbar's word goes to those.
class TOwner {
public:
    TOwner()
        : handle_(CreateWindowExW(0, L"STATIC", L"tray test", 0, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr)) {}
    ~TOwner() { DestroyWindow(handle_); }
    TOwner(const TOwner&) = delete;
    TOwner& operator=(const TOwner&) = delete;
    HWND Handle() const { return handle_; }

private:
    HWND handle_;
};

NOTIFYICONDATAW IconOf(HWND owner) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = 1;
    return data;
}

// The shell changes only an icon it holds.
bool ShellHoldsIcon(HWND owner) {
    NOTIFYICONDATAW data = IconOf(owner);
    data.uFlags = NIF_TIP;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// Wine's notification area takes the icon and the balloon; its picture is checked by eye.
TEST(Win32TrayIconTest, IconIsAddedAndShowsTheBalloon) {
    const TOwner owner;
    TTrayIcon icon(owner.Handle(), kTrayMessage, LoadIconW(nullptr, IDI_INFORMATION), "Brevalo");
    ASSERT_TRUE(icon.Shown());
    EXPECT_TRUE(icon.ShowBalloon("Brevalo", "バックアップを開始しました"));
    // Longer than the shell's fields: cut, never overrun.
    EXPECT_TRUE(icon.ShowBalloon(std::string(200, 'x'), std::string(1000, 'y')));
}

// Explorer restarted: its new taskbar holds no icons and says "TaskbarCreated" to every
// top-level window. One that still holds the icon (a second word) keeps it.
TEST(Win32TrayIconTest, IconIsAddedAgainToANewTaskbar) {
    const TOwner owner;
    TTrayIcon icon(owner.Handle(), kTrayMessage, LoadIconW(nullptr, IDI_INFORMATION), "Brevalo");
    ASSERT_TRUE(icon.Shown());
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");

    NOTIFYICONDATAW gone = IconOf(owner.Handle());
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone));
    ASSERT_FALSE(ShellHoldsIcon(owner.Handle()));
    SendMessageW(owner.Handle(), taskbarCreated, 0, 0);
    EXPECT_TRUE(ShellHoldsIcon(owner.Handle()));
    EXPECT_TRUE(icon.Shown());

    SendMessageW(owner.Handle(), taskbarCreated, 0, 0);
    EXPECT_TRUE(ShellHoldsIcon(owner.Handle()));
    EXPECT_TRUE(icon.Shown());
}

bool taskbarReady = false;

// A taskbar that is not there until the test says so, the shell's own after that.
BOOL WINAPI LateTaskbar(DWORD message, PNOTIFYICONDATAW data) {
    if (!taskbarReady)
        return FALSE;
    return Shell_NotifyIconW(message, data);
}

// A start at logon before the taskbar is there: the icon is tried again on the timer until the
// taskbar takes it, and then no more.
TEST(Win32TrayIconTest, IconRefusedAtTheStartIsTriedAgainUntilTheTaskbarTakesIt) {
    const TOwner owner;
    taskbarReady = false;
    TTrayIcon icon(owner.Handle(), kTrayMessage, LoadIconW(nullptr, IDI_INFORMATION), "Brevalo",
                   LateTaskbar);
    EXPECT_FALSE(icon.Shown());
    const auto tick = [&] { SendMessageW(owner.Handle(), WM_TIMER, TTrayIcon::kRetryTimer, 0); };
    EXPECT_TRUE(KillTimer(owner.Handle(), TTrayIcon::kRetryTimer)) << "no try due";
    tick(); // refused again: the next try is due
    EXPECT_FALSE(icon.Shown());

    taskbarReady = true;
    tick();
    EXPECT_TRUE(icon.Shown());
    EXPECT_TRUE(ShellHoldsIcon(owner.Handle()));
    EXPECT_FALSE(KillTimer(owner.Handle(), TTrayIcon::kRetryTimer)) << "tried on once shown";
}

std::vector<std::wstring> tipsGiven;

// The shell's own taskbar, which notes each tip it is given.
BOOL WINAPI TipNotingTaskbar(DWORD message, PNOTIFYICONDATAW data) {
    if (data->uFlags & NIF_TIP)
        tipsGiven.push_back(data->szTip);
    return Shell_NotifyIconW(message, data);
}

// The tip a run sets shows at once, cut to what the shell holds, and goes to a new taskbar too.
TEST(Win32TrayIconTest, TheTipSetShowsAndIsAddedToANewTaskbar) {
    const TOwner owner;
    tipsGiven.clear();
    TTrayIcon icon(owner.Handle(), kTrayMessage, LoadIconW(nullptr, IDI_INFORMATION), "Brevalo",
                   TipNotingTaskbar);
    ASSERT_TRUE(icon.Shown());
    icon.SetTip("1/2 件目: C:\\写真");
    icon.SetTip(std::string(300, 'x'));
    NOTIFYICONDATAW gone = IconOf(owner.Handle());
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone));
    SendMessageW(owner.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);

    const std::wstring cut(127, L'x');
    EXPECT_EQ(tipsGiven, (std::vector<std::wstring>{L"Brevalo", L"1/2 件目: C:\\写真", cut, cut}));
}

} // namespace
