// Nubrick: the small window shown while Tovanel runs a backup. It ends when its window closes,
// or when Tovanel has ended without closing it.
#include "ParentWatch.h"
#include "uFsnap.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    TParentWatch parent; // first of all: the starter has had the least time to end
    TfrmSnap frmSnap;
    parent.CloseWhenEnded(frmSnap.Handle());
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
