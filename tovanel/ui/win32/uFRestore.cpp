/*
 * Fills a chain of controls in which each depends on the one before: the pair decides the moments,
 * and pair, moment and folder together decide the entries listed. Positions in the two drop-downs
 * and the list are used as indexes into pairs_, runs_ and entries_, so a control and its vector
 * must be refilled together. A restore reads those choices into a request, works on it under the
 * run lock, then reloads the moments and the folder. busy_ marks the time of that work, and
 * ShowLook turns it into enabled and disabled controls.
 */
#include "uFRestore.h"

#include "ListView.h"
#include "RunAside.h"
#include "engine/CatchUp.h"
#include "store/SettingsDatabase.h"
#include "system/RegionalSettings.h"
#include "system/RunLock.h"
#include "system/win32/WideText.h"
#include "ui/RestoreRules.h"

#include <algorithm>
#include <commctrl.h>
#include <shobjidl.h>
#include <stdexcept>
#include <utility>

namespace {

constexpr COLORREF kColour = 12508638;
// A drop-down's scroll bar and the room beside its items' text, at 96 DPI.
constexpr int kDropDownMargin = 26;

// COM on the window's thread while a shell dialog needs it.
class TComScope {
public:
    // S_FALSE, given when COM is already up on this thread, counts as success and needs its own
    // CoUninitialize. A refusal for a different threading mode adds no reference, so nothing may
    // be undone for it.
    TComScope()
        : initialised_(SUCCEEDED(
              CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~TComScope() {
        if (initialised_)
            CoUninitialize();
    }
    // A copy would undo the same initialisation twice.
    TComScope(const TComScope&) = delete;
    TComScope& operator=(const TComScope&) = delete;

private:
    bool initialised_;
};

// A COM object released with its owner.
template <class T> class TComObject {
public:
    TComObject() = default;
    ~TComObject() {
        if (object_ != nullptr)
            object_->Release();
    }
    TComObject(const TComObject&) = delete;
    TComObject& operator=(const TComObject&) = delete;
    T* operator->() const { return object_; }
    // For calls that hand back an object through a pointer. It does not release what is already
    // held, so it is meant for an empty holder.
    T** Receive() { return &object_; }

private:
    T* object_ = nullptr;
};

// The shell's folder dialog.
std::optional<std::string> PickFolderWithShell(HWND owner) {
    // Declared before the COM objects so that it is destroyed after them: they must be released
    // while COM is still up.
    const TComScope com;
    TComObject<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(dialog.Receive()))))
        throw std::runtime_error("フォルダーを選ぶウィンドウを開けません");
    // The dialog's own defaults are read first and kept. FOS_FORCEFILESYSTEM limits the choice to
    // items that have a file system path, which is what is asked of the result below.
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(L"復元先のフォルダーを選んでください");
    const HRESULT shown = dialog->Show(owner);
    // A cancel arrives as a failing HRESULT, so it has to be told apart before the FAILED test
    // below, which would report it as an error.
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED))
        return std::nullopt;
    TComObject<IShellItem> picked;
    PWSTR path = nullptr;
    // The order matters: a result exists only after Show succeeded, and a path only after the item
    // was received.
    if (FAILED(shown) || FAILED(dialog->GetResult(picked.Receive())) ||
        FAILED(picked->GetDisplayName(SIGDN_FILESYSPATH, &path)))
        throw std::runtime_error("選んだフォルダーを受け取れませんでした");
    std::string folder = Narrow(path);
    // The path's memory belongs to the caller and comes from the COM allocator, so it is freed
    // here once its text has been copied.
    CoTaskMemFree(path);
    return folder;
}

HWND Label(HWND parent, const wchar_t* text, DWORD style, int left, int top, int width, int id,
           HFONT font) {
    // SS_NOPREFIX shows an ampersand in a folder name as it is instead of underlining the next
    // letter.
    return MakeControl(parent, WC_STATICW, text, SS_LEFT | SS_NOPREFIX | style, left, top, width,
                       15, id, font);
}

