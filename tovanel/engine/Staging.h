// Where a run writes its copies before they are put in place, and how whatever a killed run
// left on the backup drive is found and removed again: the staging folder of the pair's
// destination, its mark, the intent notes that announce making or removing it, and the record
// of the folders where temporaries go beside their files. Written once, over the primitives of
// engine/FilePrimitives.h.
#pragma once

#include "engine/FilePrimitives.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TStaging {
public:
    enum class TPlace {
        Staging, // in the staging folder
        Beside,  // beside the file, in its own folder
        Failed,  // nowhere: LastFault() says why
    };

    TStaging();
    // Lets go of the staging folder, and removes it once no other run uses it and only its mark
    // is left. Every temporary of this run is in place or gone by then.
    ~TStaging();
    TStaging(const TStaging&) = delete;
    TStaging& operator=(const TStaging&) = delete;

    // Removes what killed runs left in the pair's destination, which must stay open while this
    // object lives.
    void Sweep(const files::TFolderHandle& destination);
    // Where the temporary of a copy into target goes. The staging folder is made on the first
    // call; a folder on another device than it is named in this run's record first (recorded
    // says it was already).
    TPlace PlaceFor(const files::TFolderHandle& target, std::optional<std::uint64_t> device,
                    bool& recorded);
    // Valid once PlaceFor returned Staging.
    const files::TFolderHandle& Folder() const { return folder_; }
    std::uint64_t FolderDevice() const { return identity_.device; }
    // One of the staging folder's names.
    static bool IsReservedName(const std::string& name);
    // A name the copy gives what it makes in a destination (staging folders, temporaries, notes,
    // records, marks, the versions folder): they all start with ".tovanel-".
    static bool IsOwnName(const std::string& name);
    // Folders with the staging folder's names that another user owns: left alone.
    const std::vector<std::string>& FoldersLeftAlone() const { return leftAlone_; }
    // The staging folder of this run: never read as a source.
    bool IsStaging(const TIdentity& folder) const;
    // A name for the next temporary, unique to this run and recognised by later ones.
    std::string NextTemporaryName();
    const TFault& LastFault() const { return fault_; }

private:
    void OpenStaging();
    // The named folder when it is one of ours, its lock held shared; cleaned first when no
    // other run uses it.
    bool OpenOwn(const std::string& name, bool create, files::TFolderHandle& folder,
                 files::TFolderLock& lock);
    bool Create(const std::string& name);
    // Removes an unused folder of ours that holds nothing but its mark.
    void ReleaseAndRemoveIfEmpty(const std::string& name, const files::TFolderHandle& folder,
                                 files::TFolderLock& lock);
    void RemoveUnfinishedIntents();
    void RemoveLeftovers(const files::TFolderHandle& staging);
    // False while the record must stay.
    bool RemoveRecordedTemporaries(const files::TFolderHandle& staging, const std::string& record);
    bool RecordBesidePlace(const files::TFolderHandle& target, bool& recorded);
    bool IsOurs(const std::string& soleWriter);
    // Why a staging folder could not be made, the first time it could not.
    void NoteCreateError();
    // The destination's entry of that name is still this folder.
    bool StillNamed(const std::string& name, const files::TFolderHandle& folder) const;
    files::TFileHandle BeginIntent(const std::string& folder);
    void EndIntent(files::TFileHandle intent);
    // A name of this run's own in the destination or its staging folder.
    std::string RunName(const char* end) const;
    void Fail() { fault_ = {TSide::Destination, TCause::System, files::LastError()}; }

    const files::TFolderHandle* destination_ = nullptr;
    files::TFolderHandle folder_;
    files::TFolderLock lock_;
    std::string name_;
    TIdentity identity_;
    bool createTried_ = false;
    unsigned long createError_ = 0;
    files::TFileHandle record_;
    std::string runHex_;
    std::uint64_t temporaryCount_ = 0;
    std::vector<std::string> leftAlone_;
    bool driveWriterKnown_ = false;
    std::optional<std::string> driveWriter_; // of this run's own files on this drive
    TFault fault_;
};
