// The check list box and the check combo box that Windows lacks, owner-drawn over the standard
// list box and combo box. Each item's data is its check mark (1 checked, 0 not), so the control
// is the only copy of the marks. The parent hands them its WM_DRAWITEM messages.
#pragma once

#include <string>
#include <vector>
#include <windows.h>

struct TControlPlace {
    int left;
    int top;
    int width;
    int height;
};

// A list box whose items carry check boxes; a click on an item or Space toggles it.
class TCheckListBox {
public:
    TCheckListBox(HWND parent, int id, const TControlPlace& place, int itemHeight, HFONT font,
                  const std::vector<std::wstring>& items);
    ~TCheckListBox();
    TCheckListBox(const TCheckListBox&) = delete;
    TCheckListBox& operator=(const TCheckListBox&) = delete;

    HWND Handle() const { return handle_; }
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);
    void DrawItem(const DRAWITEMSTRUCT& item) const;

private:
    static LRESULT CALLBACK ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);
    void Toggle(int index);

    HWND handle_;
};

// A drop-down list whose items carry check boxes; its text is the checked items' texts joined by
// ",". A click in the open list toggles an item and leaves the list open; the press that opens
// the list, released or dragged onto it, toggles nothing.
class TCheckComboBox {
public:
    TCheckComboBox(HWND parent, int id, const TControlPlace& place, int visibleItems, HFONT font,
                   const std::vector<std::wstring>& items);
    ~TCheckComboBox();
    TCheckComboBox(const TCheckComboBox&) = delete;
    TCheckComboBox& operator=(const TCheckComboBox&) = delete;

    HWND Handle() const { return handle_; }
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);
    void ClearChecks();
    std::wstring CheckedText() const;
    void DrawItem(const DRAWITEMSTRUCT& item) const;

private:
    static LRESULT CALLBACK ComboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR self);
    static LRESULT CALLBACK ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);
    LRESULT ComboMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT ListMessage(UINT message, WPARAM wParam, LPARAM lParam);
    bool Dropped() const;
    void Toggle(int index);

    HWND handle_;
    HWND list_ = nullptr;
    // The press that dropped the list down has not been let go yet.
    bool openingPress_ = false;
};
