/*
 * Reads properties of other clients' windows and sends such windows a close request. Each reader
 * builds a temporary TWindowProperty, which fetches the property once and owns the returned buffer
 * until the answer has been taken from it. SendDeleteWindow traps X errors itself; the readers do
 * not, so a caller whose window may vanish has to hold a TXErrorTrap around them.
 */
#include "platform/x11/XWindow.h"

#include "platform/x11/XErrorTrap.h"

#include <X11/Xatom.h>

#include <memory>

namespace {

struct TXFree {
    void operator()(void* data) const { XFree(data); }
};

// One window property, freed with the object; `length` is in 32-bit units.
class TWindowProperty {
public:
    TWindowProperty(Display* display, Window window, const char* name, long length, Atom type) {
        unsigned char* data = nullptr;
        unsigned long remaining = 0;
        ok_ =
            XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, length, False,
                               type, &type_, &format_, &count_, &remaining, &data) == Success;
        data_.reset(data);
    }
    bool Exists() const { return ok_ && type_ != None; }
    // The one 32-bit value of a CARDINAL property.
    bool Cardinal(unsigned long& value) const {
        // When the property has another type, the call still succeeds but returns that type and no
        // data.
        if (!ok_ || type_ != XA_CARDINAL || format_ != 32 || count_ != 1) {
            return false;
        }
        // Xlib delivers 32-bit items as longs, so with 64-bit longs 0xffffffff80000000 is cut back
        // to 0x80000000.
        value = *reinterpret_cast<unsigned long*>(data_.get()) & 0xffffffffUL; // sign-extended
        return true;
    }

private:
    bool ok_ = false;
    Atom type_ = None;
    int format_ = 0;
    unsigned long count_ = 0;
    std::unique_ptr<unsigned char, TXFree> data_;
};

} // namespace

bool HasProperty(Display* display, Window window, const char* name) {
    // Length 0 fetches no data: the returned type alone shows whether the property exists.
    return TWindowProperty(display, window, name, 0, AnyPropertyType).Exists();
}

bool ReadCardinal(Display* display, Window window, const char* name, unsigned long& value) {
    return TWindowProperty(display, window, name, 1, XA_CARDINAL).Cardinal(value);
}

void SendDeleteWindow(Display* display, Window window) {
    TXErrorTrap trap(display); // the user may have closed the window already
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
}
