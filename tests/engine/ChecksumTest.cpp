// The copy's checksum: XXH3-128 as published, the same however the bytes are cut into pieces,
// and its text read back only as written.
#include "engine/Checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TChecksum Of(const std::string& bytes, std::size_t piece) {
    TChecksummer sum;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        sum.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
    return sum.Result();
}

TEST(Checksum, IsXxh3Of128BitsWhateverThePiecesTheBytesComeIn) {
    // The empty input's value as xxHash publishes it.
    EXPECT_EQ(TChecksummer().Result().Text(), "99aa06d3014798d86001c324468d497f");
    std::string content;
    for (unsigned i = 0; i < 300000; ++i)
        content += static_cast<char>(i * 7919 % 251);
    const TChecksum whole = Of(content, content.size());
    for (std::size_t piece : {1u, 63u, 4096u, 65537u})
        EXPECT_EQ(Of(content, piece), whole) << piece;
    std::string flipped = content;
    flipped[123456] ^= 1;
    EXPECT_NE(Of(flipped, 4096), whole) << "one bit changed";
    EXPECT_NE(Of(content.substr(0, content.size() - 1), 4096), whole) << "one byte short";
}

TEST(Checksum, TextIsReadBackOnlyAsWritten) {
    const TChecksum sum{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
    EXPECT_EQ(sum.Text(), "0123456789abcdeffedcba9876543210");
    EXPECT_EQ(TChecksum::FromText(sum.Text()), sum);
    for (const char* wrong :
         {"", "0123456789abcdef", "0123456789ABCDEFfedcba9876543210",
          "0123456789abcdeffedcba987654321g", " 123456789abcdeffedcba9876543210"})
        EXPECT_FALSE(TChecksum::FromText(wrong)) << wrong;
}

} // namespace
