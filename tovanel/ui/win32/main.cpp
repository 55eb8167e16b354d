// Tovanel for Windows: starts hidden in the notification area and backs up folders by hand or on
// schedule, with its history and version windows.
#include "platform/SingleInstance.h"
#include "store/SettingsDatabase.h"
#include "uFmain.h"

#include <commctrl.h>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES |
                                                             ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    // One program per settings database: a second start only brings the first one forward.
    TfrmMain* mainWindow = nullptr;
    const auto instance = ClaimInstance(SettingsDirectory(), [&mainWindow] {
        if (mainWindow != nullptr)
            mainWindow->BringForward();
    });
    if (!instance)
        return 0;
    TfrmMain frmMain;
    mainWindow = &frmMain;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (frmMain.TranslateShortcut(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
