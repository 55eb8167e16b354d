/*
 * While a modal window is open, takes button presses on Qt's tray icon out of the raw X11 events
 * and turns them into calls of two callbacks. Events it does not want go on to Qt.
 */
#include "platform/TrayClickRelay.h"

#include <QApplication>
#include <QWidget>

#include <xcb/xcb.h>

namespace {

// Qt's own window that docks in the notification area.
bool IsTrayIconWindow(const QWidget* widget) {
    return widget && qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0;
}

} // namespace

TTrayClickRelay::TTrayClickRelay(std::function<void(const QPoint&)> menu,
                                 std::function<void()> show)
    : menu_(std::move(menu)), show_(std::move(show)) {}

bool TTrayClickRelay::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // Without a modal window Qt delivers the clicks itself.
    if (eventType != "xcb_generic_event_t" || !QApplication::activeModalWidget())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client: 0x84 counts as button press 4 too.
    if ((event->response_type & ~0x80) != XCB_BUTTON_PRESS)
        return false;
    const auto* press = static_cast<const xcb_button_press_event_t*>(message);
    const QWidget* icon = QWidget::find(press->event);
    if (!IsTrayIconWindow(icon))
        return false;
    // X11 counts device pixels, Qt logical ones: 300,200 at ratio 2 becomes 150,100.
    if (press->detail == XCB_BUTTON_INDEX_3)
        menu_(QPoint(press->root_x, press->root_y) / icon->devicePixelRatioF());
    else if (press->detail == XCB_BUTTON_INDEX_1)
        show_();
    // Presses of other buttons on the icon are swallowed as well.
    return true;
}
