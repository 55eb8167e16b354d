#include "platform/WindowSystem.h"

#include "platform/posix/DesktopNotification.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const QString kNotificationTitle = QStringLiteral("Brevalo");
// Longer than the notification call's own time-out: the loop ends on the answer, not on this.
constexpr int kNotificationWaitMs = 6000;

// Qt takes the first platform of QT_QPA_PLATFORM's list, options after ':' aside; this build's
// default is xcb.
bool QtWillUseX11() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen == nullptr || *chosen == '\0')
        return true;
    const std::string platforms(chosen);
    return platforms.substr(0, platforms.find_first_of(";:")) == "xcb";
}

struct TDisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// Why no X display can be opened, for the user; empty when one can.
std::string DisplayProblem() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return "環境変数 DISPLAY が設定されていません";
    const std::unique_ptr<Display, TDisplayCloser> display(XOpenDisplay(name));
    if (!display)
        return std::string("X ディスプレイ「") + name + "」に接続できません";
    return {};
}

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
    if (!QtWillUseX11())
        return true;
    const std::string problem = DisplayProblem();
    if (problem.empty())
        return true;
    const QCoreApplication application(argc, argv);
    const QString message =
        QCoreApplication::applicationName() + QStringLiteral(" を起動できません: ") +
        QString::fromStdString(problem) +
        QStringLiteral("。X11 のデスクトップ セッションの中で起動するか、Wayland のセッションでは "
                       "XWayland を有効にしてから起動してください。");
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    NotifyDesktop(message);
    return false;
}
