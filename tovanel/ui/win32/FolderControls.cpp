/*
 * Shows a folder tree in a list box and the drives in a combo box, and keeps the two in step.
 * Every later change of folder goes through SetDirectory, which reads the folder before it alters
 * anything, refills the rows and then calls the listeners. The combo box is such a listener: it
 * notes the last folder shown on each drive and selects that drive. Choosing a drive goes the
 * other way, through DriveChosen back to SetDirectory. Drive names arrive later as posted messages
 * and need just a repaint, since the rows are drawn from the controls' own data.
 */
#include "FolderControls.h"

#include "platform/win32/Dpi.h"
#include "system/win32/WideText.h"
#include "ui/WindowRules.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>

namespace {

// These sizes are for 96 DPI. The constructors pass them on unscaled, while DrawEntry scales the
// icon and indent to the window's DPI as it draws.
constexpr int kFolderItemHeight = 16;
constexpr int kIndentPerDepth = 8;
constexpr int kIconSize = 16;
constexpr int kDriveFieldHeight = 13; // the closed list, 19 pixels with its border
constexpr int kDriveItemHeight = 16;
constexpr int kDriveListRows = 8;
// Lies in the range from WM_APP up, which Windows leaves to applications, so it does not collide
// with the combo box's own messages.
constexpr UINT kCaptionMessage = WM_APP + 20;

// The shell's own small icons, by their long-standing numbers in its resources: nothing asks a
// drive for them.
enum TShellIcon : WORD {
    ClosedFolder = 4,
    OpenFolder = 5,
    RemovableDrive = 8,
    FixedDrive = 9,
    NetworkDrive = 10,
    CdDrive = 12,
    RamDrive = 13,
};

// Each icon is loaded at the size it is drawn at, the one nearest in the shell's resources
// shrunk or grown once by the system, and kept for the program's life.
HICON ShellIcon(TShellIcon id, int size) {
    // The size is part of the key, so windows at different DPIs each find their own: 16 pixels at
    // 96 DPI, 24 at 144.
    static std::map<std::pair<WORD, int>, TIcon> loaded;
    const auto [icon, added] = loaded.try_emplace(
        {id, size},
        static_cast<HICON>(LoadImageW(GetModuleHandleW(L"shell32.dll"), MAKEINTRESOURCEW(id),
                                      IMAGE_ICON, size, size, 0)));
    return icon->second.Get();
}

TShellIcon DriveIcon(UINT kind) {
    switch (kind) {
    case DRIVE_REMOVABLE:
        return RemovableDrive;
    case DRIVE_REMOTE:
        return NetworkDrive;
    case DRIVE_CDROM:
        return CdDrive;
    case DRIVE_RAMDISK:
        return RamDrive;
    // Kinds without an icon of their own, DRIVE_UNKNOWN among them, are shown as fixed drives.
    default:
        return FixedDrive;
    }
}

void ReportError(HWND control, const std::exception& error) {
    ShowBox(GetAncestor(control, GA_ROOT), error.what(), MB_OK | MB_ICONERROR);
}

// True for "C:\" but not for "C:" or "C:\Work".
bool IsDriveRoot(const std::wstring& path) {
    return path.size() == 3 && path[1] == L':' && path[2] == L'\\';
}

// A full path with "\" only, without a trailing one except at a drive's root. Works on the text
// alone: no drive is asked.
std::wstring FullPath(const std::string& folder) {
    std::wstring path = Widen(folder);
    for (wchar_t& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    // Asked with no buffer, the function returns the size with the terminating null; the second
    // call returns the length without it, and the resize cuts the null off. If the first call
    // fails, the text goes on as it is.
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size != 0) {
        std::wstring full(size, L'\0');
        full.resize(GetFullPathNameW(path.c_str(), size, full.data(), nullptr));
        path = full;
    }
    // A drive's root keeps its backslash because "C:" alone means the current folder on that
    // drive, not its root.
    while (path.size() > 1 && path.back() == L'\\' && !IsDriveRoot(path))
        path.pop_back();
    return path;
}

// "C:\" or "\\server\share", and the names below it.
std::pair<std::wstring, std::vector<std::wstring>> SplitPath(const std::wstring& path) {
    std::size_t rest = 0;
    std::wstring root;
    if (path.size() >= 2 && path[1] == L':') {
        root = path.substr(0, 2) + L"\\";
        // Past the end when the path is just "C:"; the loop below then finds no names.
        rest = 3;
    } else if (path.rfind(L"\\\\", 0) == 0) {
        const std::size_t share = path.find(L'\\', 2);
        // In \\srv\data\a the share's closing backslash is at 10, so the names start at 11. A path
        // that ends with the server or the share has no names.
        rest = share == std::wstring::npos ? path.size() : path.find(L'\\', share + 1);
        rest = rest == std::wstring::npos ? path.size() : rest + 1;
        root = path.substr(0, rest);
        while (root.size() > 2 && root.back() == L'\\')
            root.pop_back();
    }
    std::vector<std::wstring> names;
    while (rest < path.size()) {
        std::size_t end = path.find(L'\\', rest);
        if (end == std::wstring::npos)
            end = path.size();
        // Skips the empty piece between two backslashes in a row.
        if (end > rest)
            names.push_back(path.substr(rest, end - rest));
        rest = end + 1;
    }
    return {root, names};
}

// A drive's root already ends with a backslash, a network root does not. The folder must not be
// empty, as its last character is read.
std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    return folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

// Draws one row for both controls. The indent is given at 96 DPI: an entry at depth 2 has an
// indent of 16, so at 144 DPI its icon starts 27 pixels from the left, 18 times 1.5.
void DrawEntry(const DRAWITEMSTRUCT& item, TShellIcon iconId, int indent,
               const std::wstring& text) {
    RECT row = item.rcItem;
    FillRect(item.hDC, &row, GetSysColorBrush(COLOR_WINDOW));
    const UINT dpi = WindowDpi(item.hwndItem);
    // Held to the row's height so that the icon does not spill into the neighbouring rows.
    const int iconSize = std::min<int>(ScaleToDpi(kIconSize, dpi), row.bottom - row.top);
    const int iconLeft = row.left + ScaleToDpi(2 + indent, dpi);
    const HICON icon = ShellIcon(iconId, iconSize);
    if (icon != nullptr) {
        DrawIconEx(item.hDC, iconLeft, row.top + (row.bottom - row.top - iconSize) / 2, icon,
                   iconSize, iconSize, 0, nullptr, DI_NORMAL);
    }
    RECT label = row;
    // Reckoned from the icon's size even if the icon failed to load, so the texts stay aligned.
    // The highlight and the focus frame cover this part and leave the icon plain.
    label.left = iconLeft + iconSize + ScaleToDpi(2, dpi);
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    if (selected)
        FillRect(item.hDC, &label, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT textRect = label;
    textRect.left += ScaleToDpi(2, dpi);
    // DT_NOPREFIX shows an ampersand in a folder name as it is instead of underlining the next
    // letter.
    DrawTextW(item.hDC, text.c_str(), -1, &textRect,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    // The frame is drawn by inverting pixels, so a second call over the first would wipe it out;
    // the fills above give it a fresh ground each time. Windows sets ODS_NOFOCUSRECT while focus
    // cues are hidden.
    if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0)
        DrawFocusRect(item.hDC, &label);
}

} // namespace

TDirectoryListBox::TDirectoryListBox(HWND form, int id, int left, int top, int width, int height,
                                     HFONT font) {
    handle_ = MakeControl(form, WC_LISTBOXW, L"",
                          WS_TABSTOP | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS |
                              LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                          left, top, width, height, id, font, WS_EX_CLIENTEDGE);
    SendMessageW(handle_, LB_SETITEMHEIGHT, 0, kFolderItemHeight);
    // The window keeps this object's address, so the object must stay where it is for as long as
    // the window lives.
    SetWindowSubclass(handle_, KeysAndClicks, 0, reinterpret_cast<DWORD_PTR>(this));
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring current(size, L'\0');
    current.resize(GetCurrentDirectoryW(size, current.data()));
    // Set up by hand rather than through SetDirectory: a drive that does not answer must not make
    // the constructor fail, and there are no listeners to tell yet.
    const std::wstring start = FullPath(Narrow(current));
    TFolderContents contents;
    try {
        contents = ReadFolder(start);
    } catch (const EDriveNotAnswering&) {
        // Shown without its subfolders; the user can move on from there.
    }
    directory_ = Narrow(start);
    Fill(start, contents);
}

TDirectoryListBox::~TDirectoryListBox() {
    // The parent may have destroyed its children already, and then there is nothing left to
    // destroy.
    if (IsWindow(handle_))
        DestroyWindow(handle_);
}

// Raises EDriveNotAnswering or EFolderNotFound, in both cases before the list or directory_ has
// changed, so the old folder stays shown. DriveChosen relies on this when it puts the drive back.
void TDirectoryListBox::SetDirectory(const std::string& folder) {
    if (folder.empty())
        return;
    const std::wstring path = FullPath(folder);
    const TFolderContents contents = ReadFolder(path);
    if (!contents.exists)
        throw EFolderNotFound("フォルダが見つかりません: \"" + folder + "\"");
    const std::string directory = Narrow(path);
    // Naming the folder already shown still checks that it exists, but neither refills the rows
    // nor calls the listeners.
    if (directory == directory_)
        return;
    directory_ = directory;
    Fill(path, contents);
    // Called last, so that a listener that asks for the directory gets the new one. A listener
    // must not add another from here, since that could move the vector under this loop.
    for (const auto& listener : listeners_)
        listener(directory_);
}

void TDirectoryListBox::AddChangeListener(std::function<void(const std::string&)> listener) {
    listeners_.push_back(std::move(listener));
}

std::vector<std::string> TDirectoryListBox::EntryFolders() const {
    std::vector<std::string> folders;
    for (const TEntry& entry : entries_)
        folders.push_back(entry.folder);
    return folders;
}

// For C:\Work\Data with subfolders A and B the rows are C:\, Work and Data, open at depths 0, 1
// and 2, then A and B, closed at depth 3. Row 2, the folder itself, is selected.
void TDirectoryListBox::Fill(const std::wstring& folder, const TFolderContents& contents) {
    const auto [root, names] = SplitPath(folder);
    entries_.clear();
    entries_.push_back({root, Narrow(root), 0, true});
    std::wstring path = root;
    for (std::size_t depth = 0; depth < names.size(); ++depth) {
        path = Join(path, names[depth]);
        entries_.push_back({names[depth], Narrow(path), static_cast<int>(depth) + 1, true});
    }
    const int current = static_cast<int>(entries_.size()) - 1;
    for (const std::wstring& name : contents.subfolders) {
        entries_.push_back(
            {name, Narrow(Join(folder, name)), static_cast<int>(names.size()) + 1, false});
    }
    // Redrawing is off while the rows are replaced, to avoid flicker. Turning it on again paints
    // nothing by itself, hence the InvalidateRect at the end.
    SendMessageW(handle_, WM_SETREDRAW, FALSE, 0);
    SendMessageW(handle_, LB_RESETCONTENT, 0, 0);
    // The list box is unsorted, so a row's number is also its index in entries_; OpenSelected and
    // DrawItem depend on that.
    for (const TEntry& entry : entries_)
        SendMessageW(handle_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.text.c_str()));
    SendMessageW(handle_, LB_SETCURSEL, current, 0);
    SendMessageW(handle_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(handle_, nullptr, TRUE);
}

void TDirectoryListBox::OpenSelected() {
    const auto index = static_cast<int>(SendMessageW(handle_, LB_GETCURSEL, 0, 0));
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        return;
    try {
        // The argument refers into entries_, which Fill clears, so SetDirectory must not use it
        // once Fill has run. Errors end here in a message box because the callers are window
        // messages, through which no exception may pass.
        SetDirectory(entries_[index].folder);
    } catch (const std::exception& error) {
        ReportError(handle_, error);
    }
}

void TDirectoryListBox::DrawItem(const DRAWITEMSTRUCT& item) const {
    // Also catches the item number -1, sent for an empty list with the focus: as an unsigned
    // number it is larger than any index.
    if (item.itemID >= entries_.size())
        return;
    const TEntry& entry = entries_[item.itemID];
    DrawEntry(item, entry.open ? OpenFolder : ClosedFolder, entry.depth * kIndentPerDepth,
              entry.text);
}

// Sees the list box's messages before the list box does; what it does not handle goes on to
// DefSubclassProc.
LRESULT CALLBACK TDirectoryListBox::KeysAndClicks(HWND window, UINT message, WPARAM wParam,
                                                  LPARAM lParam, UINT_PTR, DWORD_PTR self) {
    auto* list = reinterpret_cast<TDirectoryListBox*>(self);
    switch (message) {
    case WM_GETDLGCODE: {
        // Enter opens the entry instead of pressing the dialog's default button.
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        // The key is null when the dialog asks in general rather than about one message. The list
        // box's own answer is kept and just extended for Enter.
        const LRESULT code = DefSubclassProc(window, message, wParam, lParam);
        if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_RETURN)
            return code | DLGC_WANTMESSAGE;
        return code;
    }
    case WM_KEYDOWN:
        if (wParam != VK_RETURN)
            break;
        list->OpenSelected();
        return 0;
    case WM_CHAR:
        // The character that follows the Enter key press; the key has done its work, so the list
        // box does not get to treat it as typed text.
        if (wParam == L'\r')
            return 0;
        break;
    case WM_LBUTTONDBLCLK: {
        // The list box finishes its own mouse handling first, because OpenSelected may replace the
        // rows or put up a message box.
        const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
        list->OpenSelected();
        return result;
    }
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

TDriveComboBox::TDriveComboBox(HWND form, int id, int left, int top, int width, int height,
                               HFONT font) {
    // A combo box's height includes its open list, so room for 8 rows of 16 pixels, 128 in all, is
    // added to the closed height.
    handle_ = MakeControl(form, WC_COMBOBOXW, L"",
                          WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED |
                              CBS_HASSTRINGS,
                          left, top, width, height + kDriveItemHeight * kDriveListRows, id, font);
    // Item -1 stands for the closed field; the next call, for item 0, sets the height of all rows
    // in the list.
    SendMessageW(handle_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), kDriveFieldHeight);
    SendMessageW(handle_, CB_SETITEMHEIGHT, 0, kDriveItemHeight);
    SetWindowSubclass(handle_, CaptionArrived, 0, reinterpret_cast<DWORD_PTR>(this));
    Refresh();
}

TDriveComboBox::~TDriveComboBox() {
    if (IsWindow(handle_))
        DestroyWindow(handle_);
}

void TDriveComboBox::Refresh() {
    // Read before the list is emptied, since Drive() looks at the selection. Once a folder list is
    // attached, its folder decides instead.
    const char keep = dirList_ ? WindowsPath::DriveLetterOf(dirList_->Directory()) : Drive();
    drives_ = ListDrives();
    captions_.clear();
    SendMessageW(handle_, CB_RESETCONTENT, 0, 0);
    for (const TDrive& drive : drives_) {
        const std::wstring text = EntryText(drive);
        // Stored without the name, as captions_ has just been cleared; DrawItem builds the text
        // afresh, so the stored string is not updated when the name comes.
        const auto index =
            SendMessageW(handle_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SendMessageW(handle_, CB_SETITEMDATA, index, drive.letter);
        AskDriveCaption(drive, handle_, kCaptionMessage);
    }
    const int index = IndexOf(keep);
    // Falls back to the first drive if the former one is gone. Selecting by message sends the
    // parent no notification, so the folder list does not move.
    SendMessageW(handle_, CB_SETCURSEL, index >= 0 ? index : 0, 0);
}

// Returns 0 when nothing is selected.
char TDriveComboBox::Drive() const {
    const auto index = SendMessageW(handle_, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR)
        return 0;
    return static_cast<char>(SendMessageW(handle_, CB_GETITEMDATA, index, 0));
}

// An unlisted letter or the drive already selected does nothing. The letter must be a capital, as
// ListDrives gives it.
void TDriveComboBox::SetDrive(char letter) {
    const int index = IndexOf(letter);
    if (index < 0 || index == SendMessageW(handle_, CB_GETCURSEL, 0, 0))
        return;
    SendMessageW(handle_, CB_SETCURSEL, index, 0);
    // Called by hand, since CB_SETCURSEL does not report the change as a user's choice would be.
    DriveChosen();
}

// The list is not owned, and its listener holds this object's address with no way to take it back,
// so this object must live for as long as the list can change folder.
void TDriveComboBox::SetDirList(TDirectoryListBox* list) {
    dirList_ = list;
    list->AddChangeListener([this](const std::string& folder) { FolderShown(folder); });
    FolderShown(list->Directory());
}

void TDriveComboBox::DriveChosen() {
    if (dirList_ == nullptr)
        return;
    const char letter = Drive();
    const std::string root = std::string(1, letter) + ":\\";
    const auto last = lastFolderOf_.find(letter);
    try {
        // After C:\Work and then a visit to D:, choosing C again leads back to C:\Work. The inner
        // try deals with that folder being gone; the outer one also catches a failure of the root
        // itself.
        try {
            dirList_->SetDirectory(last != lastFolderOf_.end() ? last->second : root);
        } catch (const EFolderNotFound&) {
            // The folder last shown there is gone: the drive's root, then.
            dirList_->SetDirectory(root);
        }
    } catch (...) {
        // The list stayed where it was: so does the drive shown.
        FolderShown(dirList_->Directory());
        // Passed on so that the caller can report why the drive did not change.
        throw;
    }
}

std::vector<std::wstring> TDriveComboBox::EntryTexts() const {
    std::vector<std::wstring> texts;
    for (const TDrive& drive : drives_)
        texts.push_back(EntryText(drive));
    return texts;
}

// Drive C named Data reads "c: [Data]", and plain "c:" while its name is unknown or empty.
std::wstring TDriveComboBox::EntryText(const TDrive& drive) const {
    std::wstring text{static_cast<wchar_t>(drive.letter - 'A' + 'a'), L':'};
    const auto caption = captions_.find(drive.letter);
    if (caption != captions_.end() && !caption->second.empty())
        text += L" [" + caption->second + L"]";
    return text;
}

void TDriveComboBox::DrawItem(const DRAWITEMSTRUCT& item) const {
    // The drive is found by the letter kept in the item's data, not by its row number. An item
    // that matches no drive, or number -1 for an empty field, is painted blank.
    const char letter = static_cast<char>(item.itemData);
    for (const TDrive& drive : drives_) {
        if (drive.letter == letter && item.itemID != static_cast<UINT>(-1)) {
            DrawEntry(item, DriveIcon(drive.kind), 0, EntryText(drive));
            return;
        }
    }
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_WINDOW));
}

