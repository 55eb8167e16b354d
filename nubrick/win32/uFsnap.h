// The progress window: a copying animation and a note that the backup is running. Closing it
// ends the program.
#pragma once

#include <windows.h>

class TfrmSnap {
public:
    TfrmSnap();
    ~TfrmSnap();
    TfrmSnap(const TfrmSnap&) = delete;
    TfrmSnap& operator=(const TfrmSnap&) = delete;

    HWND Handle() const { return handle_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND handle_ = nullptr;
    HWND Animate1 = nullptr;
    HWND Label1 = nullptr;
    HFONT formFont_ = nullptr;
    HFONT labelFont_ = nullptr;
    HBRUSH background_ = nullptr;
};
