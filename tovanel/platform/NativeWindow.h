// What the windows of both programs need from the window system before and while they show:
// the Qt platform to ask for, whether it can be reached, and the look of an unowned tool window.
#pragma once

#include <string>

class QWidget;

// The property through which the main program puts a run's progress (UTF-8 lines) on the
// indicator's window.
constexpr const char* kIndicatorTextProperty = "_TOVANEL_PROGRESS";

// Before the application object exists: asks for the window system the hot key and the
// indicator's window lookup need (X11, also under Wayland, and also where Qt was asked for
// Wayland). Nothing to do where there is one.
void PreferNativeWindowSystem();

// After PreferNativeWindowSystem(), before the application object exists: why the window system
// Qt is about to use cannot be reached, for the user; empty where it can, or where the user chose
// a platform other than X11 for Qt. Qt would abort with an English message instead.
std::string WindowSystemProblem();
// What a program that cannot start for that problem tells the user, and what to do.
std::string CannotStartText(const std::string& program, const std::string& problem);

// A tool window's look (a thin caption with only a close box) for a window that must stay
// unowned, so that the main program finds it. Must run before the window is mapped.
void LookLikeAToolWindow(QWidget& window);

// What the main program put on the window for the user to read; empty while there is nothing.
std::string IndicatorTextOf(const QWidget& window);
