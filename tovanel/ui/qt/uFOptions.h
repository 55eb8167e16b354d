// The options window: keeping versions and for how long, following the source, catching up a
// missed run. Shows the stored options at each showing and stores them on OK.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
struct TOptionChoices;

class TfrmOptions : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOptions(QWidget* parent = nullptr);

    void LoadOptions();
    // A refusal or a failing database is said and the window stays open with the user's choices.
    void SaveOptionsAndClose();
    // Enables the controls the choices allow.
    void ShowLook();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    TOptionChoices Choices() const;

    QCheckBox* chkKeepVersions;
    QSpinBox* spnKeepDays;
    QLabel* lblDays;
    QCheckBox* chkKeepAlways;
    QCheckBox* chkFollowSource;
    QCheckBox* chkCatchUp;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};
