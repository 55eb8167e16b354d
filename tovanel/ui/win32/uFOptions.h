// The options window: keeping versions and for how long, following the source, catching up a
// missed run. Shows the stored options at each showing and stores them on OK.
#pragma once

#include "Forms.h"

#include <functional>
#include <utility>

struct TOptionChoices;

class TfrmOptions : public TForm {
public:
    enum TControlId {
        IdChkKeepVersions = 701,
        IdSpnKeepDays,
        IdUpDownKeepDays,
        IdLblDays,
        IdChkKeepAlways,
        IdChkFollowSource,
        IdChkCatchUp,
        IdBtnOK = IDOK,
        IdBtnCancel = IDCANCEL,
    };

    TfrmOptions();

    // Called once the options have been stored.
    void SetSavedHandler(std::function<void()> handler) { saved_ = std::move(handler); }

    void LoadOptions();
    // A refusal or a failing database is said and the window stays open with the user's choices.
    void SaveOptionsAndClose();
    // Enables the controls the choices allow.
    void ShowLook();

protected:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
    void FormShow() override;

private:
    void BuildControls();
    TOptionChoices Choices() const;
    bool Checked(int id) const;
    void SetChecked(int id, bool checked);
    bool Command(int id, int code);

    TGdiObject font_;
    std::function<void()> saved_;
    HWND spnKeepDays = nullptr;
};
