#include "platform/x11/TrayClickRelay.h"

#include <QApplication>
#include <QWidget>

#include <X11/Xlib.h>
#include <cstdint>
#include <memory>
#include <xcb/xcb.h>

namespace {

// A button press of the X input extension (version 2), the form in which Qt receives the
// mouse, as xcb lays it out (the full sequence number after the first 32 bytes).
struct TXIButtonPress {
    uint8_t responseType;
    uint8_t extension;
    uint16_t sequence;
    uint32_t length;
    uint16_t eventType;
    uint16_t deviceId;
    uint32_t time;
    uint32_t detail;
    uint32_t root;
    uint32_t event;
    uint32_t child;
    uint32_t fullSequence;
    int32_t rootX; // 16.16 fixed point
    int32_t rootY;
};
constexpr uint16_t XIButtonPress = 4;

struct TDisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// The input extension's major opcode on this X server; 0 when there is none.
int InputExtensionOpcode() {
    const std::unique_ptr<Display, TDisplayCloser> display(XOpenDisplay(nullptr));
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    if (!display ||
        !XQueryExtension(display.get(), "XInputExtension", &opcode, &firstEvent, &firstError))
        return 0;
    return opcode;
}

// Qt's own window that docks in the notification area.
const QWidget* TrayIconWindow(uint32_t window) {
    const QWidget* widget = QWidget::find(window);
    return widget && qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0
               ? widget
               : nullptr;
}

struct TPress {
    uint32_t window = 0;
    uint32_t button = 0;
    QPoint at;
};

// The button press in a core or an input-extension event, if it is one.
bool ReadPress(const xcb_generic_event_t* event, int inputOpcode, TPress& press) {
    const int kind = event->response_type & ~0x80;
    if (kind == XCB_BUTTON_PRESS) {
        const auto* core = reinterpret_cast<const xcb_button_press_event_t*>(event);
        press = {core->event, core->detail, QPoint(core->root_x, core->root_y)};
        return true;
    }
    const auto* extended = reinterpret_cast<const TXIButtonPress*>(event);
    if (kind == XCB_GE_GENERIC && inputOpcode != 0 && extended->extension == inputOpcode &&
        extended->eventType == XIButtonPress) {
        press = {extended->event, extended->detail,
                 QPoint(extended->rootX >> 16, extended->rootY >> 16)};
        return true;
    }
    return false;
}

} // namespace

TTrayClickRelay::TTrayClickRelay(std::function<void(const QPoint&)> menu,
                                 std::function<void()> show)
    : menu_(std::move(menu)), show_(std::move(show)), inputOpcode_(InputExtensionOpcode()) {}

bool TTrayClickRelay::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // Without a modal window Qt delivers the clicks itself.
    if (eventType != "xcb_generic_event_t" || !QApplication::activeModalWidget())
        return false;
    TPress press;
    if (!ReadPress(static_cast<const xcb_generic_event_t*>(message), inputOpcode_, press))
        return false;
    const QWidget* icon = TrayIconWindow(press.window);
    if (!icon)
        return false;
    if (press.button == XCB_BUTTON_INDEX_3)
        menu_(press.at / icon->devicePixelRatioF());
    else if (press.button == XCB_BUTTON_INDEX_1)
        show_();
    return true;
}
