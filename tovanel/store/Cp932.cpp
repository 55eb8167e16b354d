#include "store/Cp932.h"

#include <cerrno>
#include <iconv.h>
#include <system_error>

namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::system_error(errno, std::generic_category(),
                                    std::string("iconv_open ") + from + " to " + to);
        }
    }
    ~Converter() { iconv_close(handle_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // False when the input holds a sequence the source encoding does not define.
    bool Convert(const std::string& input, std::string& output) {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        output.clear();
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        char buffer[256];
        while (inLeft > 0) {
            char* out = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t result = iconv(handle_, &in, &inLeft, &out, &outLeft);
            output.append(buffer, out);
            if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
                return false;
            }
        }
        return true;
    }

private:
    iconv_t handle_;
};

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

struct Cp932Encoding {
    std::string bytes;
    std::string refused; // the first character that cannot be stored, or empty
};

// Character by character, so that a character that would read back as another one (U+301C
// comes back as U+FF5E, U+00A5 as a backslash) is refused rather than silently replaced.
Cp932Encoding EncodeCp932(const std::string& utf8) {
    Converter encoder("CP932", "UTF-8");
    Converter decoder("UTF-8", "CP932");
    Cp932Encoding encoding;
    std::string bytes;
    std::string readBack;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::string character =
            utf8.substr(at, Utf8SequenceLength(static_cast<unsigned char>(utf8[at])));
        if (!encoder.Convert(character, bytes) || !decoder.Convert(bytes, readBack) ||
            readBack != character) {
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
    if (!Converter("UTF-8", "CP932").Convert(cp932, utf8)) {
        throw ECodePageError(
            "設定データベースの文字列がコードページ932(シフトJIS)として正しくありません");
    }
    return utf8;
}

std::string FirstCharacterNotInCp932(const std::string& utf8) {
    return EncodeCp932(utf8).refused;
}
