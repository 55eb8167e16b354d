// The restore window: a pair's backup browsed folder by folder as it stood at a chosen moment,
// and the selected file or folder (or the folder browsed) brought back into its source place or
// a folder the user picks, on a thread of its own while the window waits.
#pragma once

#include "Forms.h"
#include "engine/Restore.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class TfrmRestore : public TForm {
public:
    enum TControlId {
        IdLblPair = 801,
        IdCbPair,
        IdLblPoint,
        IdCbPoint,
        IdBtnUp,
        IdLblFolder,
        IdLvEntries,
        IdLblBusy,
        IdBtnRestoreHere,
        IdBtnRestoreTo,
        IdBtnClose = IDCANCEL,
    };
    // Asks for the folder a restore goes into; nothing when the user cancels.
    using TFolderPicker = std::function<std::optional<std::string>(HWND owner)>;

    TfrmRestore();

    // Tests answer in place of the shell's folder dialog.
    void SetFolderPicker(TFolderPicker picker) { pickFolder_ = std::move(picker); }

protected:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
    void FormShow() override;

private:
    void BuildControls();
    HWND Item(int id) const { return GetDlgItem(handle_, id); }
    const TBackupPair* ChosenPair() const;
    std::optional<TLocalDateTime> ChosenRun() const;
    void ShowPairs(std::vector<TBackupPair> pairs);
    void PairChosen();
    void LoadPoints(const std::optional<TLocalDateTime>& keep);
    void ShowFolder(const std::string& relative);
    void EnterSelectedFolder();
    int SelectedRow() const;
    // After a reload, the entry restored is selected again where it is still listed.
    void SelectRowNamed(const std::string& name);
    void RestoreChosen(bool toSourcePlace);
    std::optional<TRestoreResult> RunRestore(const TRestoreRequest& request, bool toSourcePlace);
    void SetBusy(bool busy);
    void ShowLook();
    bool Command(int id, int code);

    TGdiObject font_;
    TFolderPicker pickFolder_;
    std::vector<TBackupPair> pairs_;
    std::vector<TLocalDateTime> runs_; // the moments after "the latest copy", newest first
    std::string folder_;
    std::vector<TBackedUpEntry> entries_;
    bool busy_ = false;
};
