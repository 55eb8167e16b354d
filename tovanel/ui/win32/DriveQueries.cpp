/*
 * Answers the drive and folder questions of the controls while keeping slow file system calls off
 * the window's thread. Names are asked on detached threads and come back as posted messages that
 * carry a heap-allocated answer; folder reads go through a table keyed by drive, and the caller
 * waits a bounded time before it gets an exception. Both keep their pending questions in
 * function-level statics, so all callers share them. The test sources are looked up at each
 * request and replace the system functions where they are set.
 */
#include "DriveQueries.h"

#include "system/BoundedWait.h"
#include "system/win32/WideText.h"

#include <winnetwk.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// How long a folder read may take before its drive counts as not answering.
constexpr std::chrono::milliseconds kFolderWait{3000};

// The worker threads get copies of these functions, so replacing the sources does not disturb a
// question already under way.
TDriveSources sourcesForTesting;

// Bit 0 of the mask stands for A, so a mask of binary 1100 gives C and D. A mask of 0, which is
// also what a failed call returns, gives an empty list.
std::vector<TDrive> SystemDrives() {
    std::vector<TDrive> drives;
    const DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if ((mask & (1u << i)) == 0)
            continue;
        const char letter = static_cast<char>('A' + i);
        const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
        const UINT kind = GetDriveTypeW(root);
        if (kind != DRIVE_NO_ROOT_DIR)
            drives.push_back({letter, kind});
    }
    return drives;
}

// Can block for long on a dead drive, which is why AskDriveCaption runs it on a thread. An empty
// result means that the name could not be had.
std::wstring SystemCaption(const TDrive& drive) {
    const wchar_t name[] = {static_cast<wchar_t>(drive.letter), L':', L'\0'};
    wchar_t text[MAX_PATH + 1] = L"";
    if (drive.kind == DRIVE_REMOTE) {
        DWORD size = MAX_PATH;
        return WNetGetConnectionW(name, text, &size) == NO_ERROR ? text : L"";
    }
    // The volume call needs the trailing backslash, while the network call above takes the bare
    // "Z:".
    const wchar_t root[] = {static_cast<wchar_t>(drive.letter), L':', L'\\', L'\0'};
    if (!GetVolumeInformationW(root, text, MAX_PATH, nullptr, nullptr, nullptr, nullptr, 0))
        return L"";
    return text;
}

// Names compare as the user's language sorts them, without regard to case.
bool NameBefore(const std::wstring& a, const std::wstring& b) {
    // A failed comparison returns 0, which counts as "not before".
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
           CSTR_LESS_THAN;
}

// A full path in the \\?\ form, which has no length limit.
std::wstring LongForm(const std::wstring& folder) {
    // Tested first because this prefix also starts with the two backslashes of a network path.
    // Windows does not tidy such paths, so the folder must come in full and with backslashes.
    if (folder.rfind(L"\\\\?\\", 0) == 0)
        return folder;
    // The two leading backslashes give way to the prefix: \\srv\data becomes \\?\UNC\srv\data.
    if (folder.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + folder.substr(2);
    return L"\\\\?\\" + folder;
}

// The part of a path that names its drive: "C:" or "\\server\share".
std::wstring DriveKey(const std::wstring& folder) {
    if (folder.size() >= 2 && folder[1] == L':')
        return std::wstring(1, static_cast<wchar_t>(towupper(folder[0]))) + L":";
    if (folder.rfind(L"\\\\", 0) == 0) {
        // For \\srv\data\x the search finds the backslashes at 5 and 10, and the first 10
        // characters are the key. With no second one, the whole text is the key.
        const std::size_t share = folder.find(L'\\', 2);
        const std::size_t end = share == std::wstring::npos ? share : folder.find(L'\\', share + 1);
        return folder.substr(0, end);
    }
    return folder;
}

} // namespace

// A path that is missing or is a file comes back with exists false; a folder that cannot be listed
// comes back with exists true and no subfolders.
TFolderContents FolderContentsNow(const std::wstring& folder) {
    TFolderContents contents;
    const std::wstring path = LongForm(folder);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return contents;
    contents.exists = true;
    const std::wstring pattern = path + (path.back() == L'\\' ? L"*" : L"\\*");
    WIN32_FIND_DATAW found;
    // The limit to directories is just a hint that a file system may ignore, so the loop tests the
    // attribute itself.
    const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                         FindExSearchLimitToDirectories, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return contents;
    constexpr DWORD kLeftOut = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    do {
        const std::wstring name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (found.dwFileAttributes & kLeftOut) == 0 && name != L"." && name != L"..")
            contents.subfolders.push_back(name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::sort(contents.subfolders.begin(), contents.subfolders.end(), NameBefore);
    return contents;
}

std::vector<TDrive> ListDrives() {
    return sourcesForTesting.list ? sourcesForTesting.list() : SystemDrives();
}

void AskDriveCaption(const TDrive& drive, HWND window, UINT message) {
    if (drive.kind == DRIVE_REMOVABLE)
        return;
    // The windows waiting for each drive's name. Never destroyed: a thread still hanging on a
    // drive may use them while the program ends.
    static auto* const mutex = new std::mutex;
    static auto* const waiting = new std::map<char, std::vector<std::pair<HWND, UINT>>>;
    {
        // The entry is added and counted under one lock, so of several callers just the one that
        // finds itself first starts a thread.
        const std::lock_guard<std::mutex> lock(*mutex);
        auto& windows = (*waiting)[drive.letter];
        windows.emplace_back(window, message);
        if (windows.size() > 1)
            return; // already being asked
    }
    auto caption = sourcesForTesting.caption ? sourcesForTesting.caption : SystemCaption;
    std::thread([drive, caption] {
        // Runs outside the lock: a drive that hangs here must not stop questions about other
        // drives.
        const std::wstring text = caption(drive);
        std::vector<std::pair<HWND, UINT>> windows;
        {
            const std::lock_guard<std::mutex> lock(*mutex);
            // Taking the list and erasing the entry happen under one lock, so a window that asks
            // later starts a new question instead of joining a list already taken.
            windows = std::move((*waiting)[drive.letter]);
            waiting->erase(drive.letter);
        }
        for (const auto& [to, as] : windows) {
            // Each message carries its own copy, since each receiver deletes what it gets. If
            // posting fails, because the window is gone for instance, the unique_ptr frees the
            // copy.
            auto answer = std::make_unique<TDriveCaption>(TDriveCaption{drive.letter, text});
            if (PostMessageW(to, as, 0, reinterpret_cast<LPARAM>(answer.get())))
                answer.release(); // the window owns it now
        }
    }).detach();
}

TFolderContents ReadFolder(const std::wstring& folder) {
    // Reads that may still hang, by drive; only the window's thread asks.
    static TUnansweredQuestions<std::wstring, TFolderContents> reads;
    const std::string notAnswering = "ドライブが応答しません: \"" + Narrow(folder) + "\"";
    auto read = sourcesForTesting.read ? sourcesForTesting.read : FolderContentsNow;
    bool started = false;
    // The lambda holds copies of the reader and the folder, because the read can outlast this
    // call.
    const auto answer = reads.Ask(
        DriveKey(folder), [read, folder] { return read(folder); }, &started);
    // When no read was started the wait is skipped, so a second request for a hanging drive fails
    // at once instead of after another three seconds.
    if (!started || !answer->WaitUntil(std::chrono::steady_clock::now() + kFolderWait))
        throw EDriveNotAnswering(notAnswering);
    return answer->Take();
}

void SetDriveSourcesForTesting(TDriveSources sources) {
    sourcesForTesting = std::move(sources);
}
