/*
 * Lists what a backup holds, now or as it stood at an earlier moment, and brings one file, folder
 * or the whole source back from it. BackupEntries merges the current copy with the versions kept
 * by later runs, and the restorer walks those listings down the tree. The same walk serves twice:
 * FilesToAskAbout makes it without writing, to collect the files needing the user's consent, and
 * Restore then makes it with that one answer for them all. Each file passes the replacement check,
 * then the keeping of what it overwrites at the source, then the write itself.
 */
#include "engine/Restore.h"

#include "engine/FilePrimitives.h"
#include "engine/LocalTime.h"
#include "engine/Staging.h"
#include "engine/Versions.h"
#include "engine/VersionsFolder.h"
#include "system/System.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Both the name of the file being written and the filter in IsOwnName use this mark, so a
// temporary left by an interrupted restore is not listed as backed-up content.
constexpr char kRestoreTemporary[] = ".tovanel-restore-";
// Copies whose times differ by less are the same: FAT keeps times in two-second steps.
constexpr std::int64_t kSameTimeSeconds = 2;

// File times are turned into local civil seconds because the run stamps they are compared with are
// local times too.
std::int64_t LocalSeconds(fs::file_time_type time) {
    return SecondsFromCivil(LocalDateTimeAt(UnixSeconds(time)));
}

// Empty when the copy has no folder of its own and lies directly in the destination; joining it to
// a path then adds no level.
fs::path CopyName(const TBackupPair& pair) {
    return fs::u8path(CopyFolderName(pair.targetFolder));
}

fs::path VersionsOf(const TBackupPair& pair) {
    return fs::u8path(pair.bkupFolder) / kVersionsFolderName;
}

// The runs whose folders hold versions, oldest first.
std::vector<TLocalDateTime> KeptRuns(const TBackupPair& pair) {
    std::vector<TLocalDateTime> runs;
    // A missing or unreadable versions folder sets the error and ends the loop, so the result is
    // an empty list rather than an exception.
    std::error_code error;
    for (fs::directory_iterator run(VersionsOf(pair), error), end; !error && run != end;
         run.increment(error)) {
        // Names that don't parse as a run stamp are passed over, so other things in the versions
        // folder do no harm.
        if (const auto start = ParseRunStamp(run->path().filename().u8string()))
            runs.push_back(*start);
    }
    // BackupEntries relies on this order: the first entry found for a name wins.
    std::sort(runs.begin(), runs.end(), [](const TLocalDateTime& a, const TLocalDateTime& b) {
        return SecondsFromCivil(a) < SecondsFromCivil(b);
    });
    return runs;
}

// The destination's own folders and files where the copy of a root source lies in it, and the
// restore's temporaries anywhere.
bool IsOwnName(const std::string& name, bool destinationTop) {
    // Deeper down, or inside a copy folder, the same names may belong to the user's own files, so
    // they are filtered only at the top.
    if (destinationTop && TStaging::IsOwnName(name))
        return true;
    return name.find(kRestoreTemporary) != std::string::npos;
}

// A path as the user is shown it: one separator throughout.
std::string Shown(const fs::path& path) {
    return path.lexically_normal().u8string();
}

using TEntriesByName = std::map<std::string, TBackedUpEntry>;

// Adds the entries of one folder not found already; a file only when dated no later than
// `latest` (none: any).
void AddEntries(const fs::path& folder, const std::optional<TLocalDateTime>& keptBy,
                const std::optional<std::int64_t>& latest, bool destinationTop,
                TEntriesByName& found) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().u8string();
        if (IsOwnName(name, destinationTop))
            continue;
        // The status is that of a link itself, not of what it points to, so a link to a folder is
        // listed as a file and never walked into.
        std::error_code statusError;
        const fs::file_status status = fs::symlink_status(it->path(), statusError);
        if (statusError)
            continue;
        TBackedUpEntry entry;
        entry.name = name;
        entry.folder = fs::is_directory(status);
        entry.keptBy = keptBy;
        entry.path = Shown(it->path());
        const auto known = found.find(name);
        if (known != found.end()) {
            // A folder shows as the current one wherever it still is.
            if (entry.folder && known->second.folder && !keptBy)
                known->second = entry;
            continue;
        }
        if (!entry.folder) {
            const auto time = fs::last_write_time(it->path(), statusError);
            // A current copy dated after the wanted moment did not exist in that form then. With a
            // limit of 10:30, a copy dated 11:00 is left out, and one dated exactly 10:30 is
            // taken.
            if (statusError || (latest && LocalSeconds(time) > *latest))
                continue;
            entry.modified = LocalDateTimeAt(UnixSeconds(time));
            entry.size = fs::is_regular_file(status) ? fs::file_size(it->path(), statusError) : 0;
        }
        found.emplace(name, std::move(entry));
    }
}

