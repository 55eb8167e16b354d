#include "platform/x11/XErrorTrap.h"

namespace {

// The first error code seen by the innermost trap; 0 when none. One UI thread uses the traps.
int trappedError = 0;

int RecordError(Display*, XErrorEvent* error) {
    if (trappedError == 0) {
        trappedError = error->error_code;
    }
    return 0;
}

} // namespace

TXErrorTrap::TXErrorTrap(Display* display) : display_(display) {
    // Errors of earlier requests still belong to the previous handler.
    XSync(display_, False);
    previousHandler_ = XSetErrorHandler(RecordError);
    previousError_ = trappedError;
    trappedError = 0;
}

TXErrorTrap::~TXErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previousHandler_);
    trappedError = previousError_;
}

bool TXErrorTrap::Failed() {
    XSync(display_, False);
    return trappedError != 0;
}
