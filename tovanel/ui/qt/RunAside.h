// Work that must not freeze the windows: it runs on a thread of its own while the window thread
// waits for it in an event loop that paints, answers the desktop (the window manager's ping,
// the session bus) and runs timers, but takes no user input. Keys and clicks given meanwhile
// stay queued and are handled once the work has ended.
#pragma once

#include <QEventLoop>
#include <QMetaObject>

#include <exception>
#include <optional>
#include <thread>
#include <utility>

// Returns what the work returned, or raises what it raised, on the calling thread.
template <class Work> auto RunAside(Work&& work) -> decltype(work()) {
    std::optional<decltype(work())> result;
    std::exception_ptr failure;
    QEventLoop waiting;
    std::thread worker([&] {
        try {
            result.emplace(work());
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waiting.exec(QEventLoop::ExcludeUserInputEvents);
    // Also when the application is quitting and the loop ended early: the work ends first.
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}