// Brings back one file or folder, or, planning, only finds the files it would ask about.
class TRestorer {
public:
    TRestorer(const TRestoreRequest& request, bool planning, bool replaceAsked,
              const TLocalDateTime& now)
        : request_(request), planning_(planning), replaceAsked_(replaceAsked), now_(now) {}

    void Run() {
        const std::string& relative = request_.relative;
        // Checked only when restoring to the original place, and before MakeParents, which would
        // otherwise create the absent folder anew.
        if (request_.toFolder.empty() && !IsExistingDirectory(request_.pair.targetFolder)) {
            Fail(request_.pair.targetFolder,
                 "元のフォルダーがありません (ドライブが外れていませんか)");
            return;
        }
        if (relative.empty()) {
            const fs::path target = Target();
            if (!planning_)
                MakeParents(target);
            RestoreFolder(relative, target);
            return;
        }
        const std::size_t slash = relative.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : relative.substr(0, slash);
        const std::string name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
        // The item is looked up in the listing of its parent, since only that tells whether it is
        // a file or a folder and which stored copy to take for the chosen moment.
        for (const TBackedUpEntry& entry : BackupEntries(request_.pair, parent, request_.asOf)) {
            if (entry.name != name)
                continue;
            const fs::path target = Target();
            if (!planning_)
                MakeParents(target);
            if (entry.folder)
                RestoreFolder(relative, target);
            else
                RestoreFile(entry, relative, target);
            return;
        }
        result_.nothingThere = true;
    }

    TRestoreResult& Result() { return result_; }
    std::vector<std::string>& Asked() { return asked_; }

private:
    fs::path Target() const {
        if (request_.toFolder.empty())
            return fs::u8path(request_.pair.targetFolder) / fs::u8path(request_.relative);
        const std::string& relative = request_.relative;
        // An item restored elsewhere loses its parent folders: "docs/a.txt" becomes "a.txt" in the
        // chosen folder. Without a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps
        // the whole name.
        const std::string name = relative.empty() ? CopyFolderName(request_.pair.targetFolder)
                                                  : relative.substr(relative.rfind('/') + 1);
        return fs::u8path(request_.toFolder) / fs::u8path(name);
    }

    // The error is dropped here because a missing parent makes the following folder creation or
    // copy fail, and that is reported.
    void MakeParents(const fs::path& target) {
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
    }

