#include "RunAside.h"

#include <algorithm>
#include <climits>

namespace {

// Woken also without news now and then, so that the system never takes the thread for hung.
constexpr DWORD kWakeMs = 100;
constexpr ULONGLONG kFollowMs = 250;
constexpr UINT kWhatMayRun = PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE;

// The next message that may run: posted ones outside the held-back ids, paints, sent ones.
bool NextMessage(const std::vector<UINT>& heldBack, MSG& message) {
    UINT from = 0;
    for (const UINT held : heldBack) {
        if (held > from && PeekMessageW(&message, nullptr, from, held - 1, PM_REMOVE | kWhatMayRun))
            return true;
        from = held + 1;
    }
    return PeekMessageW(&message, nullptr, from, UINT_MAX, PM_REMOVE | kWhatMayRun) != 0;
}

} // namespace

void WaitForWork(const TDoneEvent& done, std::vector<UINT> heldBack,
                 const std::function<void()>& follow) {
    std::sort(heldBack.begin(), heldBack.end());
    std::optional<int> quit;
    HANDLE event = done.Get();
    ULONGLONG followed = GetTickCount64();
    while (MsgWaitForMultipleObjects(1, &event, FALSE, kWakeMs,
                                     QS_PAINT | QS_POSTMESSAGE | QS_SENDMESSAGE | QS_TIMER) !=
           WAIT_OBJECT_0) {
        MSG message;
        while (NextMessage(heldBack, message)) {
            if (message.message == WM_QUIT) {
                quit = static_cast<int>(message.wParam);
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (follow && GetTickCount64() - followed >= kFollowMs) {
            followed = GetTickCount64();
            follow();
        }
    }
    // The program was asked to end during the work: it ends after it.
    if (quit)
        PostQuitMessage(*quit);
}
