// What the drive and folder lists ask the file system, so that a drive that does not answer (a
// dead network share) never holds a window: drives are listed by their kind alone, their names
// are asked on threads of their own, and a folder is read on a thread with a bounded wait.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>
#include <windows.h>

struct TDrive {
    char letter = 0;           // 'A' to 'Z'
    UINT kind = DRIVE_UNKNOWN; // as GetDriveTypeW answers
};

// The machine's drives, from the drive mask and each drive's kind; no drive is asked anything.
std::vector<TDrive> ListDrives();

// A drive's name as its list shows it: the volume name, or a network drive's share.
struct TDriveCaption {
    char letter = 0;
    std::wstring text;
};
// Asks the drive's name on a thread of its own and posts it to the window as the message, with a
// TDriveCaption the receiver takes over (delete) in lParam. A drive still being asked is not
// asked again: its answer goes to every window that asked meanwhile. A removable drive is not
// asked at all.
void AskDriveCaption(const TDrive& drive, HWND window, UINT message);

struct TFolderContents {
    bool exists = false;
    std::vector<std::wstring> subfolders; // names, sorted; hidden and system folders left out
};
// Reads the folder on the calling thread, however long that takes: what ReadFolder runs on a
// thread of its own.
TFolderContents FolderContentsNow(const std::wstring& folder);
// Raised when a folder's drive does not answer within a moment.
class EDriveNotAnswering : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The folder's subfolders. Raises EDriveNotAnswering when the read takes too long, and at once
// while an earlier read on the same drive still hangs.
TFolderContents ReadFolder(const std::wstring& folder);

// Test seam: where drives, their names and folder contents come from. Empty members go back to
// the system's.
struct TDriveSources {
    std::function<std::vector<TDrive>()> list;
    std::function<std::wstring(const TDrive&)> caption;
    std::function<TFolderContents(const std::wstring&)> read;
};
void SetDriveSourcesForTesting(TDriveSources sources);
