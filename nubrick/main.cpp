// Nubrick: the small window shown while Tovanel runs a backup. It ends when its window closes,
// or when Tovanel has ended without closing it.
#include "ParentWatch.h"
#include "uFsnap.h"

#include <QApplication>
#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Tovanel finds this window through X11, so under Wayland it must live on XWayland.
void PreferXcb() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
}

// A tool window's look (a thin caption with only a close box) without Qt::Tool, which would make
// the window transient for Qt's hidden leader, that is, owned; Tovanel looks for an unowned one.
// The window flags give the Motif hints; window managers that keep the buttons whatever those
// say (openbox) drop them for the floating-toolbar type, which is what a tool window is. Must
// run before the window is mapped.
void LookLikeAToolWindow(QWidget& window) {
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        return;
    }
    Display* display = x11->display();
    const Atom toolbar = XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLBAR", False);
    XChangeProperty(display, window.winId(), XInternAtom(display, "_NET_WM_WINDOW_TYPE", False),
                    XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&toolbar),
                    1);
    XFlush(display);
}

} // namespace

int main(int argc, char* argv[]) {
    const TParentWatch parent; // first of all: the starter has had the least time to end
    PreferXcb();
    QApplication application(argc, argv);
    TfrmSnap frmSnap;
    LookLikeAToolWindow(frmSnap);
    parent.CloseWhenEnded(frmSnap);
    frmSnap.show();
    return application.exec();
}
