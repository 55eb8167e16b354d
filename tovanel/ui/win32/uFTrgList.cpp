/*
 * Shows the stored backup pairs in a two-column list and turns button clicks into adding, editing,
 * removing and scheduling. The rows are a copy of the database: adding and editing hand over to
 * the folder dialog and then reload the whole list, while removing takes a row out of the list and
 * the database in one loop. Around the folder dialog the button frame is toggled first and reset
 * afterwards. Clicks enter through Dispatch, which runs the handlers inside Guarded.
 */
#include "uFTrgList.h"

#include "ListView.h"
#include "store/SettingsDatabase.h"
#include "uDPickFolder.h"
#include "uFSchedule.h"
#include "uFrmBtn2.h"
#include "uOKRightDlg2.h"
#include "ui/WindowRules.h"

#include <commctrl.h>

namespace {

// The frame placed upright at the window's right edge, its buttons stacked.
void StackButtons(const TFrmBtn2& frame) {
    const auto place = [](HWND control, int left, int top, int width, int height) {
        SetWindowPos(control, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    // Positions are relative to each window's parent, so the buttons count from the panel's
    // corner. They are 23 apart, and the last ends at 54 + 17 = 71, inside the panel's height of
    // 81.
    place(frame.Handle(), 424, 24, 81, 97);
    place(frame.Panel9, 3, 0, 82, 81);
    place(frame.btnnew, 8, 8, 57, 17);
    place(frame.btnupdate, 8, 31, 57, 17);
    place(frame.btnremove, 8, 54, 57, 17);
}

} // namespace

// The three dialogs are held by reference and not owned; they must outlive this form.
TfrmTrgList::TfrmTrgList(TDlgPickFolder& pickFolder, TfrmSchedule& schedule, TOKRightDlg2& confirm)
    : font_(MakeFont(-11, L"Tahoma")), pickFolder_(pickFolder), schedule_(schedule),
      confirm_(confirm) {
    Create({L"TfrmTrgList", L"バックアップ設定（対象リスト）", WS_OVERLAPPEDWINDOW, 525, 324, false,
            12508638, font_.Font()});
    ListViewBK = MakeReportView(handle_, IdListViewBK, 8, 24, 409, 289, font_.Font(),
                                {{L"バックアップ対象", 0}, {L"保存先", 0}});
    FitColumns();
    FrmBtn21 = std::make_unique<TFrmBtn2>(handle_, 0, 0, font_.Font());
    StackButtons(*FrmBtn21);
    cxBtnsc = MakeControl(handle_, WC_BUTTONW, L"スケジュール設定", WS_TABSTOP, 423, 127, 90, 25,
                          IdCxBtnsc, font_.Font());
}

// Defined here because the header only declares TFrmBtn2, and unique_ptr needs the complete type
// to delete it.
TfrmTrgList::~TfrmTrgList() = default;

void TfrmTrgList::FormShow() {
    LoadPairList();
}

void TfrmTrgList::LoadPairList() {
    // Without emptying the list first, a reload would show the pairs twice.
    SendMessageW(ListViewBK, LVM_DELETEALLITEMS, 0, 0);
    for (const TBackupPair& pair : SettingsCatalogue::ListPairs(*OpenSettingsDatabase()))
        AppendRow(ListViewBK, {pair.targetFolder, pair.bkupFolder});
    FitColumns();
}

// The two columns share the view's width, less a scroll bar when one shows.
void TfrmTrgList::FitColumns() {
    RECT client;
    GetClientRect(ListViewBK, &client);
    const int first = client.right / 2;
    ListView_SetColumnWidth(ListViewBK, 0, first);
    // The second column takes the remainder, so an odd width loses nothing: 405 gives 202 and 203.
    ListView_SetColumnWidth(ListViewBK, 1, client.right - first);
}

void TfrmTrgList::AddPair() {
    FrmBtn21->ToggleAdding();
    pickFolder_.ShowModal(handle_);
    FrmBtn21->ResetButtons();
    LoadPairList();
}

void TfrmTrgList::EditSelectedPair() {
    FrmBtn21->ToggleEditing();
    const int row = TopSelectedRow(RowCount(ListViewBK),
                                   [this](int r) { return IsRowSelected(ListViewBK, r); });
    if (row < 0) {
        // The frame was toggled before the selection was known, so that has to be undone when no
        // row is selected.
        FrmBtn21->ResetButtons();
        return;
    }
    pickFolder_.PrepareEdit(CellText(ListViewBK, row, 0), CellText(ListViewBK, row, 1));
    pickFolder_.ShowModal(handle_);
    FrmBtn21->ResetButtons();
    LoadPairList();
}

void TfrmTrgList::RemoveSelectedPairs() {
    confirm_.SetQuestion("削除しますか？");
    confirm_.ShowModal(handle_);
    if (confirm_.Cancelled() == 1)
        return;
    // A failure leaves the transaction open; freeing the connection rolls it back.
    const auto db = OpenSettingsDatabase();
    db->StartTransaction();
    // Deleting a row moves those below it up by one. With rows 1 and 3 selected, 3 goes first and
    // 1 keeps its index.
    for (const int row : SelectedRowsBottomUp(
             RowCount(ListViewBK), [this](int r) { return IsRowSelected(ListViewBK, r); })) {
        // The texts identify the pair in the database and must be read before the row is deleted.
        const TBackupPair pair{CellText(ListViewBK, row, 0), CellText(ListViewBK, row, 1)};
        SendMessageW(ListViewBK, LVM_DELETEITEM, row, 0);
        SettingsCatalogue::DeletePair(*db, pair);
    }
    db->CommitTransaction();
    FitColumns();
}

void TfrmTrgList::OpenSchedule() {
    schedule_.ShowModal(handle_);
}

LRESULT TfrmTrgList::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
        return TForm::Dispatch(message, wParam, lParam);
    switch (LOWORD(wParam)) {
    case TFrmBtn2::IdBtnnew:
        Guarded([this] { AddPair(); });
        break;
    case TFrmBtn2::IdBtnupdate:
        Guarded([this] { EditSelectedPair(); });
        break;
    case TFrmBtn2::IdBtnremove:
        Guarded([this] { RemoveSelectedPairs(); });
        break;
    case IdCxBtnsc:
        Guarded([this] { OpenSchedule(); });
        break;
    default:
        break;
    }
    return 0;
}
