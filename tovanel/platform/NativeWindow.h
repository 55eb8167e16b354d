// What the windows of both programs need from the window system before and while they show:
// the Qt platform to ask for, and the look of an unowned tool window.
#pragma once

class QWidget;

// Before the application object exists: asks for the window system the hot key and the
// indicator's window lookup need (X11, also under Wayland). Nothing to do where there is one.
void PreferNativeWindowSystem();

// A tool window's look (a thin caption with only a close box) for a window that must stay
// unowned, so that the main program finds it. Must run before the window is mapped.
void LookLikeAToolWindow(QWidget& window);
