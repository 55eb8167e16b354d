// A minimal reparenting window manager on its own connection and thread: every window that is
// mapped goes into a frame a little taller than it, and gets WM_STATE, as real ones do.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <thread>

class TFrameWindowManager {
public:
    TFrameWindowManager();
    ~TFrameWindowManager();
    TFrameWindowManager(const TFrameWindowManager&) = delete;
    TFrameWindowManager& operator=(const TFrameWindowManager&) = delete;

private:
    void Run();
    void Handle(XEvent& event);
    void Frame(Window client);

    Display* display_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
