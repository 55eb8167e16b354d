// The looping copy animation as a Win32 child control, drawn with GDI from the shared frames.
#pragma once

#include <windows.h>

namespace CopyAnimation {

// Creates the control; it plays from creation on, on a timer of its own window.
HWND Create(HWND parent, int left, int top, int width, int height, COLORREF background);

} // namespace CopyAnimation
