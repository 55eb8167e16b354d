/*
 * Collects what earlier runs set aside of one source path, over all the given pairs. The path is
 * made relative to a pair's source first, and a pair that gives no relative path is passed over.
 * The same relative path is then probed in each run's folder below that pair's versions folder,
 * and the finds of all pairs are sorted together at the end.
 */
#include "engine/KeptVersions.h"

#include "engine/CopyFolder.h"
#include "engine/LocalTime.h"
#include "engine/Restore.h"
#include "engine/Versions.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

namespace fs = std::filesystem;

void AddVersionsOf(const fs::path& relative, const TBackupPair& pair,
                   std::vector<TKeptVersion>& found) {
    const fs::path versions = fs::u8path(pair.bkupFolder) / kVersionsFolderName;
    std::error_code error;
    for (fs::directory_iterator run(versions, error), end; !error && run != end;
         run.increment(error)) {
        // The folder's name is the only record of the moment, so an entry that does not parse as a
        // run stamp is skipped.
        const auto replacedAt = ParseRunStamp(run->path().filename().u8string());
        if (!replacedAt)
            continue;
        const fs::path version =
            run->path() / fs::u8path(CopyFolderName(pair.targetFolder)) / relative;
        // The status is that of the entry itself: a version that is a link counts even when its
        // target is gone, and is not reported as a folder.
        const fs::file_status status = fs::symlink_status(version, error);
        if (!error && fs::exists(status))
            found.push_back(
                {*replacedAt, version.lexically_normal().u8string(), fs::is_directory(status)});
        // A failed probe concerns this run alone; the search goes on with the next one.
        error.clear();
    }
}

} // namespace

std::vector<TKeptVersion> KeptVersionsOf(const std::string& sourcePath,
                                         const std::vector<TBackupPair>& pairs) {
    std::vector<TKeptVersion> found;
    for (const TBackupPair& pair : pairs) {
        if (const auto relative = RelativeToSource(sourcePath, pair))
            AddVersionsOf(fs::u8path(*relative), pair, found);
    }
    // Stable, so versions of the same second stay in the order of the pairs.
    std::stable_sort(found.begin(), found.end(), [](const TKeptVersion& a, const TKeptVersion& b) {
        return SecondsFromCivil(a.replacedAt) < SecondsFromCivil(b.replacedAt);
    });
    return found;
}
