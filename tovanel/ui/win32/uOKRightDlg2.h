// Two-button confirmation: the caller sets the question, shows the dialog modally and then
// reads Cancelled().
#pragma once

#include "Forms.h"

#include <string>

class TOKRightDlg2 : public TForm {
public:
    // Neither id is the platform's cancel id, so that Escape presses nothing.
    enum TControlId { IdOKBtn = 401, IdBtncancel, IdLabel1 };

    TOKRightDlg2();

    // 1 unless OK closed the last showing.
    int Cancelled() const { return Cancelled_; }
    void SetQuestion(const std::string& question);

    void Confirm();
    void Decline();

protected:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
    void FormShow() override;

private:
    void ShowDefaultLook(HWND focused);

    TGdiObject font_;
    TGdiObject labelFont_;
    HWND OKBtn = nullptr;
    HWND Label1 = nullptr;
    HWND btncancel = nullptr;
    int Cancelled_ = 1;
};
