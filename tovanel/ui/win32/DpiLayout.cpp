#include "DpiLayout.h"

#include <algorithm>
#include <commctrl.h>
#include <string>

namespace {

// What a control keeps free beside a neighbour or the window's edge when it widens, at 96 DPI.
constexpr int kGap = 4;

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

bool IsClass(HWND window, const wchar_t* name) {
    return lstrcmpiW(ClassOf(window).c_str(), name) == 0;
}

std::wstring TextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(length + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), length + 1));
    return text;
}

RECT PlaceInParent(HWND control) {
    RECT place;
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// A drop-down's height includes its open list, as its creation gave it.
int FullHeight(HWND control, const RECT& place) {
    if (!IsClass(control, WC_COMBOBOXW))
        return place.bottom - place.top;
    RECT dropped{};
    SendMessageW(control, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    return std::max<int>(dropped.bottom - dropped.top, place.bottom - place.top);
}

// Buttons of every kind and plain text labels carry captions that must show whole.
enum class TCaption { None, PushButton, CheckBox, GroupBox, Label };

TCaption CaptionKind(HWND control) {
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    if (IsClass(control, WC_BUTTONW)) {
        switch (style & BS_TYPEMASK) {
        case BS_GROUPBOX:
            return TCaption::GroupBox;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
        case BS_3STATE:
        case BS_AUTO3STATE:
            return TCaption::CheckBox;
        default:
            return TCaption::PushButton;
        }
    }
    if (IsClass(control, WC_STATICW) && (style & SS_TYPEMASK) <= SS_RIGHT)
        return TCaption::Label;
    return TCaption::None;
}

// Beyond the text: a push button's edges and focus frame, a check box's box, a group box's
// indent at both ends of its caption.
int ChromeOf(TCaption kind) {
    switch (kind) {
    case TCaption::PushButton:
        return 8;
    case TCaption::CheckBox:
        return 19;
    case TCaption::GroupBox:
        return 16;
    default:
        return 0;
    }
}

SIZE TextExtent(HWND control, const std::wstring& text) {
    SIZE size{};
    const HDC dc = GetDC(control);
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size;
}

// Whether a label has room for more than one line of its text.
bool IsMultiLine(HWND control, const SIZE& line) {
    RECT client;
    GetClientRect(control, &client);
    return client.bottom >= 2 * line.cy;
}

} // namespace

TDpiLayout::~TDpiLayout() {
    for (const auto& [design, scaled] : fonts_)
        DeleteObject(scaled);
}

void TDpiLayout::Adopt(HWND window, int clientWidth, int clientHeight, bool centred) {
    window_ = window;
    client_ = {clientWidth, clientHeight};
    centred_ = centred;
    Collect(window);
    Apply(WindowDpi(window));
}

// The form's own children, and the children of the containers among them (they are marked as
// holding controls for the dialog keys); a common control's inner parts look after themselves.
void TDpiLayout::Collect(HWND parent) {
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        const RECT place = PlaceInParent(child);
        TControl control{child,
                         {place.left, place.top, place.right, place.top + FullHeight(child, place)},
                         reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)),
                         {},
                         0,
                         0};
        if (IsClass(child, WC_LISTVIEWW)) {
            const HWND header = ListView_GetHeader(child);
            for (int i = 0; i < Header_GetItemCount(header); ++i)
                control.columns.push_back(ListView_GetColumnWidth(child, i));
        } else if (IsClass(child, WC_LISTBOXW) &&
                   (GetWindowLongW(child, GWL_STYLE) & LBS_OWNERDRAWFIXED)) {
            control.itemHeight = static_cast<int>(SendMessageW(child, LB_GETITEMHEIGHT, 0, 0));
        } else if (IsClass(child, WC_COMBOBOXW) &&
                   (GetWindowLongW(child, GWL_STYLE) & CBS_OWNERDRAWFIXED)) {
            control.itemHeight = static_cast<int>(SendMessageW(child, CB_GETITEMHEIGHT, 0, 0));
            control.fieldHeight =
                static_cast<int>(SendMessageW(child, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
        }
        controls_.push_back(control);
        if (GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT)
            Collect(child);
    }
}

void TDpiLayout::Apply(UINT dpi, const RECT* frame) {
    std::map<HFONT, HFONT> previous;
    previous.swap(fonts_);
    dpi_ = dpi;
    Resize(frame);
    for (const TControl& control : controls_)
        Place(control, FontAt(control.font));
    for (const TControl& control : controls_)
        FitCaption(control);
    for (const auto& [design, scaled] : previous)
        DeleteObject(scaled);
    InvalidateRect(window_, nullptr, TRUE);
}

