/*
 * Holds one hot key at a time: Register drops the previous one first, so a failure leaves none.
 */
#include "platform/win32/HotKey.h"

bool TWin32HotKey::Register(int id, unsigned modifiers, unsigned virtualKey) {
    Unregister();
    registered_ = RegisterHotKey(owner_, id, modifiers, virtualKey) != FALSE;
    id_ = id;
    return registered_;
}

void TWin32HotKey::Unregister() {
    if (registered_)
        UnregisterHotKey(owner_, id_);
    registered_ = false;
}
