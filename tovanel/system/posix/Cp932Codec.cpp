// Code page 932 through glibc's iconv tables.
#include "system/System.h"

#include <cerrno>
#include <iconv.h>
#include <system_error>

namespace {

// Owns one iconv descriptor for one direction. Copying is barred because two owners would close
// the same descriptor twice.
class Converter {
public:
    // When iconv_open fails the constructor throws, so the destructor never runs and iconv_close
    // never sees the invalid handle.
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
        // Puts the descriptor back in its initial state, so an earlier call that stopped halfway
        // leaves no trace. The input and output must be different strings, as the output is
        // emptied before the input is read.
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
            // E2BIG only means the buffer is full: 300 ASCII bytes take two rounds, 256 and then
            // 44. Other errors, a sequence cut off at the end included, give false with the part
            // converted so far left in the output.
            if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
                return false;
            }
        }
        return true;
    }

private:
    iconv_t handle_;
};

} // namespace

bool SystemToCp932(const std::string& utf8, std::string& cp932) {
    return Converter("CP932", "UTF-8").Convert(utf8, cp932);
}

bool SystemFromCp932(const std::string& cp932, std::string& utf8) {
    return Converter("UTF-8", "CP932").Convert(cp932, utf8);
}
