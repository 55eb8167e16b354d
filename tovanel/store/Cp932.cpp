// One rule for what code page 932 stores and refuses, over each system's own tables, so that
// the Linux and the Windows build write and accept the same bytes.
#include "store/Cp932.h"

#include "system/System.h"

namespace {

std::size_t Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

bool IsLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Single bytes that code page 932 leaves undefined. Windows' table passes some of them through
// (0x80 as U+0080), glibc's refuses them all; both builds refuse them.
bool IsUndefinedSingleByte(unsigned char byte) {
    return byte == 0x80 || byte == 0xA0 || byte >= 0xFD;
}

bool HasUndefinedSingleByte(const std::string& cp932) {
    for (std::size_t at = 0; at < cp932.size(); ++at) {
        const auto byte = static_cast<unsigned char>(cp932[at]);
        if (IsLeadByte(byte)) {
            ++at; // its trail byte is checked by the system's table
        } else if (IsUndefinedSingleByte(byte)) {
            return true;
        }
    }
    return false;
}

bool Decode(const std::string& cp932, std::string& utf8) {
    return !HasUndefinedSingleByte(cp932) && SystemFromCp932(cp932, utf8);
}

struct Cp932Encoding {
    std::string bytes;
    std::string refused; // the first character that cannot be stored, or empty
};

// Character by character, so that a character that would read back as another one (U+301C
// comes back as U+FF5E, U+00A5 as a backslash) is refused rather than silently replaced.
Cp932Encoding EncodeCp932(const std::string& utf8) {
    Cp932Encoding encoding;
    std::string bytes;
    std::string readBack;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::string character =
            utf8.substr(at, Utf8SequenceLength(static_cast<unsigned char>(utf8[at])));
        if (!SystemToCp932(character, bytes) || !Decode(bytes, readBack) || readBack != character) {
            encoding.refused = character;
            return encoding;
        }
        encoding.bytes += bytes;
        at += character.size();
    }
    return encoding;
}

} // namespace

std::string ToCp932(const std::string& utf8) {
    Cp932Encoding encoding = EncodeCp932(utf8);
    if (!encoding.refused.empty()) {
        throw ECodePageError("「" + encoding.refused +
                             "」はコードページ932(シフトJIS)で保存できない文字です");
    }
    return std::move(encoding.bytes);
}

std::string FromCp932(const std::string& cp932) {
    std::string utf8;
    if (!Decode(cp932, utf8)) {
        throw ECodePageError(
            "設定データベースの文字列がコードページ932(シフトJIS)として正しくありません");
    }
    return utf8;
}

std::string FirstCharacterNotInCp932(const std::string& utf8) {
    return EncodeCp932(utf8).refused;
}
