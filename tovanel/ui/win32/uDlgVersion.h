// The version dialog: the program's icon, its name and version, an OK button.
#pragma once

#include "Forms.h"

class TDlgVersion : public TForm {
public:
    TDlgVersion();

protected:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    TGdiObject font_;
};
