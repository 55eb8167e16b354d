// The exclusions dialog: the common items to tick, the user's own patterns, one typed and added
// at a time. It edits a list held by the caller and stores nothing.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
struct TExclusionChoices;

class TfrmExclusions : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExclusions(QWidget* parent = nullptr);

    // Shows the patterns modally; on OK they become what the dialog shows and true is returned,
    // on cancel they stay as they were.
    bool Edit(std::vector<std::string>& patterns);

protected:
    // Enter in the pattern box adds what it holds instead of closing the dialog.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void ShowChoices(const TExclusionChoices& shown);
    TExclusionChoices Choices() const;
    void AddPattern();
    void RemoveSelectedPattern();

    std::vector<QCheckBox*> chkCommon;
    QListWidget* lbPatterns;
    QLineEdit* edPattern;
    QPushButton* btnAdd;
    QPushButton* btnRemove;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};
