// How the read-ahead opens and reads folders on Windows.
#include "engine/FileSystem.h"

#include "engine/win32/NativeCalls.h"
#include "system/win32/WideText.h"

namespace {

using native::IdentityOf;
using native::IsDotOrDotDot;
using native::IsRealFolder;
using native::Join;
using native::KindOf;
using native::StampOf;
using native::StateOf;

} // namespace

namespace copy_backend {

// Asks by path, not through the search handle, so it still answers after Park() has closed the
// search.
TIdentity TListingHandle::Identity() const {
    return IdentityOf(path);
}

std::shared_ptr<TReadFolder> TReader::Open(const TReadFolder& parent,
                                           const std::string& name) const {
    auto folder = std::make_shared<TReadFolder>();
    folder->source = Join(parent.source, name);
    // The attributes are those of the entry itself, so a junction shows its reparse flag and is
    // refused here, as is a name that is gone or is a file.
    if (!IsRealFolder(GetFileAttributesW(folder->source.c_str())))
        return nullptr;
    folder->identity = IdentityOf(folder->source);
    // An empty destination passes down: once one level has no counterpart, no folder opened below
    // it looks for one.
    if (!parent.destination.empty()) {
        std::wstring destination = Join(parent.destination, name);
        if (IsRealFolder(GetFileAttributesW(destination.c_str())))
            folder->destination = std::move(destination);
    }
    return folder;
}

unsigned long TReader::ListEach(TReadFolder& folder, const TEach& each) const {
    WIN32_FIND_DATAW found;
    // FindExInfoBasic leaves out the short 8.3 names, which nothing here reads. The first entry is
    // already in found when this returns, so the loop handles it before asking for the next.
    const TFindHandle find(FindFirstFileExW(Join(folder.source, L"*").c_str(), FindExInfoBasic,
                                            &found, FindExSearchNameMatch, nullptr,
                                            FIND_FIRST_EX_LARGE_FETCH));
    if (!find.Valid())
        return GetLastError();
    for (;;) {
        if (!IsDotOrDotDot(found.cFileName)) {
            // listed.name points into this string, so it is valid only during the call to each; a
            // callback that keeps the name must copy it.
            const std::string name = Narrow(found.cFileName);
            read_ahead::TListed listed;
            listed.name = name.c_str();
            listed.kind = KindOf(found.dwFileAttributes);
            listed.stated = true;
            listed.state = {listed.kind, StampOf(found.ftLastWriteTime)};
            // The size comes in two halves: high 1 and low 5 make 4294967301 bytes.
            listed.size = (std::uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            // A callback that stops the listing early is no error, so the caller gets the same
            // code as for a complete one.
            if (!each(listed))
                return ERROR_SUCCESS;
        }
        // FindNextFileW fails both at the end and on a real error; only the error code tells a
        // complete listing from a broken one.
        if (!FindNextFileW(find.Get(), &found)) {
            const DWORD error = GetLastError();
            return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
        }
    }
}

bool TReader::SourceState(const TReadFolder& folder, const char* name,
                          read_ahead::TListed& entry) const {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Join(folder.source, name).c_str(), GetFileExInfoStandard, &data))
        return false;
    // Through StateOf a file's permission attributes are filled in too, which ListEach leaves out
    // of its state.
    entry.state = StateOf(data);
    entry.size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entry.stated = true;
    return true;
}

bool TReader::DestinationState(const TReadFolder& folder, const char* name,
                               TEntryState& state) const {
    if (folder.destination.empty())
        return false;
    // Overwrites state even when the result is false; without a destination folder it stays
    // untouched.
    state = StateOf(Join(folder.destination, name));
    return state.kind != TKind::Missing;
}

std::shared_ptr<TReadFolder> TReader::FolderOfWalk(const TListingHandle& source,
                                                   const TIdentity& identity,
                                                   const copy_backend::TFolder& destination) const {
    auto folder = std::make_shared<TReadFolder>();
    folder->identity = identity;
    folder->source = source.path;
    folder->destination = destination.path;
    return folder;
}

void TReader::Adopt(std::shared_ptr<TReadFolder> folder, TListingHandle& source,
                    copy_backend::TFolder& destination) {
    // Moves the paths out, so the folder must not be used for reading afterwards. No search is
    // started here.
    source.path = std::move(folder->source);
    destination.path = std::move(folder->destination);
}

} // namespace copy_backend
