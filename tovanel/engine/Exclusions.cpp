#include "engine/Exclusions.h"

#include "engine/NameCase.h"
#include "store/Utf8.h"

#include <algorithm>

namespace {

std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1)
        parts.push_back(path.substr(from, slash - from));
    parts.push_back(path.substr(from));
    return parts;
}

std::size_t PointLength(const std::string& text, std::size_t at) {
    return std::max<std::size_t>(1, Utf8SequenceLength(text, at));
}

// `*` and `?` within one name, by code points.
bool NameMatches(const std::string& pattern, std::size_t p, const std::string& name,
                 std::size_t n) {
    while (p < pattern.size()) {
        if (pattern[p] == '*') {
            while (p < pattern.size() && pattern[p] == '*')
                ++p;
            if (p == pattern.size())
                return true;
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
    if (!anchored_)
        return NameMatches(pattern.front(), 0, path.back(), 0);
    return PathMatches(pattern, 0, path, 0);
}
