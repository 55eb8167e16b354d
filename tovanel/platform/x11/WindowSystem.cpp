#include "platform/WindowSystem.h"

#include "platform/NativeWindow.h"
#include "platform/posix/DesktopNotification.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <string>

namespace {

const QString kNotificationTitle = QStringLiteral("Brevalo");
// Longer than the notification call's own time-out: the loop ends on the answer, not on this.
constexpr int kNotificationWaitMs = 6000;

// D-Bus needs no display: a core application is enough. Without a session bus the notification
// gives up at once; with one that does not answer, its call times out.
void NotifyDesktop(const QString& text) {
    TDesktopNotification notification(QCoreApplication::applicationName(), nullptr);
    QEventLoop loop;
    QObject::connect(&notification, &TDesktopNotification::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kNotificationWaitMs, &loop, &QEventLoop::quit);
    notification.Notify(kNotificationTitle, text, [] {});
    loop.exec();
}

} // namespace

bool WindowSystemReachable(int& argc, char** argv) {
    const std::string problem = WindowSystemProblem();
    if (problem.empty())
        return true;
    const QCoreApplication application(argc, argv);
    const std::string message =
        CannotStartText(QCoreApplication::applicationName().toStdString(), problem);
    std::fprintf(stderr, "%s\n", message.c_str());
    NotifyDesktop(QString::fromStdString(message));
    return false;
}
