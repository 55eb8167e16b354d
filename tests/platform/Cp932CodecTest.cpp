// The Linux side of the code page 932 tables.
#include <gtest/gtest.h>

#include <iconv.h>

namespace {

// What the machine must have: glibc's converter for code page 932 (its gconv module "CP932",
// part of Debian's libc6). Without it every code page 932 test fails for that reason alone.
TEST(Cp932CodecTest, MachineHasGlibcsCodePage932Converter) {
    const iconv_t converter = iconv_open("CP932", "UTF-8");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1))
        << "glibc's CP932 gconv module is missing (Debian package libc6)";
    iconv_close(converter);
}

} // namespace
