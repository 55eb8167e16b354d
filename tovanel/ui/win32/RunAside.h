// Work that must not freeze the windows: it runs on a thread of its own while the window thread
// waits in a message loop that handles every message of the thread, the user's input, the tray
// icon's and the hot key's included, so that a run can be followed and stopped. What may not
// happen during a run (a second run, a tick's run, the close) the main window's logic holds back
// itself.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <windows.h>

// An event that the work sets when it has ended, closed with its owner.
class TDoneEvent {
public:
    TDoneEvent() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~TDoneEvent() {
        if (event_ != nullptr)
            CloseHandle(event_);
    }
    TDoneEvent(const TDoneEvent&) = delete;
    TDoneEvent& operator=(const TDoneEvent&) = delete;
    HANDLE Get() const { return event_; }

private:
    HANDLE event_;
};

// Takes a message before it is dispatched (a window's shortcuts): true when it was taken.
using TMessageFilter = std::function<bool(MSG&)>;

// Dispatches the thread's messages until the event is set, each offered to `filter` first;
// `follow` is called every 250 ms meanwhile, also from a menu's or a modal window's loop.
void WaitForWork(const TDoneEvent& done, const std::function<void()>& follow,
                 const TMessageFilter& filter);

// Returns what the work returned, or raises what it raised, on the calling thread.
template <class Work>
auto RunAside(Work&& work, const std::function<void()>& follow, const TMessageFilter& filter)
    -> decltype(work()) {
    std::optional<decltype(work())> result;
    std::exception_ptr failure;
    TDoneEvent done;
    std::thread worker([&] {
        try {
            result.emplace(work());
        } catch (...) {
            failure = std::current_exception();
        }
        SetEvent(done.Get());
    });
    WaitForWork(done, follow, filter);
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}
