// The backup target list: every stored backup pair, with add, update and remove through the
// button frame and the schedule dialog behind its own button.
#pragma once

#include <QDialog>

class QPushButton;
class TDlgPickFolder;
class TFrmBtn2;
class TOKRightDlg2;
class TReportView;
class TfrmSchedule;

class TfrmTrgList : public QDialog {
    Q_OBJECT
public:
    TfrmTrgList(TDlgPickFolder& pickFolder, TfrmSchedule& schedule, TOKRightDlg2& confirm,
                QWidget* parent = nullptr);

    void AddPair();
    void EditSelectedPair();
    void RemoveSelectedPairs();
    void OpenSchedule();
    void LoadPairList();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();

    TReportView* ListViewBK;
    TFrmBtn2* FrmBtn21;
    QPushButton* cxBtnsc;

    TDlgPickFolder& pickFolder_;
    TfrmSchedule& schedule_;
    TOKRightDlg2& confirm_;
};
