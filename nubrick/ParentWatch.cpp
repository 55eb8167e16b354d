#include "ParentWatch.h"

#include <QTimer>
#include <QWidget>

#include <unistd.h>

namespace {

// A few looks a second: the window goes well within two seconds of the parent's end.
constexpr int kPollMs = 250;

} // namespace

TParentWatch::TParentWatch() : parent_(getppid()) {}

// An orphan is handed to init or to a subreaper, so a changed parent id means the parent ended.
// The death signal of prctl does not fit: it follows the spawning thread, not the process.
void TParentWatch::CloseWhenEnded(QWidget& window) const {
    auto* timer = new QTimer(&window);
    QObject::connect(timer, &QTimer::timeout, &window, [parent = parent_, &window] {
        if (getppid() != parent) {
            window.close();
        }
    });
    timer->start(kPollMs);
}
