// The copy's reading threads for the tests: from a walk's first entry, for one test (the whole
// test program takes TOVANEL_READ_AHEAD=always from its environment, as the programs do).
#pragma once

#include "engine/CopyFolder.h"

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
