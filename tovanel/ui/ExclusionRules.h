// What the exclusions dialog decides, free of any window toolkit: the common items it offers as
// check boxes, which of them a stored pattern list ticks, the list stored for what its controls
// show, and a pattern the user types, checked by the engine's pattern rule.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct TCommonExclusion {
    std::string label;
    std::vector<std::string> patterns;
};
// Office's and LibreOffice's lock files, thumbnail caches, temporary files, in the order shown.
const std::vector<TCommonExclusion>& CommonExclusions();

// What the dialog's controls show.
struct TExclusionChoices {
    std::vector<bool> common;     // one per item of CommonExclusions()
    std::vector<std::string> own; // the user's own patterns, in their order
    bool operator==(const TExclusionChoices& other) const {
        return common == other.common && own == other.own;
    }
};

// A common item is ticked when all its patterns are stored; every stored pattern that no ticked
// item holds is the user's own.
TExclusionChoices ExclusionChoicesOf(const std::vector<std::string>& stored);
// The ticked items' patterns first, then the user's own, each pattern once.
std::vector<std::string> ExclusionPatternsOf(const TExclusionChoices& shown);
// Adds the typed pattern to the user's own; false, and nothing added, when the list stored for
// the controls holds it already. Raises EPatternError, whose text is the message, for a refused
// pattern.
bool AddTypedPattern(TExclusionChoices& shown, const std::string& typed);
// What the pair dialog shows beside its exclusions button: "3 件", or nothing for none.
std::string ExclusionCountText(std::size_t count);
