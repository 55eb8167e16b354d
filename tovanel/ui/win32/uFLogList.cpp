/*
 * Shows the stored backup runs as rows and deletes the selected ones from both the list and the
 * settings database. Each showing loads the rows anew. No keys are kept beside the list: the first
 * three cells of a row, read back as text, identify the record to delete, so their order and
 * wording must match what was loaded.
 */
#include "uFLogList.h"

#include "ListView.h"
#include "engine/RunReport.h"
#include "store/RunResults.h"
#include "store/SettingsDatabase.h"
#include "ui/WindowRules.h"

#include <commctrl.h>

namespace {

constexpr int kDateWidth = 100;
constexpr int kResultWidth = 110; // "完了", "一部失敗 (26)"
// With a scroll bar 17 pixels wide, 617 - 100 - 110 - 17 - 4 leaves 386, so each folder column
// gets 193.
constexpr int kViewWidth = 617;

} // namespace

TfrmLogList::TfrmLogList() : font_(MakeFont(-11, L"Tahoma")) {
    Create({L"TfrmLogList", L"バックアップ履歴の表示", WS_OVERLAPPEDWINDOW, 632, 398, false,
            12508638, font_.Font()});
    // The two folder columns share what the date and result columns leave.
    const int folderWidth =
        (kViewWidth - kDateWidth - kResultWidth - GetSystemMetrics(SM_CXVSCROLL) - 4) / 2;
    ListViewBK = MakeReportView(handle_, IdListViewBK, 7, 45, kViewWidth, 345, font_.Font(),
                                {{L"バックアップ対象", folderWidth},
                                 {L"保存先", folderWidth},
                                 {L"日付", kDateWidth},
                                 {L"結果", kResultWidth}});
    cxButton1 = MakeControl(handle_, WC_BUTTONW, L"削除", WS_TABSTOP, 549, 14, 75, 25, IdCxButton1,
                            font_.Font());
}

void TfrmLogList::FormShow() {
    LoadHistoryList();
}

void TfrmLogList::LoadHistoryList() {
    // Without this a second showing would append every run again.
    SendMessageW(ListViewBK, LVM_DELETEALLITEMS, 0, 0);
    for (const auto& [row, result] : ResultCatalogue::ListHistory(*OpenSettingsDatabase()))
        AppendRow(ListViewBK,
                  {row.targetFolder, row.bkupFolder, row.bkupDate, HistoryResultText(result)});
}

void TfrmLogList::DeleteSelectedHistory() {
    // A failure leaves the transaction open; freeing the connection rolls it back.
    const auto db = OpenSettingsDatabase();
    db->StartTransaction();
    // From the bottom up, since a deletion moves the rows below it: with rows 1 and 3 selected,
    // deleting 1 first would turn 3 into 2.
    for (const int row : SelectedRowsBottomUp(
             RowCount(ListViewBK), [this](int r) { return IsRowSelected(ListViewBK, r); })) {
        // Read before the row goes, as the same index then names the next one.
        const THistoryRow history{CellText(ListViewBK, row, 0), CellText(ListViewBK, row, 1),
                                  CellText(ListViewBK, row, 2)};
        SendMessageW(ListViewBK, LVM_DELETEITEM, row, 0);
        ResultCatalogue::DeleteHistory(*db, history);
    }
    db->CommitTransaction();
}

LRESULT TfrmLogList::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == IdCxButton1) {
        Guarded([this] { DeleteSelectedHistory(); });
        return 0;
    }
    return TForm::Dispatch(message, wParam, lParam);
}
