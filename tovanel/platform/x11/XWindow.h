// Small requests on other clients' windows, shared by the indicator and the tests that watch it.
#pragma once

#include <X11/Xlib.h>

bool HasProperty(Display* display, Window window, const char* name);
// The one 32-bit value of a CARDINAL property, such as _NET_WM_PID.
bool ReadCardinal(Display* display, Window window, const char* name, unsigned long& value);
// Asks the window's client to close it, as a window manager's close box does. A window that has
// gone meanwhile is no error.
void SendDeleteWindow(Display* display, Window window);
