/*
 * Sends a notification to the desktop's service over D-Bus without blocking, and runs the caller's
 * fallback when there is no connection or the call ends in an error. Either way finished() is
 * emitted once per notification, after any fallback, from the event loop of this object's thread.
 */
#include "platform/posix/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
constexpr int CallTimeoutMs = 5000;
constexpr uchar NormalUrgency = 1;

// Only a session bus that is already there: without one, asking for it would make D-Bus start
// a private bus daemon of its own (X11 autolaunch) that outlives the program.
bool SessionBusKnown() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(QDir(runtimeDir).filePath("bus"));
}

} // namespace

TDesktopNotification::TDesktopNotification(QString applicationName, QObject* parent)
    : QObject(parent), applicationName_(std::move(applicationName)) {}

void TDesktopNotification::Notify(const QString& title, const QString& text,
                                  std::function<void()> fallback) {
    QDBusConnection bus =
        SessionBusKnown() ? QDBusConnection::sessionBus() : QDBusConnection(QString());
    if (!bus.isConnected()) {
        // Queued, so that the fallback never runs inside Notify() itself; if this object is
        // destroyed first, neither the fallback nor the signal comes.
        QMetaObject::invokeMethod(
            this,
            [this, fallback = std::move(fallback)] {
                fallback();
                emit finished();
            },
            Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Service, "Notify");
    // The 0 replaces no earlier notification. The urgency must travel as a D-Bus byte, hence the
    // uchar kept by fromValue.
    call << applicationName_ << 0u << QString() << title << text << QStringList()
         << QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue(NormalUrgency)}}
         << DisplayTimeMs;
    // No reply within CallTimeoutMs also arrives as an error, so a hung service leads to the
    // fallback after 5 seconds.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, fallback = std::move(fallback)](QDBusPendingCallWatcher* answer) {
                if (answer->isError())
                    fallback();
                // Deleted later because the watcher is still emitting its own signal here.
                answer->deleteLater();
                emit finished();
            });
}