    // Walks the backup's listing, not the target's, so files in the target that the backup lacks
    // stay untouched. A failure on one entry does not stop the others.
    void RestoreFolder(const std::string& relative, const fs::path& target) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(target, error);
        if (fs::exists(status) && !fs::is_directory(status)) {
            Fail(Shown(target), "同じ名前のファイルがあるため、フォルダーを復元できません");
            return;
        }
        // create_directory also returns false without an error when the folder is already there,
        // so only false together with an error counts as failure.
        if (!planning_ && !fs::exists(status) && !fs::create_directory(target, error) && error) {
            Fail(Shown(target), error.message());
            return;
        }
        for (const TBackedUpEntry& entry : BackupEntries(request_.pair, relative, request_.asOf)) {
            const std::string child = relative.empty() ? entry.name : relative + "/" + entry.name;
            const fs::path childTarget = target / fs::u8path(entry.name);
            if (entry.folder)
                RestoreFolder(child, childTarget);
            else
                RestoreFile(entry, child, childTarget);
        }
    }

    void RestoreFile(const TBackedUpEntry& entry, const std::string& relative,
                     const fs::path& target) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(target, error);
        if (fs::is_directory(status)) {
            Fail(Shown(target), "同じ名前のフォルダーがあるため、ファイルを復元できません");
            return;
        }
        // Planning needs this check too, since Replaceable is where the files to ask about are
        // gathered; nothing below it runs while planning.
        if (fs::exists(status) && !Replaceable(entry, target))
            return;
        if (planning_)
            return;
        // A version is kept only at the original place, and must be safely stored before
        // WriteInPlace replaces the file; if that fails, the present file stays.
        if (fs::exists(status) && request_.toFolder.empty() && !KeepInVersions(target, relative))
            return;
        WriteInPlace(entry, target);
    }

    // Whether the file there may go: false where it holds the content already or stays.
    bool Replaceable(const TBackedUpEntry& entry, const fs::path& target) {
        std::error_code error;
        const fs::path content = fs::u8path(entry.path);
        const std::int64_t restored = UnixSeconds(fs::last_write_time(content, error));
        const std::int64_t present = UnixSeconds(fs::last_write_time(target, error));
        // Times 1000 and 1001 count as equal, 1000 and 1002 do not. Equal times alone are not
        // enough: the sizes must match as well.
        const bool sameTime = std::abs(restored - present) < kSameTimeSeconds;
        if (sameTime && fs::file_size(target, error) == entry.size) {
            if (!planning_)
                ++result_.filesAlreadyThere;
            return false;
        }
        // In the original place only a file newer than the restored one needs consent; in another
        // folder any differing file does, as no version of it is kept there.
        const bool ask = !request_.toFolder.empty() || present > restored;
        if (!ask)
            return true;
        if (planning_) {
            asked_.push_back(Shown(target));
            return false;
        }
        if (!replaceAsked_)
            ++result_.filesNotReplaced;
        return replaceAsked_;
    }

    // What the source place loses goes first into the backup's versions of this moment, never
    // over a version there.
    bool KeepInVersions(const fs::path& target, const std::string& relative) {
        // Tried once per restore, at the first overwrite. The outcome is remembered, so after a
        // failure each later overwrite is refused without another attempt.
        if (!versionsReady_) {
            const files::TFolderHandle destination =
                files::OpenFolderPath(request_.pair.bkupFolder);
            versionsReady_ = destination.Valid() && PrepareVersionsFolder(destination);
        }
        if (!*versionsReady_) {
            Fail(Shown(target), "バックアップ先に古い版を残せないため、上書きしませんでした");
            return false;
        }
        // The same layout BackupEntries reads: run stamp, copy folder, relative path. One moment
        // serves the whole restore, so all it replaces lands under a single stamp.
        const fs::path kept = VersionsOf(request_.pair) / fs::u8path(RunStampName(now_)) /
                              CopyName(request_.pair) / fs::u8path(relative);
        std::error_code error;
        fs::create_directories(kept.parent_path(), error);
        // Without an overwrite option copy_file fails if the version already exists, which
        // protects it and leaves the target unreplaced.
        if (!fs::copy_file(target, kept, error) || !fs::exists(kept)) {
            Fail(Shown(target), "バックアップ先に古い版を残せないため、上書きしませんでした (" +
                                    error.message() + ")");
            return false;
        }
        // The copy gets the original's time back, because listings and Replaceable go by it.
        fs::last_write_time(kept, fs::last_write_time(target, error), error);
        if (!FlushToDisk(kept.u8string())) {
            Fail(Shown(kept), "古い版をディスクに書き込めませんでした");
            return false;
        }
        ++result_.replacedKept;
        return true;
    }

    // Complete under a temporary name beside the file, then renamed over it.
    void WriteInPlace(const TBackedUpEntry& entry, const fs::path& target) {
        // Being in the target's own folder keeps the rename within one directory; the random part
        // keeps attempts from colliding.
        const fs::path temporary =
            target.parent_path() /
            fs::u8path(target.filename().u8string() + kRestoreTemporary + files::RandomHex(8));
        const fs::path content = fs::u8path(entry.path);
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(content, error)))
            fs::copy_symlink(content, temporary, error);
        else if (fs::copy_file(content, temporary, error))
            fs::last_write_time(temporary, fs::last_write_time(content, error), error);
        // A failed flush counts as an error only for real files; for a link it is ignored.
        if (!error && !FlushToDisk(temporary.u8string()) && !fs::is_symlink(temporary, error))
            error = std::make_error_code(std::errc::io_error);
        if (!error)
            fs::rename(temporary, target, error);
        if (error) {
            std::error_code ignored;
            // Removed before the space is measured, so the partial copy's bytes count as available
            // again. With 300 MB then free and a 500 MB entry, the I/O error is reported as a full
            // drive.
            fs::remove(temporary, ignored);
            // The library says a copy cut short by a full drive is an I/O error.
            const fs::space_info space = fs::space(target.parent_path(), ignored);
            if (error == std::errc::io_error && !ignored && space.available < entry.size)
                error = std::make_error_code(std::errc::no_space_on_device);
            Fail(Shown(target), error.message());
            return;
        }
        // The rename is a change to the folder, so the folder is flushed too.
        FlushToDisk(target.parent_path().u8string());
        ++result_.filesRestored;
    }

    // Silent while planning: the real run meets the same obstacle and reports it.
    void Fail(const std::string& path, const std::string& reason) {
        if (!planning_)
            result_.failures.push_back({path, TSide::Destination, reason});
    }

    const TRestoreRequest& request_;
    const bool planning_;
    const bool replaceAsked_;
    const TLocalDateTime now_;
    std::optional<bool> versionsReady_;
    TRestoreResult result_;
    std::vector<std::string> asked_;
};

} // namespace

