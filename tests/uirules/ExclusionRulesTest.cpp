// The exclusions dialog's rules, checked without any window: both the Qt and the Win32 build
// run them.
#include "ui/ExclusionRules.h"

#include "engine/Exclusions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TList = std::vector<std::string>;

// Checks the rules that turn a stored list of exclusion patterns into ticked common items plus the
// user's own patterns, and back again. ExclusionChoicesOf splits the list, ExclusionPatternsOf
// joins it, and AddTypedPattern adds one typed pattern to the user's own. A label has to contain
// the text of each of its patterns, so the two must be changed together.
TEST(ExclusionRules, EachCommonItemNamesItsPatternsAndEveryPatternIsAccepted) {
    for (const TCommonExclusion& item : CommonExclusions()) {
        ASSERT_FALSE(item.patterns.empty()) << item.label;
        for (const std::string& pattern : item.patterns) {
            EXPECT_NE(item.label.find(pattern), std::string::npos) << item.label;
            EXPECT_NO_THROW(TExclusionPattern{pattern}) << pattern;
        }
    }
    EXPECT_EQ(CommonExclusions().at(0).label, "Office の作業中ファイル (~$*)");
}

// The items in order: Office, LibreOffice, thumbnails, temporary files.
TEST(ExclusionRules, AnItemIsTickedWhenAllItsPatternsAreStoredTheRestIsTheUsersOwn) {
    // An item needs all of its patterns. "Thumbs.db" and ".DS_Store" without "ehthumbs.db" tick
    // nothing and stay the user's own, while the full set ticks the item in whatever order it is
    // stored.
    const struct {
        TList stored;
        std::vector<bool> ticked;
        TList own;
    } cases[] = {
        {{}, {false, false, false, false}, {}},
        {{"~$*"}, {true, false, false, false}, {}},
        {{"Thumbs.db", ".DS_Store"}, {false, false, false, false}, {"Thumbs.db", ".DS_Store"}},
        {{"*.bak", "ehthumbs.db", ".DS_Store", "Thumbs.db", "*.temp", "*.tmp"},
         {false, false, true, true},
         {"*.bak"}},
        {{"キャッシュ/", ".~lock.*#", "*.tmp", "~$*", "キャッシュ/"},
         {true, true, false, false},
         {"キャッシュ/", "*.tmp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.stored));
        const TExclusionChoices shown = ExclusionChoicesOf(c.stored);
        EXPECT_EQ(shown.common, c.ticked);
        // The user's patterns keep their stored order, and a repeat is dropped: "キャッシュ/" is stored
        // twice in the last case but listed once.
        EXPECT_EQ(shown.own, c.own);
        // Stored again unchanged, the list shows the same.
        EXPECT_EQ(ExclusionChoicesOf(ExclusionPatternsOf(shown)), shown);
    }
}

TEST(ExclusionRules, TheStoredListIsTheTickedItemsThenTheUsersOwnEachOnce) {
    // In the third case "Thumbs.db" and "~$*" are also among the user's own, but the ticked items
    // already supply them, so only "*.bak" follows.
    const struct {
        TExclusionChoices shown;
        TList stored;
    } cases[] = {
        {{{false, false, false, false}, {}}, {}},
        {{{false, false, false, false}, {"作業/**/*.log", "*.bak"}}, {"作業/**/*.log", "*.bak"}},
        {{{true, false, true, false}, {"*.bak", "Thumbs.db", "~$*"}},
         {"~$*", "Thumbs.db", "ehthumbs.db", ".DS_Store", "*.bak"}},
        {{{false, true, false, true}, {}}, {".~lock.*#", "*.tmp", "*.temp"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExclusionPatternsOf(c.shown), c.stored);
}

// Typed into a list with Office's lock files ticked and "*.bak" of the user's own.
TEST(ExclusionRules, ATypedPatternIsCheckedAndAddedOnce) {
    const struct {
        std::string typed;
        bool added;
    } accepted[] = {
        {"作業/**/*.log", true}, {"*.bak", false}, // the user's own already
        {"~$*", false},                            // a ticked item's
        {"Thumbs.db", true},     {"キャッシュ/", true},
    };
    // Carried through all the cases, so each accepted pattern stays in the list for the next.
    // "Thumbs.db" is accepted because its item is not ticked here.
    TExclusionChoices shown{{true, false, false, false}, {"*.bak"}};
    TList own = shown.own;
    for (const auto& c : accepted) {
        EXPECT_EQ(AddTypedPattern(shown, c.typed), c.added) << c.typed;
        if (c.added)
            own.push_back(c.typed);
        EXPECT_EQ(shown.own, own) << c.typed;
    }

    for (const char* refused : {"**", "*", "/**", "", "作業//a"}) {
        SCOPED_TRACE(refused);
        std::string said;
        try {
            // Parses the pattern directly to learn the parser's message; AddTypedPattern must then
            // refuse it with the same words.
            TExclusionPattern{refused};
        } catch (const EPatternError& error) {
            said = error.what();
        }
        ASSERT_FALSE(said.empty());
        try {
            AddTypedPattern(shown, refused);
            ADD_FAILURE() << "accepted";
        } catch (const EPatternError& error) {
            EXPECT_EQ(error.what(), said);
        }
        // A refused pattern must leave the list as it was.
        EXPECT_EQ(shown.own, own);
    }
}

TEST(ExclusionRules, TheCountIsShownOnlyForSomePatterns) {
    // Zero gives an empty text instead of "0 件".
    EXPECT_EQ(ExclusionCountText(0), "");
    EXPECT_EQ(ExclusionCountText(1), "1 件");
    EXPECT_EQ(ExclusionCountText(12), "12 件");
}

} // namespace
