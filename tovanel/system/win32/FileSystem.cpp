/*
 * Wraps the Win32 file calls for callers that hold UTF-8 paths: paths are widened on the way in,
 * names and system messages narrowed on the way out. Failures come back as a Win32 error code, as
 * false or as an empty result. A new file is made by CreateNewFile, filled through Append and
 * closed by destroying the object; only after that can FlushToDisk open it again by its path.
 */
#include "system/System.h"
#include "system/win32/WideText.h"

#include <windows.h>

namespace {

// Sole owner of its handle: a copy would close the same handle a second time, so copying is
// deleted.
class TWin32WrittenFile : public IWrittenFile {
public:
    explicit TWin32WrittenFile(HANDLE handle) : handle_(handle) {}
    ~TWin32WrittenFile() override { CloseHandle(handle_); }
    TWin32WrittenFile(const TWin32WrittenFile&) = delete;
    TWin32WrittenFile& operator=(const TWin32WrittenFile&) = delete;

    // Returns 0 or a Win32 error code. After a failure, the chunks already written stay in the
    // file.
    unsigned long Append(const std::string& bytes) override {
        const char* data = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5
            // GiB is written as 1, 1 and 0.5.
            const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
            DWORD written = 0;
            if (!WriteFile(handle_, data, chunk, &written, nullptr))
                return GetLastError();
            // A successful write of no bytes would otherwise repeat this loop forever.
            if (written == 0)
                return ERROR_DISK_FULL;
            data += written;
            left -= written;
        }
        return 0;
    }

private:
    HANDLE handle_;
};

} // namespace

// The narrow C library calls read paths in the ANSI code page, not UTF-8: wide calls only.
bool IsExistingDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string SystemErrorText(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // When the system has no text for the code, text is still null and length 0, which leads to
    // the numbered message below.
    std::wstring message(text != nullptr ? text : L"", length);
    LocalFree(text);
    // The system ends its texts with a line break, which a line of ours must not carry.
    while (!message.empty() &&
           (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    if (message.empty())
        return "エラー " + std::to_string(code);
    return Narrow(message);
}

// CREATE_NEW fails when the name is taken, so an existing file is never overwritten. Others may
// read the file while it is open, but not write to it.
std::unique_ptr<IWrittenFile> CreateNewFile(const std::string& path, unsigned long& error) {
    const HANDLE handle = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return nullptr;
    }
    error = 0;
    return std::make_unique<TWin32WrittenFile>(handle);
}

unsigned long EnsureFolder(const std::string& path) {
    if (CreateDirectoryW(Widen(path).c_str(), nullptr))
        return 0;
    const DWORD error = GetLastError();
    // A plain file of the same name also gives ERROR_ALREADY_EXISTS, hence the second look. Just
    // the last folder of the path is made; a missing parent is returned as an error.
    return error == ERROR_ALREADY_EXISTS && IsExistingDirectory(path) ? 0 : error;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    // A drive root ends in its separator, and a \\?\ path takes no doubled one.
    const bool separated = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
    WIN32_FIND_DATAW found;
    const HANDLE find =
        FindFirstFileW((Widen(folder) + (separated ? L"*" : L"\\*")).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Narrow(name));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

bool RemoveFile(const std::string& path) {
    return DeleteFileW(Widen(path).c_str()) != FALSE;
}

bool FlushToDisk(const std::string& path) {
    const std::wstring wide = Widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return true;
    // FlushFileBuffers needs a handle with write access. Sharing must allow writing too, or a
    // writer elsewhere would make this open fail.
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = FlushFileBuffers(file) != FALSE;
    CloseHandle(file);
    return flushed;
}

// Adds a separator where there is none yet: "C:\" and "a" give "C:\a", and "C:\data" and "a" give
// "C:\data\a".
std::string JoinPath(const std::string& folder, const std::string& name) {
    const bool separated = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
    return separated ? folder + name : folder + '\\' + name;
}

const char kTextFileStart[] = "\xEF\xBB\xBF";
const char kTextLineEnd[] = "\r\n";
