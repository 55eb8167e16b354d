/*
 * Checks that a global atom lives as long as the object that adds it, and that Windows grants a
 * key combination to one registration at a time, with two message-only windows as rivals.
 */
#include "platform/win32/HotKey.h"

#include <gtest/gtest.h>

namespace {

HWND MessageWindow() {
    return CreateWindowExW(0, L"STATIC", L"hot key test", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

TEST(Win32HotKeyTest, AtomOfMyhotkey1IsSharedAndDeletedWithItsOwner) {
    ATOM first = 0;
    {
        const TGlobalAtom atom(L"Myhotkey1");
        first = atom.Value();
        EXPECT_NE(first, 0);
        EXPECT_EQ(GlobalFindAtomW(L"Myhotkey1"), first);
    }
    // Windows counts the references to a global atom, so 0 comes back only when nothing else on
    // the desktop holds the name.
    EXPECT_EQ(GlobalFindAtomW(L"Myhotkey1"), 0);
}

TEST(Win32HotKeyTest, KeyIsHeldByOneOwnerUntilUnregistered) {
    const TGlobalAtom atom(L"Myhotkey1");
    HWND firstWindow = MessageWindow();
    HWND secondWindow = MessageWindow();
    TWin32HotKey first(firstWindow);
    TWin32HotKey second(secondWindow);
    ASSERT_TRUE(first.Register(atom.Value(), ModControl | ModShift, 'Q'));
    EXPECT_FALSE(second.Register(atom.Value(), ModControl | ModShift, 'Q'));
    // Windows refuses a combination that is already registered, so the first owner lets go before
    // the second asks again.
    first.Unregister();
    EXPECT_TRUE(second.Register(atom.Value(), ModControl | ModShift, 'Q'));
    second.Unregister();
    DestroyWindow(firstWindow);
    DestroyWindow(secondWindow);
}

} // namespace
