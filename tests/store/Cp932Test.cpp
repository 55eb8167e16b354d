/*
 * Converts between UTF-8 and code page 932 in both directions and checks what is refused.
 * Convertible texts must survive the round trip unchanged; the others must raise ECodePageError.
 */
#include "store/Cp932.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp932Test, ConvertsBothWays) {
    const struct {
        const char* utf8;
        const char* cp932;
    } cases[] = {
        {"", ""},
        {"C:/abc", "C:/abc"},
        {"写真", "\x8e\xca\x90\x5e"},
        {"表", "\x95\x5c"}, // trail byte 0x5C
        {"\\~", "\x5c\x7e"},
        {"ｱ", "\xb1"},
        {"～", "\x81\x60"},
        {"バックアップ", "\x83\x6f\x83\x62\x83\x4e\x83\x41\x83\x62\x83\x76"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToCp932(c.utf8), c.cp932) << c.utf8;
        EXPECT_EQ(FromCp932(c.cp932), c.utf8) << c.utf8;
        EXPECT_EQ(FirstCharacterNotInCp932(c.utf8), "") << c.utf8;
    }
}

TEST(Cp932Test, RefusesCharactersItCannotStoreAndNamesTheFirst) {
    const struct {
        const char* utf8;
        const char* refused;
    } cases[] = {
        {"a😀b", "😀"}, {"写真한😀", "한"}, {"é", "é"}, {"〜", "〜"}, // would read back as U+FF5E
        {"¥", "¥"},                                                // would read back as a backslash
    };
    // With several such characters the first one counts: "写真한😀" names 한, not the emoji.
    for (const auto& c : cases) {
        EXPECT_EQ(FirstCharacterNotInCp932(c.utf8), c.refused) << c.utf8;
        EXPECT_EQ(MessageOf<ECodePageError>([&] { ToCp932(c.utf8); }),
                  std::string("「") + c.refused +
                      "」はコードページ932(シフトJIS)で保存できない文字です")
            << c.utf8;
    }
}

TEST(Cp932Test, RefusesBytesThatAreNotCp932) {
    // Among these are the lead byte 0x81 at the end of the text, and the same byte followed by
    // 0x20, which is below the range of trail bytes starting at 0x40.
    const char* const cases[] = {"\x81", "a\x80", "\xff", "\x81\x20"};
    for (const char* bytes : cases) {
        EXPECT_THROW(FromCp932(bytes), ECodePageError) << bytes;
    }
}

} // namespace
