/*
 * Lets the user choose a source and a destination folder and writes them, with the pair's
 * exclusion patterns, to the settings database. FormShow fills the controls, from the pair left by
 * PrepareEdit when one is being edited, and the drive boxes, folder lists and exclusions dialog
 * then change the texts and patterns. The edit boxes are what counts on OK: their texts are
 * checked for code page 932 and stored by StorePair in one transaction. PrepareEdit has to come
 * before the showing, because CloseDialog ends edit mode.
 */
#include "uDPickFolder.h"

#include "FolderControls.h"
#include "store/Cp932.h"
#include "store/ExclusionSettings.h"
#include "store/SettingsDatabase.h"
#include "system/win32/WideText.h"
#include "uFExclusions.h"
#include "ui/ExclusionRules.h"
#include "ui/WindowRules.h"

#include <commctrl.h>

namespace {

// Unscaled pixels, written as left, top, left + width, top + height; Paint scales them. The second
// spans 40 to 201 across and 56 to 321 down, so it frames the source drive box and list, which end
// at 193 and 305. Moving those controls means moving these too.
constexpr RECT kBevel1{9, 9, 9 + 437, 9 + 360};
constexpr RECT kBevel2{40, 56, 40 + 161, 56 + 265};
constexpr RECT kBevel3{256, 56, 256 + 161, 56 + 265};

// The control is made 0 by 0, so its size has to come from FitLabel. Id -1 marks a control that
// nothing looks up.
void AddLabel(HWND form, const wchar_t* text, int left, int top, HFONT font) {
    FitLabel(MakeControl(form, WC_STATICW, text, SS_NOPREFIX, left, top, 0, 0, -1, font));
}

// The reported length leaves out the terminator, so the buffer has one place more, and the second
// resize cuts it to what was really copied: four characters need a buffer of five and give back
// four. An empty box gives an empty string.
std::string TextOf(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(length + 1, L'\0');
    text.resize(GetWindowTextW(control, text.data(), length + 1));
    return Narrow(text);
}

void SetText(HWND control, const std::string& text) {
    SetWindowTextW(control, Widen(text).c_str());
}

} // namespace

TDlgPickFolder::TDlgPickFolder() : font_(MakeFont(-11, L"Tahoma")) {
    Create({L"TDlgPickFolder", L"フォルダ選択", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
            453, 411, true, GetSysColor(COLOR_BTNFACE), font_.Font()});
    const HFONT font = font_.Font();
    // Created in tab order.
    OKBtn = MakeControl(handle_, WC_BUTTONW, L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 120, 375, 81, 27,
                        IdOKBtn, font);
    CancelBtn = MakeControl(handle_, WC_BUTTONW, L"キャンセル", WS_TABSTOP, 256, 375, 81, 27,
                            IdCancelBtn, font);
    DriveComboBox1 =
        std::make_unique<TDriveComboBox>(handle_, IdDriveComboBox1, 48, 64, 145, 19, font);
    DirectoryListBox1 =
        std::make_unique<TDirectoryListBox>(handle_, IdDirectoryListBox1, 48, 89, 145, 216, font);
    DriveComboBox2 =
        std::make_unique<TDriveComboBox>(handle_, IdDriveComboBox2, 264, 64, 145, 19, font);
    DirectoryListBox2 =
        std::make_unique<TDirectoryListBox>(handle_, IdDirectoryListBox2, 264, 89, 145, 216, font);
    EditFolder = MakeControl(handle_, WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL, 40, 327, 161, 21,
                             IdEditFolder, font, WS_EX_CLIENTEDGE);
    EditFile = MakeControl(handle_, WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL, 256, 327, 161, 21,
                           IdEditFile, font, WS_EX_CLIENTEDGE);
    // In the free corner left of OK, so that nothing of the original layout moves.
    MakeControl(handle_, WC_BUTTONW, L"除外...", WS_TABSTOP, 9, 375, 64, 27, IdBtnExclusions, font);
    lblExclusions = MakeControl(handle_, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, 77, 381, 40, 15,
                                IdLblExclusions, font);
    AddLabel(handle_, L"バックアップ元", 40, 37, font);
    AddLabel(handle_, L"バックアップ先", 256, 37, font);
    AddLabel(handle_, L"==>", 216, 168, font);

    // Tied only now, when both boxes and both lists exist.
    DriveComboBox1->SetDirList(DirectoryListBox1.get());
    DriveComboBox2->SetDirList(DirectoryListBox2.get());
    // Only the source list writes its edit box at each change; the destination box takes its
    // list's folder when it gets the focus.
    DirectoryListBox1->AddChangeListener(
        [this](const std::string& folder) { ShowChosenSourceFolder(folder); });
}