HWND Button(HWND parent, const wchar_t* text, int left, int top, int width, int id, HFONT font) {
    return MakeControl(parent, WC_BUTTONW, text, WS_TABSTOP, left, top, width, 27, id, font);
}

void SetText(HWND window, const std::string& text) {
    SetWindowTextW(window, Widen(text).c_str());
}

// The drop-down as wide as its longest item, however narrow the field.
void FitDropDown(HWND combo) {
    // A fresh DC carries the system font, so the text is measured with the combo's own.
    const auto font = reinterpret_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0));
    const HDC dc = GetDC(combo);
    const HGDIOBJ old = SelectObject(dc, font);
    RECT field;
    GetWindowRect(combo, &field);
    // Starting from the field's width means the list is not made narrower than the field.
    int width = field.right - field.left;
    const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // The length excludes the terminator that CB_GETLBTEXT writes, hence one more character;
        // its return value then trims the string to the text alone.
        std::wstring text(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) + 1, L'\0');
        text.resize(SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data())));
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        // The text is measured in pixels already, so only the margin is scaled. At 96 DPI a 520
        // pixel text in a 504 pixel field gives 520 + 26 = 546.
        width = std::max<int>(width, size.cx + ScaleToDpi(kDropDownMargin, WindowDpi(combo)));
    }
    // The DC gets its first font back before it is released, so that the combo's font is not left
    // selected in it.
    SelectObject(dc, old);
    ReleaseDC(combo, dc);
    SendMessageW(combo, CB_SETDROPPEDWIDTH, width, 0);
}

void AddItem(HWND combo, const std::string& text) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(text).c_str()));
}

