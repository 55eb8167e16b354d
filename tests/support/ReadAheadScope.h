// The copy's reading threads for the tests: from a walk's first entry, for one test or, with
// TOVANEL_TEST_READ_AHEAD=always, for the whole test program.
#pragma once

#include "engine/CopyFolder.h"

#include <cstdlib>
#include <string>

// Makes every copy read ahead of its walk from the first entry, for the life of the object.
class TReadAheadFromTheStart {
public:
    TReadAheadFromTheStart()
        : before_(SetReadAheadStartForTesting(TReadAheadStart::FromTheStart)) {}
    ~TReadAheadFromTheStart() { SetReadAheadStartForTesting(before_); }
    TReadAheadFromTheStart(const TReadAheadFromTheStart&) = delete;
    TReadAheadFromTheStart& operator=(const TReadAheadFromTheStart&) = delete;

private:
    const TReadAheadStart before_;
};

// TOVANEL_TEST_READ_AHEAD=always runs every copy of the suite beside its reading threads.
inline const bool readAheadForcedByEnvironment = [] {
    const char* forced = std::getenv("TOVANEL_TEST_READ_AHEAD");
    const bool always = forced != nullptr && std::string(forced) == "always";
    if (always)
        SetReadAheadStartForTesting(TReadAheadStart::FromTheStart);
    return always;
}();
