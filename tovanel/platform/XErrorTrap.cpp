#include "platform/XErrorTrap.h"

#include <mutex>

namespace {

// Xlib has one error handler for the whole process, but traps live on more than one thread
// (the hot key on the window thread, the indicator on the run's thread): each thread keeps its
// own record, and errors that no trap of the calling thread awaits go to the handler that was
// installed before the first trap.
thread_local int trappedError = 0; // the first error code seen by the innermost trap
thread_local int openTraps = 0;
XErrorHandler outerHandler = nullptr;
std::once_flag handlerInstalled;

int RecordError(Display* display, XErrorEvent* error) {
    if (openTraps == 0) {
        return outerHandler ? outerHandler(display, error) : 0;
    }
    if (trappedError == 0) {
        trappedError = error->error_code;
    }
    return 0;
}

} // namespace

TXErrorTrap::TXErrorTrap(Display* display) : display_(display) {
    // Errors of earlier requests still belong to the outer handler.
    XSync(display_, False);
    std::call_once(handlerInstalled, [] { outerHandler = XSetErrorHandler(RecordError); });
    previousError_ = trappedError;
    trappedError = 0;
    ++openTraps;
}

TXErrorTrap::~TXErrorTrap() {
    XSync(display_, False);
    --openTraps;
    trappedError = previousError_;
}

bool TXErrorTrap::Failed() {
    XSync(display_, False);
    return trappedError != 0;
}