int ChosenIndex(HWND combo) {
    // CB_ERR, which is -1, when nothing is chosen; the callers test the range before indexing.
    return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

// Enter opens the selected entry instead of pressing the window's default button.
LRESULT CALLBACK EnterOpens(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                            DWORD_PTR) {
    // The subclass has to be gone before the window is; the message itself still goes on to the
    // list below.
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(window, EnterOpens, id);
    if (message == WM_GETDLGCODE) {
        // Dialog key handling passes the pending key here, or null when it asks in general.
        // Claiming Enter lets the list receive it and send LVN_ITEMACTIVATE, which Dispatch
        // answers.
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        const LRESULT code = DefSubclassProc(window, message, wParam, lParam);
        if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_RETURN)
            return code | DLGC_WANTMESSAGE;
        return code;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

} // namespace

TfrmRestore::TfrmRestore() : font_(MakeFont(-11, L"Tahoma")), pickFolder_(PickFolderWithShell) {
    const INITCOMMONCONTROLSEX classes{sizeof classes, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&classes);
    Create({L"TfrmRestore", L"復元", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 608, 400,
            true, kColour, font_.Font()});
    BuildControls();
}

void TfrmRestore::BuildControls() {
    const HFONT font = font_.Font();
    Label(handle_, L"バックアップ:", 0, 12, 16, 76, IdLblPair, font);
    MakeControl(handle_, WC_COMBOBOXW, L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 92, 12, 504,
                200, IdCbPair, font);
    Label(handle_, L"時点:", 0, 12, 44, 76, IdLblPoint, font);
    MakeControl(handle_, WC_COMBOBOXW, L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 92, 40, 240,
                200, IdCbPoint, font);
    Button(handle_, L"上へ", 12, 68, 60, IdBtnUp, font);
    Label(handle_, L"/", SS_PATHELLIPSIS, 80, 74, 516, IdLblFolder, font);
    const std::vector<std::string> titles = RestoreColumnTitles();
    // Named strings, because the columns below take pointers into them that must stay valid during
    // the call. The order has to match the texts RestoreEntryTexts gives for a row.
    const std::wstring name = Widen(titles[0]), modified = Widen(titles[1]),
                       size = Widen(titles[2]), keptBy = Widen(titles[3]);
    // The columns take 176 + 120 + 70 + 194 = 560 of the 584 width, which leaves 24 for the
    // borders and a vertical scroll bar.
    const HWND entries = MakeReportView(
        handle_, IdLvEntries, 12, 102, 584, 250, font,
        {{name.c_str(), 176}, {modified.c_str(), 120}, {size.c_str(), 70}, {keptBy.c_str(), 194}});
    // One selected row at most, which is what SelectedRow and the restore of a single entry rely
    // on.
    SetWindowLongW(entries, GWL_STYLE, GetWindowLongW(entries, GWL_STYLE) | LVS_SINGLESEL);
    ListView_SetExtendedListViewStyleEx(entries, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    SetWindowSubclass(entries, EnterOpens, 0, 0);
    Label(handle_, L"復元しています...", 0, 12, 366, 236, IdLblBusy, font);
    ShowWindow(Item(IdLblBusy), SW_HIDE);
    Button(handle_, L"元の場所に復元", 255, 361, 104, IdBtnRestoreHere, font);
    Button(handle_, L"別のフォルダーに復元...", 367, 361, 140, IdBtnRestoreTo, font);
    Button(handle_, L"閉じる", 515, 361, 81, IdBtnClose, font);
}

// Emptied first, so that a database that cannot be read leaves nothing of the last showing.
void TfrmRestore::FormShow() {
    ShowPairs({});
    // The connection is a temporary of this statement and stays open until ShowPairs has returned.
    ShowPairs(SettingsCatalogue::ListPairs(*OpenSettingsDatabase()));
}

const TBackupPair* TfrmRestore::ChosenPair() const {
    // The pointer returned leads into pairs_, so it is valid only until ShowPairs replaces the
    // vector; callers ask again instead of keeping it.
    const int index = ChosenIndex(Item(IdCbPair));
    return index >= 0 && index < static_cast<int>(pairs_.size()) ? &pairs_[index] : nullptr;
}

std::optional<TLocalDateTime> TfrmRestore::ChosenRun() const {
    const int index = ChosenIndex(Item(IdCbPoint));
    // Item 0 stands for the latest copy and has no entry in runs_, so item 1 is runs_[0]. No
    // choice at all, -1, gives the same empty answer.
    if (index <= 0 || index > static_cast<int>(runs_.size()))
        return std::nullopt;
    return runs_[index - 1];
}

void TfrmRestore::ShowPairs(std::vector<TBackupPair> pairs) {
    pairs_ = std::move(pairs);
    const HWND combo = Item(IdCbPair);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const TBackupPair& pair : pairs_)
        AddItem(combo, RestorePairText(pair));
    // Choosing by program sends no CBN_SELCHANGE, which is why PairChosen is called below. With no
    // pairs the choice stays empty, and PairChosen then clears the moments and the list.
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    FitDropDown(combo);
    PairChosen();
}

void TfrmRestore::PairChosen() {
    // Before ShowFolder, which asks for the chosen moment and would otherwise use one of the
    // previous pair. A new pair starts at its top folder.
    LoadPoints(std::nullopt);
    ShowFolder({});
}

// The moments the chosen pair offers, the one in `keep` chosen again where it still is.
void TfrmRestore::LoadPoints(const std::optional<TLocalDateTime>& keep) {
    const HWND combo = Item(IdCbPoint);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // Callers pass a copy of the moment to keep, so emptying runs_ does not touch it.
    runs_.clear();
    const TBackupPair* pair = ChosenPair();
    if (pair == nullptr)
        return;
    runs_ = RestorePoints(*pair);
    AddItem(combo, RestorePointText(std::nullopt));
    // The latest copy is chosen unless the kept moment is found. A match at runs_[2] chooses item
    // 3, as the latest copy takes item 0.
    int chosen = 0;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        AddItem(combo, RestorePointText(runs_[i]));
        if (keep && SameMoment(*keep, runs_[i]))
            chosen = static_cast<int>(i) + 1;
    }
    SendMessageW(combo, CB_SETCURSEL, chosen, 0);
    FitDropDown(combo);
}

