#include "platform/NativeWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

namespace {

// The platform Qt takes: the first of QT_QPA_PLATFORM's list, options after ':' aside; empty
// when none is chosen.
std::string ChosenQtPlatform() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const std::string platforms(chosen == nullptr ? "" : chosen);
    return platforms.substr(0, platforms.find_first_of(";:"));
}

struct TDisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

} // namespace

void PreferNativeWindowSystem() {
    const std::string chosen = ChosenQtPlatform();
    // "wayland", "wayland-egl", ...: this build's windows need X11 there too, through XWayland.
    const bool wayland = chosen.rfind("wayland", 0) == 0 ||
                         (chosen.empty() && std::getenv("WAYLAND_DISPLAY") != nullptr);
    if (wayland)
        setenv("QT_QPA_PLATFORM", "xcb", 1);
}

std::string WindowSystemProblem() {
    const std::string chosen = ChosenQtPlatform();
    if (!chosen.empty() && chosen != "xcb")
        return {};
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return "環境変数 DISPLAY が設定されていません";
    const std::unique_ptr<Display, TDisplayCloser> display(XOpenDisplay(name));
    if (!display)
        return std::string("X ディスプレイ「") + name + "」に接続できません";
    return {};
}

std::string CannotStartText(const std::string& program, const std::string& problem) {
    return program + " を起動できません: " + problem +
           "。X11 のデスクトップ セッションの中で起動するか、Wayland のセッションでは "
           "XWayland を有効にしてから起動してください。";
}

// Without Qt::Tool, which would make the window transient for Qt's hidden leader, that is,
// owned. The window flags give the Motif hints; window managers that keep the buttons whatever
// those say (openbox) drop them for the floating-toolbar type, which is what a tool window is.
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

std::string IndicatorTextOf(const QWidget& window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return {};
    Display* display = x11->display();
    constexpr long kMostWords = 1024; // 4 KiB: a few lines
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window.winId(),
                           XInternAtom(display, kIndicatorTextProperty, False), 0, kMostWords,
                           False, XInternAtom(display, "UTF8_STRING", False), &type, &format,
                           &count, &remaining, &data) != Success)
        return {};
    const std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (data == nullptr || format != 8)
        return {};
    return std::string(reinterpret_cast<const char*>(data), count);
}
