// The desktop's services on X11: the hot key is a passive grab, the indicator is found through
// the root window's children, the tray's clicks come from the X event stream.
#include "platform/Desktop.h"

#include "platform/posix/DesktopNotification.h"
#include "platform/x11/HotKey.h"
#include "platform/x11/TrayClickRelay.h"
#include "platform/x11/X11Indicator.h"

#include <QCoreApplication>

#include <utility>

namespace Desktop {

int HotKeyId(const char* name) {
    return GlobalAddAtom(name);
}

std::unique_ptr<IHotKey> CreateHotKey(std::function<void(int id, unsigned keys)> pressed) {
    auto hotKey = std::make_unique<THotKey>();
    QObject::connect(hotKey.get(), &THotKey::hotKeyPressed, hotKey.get(),
                     [pressed = std::move(pressed)](int id, quint32 keys) { pressed(id, keys); });
    return hotKey;
}

std::unique_ptr<IIndicator> CreateIndicator(const std::string& executable) {
    return std::make_unique<TX11Indicator>(executable);
}

std::unique_ptr<INotifier> CreateNotifier(const QString& applicationName) {
    return std::make_unique<TDesktopNotification>(applicationName, nullptr);
}

std::unique_ptr<IDesktopHook> RelayTrayClicks(std::function<void(const QPoint&)> menu,
                                              std::function<void()> show) {
    auto relay = std::make_unique<TTrayClickRelay>(std::move(menu), std::move(show));
    // The filter takes itself out of the application when it goes.
    QCoreApplication::instance()->installNativeEventFilter(relay.get());
    return relay;
}

} // namespace Desktop