void TfrmRestore::ShowFolder(const std::string& relative) {
    folder_ = relative;
    SetText(Item(IdLblFolder), RestoreFolderText(relative));
    const HWND view = Item(IdLvEntries);
    // Emptied before the backup is read, so that a failing read leaves no rows of another folder
    // under the new path.
    SendMessageW(view, LVM_DELETEALLITEMS, 0, 0);
    const TBackupPair* pair = ChosenPair();
    entries_ = pair != nullptr ? BackupEntries(*pair, relative, RestoreAsOf(ChosenRun()))
                               : std::vector<TBackedUpEntry>{};
    // Rows are appended in the order of entries_, which makes a row's number its index there.
    for (const TBackedUpEntry& entry : entries_)
        AppendRow(view, RestoreEntryTexts(entry));
    ShowLook();
}

int TfrmRestore::SelectedRow() const {
    const int row = ListView_GetNextItem(Item(IdLvEntries), -1, LVNI_SELECTED);
    return row >= 0 && row < static_cast<int>(entries_.size()) ? row : -1;
}

void TfrmRestore::EnterSelectedFolder() {
    const int row = SelectedRow();
    // Activating a file does nothing; only folders can be entered.
    if (row >= 0 && entries_[row].folder)
        ShowFolder(RestoreChildOf(folder_, entries_[row].name));
}

void TfrmRestore::RestoreChosen(bool toSourcePlace) {
    const TBackupPair* pair = ChosenPair();
    if (pair == nullptr)
        return;
    const int row = SelectedRow();
    // Remembered by name, since row numbers can change in the reload after the restore. With no
    // row selected it is empty, and the folder being browsed is restored as a whole.
    const std::string selected = row >= 0 ? entries_[row].name : std::string();
    TRestoreRequest request{*pair,
                            selected.empty() ? folder_ : RestoreChildOf(folder_, selected),
                            RestoreAsOf(ChosenRun()),
                            {}};
    // For the source place the request's toFolder stays as initialised. A cancelled folder choice
    // ends here, before any lock is taken.
    if (!toSourcePlace) {
        const std::optional<std::string> picked = pickFolder_(handle_);
        if (!picked)
            return;
        request.toFolder = *picked;
    }
    const std::optional<TRestoreResult> result = RunRestore(request, toSourcePlace);
    // Refused or cancelled, so the window keeps its rows and selection without a reload.
    if (!result)
        return;
    const bool warn = !result->failures.empty() || result->nothingThere;
    ShowBox(handle_, RestoreDoneText(*result),
            MB_OK | (warn ? MB_ICONWARNING : MB_ICONINFORMATION));
    // What the source place lost is a moment of its own now.
    LoadPoints(ChosenRun());
    // Reads the same folder again, after the moments are reloaded because the rows depend on the
    // chosen one.
    ShowFolder(folder_);
    SelectRowNamed(selected);
}

void TfrmRestore::SelectRowNamed(const std::string& name) {
    for (std::size_t row = 0; row < entries_.size(); ++row) {
        if (entries_[row].name != name)
            continue;
        const UINT state = LVIS_SELECTED | LVIS_FOCUSED;
        // The same bits serve as state and as mask, so the row's other states are left alone. A
        // name no longer listed selects nothing.
        ListView_SetItemState(Item(IdLvEntries), static_cast<int>(row), state, state);
        return;
    }
}

