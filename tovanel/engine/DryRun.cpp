/*
 * Works out what copying a pair would do without writing. PlanPair first checks that both folders
 * exist, then hands the two tops to a planner that walks the source depth-first. Each entry is put
 * to the exclusions first, then sorted by its kind; regular files and links end at SourceIsNewer,
 * which compares them with the path they would have in the copy. One plan gathers the counts
 * through the whole recursion.
 */
#include "engine/DryRun.h"

#include "engine/CopyFolder.h"
#include "system/System.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

class TPlanner {
public:
    TPlanner(const TExclusions& exclusions, const std::function<void(const TPlannedEntry&)>& each,
             TPairPlan& plan)
        : exclusions_(exclusions), each_(each), plan_(plan) {}

    // `relative` names the folder below both tops ("" for the tops), '/' between its names.
    // Entries in the order of their names, as people read a list.
    void Walk(const fs::path& source, const fs::path& copy, const std::string& relative) {
        std::error_code error;
        std::vector<fs::directory_entry> entries;
        fs::directory_iterator it(source, error);
        for (const fs::directory_iterator end; !error && it != end; it.increment(error))
            entries.push_back(*it);
        // A listing that breaks off midway counts the folder once as unreadable and drops the
        // entries already read, so none of them is planned.
        if (error) {
            Say(TPlannedEntry::Unreadable, source, plan_.unreadable);
            return;
        }
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a.path().filename().u8string() < b.path().filename().u8string();
        });
        for (const fs::directory_entry& entry : entries)
            Look(entry, copy, relative);
    }

private:
    void Look(const fs::directory_entry& entry, const fs::path& copy, const std::string& relative) {
        const std::string name = entry.path().filename().u8string();
        std::error_code error;
        // The link itself is looked at, not its target: a link to a folder is no folder here, so
        // it cannot lead the walk in a circle.
        const fs::file_status status = entry.symlink_status(error);
        const bool folder = fs::is_directory(status);
        // Asked before the error is looked at, so an entry without a status whose name a pattern
        // takes counts as excluded, not as unreadable.
        switch (exclusions_.LeftOut(relative, name, folder)) {
        case TLeftOut::SystemFolder:
            Say(TPlannedEntry::SystemFolder, entry.path(), plan_.systemFolders);
            return;
        case TLeftOut::Pattern:
            Say(TPlannedEntry::Excluded, entry.path(), plan_.excluded);
            return;
        case TLeftOut::No:
            break;
        }
        const fs::path copied = copy / entry.path().filename();
        if (error) {
            Say(TPlannedEntry::Unreadable, entry.path(), plan_.unreadable);
        } else if (folder) {
            Walk(entry.path(), copied, relative.empty() ? name : relative + "/" + name);
        } else if (!fs::is_regular_file(status) && !fs::is_symlink(status)) {
            Say(TPlannedEntry::Special, entry.path(), plan_.special);
        } else if (SourceIsNewer(entry.path().u8string(), copied.u8string())) {
            plan_.bytesToCopy += fs::is_regular_file(status) ? entry.file_size(error) : 0;
            Say(TPlannedEntry::Copy, entry.path(), plan_.filesToCopy);
        }
    }

    void Say(TPlannedEntry::TWhat what, const fs::path& path, std::uint64_t& count) {
        ++count;
        if (each_)
            each_({what, path.lexically_normal().u8string()});
    }

    // Only references are held: all three must outlive the planner, which PlanPair uses within a
    // single statement.
    const TExclusions& exclusions_;
    const std::function<void(const TPlannedEntry&)>& each_;
    TPairPlan& plan_;
};

} // namespace

TPairPlan PlanPair(const TBackupPair& pair, const TExclusions& exclusions,
                   const std::function<void(const TPlannedEntry&)>& each) {
    TPairPlan plan;
    if (!IsExistingDirectory(pair.targetFolder)) {
        plan.notRun = "コピー元のフォルダが見つかりません";
        return plan;
    }
    if (!IsExistingDirectory(pair.bkupFolder)) {
        plan.notRun = "コピー先のフォルダが見つかりません";
        return plan;
    }
    // A source /home/docs with destination /mnt/b is compared with /mnt/b/docs.
    const fs::path copy =
        fs::u8path(pair.bkupFolder) / fs::u8path(CopyFolderName(pair.targetFolder));
    TPlanner(exclusions, each, plan).Walk(fs::u8path(pair.targetFolder), copy, "");
    return plan;
}
