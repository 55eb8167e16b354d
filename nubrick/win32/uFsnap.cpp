/*
 * Builds a translucent tool window and lets it answer messages until it is destroyed. The
 * constructor creates the window and then its controls; one scaling step gives them their places
 * and fonts, at the start and again when the DPI changes. Progress text arrives by WM_COPYDATA and
 * is spread over the progress lines. The stop button and an ordinary close both end in WM_DESTROY,
 * which posts the stored exit status, so a status has to be set before the window is destroyed.
 * The window procedure reaches its object through the window's user data.
 */
#include "uFsnap.h"

#include "CopyAnimation.h"
#include "platform/win32/Dpi.h"
#include "platform/win32/IndicatorProgress.h"

#include <sstream>
#include <utility>
#include <vector>

namespace {

constexpr wchar_t kClassName[] = L"TfrmSnap";
// About 59 percent opaque (150 / 255), for the controls as well as the form.
constexpr BYTE kOpacity = 150; // out of 255
constexpr COLORREF kBackground = RGB(255, 193, 255);
constexpr int kClientWidth = 284;
constexpr int kClientHeight = 183;
constexpr RECT kAnimate1{8, 8, 8 + 272, 8 + 60};
constexpr RECT kLabel1{64, 74, 64 + 144, 74 + 16};
// The progress lines below the note, each as wide as the animation; then the stop button.
constexpr int kProgressTop = 96;
// Three lines of 16 from 96 on end at 144, just above the stop button's top at 150; a fourth would
// run into it.
constexpr int kProgressLineHeight = 16;
constexpr RECT kBtnStop{201, 150, 201 + 75, 150 + 25};
// A sizeable tool window: thin caption bar with a close box, never owned by another window.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
// Without WS_EX_LAYERED the opacity could not be set.
constexpr DWORD kExtendedStyle = WS_EX_TOOLWINDOW | WS_EX_LAYERED;

// A negative height means the height of the characters, not of the cell: -11 is about 8 points at
// 96 DPI (11 * 72 / 96 = 8.25). The caller owns the font.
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
    // Room for 127 characters and the null; a longer text would be measured cut short.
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
    // A client rectangle starts at 0, so right is the width. The label is only ever widened: a
    // text of 150 in a label of 144 makes it 150, one of 120 leaves it at 144.
    if (extent.cx > placed.right)
        SetWindowPos(label, nullptr, 0, 0, extent.cx, placed.bottom, SWP_NOMOVE | SWP_NOZORDER);
}

RECT ProgressLinePlace(std::size_t line) {
    const int top = kProgressTop + static_cast<int>(line) * kProgressLineHeight;
    return {kAnimate1.left, top, kAnimate1.right, top + kProgressLineHeight};
}

// The first line ends in the pair's folder, whose middle gives way; the others end in words.
HWND MakeProgressLine(HWND form, std::size_t line) {
    const DWORD ellipsis = line == 0 ? SS_PATHELLIPSIS : SS_ENDELLIPSIS;
    return CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOPREFIX | ellipsis, 0, 0,
                           0, 0, form, reinterpret_cast<HMENU>(TfrmSnap::IdProgressLine1 + line),
                           GetModuleHandleW(nullptr), nullptr);
}

void SetTextIfChanged(HWND control, const std::wstring& text) {
    // One character more than the text, for the null that GetWindowTextW writes; the returned
    // count leaves the null out, so the resize drops it.
    std::wstring shown(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    shown.resize(static_cast<std::size_t>(
        GetWindowTextW(control, shown.data(), static_cast<int>(shown.size()))));
    if (shown != text) // a static repaints on every change: the window would flicker
        SetWindowTextW(control, text.c_str());
}

// Copies the text, as the sender's memory is valid only while the message is handled. cbData
// counts bytes: 10 bytes are 5 characters. No null is looked for, so one sent along would become
// part of the text.
std::wstring CopiedText(const COPYDATASTRUCT& data) {
    if (data.lpData == nullptr)
        return {};
    return std::wstring(static_cast<const wchar_t*>(data.lpData), data.cbData / sizeof(wchar_t));
}

} // namespace

TfrmSnap::TfrmSnap()
    : formFont_(Tahoma(-11)), labelFont_(Tahoma(-13)), background_(CreateSolidBrush(kBackground)) {
    RegisterWindowClass(WindowProc, background_);
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExtendedStyle);
    // Passing this lets WM_NCCREATE store the object for the messages that follow. handle_ itself
    // is set only once the call returns, so handlers running during creation cannot rely on it.
    handle_ =
        CreateWindowExW(kExtendedStyle, kClassName, L"バックアップ実行中", kStyle, CW_USEDEFAULT,
                        CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                        nullptr, GetModuleHandleW(nullptr), this);
    // A layered window stays invisible until its attributes are set.
    SetLayeredWindowAttributes(handle_, 0, kOpacity, LWA_ALPHA);
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_), FALSE);

    Animate1 = CopyAnimation::Create(handle_, kAnimate1.left, kAnimate1.top,
                                     kAnimate1.right - kAnimate1.left,
                                     kAnimate1.bottom - kAnimate1.top, kBackground);
    Label1 = CreateWindowExW(0, L"STATIC", L"バックアップを実行中です", WS_CHILD | WS_VISIBLE,
                             kLabel1.left, kLabel1.top, kLabel1.right - kLabel1.left,
                             kLabel1.bottom - kLabel1.top, handle_, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    for (std::size_t line = 0; line < progressLines_.size(); ++line)
        progressLines_[line] = MakeProgressLine(handle_, line);
    btnStop_ = CreateWindowExW(0, L"BUTTON", L"中止", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0,
                               0, 0, handle_, reinterpret_cast<HMENU>(IdBtnStop),
                               GetModuleHandleW(nullptr), nullptr);
    // Needs all the controls to exist, as it places each of them, and comes before ShowWindow so
    // that the window first appears laid out.
    ScaleTo(WindowDpi(handle_), nullptr);
    ShowWindow(handle_, SW_SHOWNORMAL);
    UpdateWindow(handle_);
}

