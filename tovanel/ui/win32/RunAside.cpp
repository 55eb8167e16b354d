#include "RunAside.h"

#include <map>

namespace {

// Woken also without news now and then, so that the system never takes the thread for hung.
constexpr DWORD kWakeMs = 100;
constexpr UINT kFollowMs = 250;

// A thread timer, which every message loop of the thread dispatches, not only the wait's own.
class TFollowTimer {
public:
    explicit TFollowTimer(const std::function<void()>& follow)
        : id_(follow ? SetTimer(nullptr, 0, kFollowMs, Tick) : 0) {
        if (id_ != 0)
            Following()[id_] = &follow;
    }
    ~TFollowTimer() {
        if (id_ == 0)
            return;
        KillTimer(nullptr, id_);
        Following().erase(id_);
    }
    TFollowTimer(const TFollowTimer&) = delete;
    TFollowTimer& operator=(const TFollowTimer&) = delete;

private:
    static std::map<UINT_PTR, const std::function<void()>*>& Following() {
        thread_local std::map<UINT_PTR, const std::function<void()>*> following;
        return following;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        const auto found = Following().find(id);
        if (found != Following().end())
            (*found->second)();
    }

    UINT_PTR id_;
};

} // namespace

void WaitForWork(const TDoneEvent& done, const std::function<void()>& follow,
                 const TMessageFilter& filter) {
    const TFollowTimer following(follow);
    std::optional<int> quit;
    HANDLE event = done.Get();
    while (MsgWaitForMultipleObjects(1, &event, FALSE, kWakeMs, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = static_cast<int>(message.wParam);
                continue;
            }
            if (filter && filter(message))
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // The program was asked to end during the work: it ends after it.
    if (quit)
        PostQuitMessage(*quit);
}
