/*
 * Decides whether an entry of the source is left out of a backup. TExclusionPattern parses one
 * pattern into names split at "/" and matches it by two backtracking matchers, one within a name
 * and one across the names of a path. TExclusions sorts parsed patterns once into cheap lookups by
 * name and a list of path rules; LeftOut then asks the system folders, the name rules and the path
 * rules in that order. PairExclusions builds such a set from stored patterns, setting aside those
 * that the parser refuses.
 */
#include "engine/Exclusions.h"

#include "engine/NameCase.h"
#include "store/Utf8.h"
#include "system/System.h"

#include <algorithm>

namespace {

// Gives at least one part, so front() and back() of the result can be used: "" gives one empty
// name, and "a//b" gives an empty name in the middle, which the pattern's constructor looks for.
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1)
        parts.push_back(path.substr(from, slash - from));
    parts.push_back(path.substr(from));
    return parts;
}

// At least one byte, so that the matching loops move on even where no valid sequence starts.
std::size_t PointLength(const std::string& text, std::size_t at) {
    return std::max<std::size_t>(1, Utf8SequenceLength(text, at));
}

// `*` and `?` within one name, by code points.
bool NameMatches(const std::string& pattern, std::size_t p, const std::string& name,
                 std::size_t n) {
    while (p < pattern.size()) {
        if (pattern[p] == '*') {
            // A run of stars counts as one, so `**` inside a longer name means the same as `*`.
            while (p < pattern.size() && pattern[p] == '*')
                ++p;
            if (p == pattern.size())
                return true;
            // Tries the rest of the pattern at each later point, the name's end included, since
            // the star may take everything. For "a*b" on "acb", "b" fails at "cb" and matches at
            // the last byte. At the end the step is 1, which ends the loop without reading past
            // the name.
            for (std::size_t from = n; from <= name.size();
                 from += from < name.size() ? PointLength(name, from) : 1) {
                if (NameMatches(pattern, p, name, from))
                    return true;
            }
            return false;
        }
        if (n >= name.size())
            return false;
        const std::size_t nameLength = PointLength(name, n);
        if (pattern[p] == '?') {
            ++p;
            n += nameLength;
            continue;
        }
        const std::size_t patternLength = PointLength(pattern, p);
        if (pattern.compare(p, patternLength, name, n, nameLength) != 0)
            return false;
        p += patternLength;
        n += nameLength;
    }
    return n == name.size();
}

// `**` as a whole name is any number of names, none included.
bool PathMatches(const std::vector<std::string>& pattern, std::size_t p,
                 const std::vector<std::string>& path, std::size_t n) {
    if (p == pattern.size())
        return n == path.size();
    if (pattern[p] == "**") {
        for (std::size_t from = n; from <= path.size(); ++from) {
            if (PathMatches(pattern, p + 1, path, from))
                return true;
        }
        return false;
    }
    return n < path.size() && NameMatches(pattern[p], 0, path[n], 0) &&
           PathMatches(pattern, p + 1, path, n + 1);
}

bool OnlyStars(const std::vector<std::string>& segments) {
    return std::all_of(segments.begin(), segments.end(), [](const std::string& segment) {
        return !segment.empty() && segment.find_first_not_of('*') == std::string::npos;
    });
}

std::vector<std::string> Folded(std::vector<std::string> names) {
    for (std::string& name : names)
        name = CaseFolded(name);
    return names;
}

} // namespace

TExclusionPattern::TExclusionPattern(const std::string& text) : text_(text) {
    std::string pattern = text;
#ifdef _WIN32
    // Windows users write folders with "\", which no name there can hold.
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
#endif
    // The order matters: the trailing slash goes before the search for "/", so "build/" stays a
    // name pattern for any depth, while the leading one goes after it, so "/build" is tied to the
    // source's top.
    foldersOnly_ = !pattern.empty() && pattern.back() == '/';
    if (foldersOnly_)
        pattern.pop_back();
    anchored_ = pattern.find('/') != std::string::npos;
    if (!pattern.empty() && pattern.front() == '/')
        pattern.erase(0, 1);
    segments_ = Split(pattern);
    const bool empty = std::any_of(segments_.begin(), segments_.end(),
                                   [](const std::string& segment) { return segment.empty(); });
    if (pattern.empty() || empty)
        throw EPatternError("除外するパターンが空か、空の名前を含んでいます: " + text);
    if (OnlyStars(segments_) && !foldersOnly_)
        throw EPatternError("このパターンはコピー元のすべてを除外してしまいます: " + text);
}

bool TExclusionPattern::Matches(const std::string& relativePath, bool isFolder,
                                bool ignoreCase) const {
    if (foldersOnly_ && !isFolder)
        return false;
    std::vector<std::string> path = Split(relativePath);
    std::vector<std::string> pattern = segments_;
    if (ignoreCase) {
        path = Folded(std::move(path));
        pattern = Folded(std::move(pattern));
    }
    // Without a slash the pattern has a single name, and only the last name of the path is
    // compared: "build" matches "a/build" but not "build/x".
    if (!anchored_)
        return NameMatches(pattern.front(), 0, path.back(), 0);
    return PathMatches(pattern, 0, path, 0);
}

namespace {

bool HasWildcard(const std::string& text) {
    return text.find_first_of("*?") != std::string::npos;
}

bool StartsWith(const std::string& name, const std::string& start) {
    return name.size() >= start.size() && name.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string& name, const std::string& end) {
    return name.size() >= end.size() &&
           name.compare(name.size() - end.size(), end.size(), end) == 0;
}

} // namespace

