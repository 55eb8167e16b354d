// The version dialog: the program's icon, its name and version, an OK button.
#pragma once

#include "Forms.h"

class TDlgVersion : public TForm {
public:
    TDlgVersion();
    ~TDlgVersion() override;

protected:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
    void LayoutScaled() override;

private:
    TGdiObject font_;
    HWND ProgramIcon = nullptr;
    HICON picture_ = nullptr;
};
