/*
 * Keeps one process-wide set of hooks, replaced whole and read by reference.
 */
#include "engine/CopyTestHooks.h"

#include <utility>

namespace {

TCopyTestHooks testHooks;

} // namespace

void SetCopyTestHooks(TCopyTestHooks hooks) {
    testHooks = std::move(hooks);
}

const TCopyTestHooks& CopyTestHooks() {
    return testHooks;
}
