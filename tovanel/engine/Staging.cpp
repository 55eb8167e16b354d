#include "engine/Staging.h"

#include "engine/CopyTestHooks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// A staging folder is ours only while it carries our mark: one of the same name without it is
// a user's (or an older version's, not provably ours) and is left alone for the next name.
constexpr const char* kStagingFolders[] = {".tovanel-staging", ".tovanel-staging-2",
                                           ".tovanel-staging-3"};
constexpr char kOwnMark[] = ".tovanel-own";
constexpr char kOwnMarkText[] = "Tovanel staging folder: made and removed by Tovanel\n";
constexpr std::size_t kOwnMarkLength = sizeof kOwnMarkText - 1;
constexpr char kTemporaryStart[] = ".tovanel-";
constexpr char kTemporaryEnd[] = ".tmp";
// A run's temporaries start with its own random half; the other half counts them. Its record
// of the folders where it wrote some beside their files is named after that half.
constexpr std::size_t kRunHexDigits = 16;
constexpr std::size_t kTemporaryHexDigits = 32;
constexpr char kRecordEnd[] = ".places";
// A staging folder is made and removed only after the run announced it in an intent note of
// its own, durably, and holding it: a folder that a kill left empty or with its mark half
// written is proven ours by that note, and removed by the next run.
constexpr char kIntentEnd[] = ".intent";
// What a record is read up to: a record names folders, each once.
constexpr std::size_t kRecordLimit = 64u << 20;

