/*
 * Reads windows, properties and child processes for the platform tests. The property readers ask
 * the server anew on each call and hand out copies, so callers have nothing to free. The window
 * search combines them with the map state and the owner hint. IsOurChild and HasEnded look at a
 * child without reaping it, which lets a test poll with WaitUntil and then check that other code
 * does the reaping.
 */
#include "X11Probe.h"

#include "platform/x11/XErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

namespace {

// unique_ptr does not call its deleter for a null pointer, so a request without data needs no
// extra check.
struct TXFree {
    void operator()(void* data) const { XFree(data); }
};

} // namespace

TTestDisplay::TTestDisplay() : display_(XOpenDisplay(nullptr)) {
    // A throwing constructor means the destructor does not run, so XCloseDisplay never gets a null
    // display.
    if (!display_) {
        throw std::runtime_error("the platform tests need an X display (run them under Xvfb)");
    }
}

TTestDisplay::~TTestDisplay() {
    XCloseDisplay(display_);
}

std::optional<unsigned long> CardinalProperty(Display* display, Window window, const char* name) {
    unsigned long value = 0;
    if (!ReadCardinal(display, window, name, value)) {
        return std::nullopt;
    }
    return value;
}

std::vector<unsigned long> LongsProperty(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Reads at most 64 items from the start of the property; the rest of a longer one is left out.
    XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False,
                       AnyPropertyType, &type, &format, &count, &remaining, &data);
    std::unique_ptr<unsigned char, TXFree> owned(data);
    // A missing property reports format 0 and ends here too.
    if (format != 32) {
        return {};
    }
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    std::vector<unsigned long> values;
    for (unsigned long i = 0; i < count; ++i) {
        // Xlib delivers each 32-bit item in a long, possibly with its sign extended: -1 arrives as
        // 64 set bits and becomes 0xffffffff.
        values.push_back(items[i] & 0xffffffffUL);
    }
    return values;
}

std::string Utf8Title(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The length counts units of four bytes, so up to 4096 bytes are read. A name of another type
    // than UTF8_STRING gives an empty string.
    XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                       XInternAtom(display, "UTF8_STRING", False), &type, &format, &count,
                       &remaining, &data);
    std::unique_ptr<unsigned char, TXFree> owned(data);
    return data ? std::string(reinterpret_cast<char*>(data), count) : std::string();
}

std::vector<Window> UnownedViewableTopLevelsOf(Display* display, pid_t pid) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    // Returns direct children of the root only, so a window inside a window manager's frame is not
    // found.
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    std::unique_ptr<Window, TXFree> owned(children);
    std::vector<Window> found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        Window owner = None;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable &&
            !XGetTransientForHint(display, children[i], &owner) &&
            CardinalProperty(display, children[i], "_NET_WM_PID") ==
                static_cast<unsigned long>(pid)) {
            found.push_back(children[i]);
        }
    }
    return found;
}

Window ParentOf(Display* display, Window window) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, window, &root, &parent, &children, &count);
    std::unique_ptr<Window, TXFree> owned(children);
    return parent;
}

bool CanGrabKey(Display* display, KeySym keySym, unsigned modifiers) {
    const int keycode = XKeysymToKeycode(display, keySym);
    TXErrorTrap trap(display);
    // XGrabKey reports no result itself. A combination held by another client raises a BadAccess
    // error, which the trap picks up.
    XGrabKey(display, keycode, modifiers, DefaultRootWindow(display), False, GrabModeAsync,
             GrabModeAsync);
    const bool grabbed = !trap.Failed();
    // Harmless after a failed grab, since it releases only grabs of this client.
    XUngrabKey(display, keycode, modifiers, DefaultRootWindow(display));
    return grabbed;
}

bool IsOurChild(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

bool HasEnded(pid_t pid) {
    siginfo_t info{};
    // With WNOHANG the call also succeeds for a running child, but leaves si_pid at 0.
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The condition is checked before the clock, so it runs at least once even with a time-out of 0,
// and once more after the last sleep.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
