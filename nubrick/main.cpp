// Nubrick: the small window shown while Tovanel runs a backup. It ends when its window closes,
// or when Tovanel has ended without closing it.
#include "ParentWatch.h"
#include "platform/NativeWindow.h"
#include "uFsnap.h"

#include <QApplication>

#include <cstdio>
#include <string>

int main(int argc, char* argv[]) {
    const TParentWatch parent; // first of all: the starter has had the least time to end
    // Tovanel finds this window through the window system it asks for.
    PreferNativeWindowSystem();
    if (const std::string problem = WindowSystemProblem(); !problem.empty()) {
        std::fprintf(stderr, "%s\n", CannotStartText("Nubrick", problem).c_str());
        return 1;
    }
    QApplication application(argc, argv);
    TfrmSnap frmSnap;
    LookLikeAToolWindow(frmSnap);
    parent.CloseWhenEnded(frmSnap);
    frmSnap.show();
    return application.exec();
}
