/*
 * Finds a window's DPI and scales sizes, frames and fonts to it. The two user32 functions looked
 * up by name are kept in static locals after the first call; where one is missing, an older call
 * answers instead.
 */
#include "platform/win32/Dpi.h"

namespace {

// Null when this Windows lacks the function, so callers check before calling.
template <typename Function> Function User32(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

using TGetDpiForWindow = UINT(WINAPI*)(HWND);
using TAdjustWindowRectExForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

// The screen's own DPI: the system DPI of a program that declares awareness.
UINT ScreenDpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kLayoutDpi;
}

} // namespace

UINT WindowDpi(HWND window) {
    static const auto getDpiForWindow = User32<TGetDpiForWindow>("GetDpiForWindow");
    if (getDpiForWindow != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        // Zero means an invalid window; the screen's DPI then stands in.
        if (dpi != 0)
            return dpi;
    }
    return ScreenDpi();
}

int ScaleToDpi(int value, UINT dpi) {
    // Rounds to the nearest: 15 at 120 DPI is 18.75, giving 19.
    return MulDiv(value, static_cast<int>(dpi), static_cast<int>(kLayoutDpi));
}

RECT ScaleToDpi(const RECT& rect, UINT dpi) {
    return {ScaleToDpi(rect.left, dpi), ScaleToDpi(rect.top, dpi), ScaleToDpi(rect.right, dpi),
            ScaleToDpi(rect.bottom, dpi)};
}

SIZE FrameSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, bool menu, UINT dpi) {
    static const auto adjustForDpi = User32<TAdjustWindowRectExForDpi>("AdjustWindowRectExForDpi");
    RECT frame{0, 0, clientWidth, clientHeight};
    // The fallback takes no DPI, so its frame ignores the one given.
    if (adjustForDpi == nullptr || !adjustForDpi(&frame, style, menu, exStyle, dpi))
        AdjustWindowRectEx(&frame, style, menu, exStyle);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

HFONT ScaledFont(HFONT font, UINT dpi) {
    LOGFONTW look{};
    GetObjectW(font, sizeof look, &look);
    // The sign, which tells character height from cell height, survives: -12 at 144 DPI becomes
    // -18.
    look.lfHeight = ScaleToDpi(look.lfHeight, dpi);
    look.lfWidth = ScaleToDpi(look.lfWidth, dpi);
    return CreateFontIndirectW(&look);
}
