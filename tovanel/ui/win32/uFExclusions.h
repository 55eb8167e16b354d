// The exclusions dialog: the common items to tick, the user's own patterns, one typed and added
// at a time. It edits a list held by the caller and stores nothing.
#pragma once

#include "Forms.h"

#include <string>
#include <vector>

struct TExclusionChoices;

class TfrmExclusions : public TForm {
public:
    enum TControlId {
        IdChkCommon0 = 801, // then one id per common item, in order
        IdLblPatterns = 821,
        IdLbPatterns,
        IdBtnRemove,
        IdEdPattern,
        IdBtnAdd,
        IdLblHint,
        IdBtnOK = IDOK,
        IdBtnCancel = IDCANCEL,
    };

    TfrmExclusions();

    // Shows the patterns modally over the owner; on OK they become what the dialog shows and
    // true is returned, on cancel they stay as they were.
    bool Edit(HWND owner, std::vector<std::string>& patterns);

protected:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void BuildControls();
    void ShowChoices(const TExclusionChoices& shown);
    TExclusionChoices Choices() const;
    void AddPattern();
    void RemoveSelectedPattern();
    // Enter adds the pattern while the pattern box holds one and has the focus, else presses OK.
    void ChooseDefaultButton(bool patternBoxFocused);
    bool Command(int id, int code);

    TGdiObject font_;
    HWND lbPatterns = nullptr;
    HWND edPattern = nullptr;
    bool accepted_ = false;
};
