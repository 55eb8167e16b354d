// The folder pair dialog: picks a source and a destination folder and stores them as a new
// backup pair, or in place of the pair handed to PrepareEdit for the next showing.
#pragma once

#include "Forms.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TDirectoryListBox;
class TDriveComboBox;

class TDlgPickFolder : public TForm {
public:
    // OK and Cancel carry the platform's ids, so that Enter and Escape reach them.
    enum TControlId {
        IdOKBtn = IDOK,
        IdCancelBtn = IDCANCEL,
        IdDriveComboBox1 = 501,
        IdDirectoryListBox1,
        IdDriveComboBox2,
        IdDirectoryListBox2,
        IdEditFolder,
        IdEditFile,
        IdBtnExclusions,
        IdLblExclusions,
    };

    TDlgPickFolder();
    ~TDlgPickFolder() override;

    // The next showing edits this pair instead of adding one.
    void PrepareEdit(const std::string& targetFolder, const std::string& bkupFolder);

    TDriveComboBox& DriveList(int id) const;
    TDirectoryListBox& FolderList(int id) const;

protected:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
    void FormShow() override;

private:
    void PresentFolders();
    void ShowChosenSourceFolder(const std::string& folder);
    void EditFolderEnter();
    void EditFileEnter();
    void StoreChosenPairAndClose();
    bool RefusedAsUnencodable(const std::string& folder);
    void StorePair(const std::string& targetFolder, const std::string& bkupFolder);
    void LoadExclusions();
    void EditExclusions();
    void ShowExclusionCount();
    void CloseDialog();
    void Command(int id, int code);
    void DrawItem(const DRAWITEMSTRUCT& item) const;
    void Paint();

    TGdiObject font_;
    HWND OKBtn = nullptr;
    HWND CancelBtn = nullptr;
    std::unique_ptr<TDriveComboBox> DriveComboBox1;
    std::unique_ptr<TDirectoryListBox> DirectoryListBox1;
    std::unique_ptr<TDriveComboBox> DriveComboBox2;
    std::unique_ptr<TDirectoryListBox> DirectoryListBox2;
    HWND EditFolder = nullptr;
    HWND EditFile = nullptr;
    HWND lblExclusions = nullptr;

    int EditMode = 0;
    std::string OldTargetFolder;
    std::string OldBkupFolder;
    // The pair's patterns as the dialog will store them; none known when they could not be read,
    // and then the stored ones stay unless the user sets others.
    std::optional<std::vector<std::string>> Exclusions;
};
