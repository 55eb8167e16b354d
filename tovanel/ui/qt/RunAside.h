// Work that must not freeze the windows: it runs on a thread of its own while the window thread
// waits for it in an event loop that paints, answers the desktop (the window manager's ping,
// the session bus), runs timers and takes the user's input, so that the tray menu can stop a
// run. What may not happen during a run (a second run, a tick's run, the close) the main
// window's logic holds back itself.
#pragma once

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

// Returns what the work returned, or raises what it raised, on the calling thread; `follow` is
// called on it a few times a second meanwhile.
template <class Work>
auto RunAside(Work&& work, const std::function<void()>& follow = {}) -> decltype(work()) {
    constexpr int kFollowMs = 250;
    std::optional<decltype(work())> result;
    std::exception_ptr failure;
    QEventLoop waiting;
    QTimer following;
    if (follow) {
        QObject::connect(&following, &QTimer::timeout, &waiting, [&follow] { follow(); });
        following.start(kFollowMs);
    }
    std::thread worker([&] {
        try {
            result.emplace(work());
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waiting.exec();
    following.stop();
    // Also when the application is quitting and the loop ended early: the work ends first.
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}
