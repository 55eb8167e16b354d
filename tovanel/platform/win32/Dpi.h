// The dots per inch a window is drawn at, and sizes given at 96 DPI scaled to it. The calls that
// newer Windows versions added are looked up when the program runs, so that it still starts on
// Windows 7 and 8, where the system's one DPI stands for every monitor.
#pragma once

#include <windows.h>

// What every layout of the programs is given at.
constexpr UINT kLayoutDpi = 96;

// The window's monitor's DPI, else the system's.
UINT WindowDpi(HWND window);
int ScaleToDpi(int value, UINT dpi);
RECT ScaleToDpi(const RECT& rect, UINT dpi);
// The outer size of a window whose client area is width by height pixels at the DPI.
SIZE FrameSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, bool menu, UINT dpi);
// A copy of the font, its height scaled from 96 DPI to the DPI; the caller deletes it.
HFONT ScaledFont(HFONT font, UINT dpi);
