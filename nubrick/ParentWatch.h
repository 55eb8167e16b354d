// Ends Nubrick once the program that started it is gone, however that program ended: Tovanel
// may be killed during a run and never ask the window to close.
#pragma once

#include <sys/types.h>

class QWidget;

class TParentWatch {
public:
    // Takes the parent of this moment: construct it first thing in main.
    TParentWatch();

    // Closes the window, as Tovanel's close request would, once the parent has ended.
    void CloseWhenEnded(QWidget& window) const;

private:
    const pid_t parent_;
};
