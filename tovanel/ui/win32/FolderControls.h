// The drive list and the folder list of the folder pair dialog, composed from an owner-drawn
// combo box and list box. The form hands them their WM_DRAWITEM and their WM_COMMAND
// notifications.
#pragma once

#include "DriveQueries.h"
#include "Forms.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Raised for a folder that does not exist.
class EFolderNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An icon destroyed with its owner.
class TIcon {
public:
    explicit TIcon(HICON icon) : icon_(icon) {}
    ~TIcon() {
        if (icon_ != nullptr)
            DestroyIcon(icon_);
    }
    TIcon(const TIcon&) = delete;
    TIcon& operator=(const TIcon&) = delete;
    HICON Get() const { return icon_; }

private:
    HICON icon_;
};

// The classic folder list: the current folder with its ancestors above it and its subfolders
// below, each indented by its depth. A double-click or Enter on an entry opens that folder.
class TDirectoryListBox {
public:
    // Starts at the process's current directory.
    TDirectoryListBox(HWND form, int id, int left, int top, int width, int height, HFONT font);
    ~TDirectoryListBox();
    TDirectoryListBox(const TDirectoryListBox&) = delete;
    TDirectoryListBox& operator=(const TDirectoryListBox&) = delete;

    HWND Handle() const { return handle_; }
    // A full path without a trailing "\" (except at a drive's root, as in C:\).
    const std::string& Directory() const { return directory_; }
    // An empty text changes nothing. Raises EFolderNotFound for a folder that does not exist and
    // EDriveNotAnswering when its drive does not answer; the list then stays as it was.
    void SetDirectory(const std::string& folder);
    // Called with the new folder each time the current folder changes.
    void AddChangeListener(std::function<void(const std::string&)> listener);
    // Each entry's folder, top to bottom.
    std::vector<std::string> EntryFolders() const;
    void DrawItem(const DRAWITEMSTRUCT& item) const;

private:
    struct TEntry {
        std::wstring text;
        std::string folder;
        int depth;
        bool open;
    };
    static LRESULT CALLBACK KeysAndClicks(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR id, DWORD_PTR self);
    void OpenSelected();
    void Fill(const std::wstring& folder, const TFolderContents& contents);

    HWND handle_ = nullptr;
    std::string directory_;
    std::vector<TEntry> entries_;
    std::vector<std::function<void(const std::string&)>> listeners_;
};

// The drive list: the machine's drives, each with its kind's icon and, once its drive has
// answered, its name. Linked to a folder list, choosing a drive moves the list to the folder
// last shown on that drive (its root at first), and a list moved to another drive selects that
// drive here.
class TDriveComboBox {
public:
    TDriveComboBox(HWND form, int id, int left, int top, int width, int height, HFONT font);
    ~TDriveComboBox();
    TDriveComboBox(const TDriveComboBox&) = delete;
    TDriveComboBox& operator=(const TDriveComboBox&) = delete;

    HWND Handle() const { return handle_; }
    // Lists the drives again, keeping the one its folder list shows.
    void Refresh();
    // The selected drive's letter, 0 when none.
    char Drive() const;
    // Selects the drive; when that changes the selection, the linked list moves to it. A drive
    // that is not listed changes nothing.
    void SetDrive(char letter);
    void SetDirList(TDirectoryListBox* list);
    // The user chose a drive (CBN_SELCHANGE).
    void DriveChosen();
    // Each listed drive as its entry reads: "c:" or "c: [name]".
    std::vector<std::wstring> EntryTexts() const;
    void DrawItem(const DRAWITEMSTRUCT& item) const;

private:
    static LRESULT CALLBACK CaptionArrived(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR id, DWORD_PTR self);
    std::wstring EntryText(const TDrive& drive) const;
    void FolderShown(const std::string& folder);
    int IndexOf(char letter) const;

    HWND handle_ = nullptr;
    TDirectoryListBox* dirList_ = nullptr;
    std::vector<TDrive> drives_;
    std::map<char, std::wstring> captions_;
    std::map<char, std::string> lastFolderOf_;
};
