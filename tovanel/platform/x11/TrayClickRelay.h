// The tray icon stays usable while a modal window is open, as the notification area is on the
// platform the program comes from. Qt drops the icon's clicks then, as it drops every click on
// a window that a modal window blocks; this filter takes them from the X event stream first and
// hands them on. Popup menus are never blocked, so the menu it opens works as usual.
#pragma once

#include "platform/Desktop.h"

#include <QAbstractNativeEventFilter>
#include <QPoint>

#include <functional>

class TTrayClickRelay : public QAbstractNativeEventFilter, public IDesktopHook {
public:
    // menu: the right button, at that point of the screen; show: the left button.
    TTrayClickRelay(std::function<void(const QPoint&)> menu, std::function<void()> show);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void(const QPoint&)> menu_;
    std::function<void()> show_;
    int inputOpcode_;
};
