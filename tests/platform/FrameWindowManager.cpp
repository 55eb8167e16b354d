/*
 * Takes over the map and configure requests of the root window's children and answers them from a
 * polling thread. A window asking to be mapped is put into a new frame, while a configure request
 * is carried out as asked. The constructor finishes its own X calls before the thread starts, and
 * the destructor joins the thread before closing the connection, so the two never use it at once.
 */
#include "FrameWindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <stdexcept>

namespace {

constexpr int kTitleBarHeight = 20;

} // namespace

TFrameWindowManager::TFrameWindowManager() : display_(XOpenDisplay(nullptr)) {
    if (!display_) {
        throw std::runtime_error("no X display");
    }
    // The server grants this mask to one client at a time, so no other window manager may be
    // running on the display.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask);
    // Puts the redirection in force before the constructor returns; a window mapped right
    // afterwards could otherwise escape its frame.
    XSync(display_, False);
    thread_ = std::thread(&TFrameWindowManager::Run, this);
}

TFrameWindowManager::~TFrameWindowManager() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_); // the frames go with the connection
}

void TFrameWindowManager::Run() {
    while (!stop_) {
        // Checked first because XNextEvent blocks on an empty queue, and stop_ would go unseen.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            Handle(event);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void TFrameWindowManager::Handle(XEvent& event) {
    if (event.type == MapRequest) {
        Frame(event.xmaprequest.window);
    } else if (event.type == ConfigureRequest) {
        const XConfigureRequestEvent& request = event.xconfigurerequest;
        XWindowChanges changes{
            request.x,     request.y,     request.width, request.height, request.border_width,
            request.above, request.detail};
        XConfigureWindow(display_, request.window, request.value_mask, &changes);
        XFlush(display_);
    }
}

void TFrameWindowManager::Frame(Window client) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, client, &attributes);
    const Window frame =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), attributes.x, attributes.y,
                            attributes.width, attributes.height + kTitleBarHeight, 0, 0, 0xc0c0c0);
    // Hands the client back to the root window when the connection closes; otherwise it would be
    // destroyed with its frame.
    XAddToSaveSet(display_, client);
    XReparentWindow(display_, client, frame, 0, kTitleBarHeight);
    const Atom wmState = XInternAtom(display_, "WM_STATE", False);
    // Xlib takes format 32 data as longs, even where a long has 64 bits.
    const long state[] = {NormalState, None};
    XChangeProperty(display_, client, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state), 2);
    XMapWindow(display_, client);
    XMapWindow(display_, frame);
    XFlush(display_);
}
