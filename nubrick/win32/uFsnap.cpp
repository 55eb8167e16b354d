#include "uFsnap.h"

#include "CopyAnimation.h"

namespace {

constexpr wchar_t kClassName[] = L"TfrmSnap";
constexpr BYTE kOpacity = 150; // out of 255
constexpr COLORREF kBackground = RGB(255, 193, 255);
constexpr int kClientWidth = 284;
constexpr int kClientHeight = 93;
// A sizeable tool window: thin caption bar with a close box, never owned by another window.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
constexpr DWORD kExtendedStyle = WS_EX_TOOLWINDOW | WS_EX_LAYERED;

HFONT Tahoma(int height) {
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
}

void RegisterWindowClass(WNDPROC procedure, HBRUSH background) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(1));
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);
}

// Grows to its text, as an auto-sized label does, where the font is wider than planned.
void FitLabelToText(HWND label, HFONT font) {
    wchar_t text[128] = L"";
    const int length = GetWindowTextW(label, text, 128);
    HDC dc = GetDC(label);
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, length, &extent);
    SelectObject(dc, previous);
    ReleaseDC(label, dc);
    RECT placed;
    GetClientRect(label, &placed);
    if (extent.cx > placed.right)
        SetWindowPos(label, nullptr, 0, 0, extent.cx, placed.bottom, SWP_NOMOVE | SWP_NOZORDER);
}

} // namespace

TfrmSnap::TfrmSnap()
    : formFont_(Tahoma(-11)), labelFont_(Tahoma(-13)), background_(CreateSolidBrush(kBackground)) {
    RegisterWindowClass(WindowProc, background_);
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExtendedStyle);
    handle_ =
        CreateWindowExW(kExtendedStyle, kClassName, L"バックアップ実行中", kStyle, CW_USEDEFAULT,
                        CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                        nullptr, GetModuleHandleW(nullptr), this);
    SetLayeredWindowAttributes(handle_, 0, kOpacity, LWA_ALPHA);
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_), FALSE);

    Animate1 = CopyAnimation::Create(handle_, 8, 8, 272, 60, kBackground);
    Label1 = CreateWindowExW(0, L"STATIC", L"バックアップを実行中です", WS_CHILD | WS_VISIBLE, 64,
                             74, 144, 16, handle_, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(Label1, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont_), FALSE);
    FitLabelToText(Label1, labelFont_);
    ShowWindow(handle_, SW_SHOWNORMAL);
    UpdateWindow(handle_);
}

TfrmSnap::~TfrmSnap() {
    if (IsWindow(handle_))
        DestroyWindow(handle_);
    DeleteObject(formFont_);
    DeleteObject(labelFont_);
    DeleteObject(background_);
}

LRESULT CALLBACK TfrmSnap::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* form = reinterpret_cast<TfrmSnap*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_CTLCOLORSTATIC: // the label on the form's own colour
        SetBkColor(reinterpret_cast<HDC>(wParam), kBackground);
        return reinterpret_cast<LRESULT>(form->background_);
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