// Runs whenever the folder list moves. It sets the selection directly rather than through
// SetDrive, which would send the list off to a folder again.
void TDriveComboBox::FolderShown(const std::string& folder) {
    const char letter = WindowsPath::DriveLetterOf(folder);
    // A folder without a drive letter leaves the selection and the remembered folders alone.
    if (letter == 0)
        return;
    lastFolderOf_[letter] = folder;
    const int index = IndexOf(letter);
    if (index >= 0)
        SendMessageW(handle_, CB_SETCURSEL, index, 0);
}

int TDriveComboBox::IndexOf(char letter) const {
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        if (drives_[i].letter == letter)
            return static_cast<int>(i);
    }
    return -1;
}

LRESULT CALLBACK TDriveComboBox::CaptionArrived(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam, UINT_PTR, DWORD_PTR self) {
    if (message != kCaptionMessage)
        return DefSubclassProc(window, message, wParam, lParam);
    // Takes over the answer that AskDriveCaption's thread released, so it is freed on return.
    const std::unique_ptr<TDriveCaption> caption(reinterpret_cast<TDriveCaption*>(lParam));
    auto* drives = reinterpret_cast<TDriveComboBox*>(self);
    // Kept by letter, not by row, so an answer to a question from before a Refresh still finds its
    // drive.
    drives->captions_[caption->letter] = caption->text;
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}
