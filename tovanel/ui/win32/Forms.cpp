/*
 * Runs windows as modal forms and supplies the title, message box, font, control and label helpers
 * used around them. A form's Create must come first, since it makes the window and its brush;
 * ShowModal then settles the DPI layout and pumps messages until EndModal clears modal_.
 * WindowProc finds the form object behind a window handle and passes messages to the virtual
 * Dispatch. Activation and focus messages meet in RestoreFocus, which works from the remembered
 * activeControl_.
 */
#include "Forms.h"

#include "system/win32/WideText.h"

#include <stdexcept>

// For C:\Apps\TOVANEL.v2.exe the first cut leaves TOVANEL.v2.exe, the second TOVANEL, and lowering
// from index 1 gives Tovanel. A path without a separator is kept whole, because npos + 1 wraps to
// 0.
std::wstring ApplicationTitle() {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name = path;
    name = name.substr(name.find_last_of(L"\\/") + 1);
    name = name.substr(0, name.find(L'.'));
    if (name.size() > 1)
        CharLowerBuffW(name.data() + 1, static_cast<DWORD>(name.size() - 1));
    return name;
}

int ShowBox(HWND owner, const std::string& text, UINT flags) {
    return MessageBoxW(owner, Widen(text).c_str(), ApplicationTitle().c_str(), flags);
}

HFONT MakeFont(int height, const wchar_t* face) {
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
}

