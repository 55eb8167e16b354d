/*
 * Finds windows through the system's enumeration calls and drives them with the messages their
 * controls would send. Sent messages are handled before the call returns, while PressKey leaves
 * its keys for a later turn of the message loop. TModalScript covers the time a sent command
 * spends in a modal loop: that loop dispatches the timer, Tick passes control to the running
 * script, and Step answers at most one window per tick. The script must therefore exist before the
 * command that opens the window.
 */
#include "WindowDriver.h"

#include "system/win32/WideText.h"

#include <gtest/gtest.h>

#include <commctrl.h>

namespace {

// Tick is static and its timer has no window, so this pointer is how it reaches the script object.
// It is null while no script exists.
TModalScript* runningScript = nullptr;

constexpr wchar_t kBoxClass[] = L"#32770";

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

// The first shown top-level window of this thread with the class.
HWND ShownWindow(const std::wstring& className) {
    struct TSearch {
        const std::wstring& className;
        HWND found = nullptr;
    } search{className};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) {
            auto& s = *reinterpret_cast<TSearch*>(data);
            if (IsWindowVisible(window) && ClassOf(window) == s.className) {
                s.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

HWND Control(HWND window, int id) {
    struct TSearch {
        int id;
        HWND found = nullptr;
    } search{id};
    // The enumeration goes down through nested children, where GetDlgItem would look at direct
    // children only.
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) {
            auto& s = *reinterpret_cast<TSearch*>(data);
            if (GetDlgCtrlID(child) != s.id)
                return TRUE;
            s.found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string TextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // The extra character is room for the terminating null. For "OK" the buffer holds 3,
    // GetWindowTextW returns 2, and the resize drops the null.
    std::wstring text(length + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), length + 1));
    return Narrow(text);
}

void SetText(HWND window, const std::string& text) {
    SetWindowTextW(window, Widen(text).c_str());
}

void Click(HWND button) {
    ASSERT_NE(button, nullptr);
    // The command goes straight to the parent, which would receive it even from a disabled button.
    ASSERT_TRUE(IsWindowEnabled(button)) << TextOf(button);
    SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

void PressKey(UINT key) {
    PostMessageW(GetFocus(), WM_KEYDOWN, key, 1);
    PostMessageW(GetFocus(), WM_KEYUP, key, 0xC0000001);
}

void SelectRows(HWND view, std::initializer_list<int> rows) {
    for (const int row : rows) {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageW(view, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    }
}

std::string BoxText(HWND box) {
    std::string longest;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        const std::string text = TextOf(child);
        // The class check keeps button captions out of the comparison. With no text in the static
        // controls the result is empty.
        if (ClassOf(child) == L"Static" && text.size() > longest.size())
            longest = text;
    }
    return longest;
}

void AnswerBox(HWND box) {
    SendMessageW(box, WM_COMMAND, IDOK, 0);
}

TModalScript::TModalScript(std::vector<TStep> steps) : steps_(std::move(steps)) {
    runningScript = this;
    timer_ = SetTimer(nullptr, 0, 10, Tick);
}

TModalScript::~TModalScript() {
    KillTimer(nullptr, timer_);
    runningScript = nullptr;
}

void CALLBACK TModalScript::Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (runningScript != nullptr)
        runningScript->Step();
}

void TModalScript::Step() {
    const bool boxAwaited = !Finished() && steps_[next_].className == kBoxClass;
    if (!boxAwaited) {
        if (HWND box = ShownWindow(kBoxClass)) {
            unexpectedBoxes_.push_back(BoxText(box));
            AnswerBox(box);
            // The awaited step is left for a later tick, as next_ has not moved.
            return;
        }
    }
    if (Finished())
        return;
    HWND window = ShownWindow(steps_[next_].className);
    if (window == nullptr)
        return;
    // Counted before it acts: the action may open windows of its own, answered by later ticks.
    const TAction action = steps_[next_++].action;
    action(window);
}

void StorePairs(const TPairs& pairs) {
    const auto db = OpenSettingsDatabase();
    SettingsCatalogue::CreateMissingTables(*db);
    for (const TBackupPair& pair : pairs)
        SettingsCatalogue::InsertPair(*db, pair);
}

TPairs StoredPairs() {
    return SettingsCatalogue::ListPairs(*OpenSettingsDatabase());
}
