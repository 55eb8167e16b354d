// Nubrick: the small window shown while Tovanel runs a backup. It ends when its window closes.
#include "uFsnap.h"

#include <QApplication>

namespace {

// Tovanel finds this window through X11, so under Wayland it must live on XWayland.
void PreferXcb() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
}

} // namespace

int main(int argc, char* argv[]) {
    PreferXcb();
    QApplication application(argc, argv);
    TfrmSnap frmSnap;
    frmSnap.show();
    return application.exec();
}
