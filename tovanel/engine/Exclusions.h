// What not to back up: the patterns of a pair, matched against the names and paths of the
// source's entries with the usual glob meaning. `*` is any run of characters within a name, `?`
// one character, `**` any number of folders; a pattern with a `/` inside is a path from the
// source's top (a leading `/` says so too), one without is a name at any depth; a trailing `/`
// matches folders only (on Windows `\` is a `/`). A folder left out takes everything below it.
#pragma once

#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

// A pattern refused: empty, or one that would leave out the whole source. what() in Japanese.
class EPatternError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TExclusionPattern {
public:
    // Raises EPatternError.
    explicit TExclusionPattern(const std::string& text);
    // The entry's path below the source, its names joined by "/" (UTF-8). Case-insensitive
    // where the source's file system is (Windows).
    bool Matches(const std::string& relativePath, bool isFolder, bool ignoreCase) const;
    const std::string& Text() const { return text_; }

private:
    friend class TExclusions;
    std::string text_;
    std::vector<std::string> segments_;
    bool anchored_ = false; // matched against the whole path, not the name
    bool foldersOnly_ = false;
};

// The folders a system keeps at the top of a drive: the recycle bins, the volume's own records,
// fsck's finds and the desktop's trash. Never data, whatever the pair says.
bool IsSystemFolderAtDriveTop(const std::string& name);

// Why the walk leaves an entry out.
enum class TLeftOut { No, Pattern, SystemFolder };

// A pair's patterns as the walk asks them, once for every entry: names matched by most patterns
// (a whole name, a name's start or its end) are found without the general matcher.
class TExclusions {
public:
    TExclusions() = default;
    // Raises EPatternError for the first pattern refused. With the source at the top of its
    // drive, the system's folders there are left out too.
    TExclusions(const std::vector<std::string>& patterns, bool ignoreCase, bool sourceIsDriveTop);
    bool Empty() const { return empty_ && !driveTop_; }
    // The entry `name` in `folder` (its path below the source, names joined by "/", "" for the
    // source's top).
    TLeftOut LeftOut(const std::string& folder, const std::string& name, bool isFolder) const;

private:
    // A name pattern for the general matcher, with what any name it takes starts and ends with.
    struct TGeneralName {
        std::string pattern;
        std::string start;
        std::string end;
    };
    // A path pattern, with the first name of every path it takes where that is fixed (most
    // patterns start with a folder's name): other paths are passed without matching.
    struct TPathRule {
        TExclusionPattern pattern;
        std::string firstName; // empty where the pattern's first name has a wildcard
    };
    // The names one kind of pattern takes, for files and folders, or for folders only.
    struct TNameRules {
        std::unordered_set<std::string> whole;
        std::vector<std::string> starts;
        std::vector<std::string> ends;
        std::vector<TGeneralName> general; // a name pattern with `*` or `?` elsewhere
        bool Match(const std::string& name) const;
    };
    bool empty_ = true;
    bool ignoreCase_ = false;
    bool driveTop_ = false;
    TNameRules anyEntry_;
    TNameRules foldersOnly_;
    std::vector<TPathRule> paths_; // anchored: matched against the whole path
};

// A pair's stored patterns as its run applies them to the source folder: ignoring case where the
// system's file names do (Windows), the system's folders left out where the source is a drive's
// top. A stored pattern the rule refuses (written by hand or by another program) is not applied
// and is named in `refused`.
TExclusions PairExclusions(const std::string& sourceFolder,
                           const std::vector<std::string>& patterns,
                           std::vector<std::string>& refused);
