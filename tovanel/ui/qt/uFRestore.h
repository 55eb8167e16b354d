// The restore window: a pair's backup browsed as it stood at a moment, and one of its files or
// folders brought back into its source place or into a folder the user picks. The restore runs
// aside while the window paints; meanwhile its controls take no input and it does not close.
#pragma once

#include "engine/Restore.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidgetItem;
class TReportView;

class TfrmRestore : public QDialog {
    Q_OBJECT
public:
    using TRestoreWork = std::function<TRestoreResult(
        const TRestoreRequest& request, bool replaceAsked, const TLocalDateTime& now)>;
    // `restore` is the engine's; tests hold one in the middle.
    explicit TfrmRestore(TRestoreWork restore = Restore, QWidget* parent = nullptr);

    void LoadPairs();
    // The chosen pair's moments, its list at the top folder.
    void ShowPair();
    // The folder being browsed as it stood at the chosen moment, the entry of that name selected.
    void ShowEntries(const std::string& selected = {});
    void EnterFolder(QTreeWidgetItem* item);
    void GoUp();
    // The selected entry, or the folder being browsed when none is selected.
    void RestoreToSourcePlace();
    void RestoreToPickedFolder();

    // Refused while a restore runs, so the close box and Escape leave the window open.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void ConnectControls();
    void ShowPairs(std::vector<TBackupPair> pairs);
    void LoadPoints();
    void ShowLook();
    void RestoreInto(const std::string& toFolder);
    TRestoreRequest Request(const std::string& toFolder) const;
    template <class Work> auto WhileBusy(Work&& work) -> decltype(work());
    std::string SelectedName() const;
    std::optional<TLocalDateTime> ChosenRun() const;
    bool HasPair() const;
    const TBackupPair& Pair() const;

    TRestoreWork restore_;
    std::vector<TBackupPair> pairs_;
    std::vector<TLocalDateTime> runs_; // the moments after the first, "最新のコピー"
    std::vector<TBackedUpEntry> entries_;
    std::string folder_;
    bool busy_ = false;

    QComboBox* cbPair;
    QComboBox* cbPoint;
    QLabel* lblFolder;
    QPushButton* btnUp;
    TReportView* lvEntries;
    QPushButton* btnRestoreHere;
    QPushButton* btnRestoreTo;
    QLabel* lblBusy;
    QPushButton* btnClose;
};
