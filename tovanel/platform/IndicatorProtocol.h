// What the main program and its indicator (Nubrick) agree on, on every system.
#pragma once

// The status the indicator ends with when the user clicks its stop button: the main program
// stops the run. Its close box ends it with 0 and leaves the run going.
constexpr int kIndicatorStopStatus = 3;
