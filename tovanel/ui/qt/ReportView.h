// A list view in report style: columns with a header, grid lines, several rows selectable,
// rows kept in the order they were added.
#pragma once

#include <QStringList>
#include <QTreeWidget>

class TReportView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TReportView(const QStringList& columns, QWidget* parent = nullptr);

    void AppendRow(const QStringList& texts);
    QString CellText(int row, int column) const;
    bool IsRowSelected(int row) const;
    void DeleteRow(int row);
    int RowCount() const { return topLevelItemCount(); }
};
