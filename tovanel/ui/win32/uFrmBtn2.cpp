/*
 * Puts a panel with three push buttons inside a form and shows the captions and enabled states
 * that rules_ works out for them. Toggling and resetting fetch a change from rules_, and Apply
 * carries it to the buttons. One window procedure serves two nested windows, the frame and its
 * panel, and passes clicks up to the form, which acts on them.
 */
#include "uFrmBtn2.h"

#include "system/win32/WideText.h"

#include <commctrl.h>
#include <stdexcept>

namespace {

constexpr wchar_t kClassName[] = L"TFrmBtn2";
constexpr COLORREF kPanelColour = 14998755;
constexpr int kWidth = 201;
constexpr int kHeight = 33;
constexpr int kButtonWidth = 57;
constexpr int kButtonHeight = 17;

HWND MakeButton(HWND panel, int id, int left, HFONT font) {
    return MakeControl(panel, WC_BUTTONW, L"", WS_TABSTOP | BS_PUSHBUTTON, left, 8, kButtonWidth,
                       kButtonHeight, id, font);
}

} // namespace

TFrmBtn2::TFrmBtn2(HWND form, int left, int top, HFONT font)
    : panelColour_(CreateSolidBrush(kPanelColour)) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    // A further frame finds the class already registered; this call then fails and the first
    // registration serves.
    RegisterClassW(&windowClass);
    // The frame and its panel share the class; focus moves by Tab go into both.
    const auto child = [this](HWND parent, int id, int x, int y) {
        // For a child window the menu argument carries the control id. Both windows receive this,
        // so WindowProc finds the same object from either.
        return CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, L"",
                               WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, x, y, kWidth, kHeight,
                               parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleW(nullptr), this);
    };
    handle_ = child(form, 0, left, top);
    if (handle_ == nullptr)
        throw std::runtime_error("the button frame cannot be created");
    Panel9 = child(handle_, IdPanel9, 0, 0);
    btnnew = MakeButton(Panel9, IdBtnnew, 8, font);
    btnupdate = MakeButton(Panel9, IdBtnupdate, 72, font);
    btnremove = MakeButton(Panel9, IdBtnremove, 136, font);
    // The buttons were made with empty captions; their first texts and states come through Apply.
    Apply(rules_.ResetButtons());
}

TFrmBtn2::~TFrmBtn2() {
    // The form may have destroyed its children already. The panel and buttons go with the frame,
    // and the brush, a member, outlives them all.
    if (IsWindow(handle_))
        DestroyWindow(handle_);
}

void TFrmBtn2::ToggleAdding() {
    Apply(rules_.ToggleAdding());
}

void TFrmBtn2::ToggleEditing() {
    Apply(rules_.ToggleEditing());
}

void TFrmBtn2::SetButtonState(unsigned state) {
    // The change comes from ButtonStateChange and not from rules_.
    Apply(ButtonStateChange(state));
}

void TFrmBtn2::ResetButtons() {
    Apply(rules_.ResetButtons());
}

void TFrmBtn2::Apply(const TFrameChange& change) {
    // The order must match the entries of the change: new, update, remove. An entry without a
    // caption or an enabled state leaves that part of its button as it was.
    const HWND buttons[] = {btnnew, btnupdate, btnremove};
    for (int i = 0; i < 3; ++i) {
        if (change[i].caption)
            SetWindowTextW(buttons[i], Widen(*change[i].caption).c_str());
        if (change[i].enabled)
            EnableWindow(buttons[i], *change[i].enabled ? TRUE : FALSE);
    }
}

LRESULT CALLBACK TFrmBtn2::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* frame = reinterpret_cast<TFrmBtn2*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (frame == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    // The windows share a class and an object, so the control id tells them apart: the frame was
    // created with 0.
    const bool isPanel = GetDlgCtrlID(window) == IdPanel9;
    switch (message) {
    case WM_ERASEBKGND: {
        // The frame shows its form's colour around the panel, the panel its own.
        const HDC dc = reinterpret_cast<HDC>(wParam);
        HBRUSH brush = frame->panelColour_.Brush();
        if (!isPanel)
            brush = reinterpret_cast<HBRUSH>(SendMessageW(
                GetParent(window), WM_CTLCOLORSTATIC, wParam, reinterpret_cast<LPARAM>(window)));
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, &client, brush);
        if (isPanel)
            DrawEdge(dc, &client, BDR_SUNKENOUTER, BF_RECT);
        // Tells Windows that the background is done and needs no further erasing.
        return 1;
    }
    case WM_CTLCOLORBTN:
        // The brush stays the frame's own; the button merely paints with it.
        return reinterpret_cast<LRESULT>(frame->panelColour_.Brush());
    case WM_COMMAND:
        // The form answers the buttons.
        return SendMessageW(GetParent(GetParent(window)), message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
