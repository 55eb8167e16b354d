// What every Win32 window of the program shares: a window class per form, modal showing with
// the refusal of a window already shown, message boxes under the application title, fonts and
// controls placed in client coordinates.
#pragma once

#include "DpiLayout.h"

#include <string>
#include <windows.h>

// The executable's file name up to its first full stop, every character after the first in
// lower case: "Tovanel".
std::wstring ApplicationTitle();
int ShowBox(HWND owner, const std::string& text, UINT flags);

// A GDI object deleted with its owner.
class TGdiObject {
public:
    explicit TGdiObject(HGDIOBJ object) : object_(object) {}
    ~TGdiObject() { DeleteObject(object_); }
    TGdiObject(const TGdiObject&) = delete;
    TGdiObject& operator=(const TGdiObject&) = delete;
    HGDIOBJ Get() const { return object_; }
    HFONT Font() const { return static_cast<HFONT>(object_); }
    HBRUSH Brush() const { return static_cast<HBRUSH>(object_); }

private:
    HGDIOBJ object_;
};

HFONT MakeFont(int height, const wchar_t* face);
HWND MakeControl(HWND parent, const wchar_t* windowClass, const wchar_t* text, DWORD style,
                 int left, int top, int width, int height, int id, HFONT font, DWORD exStyle = 0);
// Sizes a label to its text in its font, as an auto-sized label is.
void FitLabel(HWND label);

class TForm {
public:
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;
    virtual ~TForm();

    HWND Handle() const { return handle_; }
    // Shows the window modally over the owner and returns when it is hidden again. A window
    // that is already shown is refused with the platform's message, raised as an exception.
    void ShowModal(HWND owner);
    bool Modal() const { return modal_; }

protected:
    struct TLook {
        const wchar_t* className;
        const wchar_t* caption;
        DWORD style;
        int clientWidth;
        int clientHeight;
        bool centred; // else at the top left corner of the screen
        COLORREF colour;
        HFONT font;
    };
    TForm() = default;
    // Creates the window hidden; the derived form then adds its controls.
    void Create(const TLook& look);
    virtual LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void FormShow() {}
    void EndModal();
    // The control that takes the focus whenever the window is activated, until the user moves
    // the focus elsewhere; by default the last focused one, else the first in tab order.
    void SetActiveControl(HWND control);
    // True while activation puts the focus back: no user moved it, so no enter handler runs.
    bool RestoringFocus() const { return restoringFocus_; }
    // The button Enter presses when the focus is on no push button.
    void SetDefaultButton(int id) { defaultButton_ = id; }
    // A place of the layout, given at 96 DPI, where the window now shows it.
    RECT Scaled(const RECT& place) const { return layout_.Scale(place); }
    // Called once the controls have been scaled to a new DPI.
    virtual void LayoutScaled() {}
    // Runs a handler; an exception it raises is shown in an error box, as the platform would.
    template <typename Handler> void Guarded(Handler&& handler) {
        try {
            handler();
        } catch (const std::exception& error) {
            ShowBox(handle_, error.what(), MB_OK | MB_ICONERROR);
        }
    }

    HWND handle_ = nullptr;
    HBRUSH background_ = nullptr;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void RestoreFocus();
    bool PressFocusedButton(const MSG& message);
    void ScaleLayout(UINT dpi, const RECT* frame = nullptr);

    bool modal_ = false;
    HWND activeControl_ = nullptr;
    bool restoringFocus_ = false;
    int defaultButton_ = IDOK;
    SIZE clientSize_{};
    bool centred_ = false;
    // Taken when the window is first shown, all its controls made.
    TDpiLayout layout_;
};
