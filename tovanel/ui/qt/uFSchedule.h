// The schedule dialog: loads the stored schedule row into its controls at each showing and
// writes them back as the new row on OK.
#pragma once

#include "system/RegionalSettings.h"

#include <QDialog>

class QListWidget;
class QPushButton;
class QTimeEdit;
class TCheckComboBox;
class TRadioGroup;

class TfrmSchedule : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSchedule(QWidget* parent = nullptr);

    // The time is written and read in these settings' long time format.
    void SetRegionalSettings(const TRegionalSettings& settings) { regional_ = settings; }

    void ShowChoicesOfChosenInterval();
    void ClearWeekdays();
    void ClearDays();
    void SaveScheduleAndClose();
    void LoadScheduleRow();
    void SaveScheduleRow();

signals:
    // A schedule row was written.
    void scheduleSaved();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void ShowChoicesOf(int interval);

    TRadioGroup* RadioGrpIntv;
    QListWidget* cxChckLstBxWk;
    QPushButton* cxBtnWkClr;
    TCheckComboBox* cxChkCmbBDay;
    QPushButton* cxBtnDayClr;
    QTimeEdit* cxTimeEd;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    TRegionalSettings regional_;
};