// The window goes before the fonts and the brush that it and its controls use. After the message
// loop it is usually gone already, hence the check.
TfrmSnap::~TfrmSnap() {
    if (IsWindow(handle_))
        DestroyWindow(handle_);
    DeleteScaledFonts();
    DeleteObject(formFont_);
    DeleteObject(labelFont_);
    DeleteObject(background_);
}

void TfrmSnap::DeleteScaledFonts() {
    for (HFONT* font : {&scaledFormFont_, &scaledLabelFont_}) {
        if (*font != nullptr)
            DeleteObject(*font);
        *font = nullptr;
    }
}

// Works from the 96 DPI layout and fonts each time, so that rounding does not add up over several
// changes. At 96 DPI the scaled members stay null and the original fonts are used, which
// DeleteScaledFonts leaves alone.
void TfrmSnap::ScaleTo(UINT dpi, const RECT* suggested) {
    DeleteScaledFonts();
    HFONT formFont = formFont_;
    HFONT labelFont = labelFont_;
    if (dpi != kLayoutDpi) {
        formFont = scaledFormFont_ = ScaledFont(formFont_, dpi);
        labelFont = scaledLabelFont_ = ScaledFont(labelFont_, dpi);
    }
    const SIZE frame = FrameSize(ScaleToDpi(kClientWidth, dpi), ScaleToDpi(kClientHeight, dpi),
                                 kStyle, kExtendedStyle, false, dpi);
    // Only the corner of the suggested rectangle is taken; the size is the one that fits the
    // layout, so a size the user has dragged is given up here.
    if (suggested != nullptr)
        SetWindowPos(handle_, nullptr, suggested->left, suggested->top, frame.cx, frame.cy,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    else
        SetWindowPos(handle_, nullptr, 0, 0, frame.cx, frame.cy,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont), FALSE);
    std::vector<std::pair<HWND, RECT>> places{{Animate1, kAnimate1}, {Label1, kLabel1}};
    for (std::size_t line = 0; line < progressLines_.size(); ++line)
        places.emplace_back(progressLines_[line], ProgressLinePlace(line));
    places.emplace_back(btnStop_, kBtnStop);
    for (const auto& [control, place] : places) {
        const RECT scaled = ScaleToDpi(place, dpi);
        SetWindowPos(control, nullptr, scaled.left, scaled.top, scaled.right - scaled.left,
                     scaled.bottom - scaled.top, SWP_NOZORDER | SWP_NOACTIVATE);
        if (control != Animate1)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(formFont), TRUE);
    }
    // After the loop, which gave Label1 the form's font and its planned size. The fit comes last
    // because it measures with the final font and may widen that size.
    SendMessageW(Label1, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont), TRUE);
    FitLabelToText(Label1, labelFont);
    InvalidateRect(handle_, nullptr, TRUE);
}

// "a\nb" shows "a", "b" and an empty third line, which clears what stood there. The string is new
// for each line because getline leaves it untouched once the text is used up.
void TfrmSnap::ShowProgress(const std::wstring& text) {
    std::wistringstream lines(text);
    for (HWND line : progressLines_) {
        std::wstring shown; // empty where the text has fewer lines
        std::getline(lines, shown);
        SetTextIfChanged(line, shown);
    }
}

// DestroyWindow sends WM_DESTROY before it returns, so the status must be stored first.
void TfrmSnap::Stop() {
    exitStatus_ = kIndicatorStopStatus;
    DestroyWindow(handle_);
}

LRESULT CALLBACK TfrmSnap::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Null for messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO; these go to the
    // default branch, which does not use it.
    auto* form = reinterpret_cast<TfrmSnap*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_CTLCOLORSTATIC: // the labels on the form's own colour
        // The returned brush fills the control, but the cells behind the letters take this colour,
        // so both have to match.
        SetBkColor(reinterpret_cast<HDC>(wParam), kBackground);
        return reinterpret_cast<LRESULT>(form->background_);
    case WM_CTLCOLORBTN: // around the button's rounded corners
        return reinterpret_cast<LRESULT>(form->background_);
    case WM_COPYDATA: {
        const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data.dwData != kProgressCopyData)
            return FALSE;
        form->ShowProgress(CopiedText(data));
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IdBtnStop && HIWORD(wParam) == BN_CLICKED)
            form->Stop();
        return 0;
    case WM_DPICHANGED: // moved to a monitor of another DPI
        form->ScaleTo(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_DESTROY:
        // The status becomes the wParam of WM_QUIT, which ends the loop in wWinMain and is
        // returned there.
        PostQuitMessage(form->exitStatus_);
        return 0;
    default:
        // WM_CLOSE is handled here too: the default destroys the window, and the status stays 0.
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
