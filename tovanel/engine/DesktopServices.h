// What the run and the main window's logic ask of the desktop, toolkit-free. Each system's
// platform folder implements these; the windows get them from its factory.
#pragma once

#include <string>

// The progress indicator program, seen from the run.
class IIndicator {
public:
    virtual ~IIndicator() = default;
    // Starts the indicator and waits (bounded) until its window is up; failures are silent.
    virtual void Start() = 0;
    // Closes the window found by Start, if any, and waits (bounded) for the process to end.
    virtual void Close() = 0;
    // Puts the run's progress (UTF-8, lines) on the window found by Start; called on the window
    // thread while the run goes on another. Nothing when there is no window.
    virtual void ShowProgress(const std::string& /*text*/) {}
    // The user clicked the window's stop button (the indicator ended with the status
    // platform/IndicatorProtocol.h names).
    virtual bool StopAsked() { return false; }
};

// Windows-style modifier bits of a hot key.
enum THotKeyModifier : unsigned { ModAlt = 1, ModControl = 2, ModShift = 4, ModWin = 8 };

// The global hot key. A press reaches the owner as WM_HOTKEY would: the id, and the modifiers in
// the low 16 bits and the virtual key in the high 16 bits of one value.
class IHotKey {
public:
    virtual ~IHotKey() = default;
    // Returns false, silently, when the system refuses the key (another program holds it).
    virtual bool Register(int id, unsigned modifiers, unsigned virtualKey) = 0;
    virtual void Unregister() = 0;
};
