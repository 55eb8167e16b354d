/*
 * Translates between the flat pattern list that is stored and the check boxes and own patterns
 * that are shown. Patterns are compared as exact text, so one stored in other letter case does not
 * tick its item.
 */
#include "ui/ExclusionRules.h"

#include "engine/Exclusions.h"

#include <algorithm>

namespace {

bool Holds(const std::vector<std::string>& list, const std::string& pattern) {
    return std::find(list.begin(), list.end(), pattern) != list.end();
}

void AddOnce(std::vector<std::string>& list, const std::string& pattern) {
    if (!Holds(list, pattern))
        list.push_back(pattern);
}

} // namespace

const std::vector<TCommonExclusion>& CommonExclusions() {
    static const std::vector<TCommonExclusion> items = {
        {"Office の作業中ファイル (~$*)", {"~$*"}},
        {"LibreOffice の作業中ファイル (.~lock.*#)", {".~lock.*#"}},
        {"サムネイルのキャッシュ (Thumbs.db, ehthumbs.db, .DS_Store)",
         {"Thumbs.db", "ehthumbs.db", ".DS_Store"}},
        {"一時ファイル (*.tmp, *.temp)", {"*.tmp", "*.temp"}},
    };
    return items;
}

// With "*.tmp" and "*.log" stored, the temporary files item stays unticked because "*.temp" is
// missing, and both stored patterns appear as the user's own.
TExclusionChoices ExclusionChoicesOf(const std::vector<std::string>& stored) {
    TExclusionChoices shown;
    std::vector<std::string> ticked;
    for (const TCommonExclusion& item : CommonExclusions()) {
        const bool all = std::all_of(item.patterns.begin(), item.patterns.end(),
                                     [&](const std::string& p) { return Holds(stored, p); });
        shown.common.push_back(all);
        if (all)
            ticked.insert(ticked.end(), item.patterns.begin(), item.patterns.end());
    }
    for (const std::string& pattern : stored) {
        if (!Holds(ticked, pattern))
            AddOnce(shown.own, pattern);
    }
    return shown;
}

// The order may change on a round trip: "*.log", "*.tmp", "*.temp" come back with "*.log" last.
std::vector<std::string> ExclusionPatternsOf(const TExclusionChoices& shown) {
    std::vector<std::string> patterns;
    const std::vector<TCommonExclusion>& items = CommonExclusions();
    // Bounded by both sizes, so a shorter list of ticks counts the remaining items as unticked.
    for (std::size_t i = 0; i < items.size() && i < shown.common.size(); ++i) {
        if (!shown.common[i])
            continue;
        for (const std::string& pattern : items[i].patterns)
            AddOnce(patterns, pattern);
    }
    for (const std::string& pattern : shown.own)
        AddOnce(patterns, pattern);
    return patterns;
}

bool AddTypedPattern(TExclusionChoices& shown, const std::string& typed) {
    // Checked before shown is touched, so a refused pattern leaves it unchanged. The checked text,
    // not the typed one, is compared and stored.
    const TExclusionPattern checked(typed);
    if (Holds(ExclusionPatternsOf(shown), checked.Text()))
        return false;
    shown.own.push_back(checked.Text());
    return true;
}

std::string ExclusionCountText(std::size_t count) {
    return count == 0 ? std::string() : std::to_string(count) + " 件";
}
