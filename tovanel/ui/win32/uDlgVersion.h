// The version dialog: the program's picture, its name and version, an OK button.
#pragma once

#include "Forms.h"

#include <memory>

class TDlgVersion : public TForm {
public:
    TDlgVersion();

protected:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
    void LayoutScaled() override;

private:
    void DrawPicture(const DRAWITEMSTRUCT& item) const;

    TGdiObject font_;
    HWND ProgramIcon = nullptr;
    std::unique_ptr<TGdiObject> picture_;
};
