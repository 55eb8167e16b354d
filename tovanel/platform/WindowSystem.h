// The window system the windows are drawn on, checked before the application object exists:
// without it Qt aborts with an English message that a program started at login never shows.
#pragma once

// True where the window system the program is about to use can be reached, or where the user
// chose another platform for Qt. Otherwise tells the user why the program cannot start and what
// to do, on standard error and in a desktop notification where a session bus exists, and
// returns false. Call it after PreferNativeWindowSystem().
bool WindowSystemReachable(int& argc, char** argv);
