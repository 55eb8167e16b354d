// Copy test hooks set for one test, unset when it ends.
#pragma once

#include "engine/CopyTestHooks.h"

#include <functional>
#include <utility>

class TWithHooks {
public:
    explicit TWithHooks(const std::function<void(TCopyTestHooks&)>& set) {
        TCopyTestHooks hooks;
        set(hooks);
        SetCopyTestHooks(std::move(hooks));
    }
    ~TWithHooks() { SetCopyTestHooks({}); }
    TWithHooks(const TWithHooks&) = delete;
    TWithHooks& operator=(const TWithHooks&) = delete;
};
