// The reusable frame with the add, update and remove buttons, and the captions and enabled
// states they take while an add or update waits for its registration.
#pragma once

#include "Forms.h"
#include "ui/WindowRules.h"

class TFrmBtn2 {
public:
    enum TControlId { IdPanel9 = 301, IdBtnnew, IdBtnupdate, IdBtnremove };

    // A child of the form, 201 by 33 at the given place, the buttons side by side. Their clicks
    // reach the form as WM_COMMAND with the ids above.
    TFrmBtn2(HWND form, int left, int top, HFONT font);
    ~TFrmBtn2();
    TFrmBtn2(const TFrmBtn2&) = delete;
    TFrmBtn2& operator=(const TFrmBtn2&) = delete;

    void ToggleAdding();
    void ToggleEditing();
    // States 0 to 5; any other value changes nothing.
    void SetButtonState(unsigned state);
    void ResetButtons();
    int RegisterPending() const { return rules_.RegisterPending(); }

    HWND Handle() const { return handle_; }
    HWND Panel9 = nullptr;
    HWND btnnew = nullptr;
    HWND btnupdate = nullptr;
    HWND btnremove = nullptr;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Apply(const TFrameChange& change);

    HWND handle_ = nullptr;
    TGdiObject panelColour_;
    TButtonFrameRules rules_;
};
