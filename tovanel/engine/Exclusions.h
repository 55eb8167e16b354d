// What not to back up: the patterns of a pair, matched against the names and paths of the
// source's entries with the usual glob meaning. `*` is any run of characters within a name, `?`
// one character, `**` any number of folders; a pattern with a `/` inside is a path from the
// source's top (a leading `/` says so too), one without is a name at any depth; a trailing `/`
// matches folders only. A folder left out takes everything below it.
#pragma once

#include <stdexcept>
#include <string>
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
    std::string text_;
    std::vector<std::string> segments_;
    bool anchored_ = false; // matched against the whole path, not the name
    bool foldersOnly_ = false;
};
