// Code page 932 through Windows' own table, with no best-fit or default characters.
#include "system/System.h"
#include "system/win32/WideText.h"

#include <windows.h>

namespace {
constexpr UINT kCodePage = 932;
}

// False means the text has no exact form in the code page, and cp932 is then empty. Empty text
// succeeds early, because the conversion calls answer a zero length with 0, which is also their
// failure value.
bool SystemToCp932(const std::string& utf8, std::string& cp932) {
    cp932.clear();
    if (utf8.empty())
        return true;
    // Widen replaces malformed UTF-8 instead of refusing it, so this sizing call is made just to
    // catch bad bytes first.
    const int checked = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                            int(utf8.size()), nullptr, 0);
    if (checked == 0)
        return false;
    const std::wstring wide = Widen(utf8);
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide.data(),
                                         int(wide.size()), nullptr, 0, nullptr, &usedDefault);
    // The sizing call already tells of a character without a counterpart, so nothing has been
    // written when this refuses.
    if (size == 0 || usedDefault)
        return false;
    cp932.resize(size);
    WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()),
                        cp932.data(), size, nullptr, nullptr);
    return true;
}

bool SystemFromCp932(const std::string& cp932, std::string& utf8) {
    utf8.clear();
    if (cp932.empty())
        return true;
    // The strict flag makes the sizing call itself fail on invalid bytes.
    const int size = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, cp932.data(),
                                         int(cp932.size()), nullptr, 0);
    if (size == 0)
        return false;
    std::wstring wide(size, L'\0');
    MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, cp932.data(), int(cp932.size()),
                        wide.data(), size);
    utf8 = Narrow(wide);
    return true;
}
