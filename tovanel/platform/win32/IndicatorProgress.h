// What Tovanel and Nubrick tell each other on Windows besides WM_CLOSE: the run's progress goes
// to Nubrick's window as WM_COPYDATA, and Nubrick's stop button ends it with
// kIndicatorStopStatus.
#pragma once

#include "platform/IndicatorProtocol.h"

#include <windows.h>

// WM_COPYDATA's dwData for the progress text: UTF-16 without a terminator, lines split by '\n'.
constexpr ULONG_PTR kProgressCopyData = 0x4E425052;
