// Looks at the X server and the started processes on the tests' own terms: which windows count
// is decided here, not by the code under test; the X requests themselves are the product's.
#pragma once

#include "platform/x11/XWindow.h"

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class TTestDisplay {
public:
    TTestDisplay();
    ~TTestDisplay();
    TTestDisplay(const TTestDisplay&) = delete;
    TTestDisplay& operator=(const TTestDisplay&) = delete;

    Display* get() const { return display_; }
    Window Root() const { return DefaultRootWindow(display_); }

private:
    Display* display_;
};

std::optional<unsigned long> CardinalProperty(Display* display, Window window, const char* name);
// The 32-bit items of a property of any type; empty when it is missing.
std::vector<unsigned long> LongsProperty(Display* display, Window window, const char* name);
std::string Utf8Title(Display* display, Window window);
// Root children that are viewable, carry no WM_TRANSIENT_FOR and have this _NET_WM_PID.
std::vector<Window> UnownedViewableTopLevelsOf(Display* display, pid_t pid);
Window ParentOf(Display* display, Window window);
// True when the key combination could be grabbed; the grab is released again.
bool CanGrabKey(Display* display, KeySym keySym, unsigned modifiers);

// Not yet reaped (running or ended), without reaping it.
bool IsOurChild(pid_t pid);
// Ended but not yet reaped.
bool HasEnded(pid_t pid);

// Polls the condition until it holds or the time is up; returns the last result.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
