// A file's bytes copied from one descriptor to another, in the kernel where it can.
#pragma once

#include "engine/Checksum.h"
#include "engine/CopyTypes.h"

#include <atomic>
#include <sys/stat.h>
#include <vector>

// Holes stay holes where the destination can keep them; a file that ends early (it shrank) is
// found by read(), and a later check of the source counts it as changed. On failure errno says
// why and failedSide which side it is on; buffer serves where the kernel cannot copy. Once
// `stop` is set, the copy gives up within a few megabytes, failing with ECANCELED. Given a
// checksummer, the bytes pass through this process (holes as zeros) and it takes them all.
bool CopyData(int input, int output, const struct stat& attributes, std::vector<char>& buffer,
              TSide& failedSide, const std::atomic<bool>* stop = nullptr,
              TChecksummer* sum = nullptr);