// Defined here because destroying the unique_ptr members needs the full list and drive box types,
// which the header only declares.
TDlgPickFolder::~TDlgPickFolder() = default;

// Any id other than the first box's gives the second box, so the caller must have sorted out
// foreign ids, and the box must already exist.
TDriveComboBox& TDlgPickFolder::DriveList(int id) const {
    return id == IdDriveComboBox1 ? *DriveComboBox1 : *DriveComboBox2;
}

TDirectoryListBox& TDlgPickFolder::FolderList(int id) const {
    return id == IdDirectoryListBox1 ? *DirectoryListBox1 : *DirectoryListBox2;
}

// The old pair serves twice: FormShow displays it, and StorePair names with it the stored pair to
// be replaced.
void TDlgPickFolder::PrepareEdit(const std::string& targetFolder, const std::string& bkupFolder) {
    EditMode = 1;
    OldTargetFolder = targetFolder;
    OldBkupFolder = bkupFolder;
}

void TDlgPickFolder::FormShow() {
    DriveComboBox1->Refresh();
    DriveComboBox2->Refresh();
    // A known, empty list, unlike the unset state that LoadExclusions leaves on failure: a new
    // pair is stored with no patterns, not with unknown ones.
    Exclusions.emplace();
    if (EditMode == 1) {
        // A folder that cannot be shown is reported; the boxes still receive the pair's texts.
        Guarded([this] { PresentFolders(); });
        // Written after PresentFolders, so that the pair's own text stands even if moving the
        // source list has run the listener that writes the same box.
        SetText(EditFolder, OldTargetFolder);
        SetText(EditFile, OldBkupFolder);
        Guarded([this] { LoadExclusions(); });
    }
    ShowExclusionCount();
}

// Looks the patterns up by the old pair, the one they are stored under. If this throws, Exclusions
// stays unset and StorePair leaves the stored patterns alone.
void TDlgPickFolder::LoadExclusions() {
    Exclusions.reset(); // unknown unless read
    Exclusions =
        ExclusionCatalogue::Patterns(*OpenSettingsDatabase(), {OldTargetFolder, OldBkupFolder});
}

void TDlgPickFolder::EditExclusions() {
    // A working copy, empty when the patterns are unknown. Cancel returns before the assignment,
    // so unknown stays unknown; OK makes the list known, even an empty one, and StorePair will
    // then replace what is stored.
    std::vector<std::string> patterns = Exclusions.value_or(std::vector<std::string>());
    TfrmExclusions dialog;
    if (!dialog.Edit(handle_, patterns))
        return;
    Exclusions = patterns;
    ShowExclusionCount();
}

// Unknown patterns are shown like none, as a count of 0.
void TDlgPickFolder::ShowExclusionCount() {
    SetText(lblExclusions, ExclusionCountText(Exclusions ? Exclusions->size() : 0));
}

// The source list opens at the source itself, the destination list one level above the
// destination, while the edit box gets the full path from FormShow. A throw at one step skips
// those after it, so a bad source leaves the destination controls unset.
void TDlgPickFolder::PresentFolders() {
    DriveComboBox1->SetDrive(WindowsPath::DriveLetterOf(OldTargetFolder));
    DirectoryListBox1->SetDirectory(OldTargetFolder);
    DriveComboBox2->SetDrive(WindowsPath::DriveLetterOf(OldBkupFolder));
    DirectoryListBox2->SetDirectory(WindowsPath::ParentFolderOf(OldBkupFolder));
}

void TDlgPickFolder::ShowChosenSourceFolder(const std::string& folder) {
    SetText(EditFolder, folder);
}

// Replaces whatever the box held, typed text included, with the folder the list stands at.
void TDlgPickFolder::EditFolderEnter() {
    SetText(EditFolder, DirectoryListBox1->Directory());
}

void TDlgPickFolder::EditFileEnter() {
    SetText(EditFile, DirectoryListBox2->Directory());
}

// With either box empty nothing is stored and the dialog just closes. A refused path returns
// before CloseDialog, so edit mode and the old pair last until the next OK.
void TDlgPickFolder::StoreChosenPairAndClose() {
    const std::string targetFolder = TextOf(EditFolder);
    const std::string bkupFolder = TextOf(EditFile);
    if (!targetFolder.empty() && !bkupFolder.empty()) {
        // Left open, so that the user can correct the path.
        if (RefusedAsUnencodable(targetFolder) || RefusedAsUnencodable(bkupFolder))
            return;
        // Guarded on its own, so that a database that cannot be opened does not keep CloseDialog
        // from running.
        Guarded([&] { StorePair(targetFolder, bkupFolder); });
    }
    CloseDialog();
}

