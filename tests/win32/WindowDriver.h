// Drives the Win32 windows from a test as a user would: clicks and keys through the controls'
// ids, and the modal windows a command opens answered from inside their own loops.
#pragma once

#include "store/SettingsDatabase.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>
#include <windows.h>

// The control with the id anywhere below the window (the button frame nests its buttons).
HWND Control(HWND window, int id);
std::string TextOf(HWND window);
void SetText(HWND window, const std::string& text);
// A click on an enabled button, as the button reports it to its parent.
void Click(HWND button);
// A key press, queued for the focused control: the modal loop takes it as it takes the user's.
void PressKey(UINT key);
void SelectRows(HWND view, std::initializer_list<int> rows);

// Answers the windows a command shows modally, in order: each step waits for a shown window of
// its class on this thread ("#32770" for a message box) and acts on it. A message box no step
// waits for is recorded and closed with OK, so that a test never hangs on one. One script runs
// at a time.
class TModalScript {
public:
    using TAction = std::function<void(HWND)>;
    struct TStep {
        std::wstring className;
        TAction action;
    };
    explicit TModalScript(std::vector<TStep> steps);
    ~TModalScript();
    TModalScript(const TModalScript&) = delete;
    TModalScript& operator=(const TModalScript&) = delete;

    bool Finished() const { return next_ == steps_.size(); }
    // The texts of the boxes no step waited for.
    const std::vector<std::string>& UnexpectedBoxes() const { return unexpectedBoxes_; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void Step();

    std::vector<TStep> steps_;
    std::size_t next_ = 0;
    std::vector<std::string> unexpectedBoxes_;
    UINT_PTR timer_ = 0;
};

// A message box's text.
std::string BoxText(HWND box);
// Closes a message box as its OK button does.
void AnswerBox(HWND box);

using TPairs = std::vector<TBackupPair>;
// Stores the pairs, the tables made first.
void StorePairs(const TPairs& pairs);
TPairs StoredPairs();

// A pair as a failing check shows it.
inline void PrintTo(const TBackupPair& pair, std::ostream* out) {
    *out << "{" << pair.targetFolder << " | " << pair.bkupFolder << "}";
}
