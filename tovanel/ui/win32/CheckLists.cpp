/*
 * Provides a list box and a drop-down list whose items can be ticked one by one. The tick lives in
 * the control's own item data, 1 for ticked and 0 for not, and the rows are owner-drawn from it.
 * Window subclasses catch the mouse and the space bar and call Toggle, which stores the new value
 * through SetChecked and invalidates what shows it. The system sends draw requests to the parent
 * window, which has to hand them to DrawItem. The subclasses keep a raw pointer to the C++ object,
 * so it must not move while they are installed.
 */
#include "CheckLists.h"

#include "platform/win32/Dpi.h"

#include <algorithm>
#include <commctrl.h>
#include <windowsx.h>

namespace {

// The box stays this far from the row's edges, so that the boxes of neighbouring rows never touch.
constexpr int kBoxGap = 1;
constexpr int kIndent = 2;
// Upper limit for the side of the box before scaling, and the base for the number of strokes in
// the tick.
constexpr int kBoxLargest = 13;
constexpr int kLabelSpace = 4;
// What a drop-down list's frame adds to the height of its selection field.
constexpr int kComboFrame = 6;

// WS_VISIBLE is not added here, so a control starts hidden unless the style passed in has it. For
// a child window the menu argument carries the control id. The control does not take ownership of
// the font, which must outlive its use there.
HWND MakeChild(HWND parent, DWORD exStyle, const wchar_t* windowClass, DWORD style,
               const TControlPlace& place, int id, HFONT font) {
    HWND control = CreateWindowExW(exStyle, windowClass, L"", WS_CHILD | style, place.left,
                                   place.top, place.width, place.height, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

void DrawLabel(const DRAWITEMSTRUCT& item, RECT area, const std::wstring& text, bool selected) {
    // Keeps the text from painting over the row background drawn before it.
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    // DT_NOPREFIX shows an ampersand in an item as it is instead of underlining the next letter.
    DrawTextW(item.hDC, text.c_str(), -1, &area,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void DrawRowBackground(const DRAWITEMSTRUCT& item, bool selected) {
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
}

// A flat box with a tick, the same at every size the rows give it.
void DrawCheckBox(HDC dc, const RECT& box, bool checked) {
    FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &box, GetSysColorBrush(COLOR_BTNSHADOW));
    if (!checked)
        return;
    const int size = box.right - box.left;
    // Maps a grid of 11 units onto the box. At size 13 the corner (4, 7) lands at 4 * 13 / 11 = 4
    // and 7 * 13 / 11 = 8, rounded down.
    const auto at = [&](int x, int y) {
        return POINT{box.left + size * x / 11, box.top + size * y / 11};
    };
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ old = SelectObject(dc, pen);
    // Strokes a pixel apart, two at the smallest size: a tick of one-pixel lines is lost there.
    const int strokes = std::max(2, size * 2 / kBoxLargest);
    for (int thickness = 0; thickness < strokes; ++thickness) {
        POINT tick[] = {at(2, 5), at(4, 7), at(9, 2)};
        for (POINT& point : tick)
            point.y += thickness;
        Polyline(dc, tick, 3);
    }
    // A pen must not be deleted while it is selected into a device context. The brushes above
    // belong to the system and are not deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// One item of a check list: its box, then its text.
void DrawCheckItem(const DRAWITEMSTRUCT& item, bool checked, const std::wstring& text) {
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    DrawRowBackground(item, selected);
    const RECT& row = item.rcItem;
    const UINT dpi = WindowDpi(item.hwndItem);
    // The row height limits the box. With unscaled values, a row 20 high gets the full 13 with its
    // top 3 below the row's, while a row 12 high gets 12 - 2 = 10.
    const int size = std::min(ScaleToDpi(kBoxLargest, dpi), static_cast<int>(row.bottom - row.top) -
                                                                2 * ScaleToDpi(kBoxGap, dpi));
    const int top = row.top + (row.bottom - row.top - size) / 2;
    const int indent = ScaleToDpi(kIndent, dpi);
    const RECT box{row.left + indent, top, row.left + indent + size, top + size};
    DrawCheckBox(item.hDC, box, checked);
    DrawLabel(item, {box.right + ScaleToDpi(kLabelSpace, dpi), row.top, row.right, row.bottom},
              text, selected);
    if (item.itemState & ODS_FOCUS)
        DrawFocusRect(item.hDC, &row);
}

// The caller passes the message pair, so this serves both list boxes and combos. An error result
// is negative and gives an empty string, like an empty item.
std::wstring ListText(HWND list, UINT lengthMessage, UINT textMessage, int index) {
    const LRESULT length = SendMessageW(list, lengthMessage, index, 0);
    if (length <= 0)
        return {};
    // The control also writes a terminating null, so the buffer is one longer than the text and is
    // cut back afterwards.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(list, textMessage, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace

// LBS_HASSTRINGS makes the owner-drawn list keep the item texts, which DrawItem reads back.
TCheckListBox::TCheckListBox(HWND parent, int id, const TControlPlace& place, int itemHeight,
                             HFONT font, const std::vector<std::wstring>& items)
    : handle_(MakeChild(parent, WS_EX_CLIENTEDGE, WC_LISTBOXW,
                        WS_TABSTOP | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY |
                            LBS_NOINTEGRALHEIGHT,
                        place, id, font)) {
    // With fixed-height owner drawing one height holds for all rows, and the index must be 0.
    SendMessageW(handle_, LB_SETITEMHEIGHT, 0, itemHeight);
    for (const std::wstring& text : items) {
        const LRESULT index =
            SendMessageW(handle_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SendMessageW(handle_, LB_SETITEMDATA, index, 0);
    }
    SetWindowSubclass(handle_, ListProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

// Stops messages from reaching this object once it is gone. The window itself is not destroyed
// here; it goes with its parent.
TCheckListBox::~TCheckListBox() {
    RemoveWindowSubclass(handle_, ListProc, 0);
}

// An invalid index yields LB_ERR, which is not 1 and so reads as unticked.
bool TCheckListBox::Checked(int index) const {
    return SendMessageW(handle_, LB_GETITEMDATA, index, 0) == 1;
}

void TCheckListBox::SetChecked(int index, bool checked) {
    SendMessageW(handle_, LB_SETITEMDATA, index, checked ? 1 : 0);
    RECT row{};
    // Only this row is repainted, and without erasing, because drawing fills the whole row anyway.
    if (SendMessageW(handle_, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&row)) != LB_ERR)
        InvalidateRect(handle_, &row, FALSE);
}

// The range check drops the index the list reports when it is empty or has no matching item.
void TCheckListBox::Toggle(int index) {
    if (index >= 0 && index < SendMessageW(handle_, LB_GETCOUNT, 0, 0))
        SetChecked(index, !Checked(index));
}

void TCheckListBox::DrawItem(const DRAWITEMSTRUCT& item) const {
    // An item id of -1 is a draw request for an empty list, so there is no text or tick to read.
    if (item.itemID == static_cast<UINT>(-1)) {
        DrawRowBackground(item, false);
        return;
    }
    DrawCheckItem(item, item.itemData == 1,
                  ListText(handle_, LB_GETTEXTLEN, LB_GETTEXT, static_cast<int>(item.itemID)));
}

LRESULT CALLBACK TCheckListBox::ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self) {
    auto* list = reinterpret_cast<TCheckListBox*>(self);
    switch (message) {
    case WM_LBUTTONDOWN:
    // The second of two quick clicks arrives as a double-click; without this case it would not
    // toggle.
    case WM_LBUTTONDBLCLK: {
        // The list still selects and takes the focus as usual.
        const LRESULT hit = SendMessageW(window, LB_ITEMFROMPOINT, 0, lParam);
        // The high word is nonzero for a point outside the client area, where the low word still
        // names the nearest item.
        if (HIWORD(hit) == 0)
            list->Toggle(LOWORD(hit));
        break;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) {
            list->Toggle(static_cast<int>(SendMessageW(window, LB_GETCARETINDEX, 0, 0)));
            return 0;
        }
        break;
    case WM_CHAR:
        // The space key also produces a character message, which the list would otherwise take as
        // a search for an item.
        if (wParam == L' ')
            return 0;
        break;
    case WM_NCDESTROY:
        // A subclass has to be removed before its window is gone; the message still goes on to the
        // default handling below.
        RemoveWindowSubclass(window, ListProc, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

// The height in place is that of the closed control. With height 21 and 8 visible items, the field
// is 21 - 6 = 15 and the creation height 21 + 8 * 15 + 2 = 143.
TCheckComboBox::TCheckComboBox(HWND parent, int id, const TControlPlace& place, int visibleItems,
                               HFONT font, const std::vector<std::wstring>& items)
    : handle_(nullptr) {
    // The selection field and each item are as high as the field inside the combo's frame. The
    // older combo sizes its list from the height given at creation, the newer one counts items.
    const int fieldHeight = place.height - kComboFrame;
    TControlPlace withList = place;
    withList.height += visibleItems * fieldHeight + 2;
    handle_ =
        MakeChild(parent, 0, WC_COMBOBOXW,
                  WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
                  withList, id, font);
    // Index -1 addresses the selection field and index 0 the rows of the list.
    SendMessageW(handle_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), fieldHeight);
    SendMessageW(handle_, CB_SETITEMHEIGHT, 0, fieldHeight);
    SendMessageW(handle_, CB_SETMINVISIBLE, visibleItems, 0);
    for (const std::wstring& text : items) {
        const LRESULT index =
            SendMessageW(handle_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SendMessageW(handle_, CB_SETITEMDATA, index, 0);
    }
    COMBOBOXINFO info{};
    // GetComboBoxInfo requires the size to be filled in beforehand.
    info.cbSize = sizeof info;
    GetComboBoxInfo(handle_, &info);
    // The drop-down list is a window of its own, so its mouse messages need a second subclass.
    list_ = info.hwndList;
    SetWindowSubclass(handle_, ComboProc, 0, reinterpret_cast<DWORD_PTR>(this));
    SetWindowSubclass(list_, ListProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

TCheckComboBox::~TCheckComboBox() {
    RemoveWindowSubclass(list_, ListProc, 0);
    RemoveWindowSubclass(handle_, ComboProc, 0);
}

bool TCheckComboBox::Checked(int index) const {
    return SendMessageW(handle_, CB_GETITEMDATA, index, 0) == 1;
}

void TCheckComboBox::SetChecked(int index, bool checked) {
    SendMessageW(handle_, CB_SETITEMDATA, index, checked ? 1 : 0);
    // Both windows show the change: the list its tick, the closed field the joined text.
    InvalidateRect(list_, nullptr, FALSE);
    InvalidateRect(handle_, nullptr, FALSE);
}

void TCheckComboBox::ClearChecks() {
    const int count = static_cast<int>(SendMessageW(handle_, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        SetChecked(i, false);
}

// Joins the ticked items in list order: with A and C ticked out of A, B and C the result is "A,C",
// and with none ticked it is empty.
std::wstring TCheckComboBox::CheckedText() const {
    std::wstring text;
    const int count = static_cast<int>(SendMessageW(handle_, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        if (Checked(i))
            text +=
                (text.empty() ? L"" : L",") + ListText(handle_, CB_GETLBTEXTLEN, CB_GETLBTEXT, i);
    }
    return text;
}

bool TCheckComboBox::Dropped() const {
    return SendMessageW(handle_, CB_GETDROPPEDSTATE, 0, 0) != 0;
}

void TCheckComboBox::Toggle(int index) {
    if (index >= 0 && index < SendMessageW(handle_, CB_GETCOUNT, 0, 0))
        SetChecked(index, !Checked(index));
}

void TCheckComboBox::DrawItem(const DRAWITEMSTRUCT& item) const {
    // The selection field shows the joined text of all ticked items, not the current item, and has
    // no box.
    if ((item.itemState & ODS_COMBOBOXEDIT) || item.itemID == static_cast<UINT>(-1)) {
        const bool selected = (item.itemState & ODS_SELECTED) && (item.itemState & ODS_FOCUS);
        DrawRowBackground(item, selected);
        DrawLabel(
            item,
            {item.rcItem.left + kIndent, item.rcItem.top, item.rcItem.right, item.rcItem.bottom},
            CheckedText(), selected);
        if (item.itemState & ODS_FOCUS)
            DrawFocusRect(item.hDC, &item.rcItem);
        return;
    }
    DrawCheckItem(item, item.itemData == 1,
                  ListText(handle_, CB_GETLBTEXTLEN, CB_GETLBTEXT, static_cast<int>(item.itemID)));
}

// The last message is handled without touching the object; the others go to ComboMessage. ListProc
// does the same for the list.
LRESULT CALLBACK TCheckComboBox::ComboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR id, DWORD_PTR self) {
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, ComboProc, id);
        return DefSubclassProc(window, message, wParam, lParam);
    }
    return reinterpret_cast<TCheckComboBox*>(self)->ComboMessage(message, wParam, lParam);
}

LRESULT CALLBACK TCheckComboBox::ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR id, DWORD_PTR self) {
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, ListProc, id);
        return DefSubclassProc(window, message, wParam, lParam);
    }
    return reinterpret_cast<TCheckComboBox*>(self)->ListMessage(message, wParam, lParam);
}

LRESULT TCheckComboBox::ComboMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        const bool wasDropped = Dropped();
        const LRESULT result = DefSubclassProc(handle_, message, wParam, lParam);
        // The default handling opens or closes the list, so comparing the state before and after
        // tells whether this very press opened it. ListMessage uses the flag to avoid ticking an
        // item with that press.
        openingPress_ = !wasDropped && Dropped();
        return result;
    }
    case WM_LBUTTONUP:
        openingPress_ = false;
        break;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && Dropped()) {
            // With no current item the index is -1, which Toggle ignores. Returning here keeps the
            // key from the combo's own handling.
            Toggle(static_cast<int>(SendMessageW(handle_, CB_GETCURSEL, 0, 0)));
            return 0;
        }
        break;
    case WM_CHAR:
        if (wParam == L' ')
            return 0;
        break;
    // Makes the window text of the combo the ticked items, so code that asks for its text gets the
    // same string as the field shows.
    case WM_GETTEXT: {
        const std::wstring text = CheckedText();
        if (wParam == 0)
            return 0;
        // The buffer size counts the terminating null: "A,C" with a size of 3 is cut to "A," and
        // returns 2. Size 0 has to be ruled out first, as the subtraction would wrap around.
        const size_t length = std::min(text.size(), static_cast<size_t>(wParam) - 1);
        auto* buffer = reinterpret_cast<wchar_t*>(lParam);
        text.copy(buffer, length);
        buffer[length] = L'\0';
        return static_cast<LRESULT>(length);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(CheckedText().size());
    default:
        break;
    }
    return DefSubclassProc(handle_, message, wParam, lParam);
}

// The list keeps the mouse while it is open, so that a press outside it still closes it.
LRESULT TCheckComboBox::ListMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // The combo hands the press that opened the list over when it is dragged onto the list.
        if (!openingPress_) {
            RECT client{};
            GetClientRect(list_, &client);
            // While the list holds the mouse, presses elsewhere arrive here too, with coordinates
            // that can be negative; the GET_X_LPARAM and GET_Y_LPARAM macros keep the sign.
            if (!PtInRect(&client, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
                break; // outside: the list closes
            const LRESULT hit = SendMessageW(list_, LB_ITEMFROMPOINT, 0, lParam);
            if (HIWORD(hit) == 0)
                Toggle(LOWORD(hit));
        }
        if (GetCapture() != list_)
            SetCapture(list_);
        // The default handling is skipped, so the press does not start the list's own selection.
        return 0;
    }
    case WM_LBUTTONUP:
        // Letting go never chooses an item and closes nothing: the list stays open for more.
        openingPress_ = false;
        if (GetCapture() != list_)
            SetCapture(list_);
        return 0;
    default:
        break;
    }
    return DefSubclassProc(list_, message, wParam, lParam);
}
