// The backup history window: every history row with its result, and the delete of the selected
// ones.
#pragma once

#include "Forms.h"

class TfrmLogList : public TForm {
public:
    enum TControlId { IdListViewBK = 201, IdCxButton1 };

    TfrmLogList();

    void LoadHistoryList();
    void DeleteSelectedHistory();
    HWND ListView() const { return ListViewBK; }

protected:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
    void FormShow() override;

private:
    TGdiObject font_;
    HWND ListViewBK = nullptr;
    HWND cxButton1 = nullptr;
};
