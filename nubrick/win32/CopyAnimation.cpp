/*
 * Plays the shared frames in a child window drawn with GDI. Create registers the window class when
 * needed and passes the background colour to WM_CREATE, which allocates the window's state and
 * starts a timer. Each tick advances the frame and invalidates the window, and WM_PAINT draws that
 * frame scaled to the client area. The state hangs on the window's user data from WM_CREATE to
 * WM_NCDESTROY, so several such windows can run side by side.
 */
#include "CopyAnimation.h"

#include "CopyFrames.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace CopyAnimation {
namespace {

constexpr wchar_t kClassName[] = L"TCopyAnimation";
constexpr UINT_PTR kTimerId = 1;

struct TState {
    int frame = CopyFrames::FirstFrame;
    COLORREF background;
};

// GDI has no translucency for these shapes: a faded shape is mixed with the background.
COLORREF Mix(const CopyFrames::TColour& colour, double opacity, COLORREF background) {
    // A value of 100 over 200 at opacity 0.25 gives 175. With an opacity from 0 to 1 the result
    // lies between the two values, so it fits a byte.
    const auto channel = [opacity](int value, int behind) {
        return static_cast<BYTE>(std::lround(behind + (value - behind) * opacity));
    };
    return RGB(channel(colour.red, GetRValue(background)),
               channel(colour.green, GetGValue(background)),
               channel(colour.blue, GetBValue(background)));
}

// Gives a at 0 and b at 1, each channel rounded on its own.
CopyFrames::TColour Between(const CopyFrames::TColour& a, const CopyFrames::TColour& b, double at) {
    const auto channel = [at](int x, int y) {
        return static_cast<int>(std::lround(x + (y - x) * at));
    };
    return {channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue)};
}

// Where the clip's picture lands in the control: centred, enlarged with the control's DPI.
struct TPlacement {
    POINT offset;
    double scale;
};

std::vector<POINT> Points(const CopyFrames::TShape& shape, const TPlacement& at) {
    std::vector<POINT> points;
    for (const CopyFrames::TPoint& point : shape.points)
        points.push_back({at.offset.x + std::lround(point.x * at.scale),
                          at.offset.y + std::lround(point.y * at.scale)});
    return points;
}

// Horizontal strips of the gradient, clipped to the polygon.
void FillPolygon(HDC dc, const CopyFrames::TShape& shape, const std::vector<POINT>& points,
                 const TPlacement& placement, COLORREF background) {
    // The region serves both as the clip for the strips and, through its box, as the range of rows
    // to paint.
    HRGN region = CreatePolygonRgn(points.data(), static_cast<int>(points.size()), WINDING);
    RECT bounds;
    GetRgnBox(region, &bounds);
    const double span = shape.gradientBottom - shape.gradientTop;
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        // Takes the pixel row back to clip coordinates before placing it in the gradient. With
        // offset 0 and scale 2, row 91 is 45.5, halfway between 35 and 56, so at is 0.5. The clamp
        // covers rows that rounding puts just outside, and a plain fill stays at 0, fillTop.
        const double at =
            span > 0 ? std::clamp(((y - placement.offset.y) / placement.scale - shape.gradientTop) /
                                      span,
                                  0.0, 1.0)
                     : 0.0;
        HBRUSH brush = CreateSolidBrush(
            Mix(Between(shape.fillTop, shape.fillBottom, at), shape.opacity, background));
        HRGN strip = CreateRectRgn(bounds.left, y, bounds.right, y + 1);
        // Narrows the one-pixel row to the part inside the polygon; a region may be both source
        // and result.
        CombineRgn(strip, strip, region, RGN_AND);
        FillRgn(dc, strip, brush);
        // Strip and brush are freed on each row: GDI handles are limited per process, and this
        // loop runs many times a second.
        DeleteObject(strip);
        DeleteObject(brush);
    }
    DeleteObject(region);
}

