#include "platform/x11/X11Indicator.h"

#include "platform/IndicatorProtocol.h"
#include "platform/NativeWindow.h"
#include "platform/x11/XErrorTrap.h"
#include "platform/x11/XWindow.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// After the close timeout: how long SIGTERM, then SIGKILL, get to end the indicator.
constexpr int kTerminateGraceMs = 1000;
constexpr int kKillGraceMs = 1000;
// Window managers put a client one or two levels below its frame.
constexpr int kFrameDepth = 2;

struct TXFree {
    void operator()(void* data) const { XFree(data); }
};

// True when the child has ended and is reaped now, or was reaped before.
bool Reaped(pid_t pid) {
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid, &status, WNOHANG);
    } while (result == -1 && errno == EINTR);
    return result == pid || (result == -1 && errno == ECHILD);
}

bool WaitForExit(pid_t pid, int timeoutMs) {
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Reaped(pid)) {
        if (TClock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

bool StopProcess(pid_t pid, int closeTimeoutMs) {
    if (WaitForExit(pid, closeTimeoutMs)) {
        return true;
    }
    kill(pid, SIGTERM);
    if (WaitForExit(pid, kTerminateGraceMs)) {
        return true;
    }
    kill(pid, SIGKILL);
    return WaitForExit(pid, kKillGraceMs);
}

class TSpawnFileActions {
public:
    TSpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
    ~TSpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    TSpawnFileActions(const TSpawnFileActions&) = delete;
    TSpawnFileActions& operator=(const TSpawnFileActions&) = delete;

    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Starts the executable by its full path, without arguments; -1 when it cannot be started.
pid_t Spawn(const std::string& executable) {
    TSpawnFileActions actions;
    // Only stdin, stdout and stderr reach the indicator.
    posix_spawn_file_actions_addclosefrom_np(actions.Get(), STDERR_FILENO + 1);
    char* const argv[] = {const_cast<char*>(executable.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, executable.c_str(), actions.Get(), nullptr, argv, environ) != 0) {
        return -1;
    }
    return pid;
}

bool HasOwner(Display* display, Window window) {
    Window owner = None;
    return XGetTransientForHint(display, window, &owner) != 0 && owner != None;
}

bool IsShown(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// Bottom to top, as the server stacks them; empty when the window has vanished.
std::vector<Window> ChildrenOf(Display* display, Window parent) {
    Window root = None;
    Window parentOfParent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &parentOfParent, &children, &count) == 0) {
        return {};
    }
    std::unique_ptr<Window, TXFree> owned(children);
    return std::vector<Window>(children, children + count);
}

bool IsClientWindow(Display* display, Window window) {
    return HasProperty(display, window, "WM_STATE") || HasProperty(display, window, "_NET_WM_PID");
}

// The application's own window of a top-level window: the window itself, or, when a window
// manager has put it into a frame, the topmost client window below the frame.
Window ClientWindowOf(Display* display, Window window, int depth) {
    if (IsClientWindow(display, window) || depth == 0) {
        return window;
    }
    const std::vector<Window> children = ChildrenOf(display, window);
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        const Window client = ClientWindowOf(display, *child, depth - 1);
        if (IsClientWindow(display, client)) {
            return client;
        }
    }
    return window;
}

// The top-level windows from the top of the stack down.
Window FindIndicatorWindow(Display* display, pid_t pid) {
    TXErrorTrap trap(display);
    const std::vector<Window> topLevels = ChildrenOf(display, DefaultRootWindow(display));
    Window helperWnd = 0;
    for (auto window = topLevels.rbegin(); window != topLevels.rend(); ++window) {
        if (!FindHelperWindow(display, ClientWindowOf(display, *window, kFrameDepth), pid,
                              helperWnd)) {
            break;
        }
    }
    return helperWnd;
}

struct TStartResult {
    Window window = 0;
    bool ended = false; // the process has ended and is reaped
};

// Input idle here: the indicator's window is up, or the process has ended.
TStartResult WaitForIndicator(Display* display, pid_t pid, int timeoutMs) {
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    TStartResult result;
    while (true) {
        result.window = FindIndicatorWindow(display, pid);
        if (result.window != 0 || TClock::now() >= deadline) {
            return result;
        }
        if (Reaped(pid)) {
            result.ended = true;
            return result;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

} // namespace

bool FindHelperWindow(Display* display, Window window, pid_t processId, Window& helperWnd) {
    TXErrorTrap trap(display); // the window may vanish at any moment
    if (HasOwner(display, window) || !IsShown(display, window)) {
        return true;
    }
    unsigned long windowProcessId = 0;
    if (ReadCardinal(display, window, "_NET_WM_PID", windowProcessId) &&
        windowProcessId == static_cast<unsigned long>(processId)) {
        helperWnd = window;
        return false;
    }
    return true;
}

// X hands a window id out again once its client has gone: a window closed by the user may by
// now belong to another program, which must not be asked to close.
bool StillWindowOf(Display* display, Window window, pid_t processId) {
    if (Reaped(processId)) {
        return false;
    }
    TXErrorTrap trap(display);
    unsigned long windowProcessId = 0;
    const bool read = ReadCardinal(display, window, "_NET_WM_PID", windowProcessId);
    return !trap.Failed() && read && windowProcessId == static_cast<unsigned long>(processId);
}

TX11Indicator::TX11Indicator(std::string executable, int startTimeoutMs, int closeTimeoutMs)
    : executable_(std::move(executable)), startTimeoutMs_(startTimeoutMs),
      closeTimeoutMs_(closeTimeoutMs) {}

TX11Indicator::~TX11Indicator() {
    ReapFinished();
    if (display_) {
        XCloseDisplay(display_);
    }
}

void TX11Indicator::Start() {
    const std::lock_guard<std::mutex> lock(mutex_);
    helperWnd_ = 0;
    stopClicked_ = false;
    ReapFinished();
    if (pid_ > 0) {
        leftOver_.push_back(pid_); // started before and never closed
    }
    pid_ = Spawn(executable_);
    if (pid_ < 0) {
        return;
    }
    if (!display_) {
        display_ = XOpenDisplay(nullptr);
    }
    if (!display_) {
        return;
    }
    const TStartResult started = WaitForIndicator(display_, pid_, startTimeoutMs_);
    helperWnd_ = started.window;
    if (started.ended) {
        pid_ = -1;
    }
}

void TX11Indicator::Close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (helperWnd_ != 0) {
        if (StillWindowOf(display_, helperWnd_, pid_)) {
            SendDeleteWindow(display_, helperWnd_);
        }
        if (!StopProcess(pid_, closeTimeoutMs_)) {
            leftOver_.push_back(pid_);
        }
    } else if (pid_ > 0) {
        // Without its window there is no asking it to close: it stays until the user closes it.
        leftOver_.push_back(pid_);
    }
    helperWnd_ = 0;
    pid_ = -1;
}

void TX11Indicator::ShowProgress(const std::string& text) {
    const std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock || helperWnd_ == 0 || !display_)
        return;
    TXErrorTrap trap(display_); // the user may have closed the window
    XChangeProperty(display_, helperWnd_, XInternAtom(display_, kIndicatorTextProperty, False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    XFlush(display_);
}

bool TX11Indicator::StopAsked() {
    const std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock || pid_ <= 0 || stopClicked_)
        return stopClicked_;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Reaped here: the close has nothing left to close.
        stopClicked_ = WIFEXITED(status) && WEXITSTATUS(status) == kIndicatorStopStatus;
        helperWnd_ = 0;
        pid_ = -1;
    }
    return stopClicked_;
}

void TX11Indicator::ReapFinished() {
    leftOver_.erase(std::remove_if(leftOver_.begin(), leftOver_.end(), Reaped), leftOver_.end());
}
