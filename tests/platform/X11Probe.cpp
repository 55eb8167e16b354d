#include "X11Probe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

namespace {

struct TXFree {
    void operator()(void* data) const { XFree(data); }
};

int grabErrors = 0;

int CountGrabError(Display*, XErrorEvent*) {
    ++grabErrors;
    return 0;
}

} // namespace

TTestDisplay::TTestDisplay() : display_(XOpenDisplay(nullptr)) {
    if (!display_) {
        throw std::runtime_error("the platform tests need an X display (run them under Xvfb)");
    }
}

TTestDisplay::~TTestDisplay() {
    XCloseDisplay(display_);
}

std::optional<unsigned long> CardinalProperty(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_CARDINAL,
                       &type, &format, &count, &remaining, &data);
    std::unique_ptr<unsigned char, TXFree> owned(data);
    if (type != XA_CARDINAL || count != 1) {
        return std::nullopt;
    }
    // Xlib hands 32-bit items over in a long, sign-extended.
    return *reinterpret_cast<unsigned long*>(data) & 0xffffffffUL;
}

std::vector<unsigned long> LongsProperty(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False,
                       AnyPropertyType, &type, &format, &count, &remaining, &data);
    std::unique_ptr<unsigned char, TXFree> owned(data);
    if (format != 32) {
        return {};
    }
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    std::vector<unsigned long> values;
    for (unsigned long i = 0; i < count; ++i) {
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

void SendDeleteWindow(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

bool CanGrabKey(Display* display, KeySym keySym, unsigned modifiers) {
    const int keycode = XKeysymToKeycode(display, keySym);
    XSync(display, False);
    const XErrorHandler previous = XSetErrorHandler(CountGrabError);
    grabErrors = 0;
    XGrabKey(display, keycode, modifiers, DefaultRootWindow(display), False, GrabModeAsync,
             GrabModeAsync);
    XSync(display, False);
    const bool grabbed = grabErrors == 0;
    XUngrabKey(display, keycode, modifiers, DefaultRootWindow(display));
    XSync(display, False);
    XSetErrorHandler(previous);
    return grabbed;
}

bool IsOurChild(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

bool HasEnded(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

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