void DrawShape(HDC dc, const CopyFrames::TShape& shape, const TPlacement& at, COLORREF background) {
    std::vector<POINT> points = Points(shape, at);
    if (shape.filled) {
        FillPolygon(dc, shape, points, at, background);
        // Polyline does not join the ends, so the first point is repeated to close the edge. This
        // needs a filled shape to have at least one point.
        points.push_back(points.front());
    }
    // The edge grows with the picture but never falls below one pixel.
    const int width = std::max(1, static_cast<int>(std::lround(at.scale)));
    HPEN pen = CreatePen(PS_SOLID, width, Mix(shape.edge, shape.opacity, background));
    HGDIOBJ previous = SelectObject(dc, pen);
    Polyline(dc, points.data(), static_cast<int>(points.size()));
    // A pen must not be deleted while it is selected, so the old one goes back first.
    SelectObject(dc, previous);
    DeleteObject(pen);
}

// Drawn off screen first, so the loop does not flicker.
void Paint(HWND window, const TState& state) {
    PAINTSTRUCT paint;
    // BeginPaint also marks the window as up to date; without it WM_PAINT would keep coming.
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    HDC memory = CreateCompatibleDC(dc);
    // Made to match the window's DC, not the memory one, which starts with a monochrome bitmap and
    // would give a picture without colours.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    HBRUSH background = CreateSolidBrush(state.background);
    FillRect(memory, &client, background);
    DeleteObject(background);
    // Drawn as shapes at every size, so the picture stays sharp when the control grows.
    const double scale = std::min(static_cast<double>(client.right) / CopyFrames::ClipWidth,
                                  static_cast<double>(client.bottom) / CopyFrames::ClipHeight);
    // The smaller scale wins, so the whole clip fits, and the spare room is split evenly. A client
    // area of 544 by 150 gives scale 2 and an offset of 0 and 15.
    const TPlacement at{
        {static_cast<LONG>(std::lround((client.right - CopyFrames::ClipWidth * scale) / 2)),
         static_cast<LONG>(std::lround((client.bottom - CopyFrames::ClipHeight * scale) / 2))},
        scale};
    for (const CopyFrames::TShape& shape : CopyFrames::Frame(state.frame))
        DrawShape(memory, shape, at, state.background);
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    // Takes the bitmap out of the DC before both are deleted.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(window, &paint);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_CREATE has stored the state; messages that arrive earlier go to the default
    // handler, which does not need it.
    auto* state = reinterpret_cast<TState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_CREATE: {
        const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // Owned by the window from here on: freed when it is destroyed.
        auto fresh = std::make_unique<TState>(
            TState{CopyFrames::FirstFrame,
                   static_cast<COLORREF>(reinterpret_cast<UINT_PTR>(create->lpCreateParams))});
        // From here the raw pointer in the user data is the only owner, until WM_NCDESTROY takes
        // it back.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(fresh.release()));
        SetTimer(window, kTimerId, CopyFrames::FrameIntervalMs, nullptr);
        return 0;
    }
    case WM_TIMER:
        state->frame = CopyFrames::NextFrame(state->frame);
        // FALSE asks for no erasing, as Paint covers the whole client area.
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        // Claims the background is already erased, which keeps Windows from clearing the window
        // before each frame and causing flicker.
        return 1;
    case WM_PAINT:
        Paint(window, *state);
        return 0;
    // The last message a window gets, so nothing needs the state afterwards. If WM_CREATE never
    // ran, the pointer is null and freeing it does nothing.
    case WM_NCDESTROY: {
        KillTimer(window, kTimerId);
        const std::unique_ptr<TState> owned(state); // freed on leaving
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

HWND Create(HWND parent, int left, int top, int width, int height, COLORREF background) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    // The class is registered by the first call and found by later ones, since it stays for the
    // life of the process.
    if (!GetClassInfoW(instance, kClassName, &windowClass)) {
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kClassName;
        RegisterClassW(&windowClass);
    }
    // The colour travels inside the pointer argument itself, not behind it, so nothing has to
    // outlive the call. The result is null if the window could not be made.
    return CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE, left, top, width, height,
                           parent, nullptr, instance,
                           reinterpret_cast<void*>(static_cast<UINT_PTR>(background)));
}

} // namespace CopyAnimation
