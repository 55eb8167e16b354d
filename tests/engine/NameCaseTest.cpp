#include "engine/NameCase.h"

#include <gtest/gtest.h>

namespace {

struct TFoldCase {
    const char* a;
    const char* b;
    bool sameName;
};

// What FAT, exFAT and NTFS take for one name, and what they keep apart.
const TFoldCase kFoldCases[] = {
    {"README", "readme", true},
    {"Notes.TXT", "notes.txt", true},
    {"Ärger.txt", "ärger.txt", true},
    {"ΑΒΓ", "αβγ", true},
    {"Отчёт", "отчёт", true},
    {"Ёлка", "ёлка", true},
    {"ＡＢＣ.txt", "ａｂｃ.txt", true},
    {"写真.JPG", "写真.jpg", true},
    {"a×b", "a÷b", false}, // × has no lower case; ÷ is another sign
    {"写真", "寫真", false},
    {"abc", "abd", false},
    {"\377\376B", "\377\376b", true}, // not UTF-8: bytes as they are
    {"\303A", "\303a", true},         // cut short: the next letter is its own
    {"\377A", "\377a", true},
};

TEST(NameCase, FoldsTheLettersCaseInsensitiveDrivesFold) {
    for (const TFoldCase& c : kFoldCases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(CaseFolded(c.a) == CaseFolded(c.b), c.sameName);
    }
}

TEST(NameCase, ClashesNameEveryMemberWithItsWholeGroupInListingOrder) {
    const std::vector<TCaseClash> clashes =
        CaseClashes({"b.txt", "README", "x", "Readme", "B.TXT", "readme"});
    const std::vector<std::string> readmes = {"README", "Readme", "readme"};
    const std::vector<std::string> bs = {"b.txt", "B.TXT"};
    ASSERT_EQ(clashes.size(), 5u);
    const std::pair<const char*, const std::vector<std::string>*> expected[] = {
        {"b.txt", &bs},
        {"README", &readmes},
        {"Readme", &readmes},
        {"B.TXT", &bs},
        {"readme", &readmes}};
    for (std::size_t i = 0; i < clashes.size(); ++i) {
        EXPECT_EQ(clashes[i].name, expected[i].first);
        EXPECT_EQ(clashes[i].group, *expected[i].second);
    }
    EXPECT_TRUE(CaseClashes({"a", "b", "写真"}).empty());
}

} // namespace