// ".tovanel-", the given number of hex digits, then the end.
bool IsHexName(const std::string& name, std::size_t digits, const char* end) {
    const std::size_t start = sizeof kTemporaryStart - 1;
    const std::size_t endLength = std::strlen(end);
    if (name.size() != start + digits + endLength || name.compare(0, start, kTemporaryStart) != 0 ||
        name.compare(start + digits, endLength, end) != 0)
        return false;
    return std::all_of(name.begin() + start, name.begin() + start + digits,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool IsTemporaryName(const std::string& name) {
    return IsHexName(name, kTemporaryHexDigits, kTemporaryEnd);
}

// A folder a record names, below top. No step may leave the folder it starts from, nor pass
// through a link: a record on a shared drive may have been written by someone else. missing
// says that a step was not there at all (a drive mounted there may be absent for now).
files::TFolderHandle OpenRecordedFolder(const files::TFolderHandle& top,
                                        const std::string& relative, bool& missing) {
    missing = false;
    files::TFolderHandle folder = files::Reopen(top);
    for (std::size_t at = 0; folder.Valid() && !relative.empty() && at <= relative.size();) {
        const std::size_t end = std::min(relative.find(files::kPathSeparator, at), relative.size());
        const std::string step = relative.substr(at, end - at);
        if (step.empty() || step == "." || step == "..")
            return {};
        files::TFolderHandle next = files::OpenFolder(folder, step);
        missing = !next.Valid() && files::KindAt(folder, step) == TKind::Missing;
        folder = std::move(next);
        at = end + 1;
    }
    return folder;
}

void StagingStep(const char* step) {
    if (CopyTestHooks().stagingStep)
        CopyTestHooks().stagingStep(step);
}

bool CarriesOwnMark(const files::TFolderHandle& folder) {
    const files::TFileHandle mark = files::OpenToRead(folder, kOwnMark);
    return mark.Valid() && files::ReadUpTo(mark, kOwnMarkLength + 1) == kOwnMarkText;
}

bool HoldsOnlyTheMark(const files::TFolderHandle& folder) {
    return files::NamesIn(folder) == std::vector<std::string>{kOwnMark};
}

bool WriteOwnMark(const files::TFolderHandle& folder) {
    files::TFileHandle mark = files::CreateNewFile(folder, kOwnMark);
    if (!mark.Valid())
        return false;
    // Durable before the folder takes its name: a marked name must never hold an empty mark.
    if (files::WriteDurably(mark, kOwnMarkText) && files::CloseFile(mark))
        return true;
    files::CloseFile(mark);
    files::RemoveFile(folder, kOwnMark);
    return false;
}

// The staging folder an intent note names: our text, then one of the staging names, or none
// (a note written only to learn who owns what this run writes).
std::optional<std::string> IntendedFolder(const files::TFileHandle& intent) {
    const std::string text = files::ReadUpTo(intent, kOwnMarkLength + 64);
    if (text.compare(0, kOwnMarkLength, kOwnMarkText) != 0)
        return std::nullopt;
    const std::string folder = text.substr(kOwnMarkLength);
    if (folder.empty())
        return folder;
    for (const char* name : kStagingFolders) {
        if (folder == name)
            return folder;
    }
    return std::nullopt;
}

// Removes the named folder when it holds nothing but our mark (or nothing); true when it is gone.
bool RemoveMarked(const files::TFolderHandle& parent, const std::string& name,
                  const files::TFolderHandle& folder) {
    const std::vector<std::string> names = files::NamesIn(folder);
    if (names.size() > 1 || (names.size() == 1 && names[0] != kOwnMark))
        return false;
    // A file of the mark's name with other text is the user's.
    if (!names.empty() && !CarriesOwnMark(folder))
        return false;
    if (!names.empty()) {
        files::RemoveFile(folder, kOwnMark);
        StagingStep("unmarked");
    }
    if (files::RemoveEmptyFolder(parent, name)) {
        files::SyncFolder(parent);
        StagingStep("removed");
        return true;
    }
    if (!names.empty())
        WriteOwnMark(folder); // something came in meanwhile: it stays ours
    return false;
}

} // namespace

TStaging::TStaging() : runHex_(files::RandomHex(kRunHexDigits)) {}

TStaging::~TStaging() {
    if (!folder_.Valid())
        return;
    if (record_.Valid()) {
        files::CloseFile(record_);
        files::RemoveFile(folder_, RunName(kRecordEnd));
    }
    ReleaseAndRemoveIfEmpty(name_, folder_, lock_);
}

void TStaging::Sweep(const files::TFolderHandle& destination) {
    destination_ = &destination;
    for (const char* name : kStagingFolders) {
        files::TFolderHandle folder;
        files::TFolderLock lock;
        if (OpenOwn(name, false, folder, lock))
            ReleaseAndRemoveIfEmpty(name, folder, lock);
    }
    RemoveUnfinishedIntents();
}

// Temporaries go into a staging folder of ours below the pair's destination, so whatever a
// killed run left there is removed by the next run that finds the folder unused. Where it lies
// on another device than the destination folder (or on FAT), the temporary goes beside the
// file, and the folder is first named in the run's record in the staging folder, so that a
// killed run's temporaries are found there too. Where no staging folder can be had, none is
// written.
TStaging::TPlace TStaging::PlaceFor(const files::TFolderHandle& target,
                                    std::optional<std::uint64_t> device, bool& recorded) {
    if (!folder_.Valid() && !createTried_ && destination_ != nullptr) {
        createTried_ = true;
        OpenStaging();
    }
    if (!folder_.Valid()) {
        // Written anywhere else, a temporary would be where no later run looks for it.
        fault_ = {TSide::Destination, TCause::NoStaging, createError_};
        return TPlace::Failed;
    }
    if (device && *device == identity_.device)
        return TPlace::Staging;
    return RecordBesidePlace(target, recorded) ? TPlace::Beside : TPlace::Failed;
}

bool TStaging::IsReservedName(const std::string& name) {
    return std::find(std::begin(kStagingFolders), std::end(kStagingFolders), name) !=
           std::end(kStagingFolders);
}

bool TStaging::IsOwnName(const std::string& name) {
    return name.compare(0, sizeof kTemporaryStart - 1, kTemporaryStart) == 0;
}

bool TStaging::IsStaging(const TIdentity& folder) const {
    return folder_.Valid() && folder == identity_;
}

std::string TStaging::NextTemporaryName() {
    char counter[kTemporaryHexDigits - kRunHexDigits + 1];
    std::snprintf(counter, sizeof counter, "%016llx",
                  static_cast<unsigned long long>(++temporaryCount_));
    return kTemporaryStart + runHex_ + counter + kTemporaryEnd;
}

void TStaging::OpenStaging() {
    for (const char* name : kStagingFolders) {
        if (OpenOwn(name, true, folder_, lock_)) {
            name_ = name;
            identity_ = files::IdentityOf(folder_);
            return;
        }
    }
}

bool TStaging::OpenOwn(const std::string& name, bool create, files::TFolderHandle& folder,
                       files::TFolderLock& lock) {
    const files::TFolderHandle& parent = *destination_;
    for (int attempt = 0; attempt < 3; ++attempt) {
        folder = files::OpenFolder(parent, name);
        if (!folder.Valid() && create && files::KindAt(parent, name) == TKind::Missing &&
            Create(name))
            folder = files::OpenFolder(parent, name);
        if (!folder.Valid())
            return false;
        // Another user's folder is never used nor emptied: on a shared drive its owner could
        // change what is staged in it.
        if (!IsOurs(files::SoleWriterOfFolder(folder))) {
            if (std::find(leftAlone_.begin(), leftAlone_.end(), name) == leftAlone_.end())
                leftAlone_.push_back(name);
            break;
        }
        // Checked before the lock too: nothing of ours goes into a user's folder.
        if (!CarriesOwnMark(folder))
            break;
        lock = files::OpenLock(folder);
        if (!lock.Valid())
            continue; // a run that ended is removing it
        // Alone only while no other run stages here: then everything of ours in it is left
        // over. Otherwise wait out another run's clean-up, which is short, and share.
        if (files::LockAlone(lock) && CarriesOwnMark(folder))
            RemoveLeftovers(folder);
        files::LockShared(lock);
        // A run that ended meanwhile may have taken away the folder this handle holds.
        if (StillNamed(name, folder) && CarriesOwnMark(folder))
            return true;
    }
    // Not ours: nothing of the run may take it for its staging folder.
    lock = {};
    folder = {};
    return false;
}

bool TStaging::Create(const std::string& name) {
    const files::TFolderHandle& parent = *destination_;
    files::TFileHandle intent = BeginIntent(name);
    if (!intent.Valid()) {
        NoteCreateError();
        return false;
    }
    bool made = false;
    // A folder made meanwhile is another run's, perhaps not marked yet: not taken.
    const bool folderMade = files::MakeFolder(parent, name);
    if (!folderMade)
        NoteCreateError();
    if (folderMade) {
        StagingStep("made");
        const files::TFolderHandle folder = files::OpenFolder(parent, name);
        // Marked before anything goes in, and for good before the intent goes.
        made = folder.Valid() && WriteOwnMark(folder) && files::SyncFolder(folder) &&
               files::SyncFolder(parent);
        if (made)
            StagingStep("marked");
        else if (folder.Valid())
            RemoveMarked(parent, name, folder);
    }
    EndIntent(std::move(intent));
    return made;
}

void TStaging::ReleaseAndRemoveIfEmpty(const std::string& name, const files::TFolderHandle& folder,
                                       files::TFolderLock& lock) {
    if (!files::ReleaseAsLast(lock) || !HoldsOnlyTheMark(folder) || !StillNamed(name, folder))
        return;
    files::TFileHandle intent = BeginIntent(name);
    if (!intent.Valid())
        return;
    RemoveMarked(*destination_, name, folder);
    EndIntent(std::move(intent));
}

// A killed run's intent: the staging folder it names is removed where it holds our mark or
// nothing; a live run holds its intent, and a user's file of that name holds other text.
void TStaging::RemoveUnfinishedIntents() {
    const files::TFolderHandle& parent = *destination_;
    for (const std::string& name : files::NamesIn(parent)) {
        if (!IsHexName(name, kRunHexDigits, kIntentEnd))
            continue;
        files::TFileHandle intent = files::OpenHeldFile(parent, name);
        if (!intent.Valid() || !IsOurs(files::SoleWriterOfFile(intent)))
            continue;
        const std::optional<std::string> named = IntendedFolder(intent);
        if (!named)
            continue;
        const files::TFolderHandle folder =
            named->empty() ? files::TFolderHandle() : files::OpenFolder(parent, *named);
        bool gone =
            named->empty() || (!folder.Valid() && files::KindAt(parent, *named) == TKind::Missing);
        if (folder.Valid() && IsOurs(files::SoleWriterOfFolder(folder))) {
            files::TFolderLock unused = files::HoldIfUnused(folder);
            gone = unused.Valid() && RemoveMarked(parent, *named, folder);
        }
        if (gone && files::SyncFolder(parent))
            files::RemoveHeldFile(parent, name, std::move(intent));
    }
}

void TStaging::RemoveLeftovers(const files::TFolderHandle& staging) {
    for (const std::string& name : files::NamesIn(staging)) {
        if (IsTemporaryName(name)) {
            files::RemoveFile(staging, name);
        } else if (IsHexName(name, kRunHexDigits, kRecordEnd) &&
                   RemoveRecordedTemporaries(staging, name)) {
            files::RemoveFile(staging, name);
        }
    }
}

// Only names that carry the recorded run's random half go: a user's file never has one. The
// record stays while a folder it names is not there (on a drive that is not mounted now).
bool TStaging::RemoveRecordedTemporaries(const files::TFolderHandle& staging,
                                         const std::string& record) {
    const files::TFileHandle file = files::OpenToRead(staging, record);
    if (!file.Valid())
        return false;
    bool reachedAll = true;
    const std::string places = files::ReadUpTo(file, kRecordLimit);
    const std::string runStart = record.substr(0, record.size() - (sizeof kRecordEnd - 1));
    for (std::size_t at = 0, end; (end = places.find('\0', at)) != std::string::npos;
         at = end + 1) {
        bool missing = false;
        const files::TFolderHandle folder =
            OpenRecordedFolder(*destination_, places.substr(at, end - at), missing);
        reachedAll = reachedAll && !missing;
        if (!folder.Valid())
            continue;
        for (const std::string& name : files::NamesIn(folder)) {
            if (IsTemporaryName(name) && name.compare(0, runStart.size(), runStart) == 0)
                files::RemoveFile(folder, name);
        }
    }
    return reachedAll;
}

bool TStaging::RecordBesidePlace(const files::TFolderHandle& target, bool& recorded) {
    if (recorded)
        return true;
    const std::optional<std::string> relative = files::RelativePath(*destination_, target);
    if (!relative) {
        fault_ = {TSide::Destination, TCause::Moved, 0};
        return false;
    }
    if (!record_.Valid()) {
        record_ = files::OpenForAppending(folder_, RunName(kRecordEnd));
        if (!record_.Valid() || !files::SyncFolder(folder_)) {
            Fail();
            return false;
        }
    }
    // On stable storage before the temporary is written, so that no power cut can keep the
    // temporary without its record.
    if (!files::WriteDurably(record_, *relative + '\0')) {
        Fail();
        return false;
    }
    recorded = true;
    return true;
}

// Only this run's user can change it: its sole writer is this user, or whoever this drive
// makes the sole writer of what this user writes (FAT, shares that map every owner to one).
bool TStaging::IsOurs(const std::string& soleWriter) {
    if (!soleWriter.empty() && soleWriter == files::OwnUser())
        return true;
    if (!driveWriterKnown_) {
        driveWriterKnown_ = true;
        // Learnt from a note of this run's own, which names no folder.
        files::TFileHandle probe = BeginIntent("");
        if (probe.Valid()) {
            driveWriter_ = files::SoleWriterOfFile(probe);
            EndIntent(std::move(probe));
        }
    }
    return driveWriter_ && soleWriter == *driveWriter_;
}

void TStaging::NoteCreateError() {
    if (createError_ == 0)
        createError_ = files::LastError();
}

bool TStaging::StillNamed(const std::string& name, const files::TFolderHandle& folder) const {
    const TIdentity named = files::IdentityOf(*destination_, name);
    return named.inode != 0 && named == files::IdentityOf(folder);
}

// Held while this run lives, and on stable storage before the folder it names is touched.
files::TFileHandle TStaging::BeginIntent(const std::string& folder) {
    const files::TFolderHandle& parent = *destination_;
    files::TFileHandle intent =
        files::WriteHeldFile(parent, RunName(kIntentEnd), kOwnMarkText + folder);
    if (!intent.Valid())
        return {};
    if (files::SyncFolder(parent)) {
        StagingStep("announced");
        return intent;
    }
    files::RemoveHeldFile(parent, RunName(kIntentEnd), std::move(intent));
    return {};
}

void TStaging::EndIntent(files::TFileHandle intent) {
    files::RemoveHeldFile(*destination_, RunName(kIntentEnd), std::move(intent));
}

std::string TStaging::RunName(const char* end) const {
    return kTemporaryStart + runHex_ + end;
}
