// The progress window: a copying animation, a note that the backup is running, the run's
// progress as Tovanel sends it, and a stop button. Closing it ends the program with status 0,
// the stop button with kIndicatorStopStatus.
#pragma once

#include <array>
#include <string>
#include <windows.h>

class TfrmSnap {
public:
    // The controls' ids, as tests find them.
    enum TControlId { IdProgressLine1 = 101, IdProgressLine2, IdProgressLine3, IdBtnStop };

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
    // Lines split by '\n', one to a line of the window; lines it has no room for are left out.
    void ShowProgress(const std::wstring& text);
    void Stop();

    HWND handle_ = nullptr;
    HWND Animate1 = nullptr;
    HWND Label1 = nullptr;
    std::array<HWND, 3> progressLines_{};
    HWND btnStop_ = nullptr;
    int exitStatus_ = 0;
    HFONT formFont_ = nullptr;
    HFONT labelFont_ = nullptr;
    // The fonts at the window's DPI; the ones above where that is 96.
    HFONT scaledFormFont_ = nullptr;
    HFONT scaledLabelFont_ = nullptr;
    HBRUSH background_ = nullptr;
};
