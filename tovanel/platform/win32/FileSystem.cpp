#include "platform/Platform.h"
#include "platform/win32/WideText.h"

#include <windows.h>

// The narrow C library calls read paths in the ANSI code page, not UTF-8: wide calls only.
bool IsExistingDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