HFONT TDpiLayout::FontAt(HFONT design) {
    if (design == nullptr || dpi_ == kLayoutDpi)
        return design;
    HFONT& scaled = fonts_[design];
    if (scaled == nullptr)
        scaled = ScaledFont(design, dpi_);
    return scaled;
}

void TDpiLayout::Resize(const RECT* frame) const {
    const auto style = static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongW(window_, GWL_EXSTYLE));
    const bool menu = (style & WS_CHILD) == 0 && GetMenu(window_) != nullptr;
    const SIZE client{Scale(client_.cx), Scale(client_.cy)};
    const SIZE size = FrameSize(client.cx, client.cy, style, exStyle, menu, dpi_);
    RECT now;
    GetWindowRect(window_, &now);
    POINT at{now.left, now.top};
    if (frame != nullptr)
        at = {frame->left, frame->top};
    else if (centred_)
        at = {(GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2,
              (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2};
    SetWindowPos(window_, nullptr, at.x, at.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    // The frame can differ from what the DPI's metrics say (a menu bar that wraps, a system
    // that draws every frame at one DPI): the client area keeps the layout's size all the same.
    RECT shown;
    GetClientRect(window_, &shown);
    if (!IsIconic(window_) && (shown.right != client.cx || shown.bottom != client.cy))
        SetWindowPos(window_, nullptr, 0, 0, size.cx + client.cx - shown.right,
                     size.cy + client.cy - shown.bottom,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

void TDpiLayout::Place(const TControl& control, HFONT font) const {
    const HWND handle = control.handle;
    if (font != nullptr)
        SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (IsClass(handle, STATUSCLASSNAMEW)) {
        SendMessageW(handle, WM_SIZE, 0, 0); // it sits along the bottom edge by itself
        return;
    }
    const RECT place = Scale(control.place);
    SetWindowPos(handle, nullptr, place.left, place.top, place.right - place.left,
                 place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    for (std::size_t i = 0; i < control.columns.size(); ++i)
        ListView_SetColumnWidth(handle, static_cast<int>(i), Scale(control.columns[i]));
    if (control.itemHeight > 0 && IsClass(handle, WC_LISTBOXW))
        SendMessageW(handle, LB_SETITEMHEIGHT, 0, Scale(control.itemHeight));
    if (control.itemHeight > 0 && IsClass(handle, WC_COMBOBOXW)) {
        SendMessageW(handle, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), Scale(control.fieldHeight));
        SendMessageW(handle, CB_SETITEMHEIGHT, 0, Scale(control.itemHeight));
    }
}

// Widens the control by what its caption lacks, into the room on its right, then on its left,
// up to its neighbours on the same rows and the edges of its parent.
void TDpiLayout::FitCaption(const TControl& control) const {
    const TCaption kind = CaptionKind(control.handle);
    const std::wstring text = TextOf(control.handle);
    if (kind == TCaption::None || text.empty())
        return;
    const SIZE line = TextExtent(control.handle, text);
    if (kind == TCaption::Label && IsMultiLine(control.handle, line))
        return; // it wraps
    RECT place = PlaceInParent(control.handle);
    int lack = line.cx + Scale(ChromeOf(kind)) - (place.right - place.left);
    if (lack <= 0)
        return;
    const HWND parent = GetParent(control.handle);
    RECT parentClient;
    GetClientRect(parent, &parentClient);
    int leftmost = Scale(kGap);
    int rightmost = parentClient.right - Scale(kGap);
    for (const TControl& other : controls_) {
        if (other.handle == control.handle || GetParent(other.handle) != parent)
            continue;
        const RECT beside = PlaceInParent(other.handle);
        if (beside.bottom <= place.top || beside.top >= place.bottom)
            continue;
        if (beside.right <= place.left)
            leftmost = std::max<int>(leftmost, beside.right + Scale(kGap));
        else if (beside.left >= place.right)
            rightmost = std::min<int>(rightmost, beside.left - Scale(kGap));
    }
    const int toRight = std::clamp<int>(rightmost - place.right, 0, lack);
    place.right += toRight;
    lack -= toRight;
    place.left -= std::clamp<int>(place.left - leftmost, 0, lack);
    SetWindowPos(control.handle, nullptr, place.left, place.top, place.right - place.left,
                 place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
}