bool TDlgPickFolder::RefusedAsUnencodable(const std::string& folder) {
    // Gives the first character that cannot be encoded, or an empty string when the whole path can
    // be.
    const std::string refused = FirstCharacterNotInCp932(folder);
    if (refused.empty())
        return false;
    ShowBox(handle_,
            "「" + refused +
                "」はコードページ932(シフトJIS)で保存できない文字です。フォルダのパスを変えてくだ"
                "さい。\n" +
                folder,
            MB_OK | MB_ICONERROR);
    return true;
}

// Pair and patterns share one transaction, so neither is stored without the other. The patterns go
// under the new pair, also when an edit has changed its folders.
void TDlgPickFolder::StorePair(const std::string& targetFolder, const std::string& bkupFolder) {
    const auto db = OpenSettingsDatabase();
    try {
        db->StartTransaction();
        if (EditMode == 1)
            SettingsCatalogue::ReplacePair(*db, {OldTargetFolder, OldBkupFolder},
                                           {targetFolder, bkupFolder});
        else
            SettingsCatalogue::InsertPair(*db, {targetFolder, bkupFolder});
        // Unset means the stored patterns could not be read and the user has set no others;
        // writing an empty list here would wipe them.
        if (Exclusions)
            ExclusionCatalogue::Replace(*db, {targetFolder, bkupFolder}, *Exclusions);
        db->CommitTransaction();
    } catch (const std::exception&) {
        // Dropped on purpose: freeing the connection rolls the transaction back, so the stored
        // pairs stay as they were, and the list reloads after the dialog closes.
    }
}

// Edit mode lasts one showing, however it ends.
void TDlgPickFolder::CloseDialog() {
    EditMode = 0;
    EndModal();
}

// The notification code is checked with the id, since edit and combo boxes send many others.
// RestoringFocus keeps a focus that is merely given back from overwriting a typed path with the
// list's folder.
void TDlgPickFolder::Command(int id, int code) {
    if (id == IdOKBtn && code == BN_CLICKED)
        Guarded([this] { StoreChosenPairAndClose(); });
    else if (id == IdCancelBtn && code == BN_CLICKED)
        CloseDialog();
    else if (id == IdBtnExclusions && code == BN_CLICKED)
        Guarded([this] { EditExclusions(); });
    else if (id == IdEditFolder && code == EN_SETFOCUS && !RestoringFocus())
        Guarded([this] { EditFolderEnter(); });
    else if (id == IdEditFile && code == EN_SETFOCUS && !RestoringFocus())
        Guarded([this] { EditFileEnter(); });
    else if (id == IdDriveComboBox1 && code == CBN_SELCHANGE)
        Guarded([this] { DriveComboBox1->DriveChosen(); });
    else if (id == IdDriveComboBox2 && code == CBN_SELCHANGE)
        Guarded([this] { DriveComboBox2->DriveChosen(); });
}

// Draw requests can arrive while the constructor is still making controls. The second of each kind
// is made after the first, so its presence proves both; earlier requests draw nothing.
void TDlgPickFolder::DrawItem(const DRAWITEMSTRUCT& item) const {
    if (item.CtlID == IdDirectoryListBox1 || item.CtlID == IdDirectoryListBox2) {
        if (DirectoryListBox2) // both lists made
            FolderList(static_cast<int>(item.CtlID)).DrawItem(item);
    } else if (DriveComboBox2) {
        DriveList(static_cast<int>(item.CtlID)).DrawItem(item);
    }
}

void TDlgPickFolder::Paint() {
    PAINTSTRUCT paint;
    // BeginPaint also marks the window as painted; without it Windows would keep sending WM_PAINT.
    const HDC dc = BeginPaint(handle_, &paint);
    RECT bevel = Scaled(kBevel1);
    DrawEdge(dc, &bevel, EDGE_ETCHED, BF_RECT);
    // Copied by value because DrawEdge wants a rectangle it may change.
    for (RECT box : {Scaled(kBevel2), Scaled(kBevel3)})
        DrawEdge(dc, &box, BDR_SUNKENOUTER, BF_RECT);
    EndPaint(handle_, &paint);
}

LRESULT TDlgPickFolder::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        Command(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_DRAWITEM:
        DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_CLOSE:
        // The title bar's close button takes the same way out as Cancel, so that edit mode is
        // cleared there too.
        CloseDialog();
        return 0;
    case WM_PAINT:
        Paint();
        return 0;
    default:
        return TForm::Dispatch(message, wParam, lParam);
    }
}