// Works on the text of the paths alone, so the item need not exist any more. For the source
// "/data/a", "/data/a/b/c.txt" gives "b/c.txt", the source itself gives an empty string, and
// "/data/x" gives nothing. Only a whole first element ".." means outside; a name like "..notes"
// passes.
std::optional<std::string> RelativeToSource(const std::string& path, const TBackupPair& pair) {
    const fs::path relative = fs::u8path(path).lexically_normal().lexically_relative(
        fs::u8path(pair.targetFolder).lexically_normal());
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    return relative == "." ? std::string() : relative.generic_u8string();
}

std::vector<TLocalDateTime> RestorePoints(const TBackupPair& pair) {
    std::vector<TLocalDateTime> runs = KeptRuns(pair);
    std::reverse(runs.begin(), runs.end());
    return runs;
}

// One second earlier is enough, because BackupEntries skips runs up to and including the given
// moment. For a run at 12:00:00 the point 11:59:59 takes in the versions that run kept; 12:00:00
// would leave them out.
TLocalDateTime RestorePointBefore(const TLocalDateTime& runStart) {
    return CivilFromSeconds(SecondsFromCivil(runStart) - 1);
}

std::vector<TBackedUpEntry> BackupEntries(const TBackupPair& pair, const std::string& relative,
                                          const std::optional<TLocalDateTime>& asOf) {
    const fs::path below = fs::u8path(relative);
    const bool destinationTop = relative.empty() && CopyName(pair).empty();
    TEntriesByName found;
    std::optional<std::int64_t> latest;
    if (asOf) {
        latest = SecondsFromCivil(*asOf);
        // With runs at 10:00, 11:00 and 12:00 and the moment 10:30, the 11:00 folder is read
        // before the 12:00 one: the earliest later run that kept a file holds it as it was at that
        // moment.
        for (const TLocalDateTime& run : KeptRuns(pair)) {
            if (SecondsFromCivil(run) <= *latest)
                continue;
            const fs::path runTop = VersionsOf(pair) / fs::u8path(RunStampName(run));
            AddEntries(runTop / CopyName(pair) / below, run, std::nullopt, false, found);
        }
    }
    // The current copy comes last, supplying only the files no later run kept, and marking folders
    // that still exist as current. Without a moment it is the sole source, with no date limit.
    AddEntries(fs::u8path(pair.bkupFolder) / CopyName(pair) / below, std::nullopt, latest,
               destinationTop, found);
    std::vector<TBackedUpEntry> entries;
    for (auto& [name, entry] : found)
        entries.push_back(std::move(entry));
    // Folders come first; within each group the map's name order survives because the partition is
    // stable.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const TBackedUpEntry& entry) { return entry.folder; });
    return entries;
}

std::vector<std::string> FilesToAskAbout(const TRestoreRequest& request) {
    // The blank time is never used: planning returns before KeepInVersions.
    TRestorer planner(request, true, false, TLocalDateTime{});
    planner.Run();
    return std::move(planner.Asked());
}

TRestoreResult Restore(const TRestoreRequest& request, bool replaceAsked,
                       const TLocalDateTime& now) {
    TRestorer restorer(request, false, replaceAsked, now);
    restorer.Run();
    return std::move(restorer.Result());
}
