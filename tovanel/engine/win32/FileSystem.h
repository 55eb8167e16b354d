// What the copy's backend holds on Windows: wide-character calls on long (\\?\) paths, so that
// neither MAX_PATH nor the ANSI code page limits the tree. Links and junctions are never
// followed.
#pragma once

#include "engine/Checksum.h"
#include "engine/CopyTypes.h"
#include "engine/ReadAhead.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <windows.h>

namespace copy_backend {

// Both of Windows' separators.
constexpr char kSeparators[] = "\\/";

// An open file as the system describes it.
using TFileInfo = BY_HANDLE_FILE_INFORMATION;

// A destination folder of the walk: its long path.
struct TFolder {
    bool Valid() const { return !path.empty(); }
    std::wstring path;
    TIdentity parked; // the folder it was when parked
};

// A source folder as a read-ahead thread opened it, and the destination folder of the same name
// when there was one (empty when none).
struct TReadFolder {
    TIdentity identity; // of the source folder
    std::wstring source;
    std::wstring destination;
};

// A search of a folder's entries, closed with its owner.
class TFindHandle {
public:
    TFindHandle() = default;
    explicit TFindHandle(HANDLE find) : find_(find) {}
    TFindHandle(TFindHandle&& other) noexcept
        : find_(std::exchange(other.find_, INVALID_HANDLE_VALUE)) {}
    TFindHandle& operator=(TFindHandle&& other) noexcept {
        std::swap(find_, other.find_);
        return *this;
    }
    TFindHandle(const TFindHandle&) = delete;
    TFindHandle& operator=(const TFindHandle&) = delete;
    ~TFindHandle() {
        if (find_ != INVALID_HANDLE_VALUE)
            FindClose(find_);
    }
    bool Valid() const { return find_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return find_; }

private:
    HANDLE find_ = INVALID_HANDLE_VALUE;
};

// A source folder being listed; its path stays when the search ends or it is parked.
struct TListingHandle {
    bool Valid() const { return find.Valid(); }
    TIdentity Identity() const;
    void Park() { find = TFindHandle(); }

    std::wstring path;
    TFindHandle find;
    WIN32_FIND_DATAW found{};
    bool pending = false; // found holds an entry not handed out yet
    std::string current;  // the name handed out last, in UTF-8
};

// A complete, flushed copy under a temporary name in the staging folder (or beside its
// destination), waiting to be put in place.
struct TStaged {
    std::wstring temporary;
    TFolder destination;
    std::string name;
    bool replacing = false;
    std::uint64_t bytes = 0;
    TStamp sourceModified;             // of what the copy holds
    TStamp copyModified;               // the time the copy is given
    std::optional<TChecksum> checksum; // of the bytes written, where asked for
};

// How the read-ahead opens and reads folders here (the reader engine/ReadAhead.h asks for): by
// path, as the walk does; a listing carries each entry's attributes, so only the destination
// side is asked per entry.
struct TReader {
    using TFolder = TReadFolder;
    using TEach = std::function<bool(const read_ahead::TListed&)>;

    std::shared_ptr<TFolder> Open(const TFolder& parent, const std::string& name) const;
    template <typename F> unsigned long List(TFolder& folder, F each) const {
        return ListEach(folder, TEach(std::move(each)));
    }
    unsigned long ListEach(TFolder& folder, const TEach& each) const;
    bool SourceState(const TFolder& folder, const char* name, read_ahead::TListed& entry) const;
    bool DestinationState(const TFolder& folder, const char* name, TEntryState& state) const;
    // The system's cache reads ahead once the copy opens the file: nothing to ask for here.
    void AskForData(const TFolder&, const char*) const {}
    // A folder read holds nothing open here.
    std::size_t FoldersAhead() const { return 512; }

    std::shared_ptr<TFolder> FolderOfWalk(const TListingHandle& source, const TIdentity& identity,
                                          const copy_backend::TFolder& destination) const;
    // The walk takes a folder as a thread read it.
    static void Adopt(std::shared_ptr<TFolder> folder, TListingHandle& source,
                      copy_backend::TFolder& destination);
};

} // namespace copy_backend
