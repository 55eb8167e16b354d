// The global hot key on Windows: RegisterHotKey on the owner window, which receives WM_HOTKEY.
#pragma once

#include "engine/DesktopServices.h"

#include <string>
#include <windows.h>

// An entry in the global atom table, deleted again with the object.
class TGlobalAtom {
public:
    explicit TGlobalAtom(const std::wstring& name) : atom_(GlobalAddAtomW(name.c_str())) {}
    ~TGlobalAtom() {
        if (atom_ != 0)
            GlobalDeleteAtom(atom_);
    }
    TGlobalAtom(const TGlobalAtom&) = delete;
    TGlobalAtom& operator=(const TGlobalAtom&) = delete;

    ATOM Value() const { return atom_; }

private:
    ATOM atom_;
};

class TWin32HotKey : public IHotKey {
public:
    explicit TWin32HotKey(HWND owner) : owner_(owner) {}
    ~TWin32HotKey() override { Unregister(); }
    TWin32HotKey(const TWin32HotKey&) = delete;
    TWin32HotKey& operator=(const TWin32HotKey&) = delete;

    bool Register(int id, unsigned modifiers, unsigned virtualKey) override;
    void Unregister() override;

private:
    HWND owner_;
    int id_ = 0;
    bool registered_ = false;
};
