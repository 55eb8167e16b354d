// Notifications through the desktop's notification service (org.freedesktop.Notifications on
// the session bus), shown for several seconds whatever the desktop's default.
#pragma once

#include "platform/Desktop.h"

#include <QObject>
#include <QString>

#include <functional>

class TDesktopNotification : public QObject, public INotifier {
    Q_OBJECT
public:
    TDesktopNotification(QString applicationName, QObject* parent);

    // Does not wait for the service. Where there is no session bus, no service, or the service
    // refuses the notification, `fallback` shows it instead (later, on this object's thread).
    void Notify(const QString& title, const QString& text, std::function<void()> fallback) override;

signals:
    // The service has answered a notification, or its fallback has run.
    void finished();

private:
    QString applicationName_;
};
