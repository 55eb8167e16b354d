/*
 * Sets up a tree widget as a flat table whose rows are top-level items addressed by index, with a
 * delegate that paints the grid lines.
 */
#include "ui/qt/ReportView.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Draws the cell, then its right and bottom edges, which together make the grid.
class TGridLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The cell goes first, so that its background does not cover the lines; the pen is
        // restored because the painter goes on to other cells.
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

TReportView::TReportView(const QStringList& columns, QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(columns.size());
    setHeaderLabels(columns);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setItemDelegate(new TGridLineDelegate(this));
    header()->setSectionsMovable(false);
    // The columns share the full width evenly, and the user cannot resize them.
    header()->setSectionResizeMode(QHeaderView::Stretch);
}

void TReportView::AppendRow(const QStringList& texts) {
    addTopLevelItem(new QTreeWidgetItem(texts));
}

QString TReportView::CellText(int row, int column) const {
    // The row must lie between 0 and RowCount() - 1, as the item is used without a check.
    return topLevelItem(row)->text(column);
}

bool TReportView::IsRowSelected(int row) const {
    return topLevelItem(row)->isSelected();
}

void TReportView::DeleteRow(int row) {
    // Taking the item out passes its ownership here, hence the delete. Later rows move up by one,
    // so several rows have to be deleted from the last to the first.
    delete takeTopLevelItem(row);
}
