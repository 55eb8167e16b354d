// Catches the X errors of the requests that its thread makes while it lives, instead of letting
// the installed handler (Xlib's default ends the process) see them; once no trap is open on any
// thread, that handler is installed again. Safe on any thread.
#pragma once

#include <X11/Xlib.h>

class TXErrorTrap {
public:
    explicit TXErrorTrap(Display* display);
    ~TXErrorTrap();
    TXErrorTrap(const TXErrorTrap&) = delete;
    TXErrorTrap& operator=(const TXErrorTrap&) = delete;

    // Waits until the server has handled every request sent so far; true when one failed.
    bool Failed();

private:
    Display* display_;
    int previousError_;
};
