#include "platform/x11/XErrorTrap.h"

#include <mutex>

namespace {

// Xlib has one error handler for the whole process, but traps live on more than one thread
// (the hot key on the window thread, the indicator on the run's thread). While any trap is
// open the handler below is installed; each thread keeps its own record, and an error that no
// trap of the calling thread awaits goes to the handler that was installed before.
thread_local int trappedError = 0; // the first error code seen by the thread's innermost trap
thread_local int threadTraps = 0;
std::mutex installing;
int openTraps = 0; // on every thread
XErrorHandler outerHandler = nullptr;

int RecordError(Display* display, XErrorEvent* error) {
    if (threadTraps == 0) {
        return outerHandler ? outerHandler(display, error) : 0;
    }
    if (trappedError == 0) {
        trappedError = error->error_code;
    }
    return 0;
}

} // namespace

TXErrorTrap::TXErrorTrap(Display* display) : display_(display) {
    // Errors of earlier requests still belong to the handler installed before.
    XSync(display_, False);
    {
        const std::lock_guard<std::mutex> lock(installing);
        if (openTraps++ == 0) {
            outerHandler = XSetErrorHandler(RecordError);
        }
    }
    previousError_ = trappedError;
    trappedError = 0;
    ++threadTraps;
}

TXErrorTrap::~TXErrorTrap() {
    XSync(display_, False);
    --threadTraps;
    trappedError = previousError_;
    const std::lock_guard<std::mutex> lock(installing);
    if (--openTraps == 0) {
        XSetErrorHandler(outerHandler);
    }
}

bool TXErrorTrap::Failed() {
    XSync(display_, False);
    return trappedError != 0;
}