// The name must come in the form the rules were stored in, case-folded where case is ignored;
// LeftOut sees to that.
bool TExclusions::TNameRules::Match(const std::string& name) const {
    if (!whole.empty() && whole.count(name) != 0)
        return true;
    for (const std::string& start : starts) {
        if (StartsWith(name, start))
            return true;
    }
    for (const std::string& end : ends) {
        if (EndsWith(name, end))
            return true;
    }
    // The fixed start and end only rule names out cheaply. They may overlap in a short name: "a"
    // passes both for "a*b*a", and the matcher then refuses it.
    for (const TGeneralName& rule : general) {
        if (StartsWith(name, rule.start) && EndsWith(name, rule.end) &&
            NameMatches(rule.pattern, 0, name, 0))
            return true;
    }
    return false;
}

bool IsSystemFolderAtDriveTop(const std::string& name) {
    static const char kTrash[] = ".Trash-"; // followed by the user's number
    const std::string folded = CaseFolded(name);
    if (folded == CaseFolded("System Volume Information") || folded == CaseFolded("$RECYCLE.BIN") ||
        name == "lost+found")
        return true;
    // The length without the terminating null. At least one digit must follow, and nothing else:
    // ".Trash-1000" is taken, ".Trash-" and ".Trash-1a" are not.
    const std::size_t start = sizeof kTrash - 1;
    return name.size() > start && name.compare(0, start, kTrash) == 0 &&
           name.find_first_not_of("0123456789", start) == std::string::npos;
}

TExclusions::TExclusions(const std::vector<std::string>& patterns, bool ignoreCase,
                         bool sourceIsDriveTop)
    : empty_(patterns.empty()), ignoreCase_(ignoreCase), driveTop_(sourceIsDriveTop) {
    for (const std::string& text : patterns) {
        TExclusionPattern pattern(text);
        if (pattern.anchored_) {
            const std::string& first = pattern.segments_[0];
            // Copied before the pattern is moved away. It stays empty where case is ignored,
            // because LeftOut compares it with the unfolded path and would pass over a rule that
            // matches.
            const std::string firstName = HasWildcard(first) || ignoreCase ? std::string() : first;
            paths_.push_back({std::move(pattern), firstName});
            continue;
        }
        TNameRules& rules = pattern.foldersOnly_ ? foldersOnly_ : anyEntry_;
        const std::string name =
            ignoreCase ? CaseFolded(pattern.segments_[0]) : pattern.segments_[0];
        // "*.tmp" is kept as the end ".tmp" and "tmp*" as the start "tmp"; "a*b?c" goes to the
        // general rules with start "a" and end "c". A lone "*", possible only for folders, goes
        // there too, with both empty.
        if (!HasWildcard(name))
            rules.whole.insert(name);
        else if (name.size() >= 2 && name.back() == '*' &&
                 !HasWildcard(name.substr(0, name.size() - 1)))
            rules.starts.push_back(name.substr(0, name.size() - 1));
        else if (name.size() >= 2 && name.front() == '*' && !HasWildcard(name.substr(1)))
            rules.ends.push_back(name.substr(1));
        else
            rules.general.push_back({name, name.substr(0, name.find_first_of("*?")),
                                     name.substr(name.find_last_of("*?") + 1)});
    }
}

// Judges this entry alone, not the folders above it: a name pattern that takes a folder does not
// take the files in it, so the caller must not descend into a folder left out.
TLeftOut TExclusions::LeftOut(const std::string& folder, const std::string& name,
                              bool isFolder) const {
    // Comes before the check for no patterns, since these folders are left out even when the pair
    // has none.
    if (driveTop_ && isFolder && folder.empty() && IsSystemFolderAtDriveTop(name))
        return TLeftOut::SystemFolder;
    if (empty_)
        return TLeftOut::No;
    const std::string folded = ignoreCase_ ? CaseFolded(name) : std::string();
    const std::string& asMatched = ignoreCase_ ? folded : name;
    if (anyEntry_.Match(asMatched) || (isFolder && foldersOnly_.Match(asMatched)))
        return TLeftOut::Pattern;
    if (paths_.empty())
        return TLeftOut::No;
    // The first name of the entry's path, found without building the path: "docs" for folder
    // "docs/old", or the entry's own name at the top.
    const std::string& first = folder.empty() ? name : folder;
    const std::size_t firstEnd = std::min(first.find('/'), first.size());
    std::string path;
    for (const TPathRule& rule : paths_) {
        if (!rule.firstName.empty() && first.compare(0, firstEnd, rule.firstName) != 0)
            continue;
        // Built once, for the first rule that needs it, and shared by the rules after it.
        if (path.empty())
            path = folder.empty() ? name : folder + "/" + name;
        if (rule.pattern.Matches(path, isFolder, ignoreCase_))
            return TLeftOut::Pattern;
    }
    return TLeftOut::No;
}

TExclusions PairExclusions(const std::string& sourceFolder,
                           const std::vector<std::string>& patterns,
                           std::vector<std::string>& refused) {
#ifdef _WIN32
    constexpr bool kIgnoreCase = true;
#else
    constexpr bool kIgnoreCase = false;
#endif
    std::vector<std::string> applied;
    for (const std::string& pattern : patterns) {
        // Each pattern is tried alone first, because the constructor of TExclusions raises at the
        // first one refused and the good ones would be lost with it. Refused ones are appended;
        // what `refused` already holds stays.
        try {
            TExclusionPattern checked(pattern);
            applied.push_back(pattern);
        } catch (const EPatternError&) {
            refused.push_back(pattern);
        }
    }
    return TExclusions(applied, kIgnoreCase, IsDriveTop(sourceFolder));
}
