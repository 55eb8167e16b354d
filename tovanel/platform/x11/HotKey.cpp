/*
 * Turns a hot key given in Windows terms into passive X key grabs and reports presses back in the
 * same terms. Register translates the modifiers and the virtual key and grabs one combination per
 * lock state; the socket notifier then runs ReadEvents when the connection has input, and that
 * emits hotKeyPressed. The stored keycode, modifiers and registered_ flag tie these together:
 * Unregister repeats the grabbed combinations from them, and ReadEvents uses them to drop presses
 * that no longer count.
 */
#include "platform/x11/HotKey.h"

#include "platform/x11/XErrorTrap.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace {

// Caps Lock and Num Lock must not stop the key from working, so each is grabbed too.
constexpr unsigned kLockCombinations[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

struct TModifierPair {
    unsigned windows;
    unsigned x;
};
constexpr TModifierPair kModifierPairs[] = {
    {ModAlt, Mod1Mask}, {ModControl, ControlMask}, {ModShift, ShiftMask}, {ModWin, Mod4Mask}};

unsigned XModifiersOf(unsigned windowsModifiers) {
    unsigned mask = 0;
    for (const TModifierPair& pair : kModifierPairs) {
        if (windowsModifiers & pair.windows) {
            mask |= pair.x;
        }
    }
    return mask;
}

// Bits without a pair, such as the locks, drop out: ControlMask | LockMask gives just ModControl.
unsigned WindowsModifiersOf(unsigned xState) {
    unsigned modifiers = 0;
    for (const TModifierPair& pair : kModifierPairs) {
        if (xState & pair.x) {
            modifiers |= pair.windows;
        }
    }
    return modifiers;
}

// Virtual keys of letters and digits are their upper-case ASCII codes.
KeySym KeySymOf(unsigned virtualKey) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        return XK_a + (virtualKey - 'A');
    }
    if (virtualKey >= '0' && virtualKey <= '9') {
        return XK_0 + (virtualKey - '0');
    }
    // Any other virtual key, a function key for instance, has no mapping, and Register refuses it.
    return NoSymbol;
}

// Both letter cases give the upper-case code: XK_b becomes 'A' + 1, which is 'B'. Other symbols
// give 0.
unsigned VirtualKeyOf(KeySym keySym) {
    if (keySym >= XK_a && keySym <= XK_z) {
        return 'A' + (keySym - XK_a);
    }
    if (keySym >= XK_A && keySym <= XK_Z) {
        return 'A' + (keySym - XK_A);
    }
    if (keySym >= XK_0 && keySym <= XK_9) {
        return '0' + (keySym - XK_0);
    }
    return 0;
}

// Ungrabbing a combination this client does not hold has no effect, so this also suits a partly
// successful grab.
void UngrabAll(Display* display, int keycode, unsigned xModifiers) {
    for (unsigned locks : kLockCombinations) {
        XUngrabKey(display, keycode, xModifiers | locks, DefaultRootWindow(display));
    }
}

struct TDisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

} // namespace

int GlobalAddAtom(const char* name) {
    const std::unique_ptr<Display, TDisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        return 0;
    }
    // False creates the atom if it is missing.
    return static_cast<int>(XInternAtom(display.get(), name, False));
}

THotKey::THotKey(QObject* parent) : QObject(parent), display_(XOpenDisplay(nullptr)) {
    if (display_) {
        notifier_ =
            std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &THotKey::ReadEvents);
    }
}

THotKey::~THotKey() {
    // The notifier watches the connection's socket, so it must go before the display is closed.
    notifier_.reset();
    if (display_) {
        XCloseDisplay(display_); // also releases the grabs
    }
}

bool THotKey::Register(int id, unsigned modifiers, unsigned virtualKey) {
    // The earlier grab is given up even if the new one then fails.
    Unregister();
    if (!display_) {
        return false;
    }
    const KeySym keySym = KeySymOf(virtualKey);
    const int keycode = keySym == NoSymbol ? 0 : XKeysymToKeycode(display_, keySym);
    if (keycode == 0) {
        return false;
    }
    const unsigned xModifiers = XModifiersOf(modifiers);
    // XGrabKey only queues a request; a refusal arrives later as an X error, which Failed waits
    // for.
    TXErrorTrap trap(display_);
    for (unsigned locks : kLockCombinations) {
        XGrabKey(display_, keycode, xModifiers | locks, DefaultRootWindow(display_), False,
                 GrabModeAsync, GrabModeAsync);
    }
    if (trap.Failed()) {
        // Another client holds at least one combination: give back the ones we got.
        UngrabAll(display_, keycode, xModifiers);
        return false;
    }
    id_ = id;
    modifiers_ = modifiers;
    virtualKey_ = virtualKey;
    keycode_ = keycode;
    registered_ = true;
    return true;
}

void THotKey::Unregister() {
    if (!registered_) {
        return;
    }
    UngrabAll(display_, keycode_, XModifiersOf(modifiers_));
    // Makes sure the server has released the key before returning; False keeps queued events,
    // which ReadEvents then discards.
    XSync(display_, False);
    registered_ = false;
}

void THotKey::ReadEvents() {
    // Xlib may read several events from the socket at once, so one activation must empty the
    // queue.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != KeyPress || !registered_ ||
            static_cast<int>(event.xkey.keycode) != keycode_) {
            continue;
        }
        // Group 0, level 0 is the unshifted symbol, whatever modifiers are held.
        const KeySym keySym = XkbKeycodeToKeysym(display_, event.xkey.keycode, 0, 0);
        // The shift binds before the |: for B, 0x42 << 16 gives 0x420000, above the modifier bits.
        const quint32 lParam = WindowsModifiersOf(event.xkey.state) | VirtualKeyOf(keySym) << 16;
        emit hotKeyPressed(id_, lParam);
    }
}
