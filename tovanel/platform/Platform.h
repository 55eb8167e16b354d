// What differs from one operating system to another, behind one interface. CMake builds exactly
// one implementation of it: platform/x11 on Linux, platform/win32 on Windows. The file-system
// side of the folder copy has its own per-system backend under engine/.
//
// Also part of the interface, declared beside their value types:
//  - CurrentLocalDateTime(), the local clock (engine/RegionalSettings.h);
//  - IIndicator, the progress indicator process (engine/BackupRun.h).
// The tray icon and its balloon belong to each system's window toolkit (QSystemTrayIcon on
// Linux, platform/win32/TrayIcon.h on Windows).
#pragma once

#include "engine/RegionalSettings.h"

#include <memory>
#include <string>
#include <vector>

// Directory of the running executable, in UTF-8, without a trailing separator.
std::string ApplicationDirectory();

// The user's regional date and time conventions.
TRegionalSettings SystemRegionalSettings();

// Code page 932 through the system's own tables, without any substitution: false where the
// input holds something the table does not map. The shared rule over them is store/Cp932.
bool SystemToCp932(const std::string& utf8, std::string& cp932);
bool SystemFromCp932(const std::string& cp932, std::string& utf8);

// Before the application object exists: asks for the window system the hot key and the
// indicator's window lookup need (X11, also under Wayland). Nothing to do where there is one.
void PreferNativeWindowSystem();

// Windows-style modifier bits of a hot key.
enum THotKeyModifier : unsigned { ModAlt = 1, ModControl = 2, ModShift = 4, ModWin = 8 };

// The global hot key. A press reaches the owner as WM_HOTKEY would: the id, and the modifiers in
// the low 16 bits and the virtual key in the high 16 bits of one value.
class IHotKey {
public:
    virtual ~IHotKey() = default;
    // Returns false, silently, when the system refuses the key (another program holds it).
    virtual bool Register(int id, unsigned modifiers, unsigned virtualKey) = 0;
    virtual void Unregister() = 0;
};

// Whether the UTF-8 path names an existing folder (following links), Japanese names included.
bool IsExistingDirectory(const std::string& path);

// The system's own text for one of its error codes (errno, GetLastError), in UTF-8.
std::string SystemErrorText(unsigned long code);

// A file this program creates and writes to its end; closed when the object goes.
class IWrittenFile {
public:
    virtual ~IWrittenFile() = default;
    // The system's error code when not all of the bytes were written, 0 otherwise.
    virtual unsigned long Append(const std::string& bytes) = 0;
};

// Creates a new file (UTF-8 path); nothing, and the system's error code, when a file of that
// name exists already or it cannot be made.
std::unique_ptr<IWrittenFile> CreateNewFile(const std::string& path, unsigned long& error);
// Makes the folder unless it is one already; the system's error code, or 0.
unsigned long EnsureFolder(const std::string& path);
// The names in a folder ("." and ".." left out); empty when it cannot be read.
std::vector<std::string> NamesIn(const std::string& folder);
bool RemoveFile(const std::string& path);
