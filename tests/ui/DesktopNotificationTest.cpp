// Notifications where the desktop has no notification service to take them.
#include "platform/posix/DesktopNotification.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// Sets or clears an environment variable for the length of a scope.
class TEnvironment {
public:
    TEnvironment(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~TEnvironment() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

TEST(DesktopNotificationTest, WithoutASessionBusTheFallbackShowsItOnce) {
    struct TCase {
        const char* name;
        QByteArray busAddress;
    };
    // No bus at all is never asked for (D-Bus would start one of its own); a bus that does not
    // answer fails the call.
    const TCase cases[] = {{"no bus", QByteArray()},
                           {"bus nobody listens on", "unix:path=/nonexistent/tovanel-bus"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TEnvironment address("DBUS_SESSION_BUS_ADDRESS", c.busAddress);
        TEnvironment runtimeDir("XDG_RUNTIME_DIR", QByteArray());
        TDesktopNotification notification(QStringLiteral("Tovanel"), nullptr);
        int fallbacks = 0;
        notification.Notify(QStringLiteral("Brevalo"), QStringLiteral("text"),
                            [&] { ++fallbacks; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return fallbacks > 0; }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(fallbacks, 1);
    }
}

} // namespace
