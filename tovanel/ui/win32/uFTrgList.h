// The backup target list: every stored backup pair, with add, update and remove through the
// button frame, and the schedule dialog behind its own button.
#pragma once

#include "Forms.h"

#include <memory>

class TDlgPickFolder;
class TFrmBtn2;
class TOKRightDlg2;
class TfrmSchedule;

class TfrmTrgList : public TForm {
public:
    enum TControlId { IdListViewBK = 211, IdCxBtnsc };

    TfrmTrgList(TDlgPickFolder& pickFolder, TfrmSchedule& schedule, TOKRightDlg2& confirm);
    ~TfrmTrgList() override;

    void AddPair();
    void EditSelectedPair();
    void RemoveSelectedPairs();
    void OpenSchedule();
    void LoadPairList();
    HWND ListView() const { return ListViewBK; }

protected:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
    void FormShow() override;
    void LayoutScaled() override { FitColumns(); }

private:
    void FitColumns();

    TGdiObject font_;
    HWND ListViewBK = nullptr;
    std::unique_ptr<TFrmBtn2> FrmBtn21;
    HWND cxBtnsc = nullptr;

    TDlgPickFolder& pickFolder_;
    TfrmSchedule& schedule_;
    TOKRightDlg2& confirm_;
};
