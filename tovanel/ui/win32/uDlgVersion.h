// The version dialog: the program's picture, its name and version, the settings database in use,
// an OK button.
#pragma once

#include "Forms.h"

#include <memory>

class TDlgVersion : public TForm {
public:
    enum { IdDatabasePath = 101 };
    TDlgVersion();

protected:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
    void FormShow() override;
    void LayoutScaled() override;

private:
    void DrawPicture(const DRAWITEMSTRUCT& item) const;

    TGdiObject font_;
    HWND ProgramIcon = nullptr;
    std::unique_ptr<TGdiObject> picture_;
};
