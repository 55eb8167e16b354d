/*
 * Folds names to one case by code point and groups those that become equal. The folding goes from
 * capital to small letter by fixed distances within a few script ranges, without the system's
 * locale, so a name gives the same result everywhere. Both functions compare nothing but the
 * folded text; the names handed back are the ones given.
 */
#include "engine/NameCase.h"

#include "store/Utf8.h"

#include <algorithm>
#include <map>

namespace {

// A code point's lower-case form in the scripts the folding covers.
char32_t Lower(char32_t c) {
    const bool shifted32 = (c >= U'A' && c <= U'Z') ||
                           (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||    // Latin-1, not ×
                           (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || // Greek
                           (c >= 0x410 && c <= 0x42F) ||               // Cyrillic
                           (c >= 0xFF21 && c <= 0xFF3A);               // full-width Latin
    if (shifted32)
        return c + 32;
    // These capitals lie 80 below their small letters, not 32: U+0400 becomes U+0450.
    if (c >= 0x400 && c <= 0x40F)
        return c + 80; // Ѐ-Џ
    return c;
}

} // namespace

std::string CaseFolded(const std::string& name) {
    std::string folded;
    folded.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = Utf8SequenceLength(name, at);
        // Not a valid sequence here: one byte is copied and the reading resumes at the next, so
        // the loop always moves on.
        if (length == 0) {
            folded += name[at++];
            continue;
        }
        AppendUtf8(folded, Lower(DecodeUtf8(name, at, length)));
        at += length;
    }
    return folded;
}

std::vector<TCaseClash> CaseClashes(const std::vector<std::string>& names) {
    // All groups must be complete before the first clash is reported, hence two passes. "Readme"
    // and "README" both land under "readme".
    std::map<std::string, std::vector<std::string>> groups;
    for (const std::string& name : names)
        groups[CaseFolded(name)].push_back(name);
    std::vector<TCaseClash> clashes;
    for (const std::string& name : names) {
        const std::vector<std::string>& group = groups[CaseFolded(name)];
        // A name given twice makes a group of two and is reported twice.
        if (group.size() > 1)
            clashes.push_back({name, group});
    }
    return clashes;
}