HWND MakeControl(HWND parent, const wchar_t* windowClass, const wchar_t* text, DWORD style,
                 int left, int top, int width, int height, int id, HFONT font, DWORD exStyle) {
    // For a child window the menu parameter carries the control's id, which later arrives in its
    // notifications. The font is not owned by the control, so it must outlive it.
    HWND control = CreateWindowExW(
        exStyle, windowClass, text, WS_CHILD | WS_VISIBLE | style, left, top, width, height, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

void FitLabel(HWND label) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    const int length = GetWindowTextLengthW(label);
    // One extra place for the terminator that GetWindowTextW writes; resizing to the returned
    // count drops it again, so it is not measured.
    std::wstring text(length + 1, L'\0');
    text.resize(GetWindowTextW(label, text.data(), length + 1));
    const HDC dc = GetDC(label);
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // The device context must get its former font back before it is released.
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
}

// The derived part is already gone here, so messages sent by DestroyWindow reach TForm::Dispatch
// and not an override. The brush goes last because the window paints with it.
TForm::~TForm() {
    if (IsWindow(handle_))
        DestroyWindow(handle_);
    if (background_ != nullptr)
        DeleteObject(background_);
}

void TForm::Create(const TLook& look) {
    background_ = CreateSolidBrush(look.colour);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    windowClass.hbrBackground = background_;
    windowClass.lpszClassName = look.className;
    RegisterClassW(&windowClass);
    clientSize_ = {look.clientWidth, look.clientHeight};
    centred_ = look.centred;
    // The look gives the client size, so the frame is grown around it. With borders of 8 pixels, a
    // client 400 wide gives a frame from -8 to 408, thus a width of 416.
    RECT frame{0, 0, look.clientWidth, look.clientHeight};
    AdjustWindowRectEx(&frame, look.style, FALSE, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    int left = 0;
    int top = 0;
    if (look.centred) {
        left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    }
    // Passing this lets WindowProc tie the window to its form while the window is still being
    // created.
    handle_ = CreateWindowExW(0, look.className, look.caption, look.style, left, top, width, height,
                              nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (handle_ == nullptr)
        throw std::runtime_error("a window cannot be created");
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(look.font), FALSE);
}

void TForm::ShowModal(HWND owner) {
    if (IsWindowVisible(handle_))
        throw std::runtime_error("表示されているウィンドウをモーダルにすることはできません");
    SetWindowLongPtrW(handle_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    // An owner that was already disabled, say by another modal window, must stay disabled
    // afterwards, so its state is noted before it is changed.
    const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    const UINT dpi = WindowDpi(handle_);
    // The first showing adopts the layout, with the controls in place; later ones rescale only if
    // the DPI has changed meanwhile.
    if (!layout_.Adopted() || dpi != layout_.Dpi())
        ScaleLayout(dpi);
    Guarded([this] { FormShow(); });
    modal_ = true;
    ShowWindow(handle_, SW_SHOW);
    SetForegroundWindow(handle_);
    MSG message;
    bool quit = false;
    while (modal_) {
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
            quit = true;
            break;
        }
        // Must come before IsDialogMessageW, which would turn Enter into a press of the default
        // button.
        if (PressFocusedButton(message))
            continue;
        if (!IsDialogMessageW(handle_, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    modal_ = false;
    if (ownerWasEnabled)
        EnableWindow(owner, TRUE);
    ShowWindow(handle_, SW_HIDE);
    if (quit) // the program is ending: the outer loop must see it too
        PostQuitMessage(static_cast<int>(message.wParam));
}

void TForm::EndModal() {
    // A modal window is hidden by its loop once the owner is enabled again, so that the owner,
    // not some other window, becomes the active one.
    if (modal_) {
        modal_ = false;
        return;
    }
    ShowWindow(handle_, SW_HIDE);
}

// The frame matters only once a layout has been adopted; the first call records the layout
// instead. LayoutScaled follows in both cases.
void TForm::ScaleLayout(UINT dpi, const RECT* frame) {
    if (layout_.Adopted())
        layout_.Apply(dpi, frame);
    else
        layout_.Adopt(handle_, clientSize_.cx, clientSize_.cy, centred_);
    LayoutScaled();
}

void TForm::SetActiveControl(HWND control) {
    activeControl_ = control;
    // In an inactive window the control is just remembered, and WM_ACTIVATE focuses it later.
    if (GetActiveWindow() == handle_)
        RestoreFocus();
}

void TForm::RestoreFocus() {
    HWND target = activeControl_;
    // A remembered control may since have been destroyed, hidden or disabled; the first tab stop
    // then takes its place.
    if (target == nullptr || !IsChild(handle_, target) || !IsWindowVisible(target) ||
        !IsWindowEnabled(target))
        target = GetNextDlgTabItem(handle_, nullptr, FALSE);
    if (target == nullptr)
        return;
    // SetFocus sends its notifications before it returns, so handlers run while the flag is still
    // set.
    restoringFocus_ = true;
    SetFocus(target);
    restoringFocus_ = false;
}

// Enter presses the focused push button, wherever it sits, as the platform's dialogs do.
bool TForm::PressFocusedButton(const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN)
        return false;
    HWND focus = GetFocus();
    if (focus != message.hwnd || !IsChild(handle_, focus) ||
        (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) ==
            0)
        return false;
    // The click is sent, not posted, so its handler has finished before the message loop goes on.
    SendMessageW(focus, BM_CLICK, 0, 0);
    return true;
}

LRESULT TForm::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        EndModal();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(handle_, focus))
                activeControl_ = focus;
        } else {
            RestoreFocus();
        }
        return 0;
    case WM_SETFOCUS:
        RestoreFocus();
        return 0;
    case DM_GETDEFID:
        // IsDialogMessageW asks this to learn which button Enter presses; the low word holds the
        // id, the high word the flag that there is one.
        return MAKELRESULT(defaultButton_, DC_HASDEFID);
    case WM_DPICHANGED: // moved to a monitor of another DPI
        // The high word holds the new DPI, and lParam points to the window rectangle the system
        // suggests for it.
        ScaleLayout(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_ERASEBKGND: {
        // The class's brush is the first instance's: every form paints with its own.
        RECT client;
        GetClientRect(handle_, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, background_);
        // Nonzero tells the system that the background is already erased.
        return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        // The control fills its background with the returned brush, which stays the form's
        // property.
        return reinterpret_cast<LRESULT>(background_);
    default:
        return DefWindowProcW(handle_, message, wParam, lParam);
    }
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* form = static_cast<TForm*>(create->lpCreateParams);
        // Set here because Dispatch uses handle_ for messages that arrive before CreateWindowExW
        // has returned.
        form->handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent ahead of WM_NCCREATE, such as WM_GETMINMAXINFO, find no form yet.
    if (form == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    return form->Dispatch(message, wParam, lParam);
}
