// The schedule dialog: loads the stored schedule row into its controls at each showing and
// writes them back as the new row on OK.
#pragma once

#include "CheckLists.h"
#include "Forms.h"
#include "system/RegionalSettings.h"
#include "ui/WindowRules.h"

#include <functional>
#include <memory>
#include <utility>

class TfrmSchedule : public TForm {
public:
    enum TControlId {
        IdRadioGrpIntv = 301,
        IdIntvDaily, // the interval items in order: daily, weekly, monthly
        IdIntvWeekly,
        IdIntvMonthly,
        IdCxChckLstBxWk,
        IdCxBtnWkClr,
        IdCxChkCmbBDay,
        IdCxBtnDayClr,
        IdCxTimeEd,
        IdLabel1,
        IdOKBtn = IDOK,
        IdCancelBtn = IDCANCEL,
    };

    TfrmSchedule();

    // The time is written and read in these settings' long time format.
    void SetRegionalSettings(const TRegionalSettings& settings) { regional_ = settings; }
    // Called once a schedule row has been written.
    void SetSavedHandler(std::function<void()> handler) { saved_ = std::move(handler); }

    void ShowChoicesOfChosenInterval();
    void ClearWeekdays();
    void ClearDays();
    void SaveScheduleAndClose();
    void LoadScheduleRow();
    void SaveScheduleRow();

protected:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
    void FormShow() override;

private:
    void BuildRadioGroup();
    void BuildChoices();
    void BuildTimeAndButtons();
    int ItemIndex() const;
    void SelectInterval(TInterval interval);
    void ShowChoicesOf(TInterval interval);
    void SetTime(const TTimeOfDay& time);
    TTimeOfDay Time() const;
    void PaintBevel();
    bool Command(int id, int code);

    TGdiObject font_;
    TGdiObject labelFont_;
    TRegionalSettings regional_;
    std::function<void()> saved_;
    std::unique_ptr<TCheckListBox> cxChckLstBxWk;
    std::unique_ptr<TCheckComboBox> cxChkCmbBDay;
    HWND cxBtnWkClr = nullptr;
    HWND cxBtnDayClr = nullptr;
    HWND cxTimeEd = nullptr;
};
