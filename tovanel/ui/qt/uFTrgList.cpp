/*
 * Lists the stored pairs of target folder and backup folder and lets the user add, edit and remove
 * them. The two visible columns are the working data: editing and removing read the folders back
 * from the cells. Adding and editing hand over to the shared folder dialog and then reload the
 * list from the database, while removing deletes rows from the view and the database side by side.
 * The dialogs are borrowed references and must outlive this window.
 */
#include "ui/qt/uFTrgList.h"

#include "store/SettingsDatabase.h"
#include "ui/WindowRules.h"
#include "ui/qt/FormLook.h"
#include "ui/qt/ReportView.h"
#include "ui/qt/uDPickFolder.h"
#include "ui/qt/uFSchedule.h"
#include "ui/qt/uFrmBtn2.h"
#include "ui/qt/uOKRightDlg2.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>

namespace {

// The frame placed upright at the window's right edge, its buttons stacked.
void StackButtons(TFrmBtn2& frame) {
    // The list ends at 8 + 409 = 417, so the frame starts just to its right.
    frame.setGeometry(424, 24, 81, 97);
    frame.Panel9->setGeometry(3, 0, 82, 81);
    frame.btnnew->setGeometry(8, 8, 57, 17);
    frame.btnupdate->setGeometry(8, 31, 57, 17);
    frame.btnremove->setGeometry(8, 54, 57, 17);
}

} // namespace

TfrmTrgList::TfrmTrgList(TDlgPickFolder& pickFolder, TfrmSchedule& schedule, TOKRightDlg2& confirm,
                         QWidget* parent)
    : QDialog(parent), pickFolder_(pickFolder), schedule_(schedule), confirm_(confirm) {
    setObjectName(QStringLiteral("frmTrgList"));
    setWindowTitle(QStringLiteral("バックアップ設定（対象リスト）"));
    resize(525, 324);
    move(0, 0);
    setFont(TahomaFont(11));
    SetFormColor(*this, ColorFromBgr(12508638));
    BuildControls();

    // The window answers the frame's buttons itself, instead of the frame.
    for (QPushButton* button : {FrmBtn21->btnnew, FrmBtn21->btnupdate, FrmBtn21->btnremove})
        disconnect(button, &QPushButton::clicked, FrmBtn21, nullptr);
    // Connected after the frame's own handlers have been cut off above; otherwise a click would be
    // answered twice.
    OnClick(FrmBtn21->btnnew, this, [this] { AddPair(); });
    OnClick(FrmBtn21->btnupdate, this, [this] { EditSelectedPair(); });
    OnClick(FrmBtn21->btnremove, this, [this] { RemoveSelectedPairs(); });
    OnClick(cxBtnsc, this, [this] { OpenSchedule(); });
}

void TfrmTrgList::BuildControls() {
    ListViewBK =
        new TReportView({QStringLiteral("バックアップ対象"), QStringLiteral("保存先")}, this);
    ListViewBK->setObjectName(QStringLiteral("ListViewBK"));
    ListViewBK->setGeometry(8, 24, 409, 289);

    FrmBtn21 = new TFrmBtn2(this);
    FrmBtn21->setObjectName(QStringLiteral("FrmBtn21"));
    StackButtons(*FrmBtn21);

    cxBtnsc = new QPushButton(QStringLiteral("スケジュール設定"), this);
    cxBtnsc->setObjectName(QStringLiteral("cxBtnsc"));
    cxBtnsc->setGeometry(423, 127, 90, 25);
}

void TfrmTrgList::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        AppDialogs::Guarded(this, [this] { LoadPairList(); });
}

void TfrmTrgList::LoadPairList() {
    // Emptied before the database is opened, so a failure to read leaves an empty list and not
    // outdated pairs.
    ListViewBK->clear();
    for (const TBackupPair& pair : SettingsCatalogue::ListPairs(*OpenSettingsDatabase())) {
        // The order of the columns matters: EditSelectedPair and RemoveSelectedPairs take column 0
        // as the target folder and column 1 as the backup folder.
        ListViewBK->AppendRow(
            {QString::fromStdString(pair.targetFolder), QString::fromStdString(pair.bkupFolder)});
    }
}

void TfrmTrgList::AddPair() {
    FrmBtn21->ToggleAdding();
    AppDialogs::ExecModal(pickFolder_);
    FrmBtn21->ResetButtons();
    // Reloads whatever way the dialog was left, since its result is not looked at here.
    LoadPairList();
}

void TfrmTrgList::EditSelectedPair() {
    FrmBtn21->ToggleEditing();
    const int row = TopSelectedRow(ListViewBK->RowCount(),
                                   [this](int r) { return ListViewBK->IsRowSelected(r); });
    // With nothing selected the button state switched on above has to be taken back before
    // leaving. With several rows selected, a single one is edited.
    if (row < 0) {
        FrmBtn21->ResetButtons();
        return;
    }
    const QString targetFolder = ListViewBK->CellText(row, 0);
    const QString bkupFolder = ListViewBK->CellText(row, 1);
    // Must come before the dialog opens; AddPair opens the same dialog without this call.
    pickFolder_.PrepareEdit(targetFolder, bkupFolder);
    AppDialogs::ExecModal(pickFolder_);
    FrmBtn21->ResetButtons();
    LoadPairList();
}

void TfrmTrgList::RemoveSelectedPairs() {
    confirm_.SetQuestion(QStringLiteral("削除しますか？"));
    AppDialogs::ExecModal(confirm_);
    if (confirm_.Cancelled() == 1)
        return;
    // A failure leaves the transaction open; freeing the connection rolls it back.
    const auto db = OpenSettingsDatabase();
    db->StartTransaction();
    // Walked upwards, so that deleting a row keeps the indices still to visit valid.
    for (int row = ListViewBK->RowCount() - 1; row >= 0; --row) {
        if (!ListViewBK->IsRowSelected(row))
            continue;
        // Read before DeleteRow, because the cells are gone afterwards and their texts are what
        // identifies the pair to delete in the database.
        const TBackupPair pair{Utf8(ListViewBK->CellText(row, 0)),
                               Utf8(ListViewBK->CellText(row, 1))};
        ListViewBK->DeleteRow(row);
        SettingsCatalogue::DeletePair(*db, pair);
    }
    // One commit covers the whole selection, so the pairs are deleted together or not at all. With
    // no row selected the transaction is simply empty.
    db->CommitTransaction();
}

void TfrmTrgList::OpenSchedule() {
    AppDialogs::ExecModal(schedule_);
}

void TfrmTrgList::keyPressEvent(QKeyEvent* event) {
    // A form without a cancel button stays open on Escape; its close box closes it.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
