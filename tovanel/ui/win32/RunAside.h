// Work that must not freeze the windows: it runs on a thread of its own while the window thread
// waits in a message loop that paints, answers sent messages and handles posted ones (timers,
// what the work posts back), but takes no user input. Keys, clicks and the posted messages the
// caller holds back (the tray icon's, the hot key's) stay queued and are handled once the work
// has ended.
#pragma once

#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <thread>
#include <utility>
#include <vector>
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

// Dispatches what may run during the work until the event is set; calls `follow` (when given)
// a few times a second meanwhile.
void WaitForWork(const TDoneEvent& done, std::vector<UINT> heldBack,
                 const std::function<void()>& follow = {});

// Returns what the work returned, or raises what it raised, on the calling thread.
template <class Work>
auto RunAside(Work&& work, std::initializer_list<UINT> heldBack,
              const std::function<void()>& follow = {}) -> decltype(work()) {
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
    WaitForWork(done, heldBack, follow);
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}
