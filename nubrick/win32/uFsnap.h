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
    // Sizes the window, its controls and fonts for the DPI; the layout is given at 96 DPI.
    void ScaleTo(UINT dpi, const RECT* suggested);
    void DeleteScaledFonts();

    HWND handle_ = nullptr;
    HWND Animate1 = nullptr;
    HWND Label1 = nullptr;
    HFONT formFont_ = nullptr;
    HFONT labelFont_ = nullptr;
    // The fonts at the window's DPI; the ones above where that is 96.
    HFONT scaledFormFont_ = nullptr;
    HFONT scaledLabelFont_ = nullptr;
    HBRUSH background_ = nullptr;
};
