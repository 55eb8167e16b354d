// The desktop's services as the Qt windows use them, made by one factory. Declared once here;
// each system's folder under platform/ implements it (platform/x11 today) and CMake picks the
// folder, so the windows never name one system's types.
#pragma once

#include "engine/DesktopServices.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <string>

class QPoint;
class QString;

// The desktop's notifications, shown for DisplayTimeMs whatever the desktop's default.
class INotifier {
public:
    static constexpr int DisplayTimeMs = 10000;
    virtual ~INotifier() = default;
    // Does not wait. Where the desktop cannot show it, `fallback` shows it instead (later, on the
    // caller's thread).
    virtual void Notify(const QString& title, const QString& text,
                        std::function<void()> fallback) = 0;
};

// Something hooked into the desktop for as long as the object lives.
class IDesktopHook {
public:
    virtual ~IDesktopHook() = default;
};

namespace Desktop {

// The identifier the hot key is registered under, made from the name (as GlobalAddAtom does);
// 0 where the desktop cannot make one.
int HotKeyId(const char* name);
// A hot key that calls `pressed` as WM_HOTKEY would: the id, and the modifiers in the low 16
// bits and the virtual key in the high 16 bits of `keys`.
std::unique_ptr<IHotKey> CreateHotKey(std::function<void(int id, unsigned keys)> pressed);
// The indicator program at this full path; every wait on it is bounded.
std::unique_ptr<IIndicator> CreateIndicator(const std::string& executable);
std::unique_ptr<INotifier> CreateNotifier(const QString& applicationName);
// Keeps the tray icon's clicks coming while a modal window is open: `menu` for the right button,
// at that point of the screen, `show` for the left.
std::unique_ptr<IDesktopHook> RelayTrayClicks(std::function<void(const QPoint&)> menu,
                                              std::function<void()> show);
// The mount points of the volumes a backup could be kept on, read without asking any mount
// anything (a dead network share would not answer).
QStringList MountPoints();

} // namespace Desktop
