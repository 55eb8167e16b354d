// What every layer may use from the operating system: the executable's folder, code page 932
// through the system's tables, and the few file calls the run log makes. Declared once here;
// CMake builds exactly one implementation, system/posix or system/win32. The clock and the
// regional settings are in system/RegionalSettings.h beside their value types.
#pragma once

#include <memory>
#include <string>
#include <vector>

// Directory of the running executable, in UTF-8, without a trailing separator.
std::string ApplicationDirectory();

// Lets the process hold as many files open as the system allows it (up to a few thousand): a
// copy holds many folders open at once. Called once, at the start of a program.
void RaiseOpenFileLimit();

// While it lives, this thread's reading yields the disk to every other program's (the idle I/O
// class on Linux, background mode on Windows): reading a whole backup back must not starve the
// desktop. Made and ended on the same thread.
class TBackgroundReading {
public:
    TBackgroundReading();
    ~TBackgroundReading();
    TBackgroundReading(const TBackgroundReading&) = delete;
    TBackgroundReading& operator=(const TBackgroundReading&) = delete;

private:
    int previous_ = -1; // the thread's priority before; -1 where it could not be changed
};

// Code page 932 through the system's own tables, without any substitution: false where the
// input holds something the table does not map. The shared rule over them is store/Cp932.
bool SystemToCp932(const std::string& utf8, std::string& cp932);
bool SystemFromCp932(const std::string& cp932, std::string& utf8);

// Whether the UTF-8 path names an existing folder (following links), Japanese names included.
bool IsExistingDirectory(const std::string& path);

// What identifies the file system the folder is on, the same whenever that drive or share is
// there again (its file system's type and UUID, or its source where it has none; on Windows its
// volume serial number): a folder under an unmounted mount point, or another stick given the
// same drive letter, gives another. Empty when the system cannot say.
std::string VolumeIdentity(const std::string& folder);

// Whether the folder is the top of its drive or share (a mount point, D:\, \\server\share),
// where the system keeps folders of its own.
bool IsDriveTop(const std::string& folder);

// The system's own text for one of its error codes (errno, GetLastError), in UTF-8.
std::string SystemErrorText(unsigned long code);

// A file this program creates and writes to its end; closed when the object goes.
class IWrittenFile {
public:
    virtual ~IWrittenFile() = default;
    // The system's error code when not all of the bytes were written, 0 otherwise.
    virtual unsigned long Append(const std::string& bytes) = 0;
};

// The name in the folder, joined by this system's separator (a backslash on Windows), so that a
// path shown to the user never mixes two; a folder ending in one (a drive's root) gets no second.
std::string JoinPath(const std::string& folder, const std::string& name);

// What a text file for the user starts with and ends its lines with. Notepad before Windows 10
// 1903 reads UTF-8 only after a byte-order mark, and lines there end in CR LF.
extern const char kTextFileStart[];
extern const char kTextLineEnd[];

// Creates a new file (UTF-8 path); nothing, and the system's error code, when a file of that
// name exists already or it cannot be made.
std::unique_ptr<IWrittenFile> CreateNewFile(const std::string& path, unsigned long& error);
// Makes the folder unless it is one already; the system's error code, or 0.
unsigned long EnsureFolder(const std::string& path);
// The names in a folder ("." and ".." left out); empty when it cannot be read.
std::vector<std::string> NamesIn(const std::string& folder);
bool RemoveFile(const std::string& path);
// Puts what was written to the file, or the entries of the folder, on stable storage (Windows
// writes a folder's entries through).
bool FlushToDisk(const std::string& path);
