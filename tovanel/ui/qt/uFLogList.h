// The backup history: every stored history row, with deletion of the selected rows.
#pragma once

#include <QDialog>

class QPushButton;
class TReportView;

class TfrmLogList : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogList(QWidget* parent = nullptr);

    void DeleteSelectedHistory();
    void LoadHistoryList();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TReportView* ListViewBK;
    QPushButton* cxButton1;
};
