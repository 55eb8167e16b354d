// One window's layout, given at 96 DPI, shown at the window's DPI: the window's client size, its
// controls' places and fonts, list columns and owner-drawn item heights are scaled whenever the
// DPI changes. A caption the scaled control cannot hold widens the control into the free room
// beside it, so that no text is cut; where it fits, nothing moves.
#pragma once

#include "platform/win32/Dpi.h"

#include <map>
#include <vector>

class TDpiLayout {
public:
    TDpiLayout() = default;
    ~TDpiLayout();
    TDpiLayout(const TDpiLayout&) = delete;
    TDpiLayout& operator=(const TDpiLayout&) = delete;

    // Takes the window's controls as they stand, placed for 96 DPI, and its client size there;
    // then shows them at the window's DPI. A centred window stays centred on the screen.
    void Adopt(HWND window, int clientWidth, int clientHeight, bool centred = false);
    bool Adopted() const { return window_ != nullptr; }
    // Scales everything to the DPI; the window takes the frame given (the system's suggestion
    // on a move to another monitor) or keeps its place.
    void Apply(UINT dpi, const RECT* frame = nullptr);
    UINT Dpi() const { return dpi_; }
    int Scale(int value) const { return ScaleToDpi(value, dpi_); }
    RECT Scale(const RECT& rect) const { return ScaleToDpi(rect, dpi_); }

private:
    struct TControl {
        HWND handle;
        RECT place;
        HFONT font;
        std::vector<int> columns;
        int itemHeight;
        int fieldHeight;
    };
    void Collect(HWND parent);
    void Place(const TControl& control, HFONT font) const;
    void FitCaption(const TControl& control) const;
    HFONT FontAt(HFONT design);
    void Resize(const RECT* frame) const;

    HWND window_ = nullptr;
    SIZE client_{};
    bool centred_ = false;
    UINT dpi_ = kLayoutDpi;
    std::vector<TControl> controls_;
    // The scaled copies of the layout's fonts, for the current DPI.
    std::map<HFONT, HFONT> fonts_;
};
