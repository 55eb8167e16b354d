// What is said of a verification, the same in tovanel-run's output, the run log and the box or
// notification after a scheduled run.
#pragma once

#include "engine/Verification.h"

#include <string>

// "記録と内容が違います: <path> (次の実行でコピーし直します)" and the like.
std::string VerifyFindingText(const TVerifyFinding& finding);
// How many copies were read back, and what became of them.
std::string VerifyCountText(const TVerifyResult& result);
