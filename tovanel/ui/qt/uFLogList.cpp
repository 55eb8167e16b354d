#include "ui/qt/uFLogList.h"

#include "engine/RunReport.h"
#include "store/RunResults.h"
#include "store/SettingsDatabase.h"
#include "ui/qt/FormLook.h"
#include "ui/qt/ReportView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>

namespace {

constexpr int kDateColumn = 2;
constexpr int kDateColumnWidth = 100;
// How the run went: "完了", "一部失敗 (26)"; empty for rows from before results were kept.
constexpr int kResultColumn = 3;
constexpr int kResultColumnWidth = 110;

} // namespace

TfrmLogList::TfrmLogList(QWidget* parent)
    : QDialog(parent),
      ListViewBK(new TReportView({QStringLiteral("バックアップ対象"), QStringLiteral("保存先"),
                                  QStringLiteral("日付"), QStringLiteral("結果")},
                                 this)),
      cxButton1(new QPushButton(QStringLiteral("削除"), this)) {
    setObjectName(QStringLiteral("frmLogList"));
    setWindowTitle(QStringLiteral("バックアップ履歴の表示"));
    resize(632, 398);
    move(0, 0);
    setFont(TahomaFont(11));
    SetFormColor(*this, ColorFromBgr(12508638));

    ListViewBK->setObjectName(QStringLiteral("ListViewBK"));
    ListViewBK->setGeometry(7, 45, 617, 345);
    // The first two columns share what the fixed date and result columns leave.
    ListViewBK->header()->setStretchLastSection(false);
    ListViewBK->header()->setSectionResizeMode(kDateColumn, QHeaderView::Fixed);
    ListViewBK->header()->resizeSection(kDateColumn, kDateColumnWidth);
    ListViewBK->header()->setSectionResizeMode(kResultColumn, QHeaderView::Fixed);
    ListViewBK->header()->resizeSection(kResultColumn, kResultColumnWidth);

    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    cxButton1->setGeometry(549, 14, 75, 25);
    OnClick(cxButton1, this, [this] { DeleteSelectedHistory(); });
}

void TfrmLogList::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        AppDialogs::Guarded(this, [this] { LoadHistoryList(); });
}

void TfrmLogList::LoadHistoryList() {
    ListViewBK->clear();
    for (const THistoryEntry& entry : ResultCatalogue::ListHistory(*OpenSettingsDatabase())) {
        ListViewBK->AppendRow({QString::fromStdString(entry.row.targetFolder),
                               QString::fromStdString(entry.row.bkupFolder),
                               QString::fromStdString(entry.row.bkupDate),
                               QString::fromStdString(HistoryResultText(entry.result))});
    }
}

void TfrmLogList::DeleteSelectedHistory() {
    // A failure leaves the transaction open; freeing the connection rolls it back.
    const auto db = OpenSettingsDatabase();
    db->StartTransaction();
    // Walked upwards, so that deleting a row keeps the indices still to visit valid.
    for (int row = ListViewBK->RowCount() - 1; row >= 0; --row) {
        if (!ListViewBK->IsRowSelected(row))
            continue;
        const THistoryRow history{Utf8(ListViewBK->CellText(row, 0)),
                                  Utf8(ListViewBK->CellText(row, 1)),
                                  Utf8(ListViewBK->CellText(row, kDateColumn))};
        ListViewBK->DeleteRow(row);
        ResultCatalogue::DeleteHistory(*db, history);
    }
    db->CommitTransaction();
}

void TfrmLogList::keyPressEvent(QKeyEvent* event) {
    // A form without a cancel button stays open on Escape; its close box closes it.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