// Under the run lock, asking before files are replaced; nothing when refused or cancelled. The
// window answers while the work runs aside, every control held.
std::optional<TRestoreResult> TfrmRestore::RunRestore(const TRestoreRequest& request,
                                                      bool toSourcePlace) {
    // Held until this function returns by whichever way, so both the search for files to ask about
    // and the restore itself run under it.
    const std::unique_ptr<TRunLock> runLock = TakeRunLock(SettingsDatabasePath());
    if (!runLock) {
        ShowBox(handle_, kRestoreWhileRunningText, MB_OK | MB_ICONWARNING);
        return std::nullopt;
    }
    // Frees the controls on each way out, an exception included. Being declared after the lock, it
    // is destroyed first: the window is idle again just before the lock is released.
    struct TBusyScope {
        TfrmRestore& form;
        ~TBusyScope() { form.SetBusy(false); }
    } busyScope{*this};
    SetBusy(true);
    // The work's result is returned from the call, so the request taken by reference outlives the
    // work.
    const std::vector<std::string> asked =
        ::RunAside([&request] { return FilesToAskAbout(request); }, {}, {});
    bool replaceAsked = false;
    if (!asked.empty()) {
        const int answer = ShowBox(handle_, RestoreQuestionText(asked.size(), toSourcePlace),
                                   MB_YESNOCANCEL | MB_ICONQUESTION);
        // No still restores, only without replacing the files asked about; Cancel or any other
        // answer gives up the restore.
        if (answer != IDYES && answer != IDNO)
            return std::nullopt;
        replaceAsked = answer == IDYES;
    }
    // Taken after the question, so the time the user needs to answer does not make it stale.
    const TLocalDateTime now = CurrentLocalDateTime();
    return ::RunAside([&] { return Restore(request, replaceAsked, now); }, {}, {});
}

void TfrmRestore::SetBusy(bool busy) {
    busy_ = busy;
    ShowLook();
}

void TfrmRestore::ShowLook() {
    const bool idle = !busy_;
    const bool pair = ChosenPair() != nullptr;
    const HWND up = Item(IdBtnUp);
    const bool upEnabled = idle && !folder_.empty();
    // Disabling a window does not move the focus away from it, and the keyboard would then reach
    // nothing. This happens when the button itself leads up to the top folder.
    if (!upEnabled && GetFocus() == up)
        SetFocus(Item(IdLvEntries));
    EnableWindow(up, upEnabled);
    for (const int id : {IdCbPair, IdCbPoint, IdLvEntries, IdBtnClose})
        EnableWindow(Item(id), idle);
    for (const int id : {IdBtnRestoreHere, IdBtnRestoreTo})
        EnableWindow(Item(id), idle && pair);
    ShowWindow(Item(IdLblBusy), busy_ ? SW_SHOW : SW_HIDE);
    // Greys the title bar's close button as well as the menu entry, in step with WM_CLOSE being
    // ignored while busy.
    EnableMenuItem(GetSystemMenu(handle_, FALSE), SC_CLOSE,
                   MF_BYCOMMAND | (idle ? MF_ENABLED : MF_GRAYED));
}

bool TfrmRestore::Command(int id, int code) {
    switch (id) {
    case IdCbPair:
    case IdCbPoint:
        if (code != CBN_SELCHANGE)
            return false;
        if (id == IdCbPair)
            Guarded([this] { PairChosen(); });
        else
            Guarded([this] { ShowFolder(folder_); });
        return true;
    case IdBtnUp:
        Guarded([this] { ShowFolder(RestoreParentOf(folder_)); });
        return true;
    case IdBtnRestoreHere:
    case IdBtnRestoreTo:
        Guarded([this, id] { RestoreChosen(id == IdBtnRestoreHere); });
        return true;
    case IdBtnClose:
        // Still counted as handled while busy, so the base class does not get the command and the
        // window cannot end under the running work.
        if (!busy_)
            EndModal();
        return true;
    default:
        return false;
    }
}

LRESULT TfrmRestore::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (Command(LOWORD(wParam), HIWORD(wParam)))
            return 0;
        break;
    case WM_NOTIFY: {
        const auto& note = *reinterpret_cast<const NMHDR*>(lParam);
        // Sent for a double click, and for Enter thanks to EnterOpens.
        if (note.idFrom == IdLvEntries && note.code == LVN_ITEMACTIVATE) {
            Guarded([this] { EnterSelectedFolder(); });
            return 0;
        }
        break;
    }
    case WM_CLOSE: // the restore ends first
        if (busy_)
            return 0;
        break;
    default:
        break;
    }
    return TForm::Dispatch(message, wParam, lParam);
}
