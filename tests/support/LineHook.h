// An output buffer that runs a step at the first line written (the first flush): a test's way
// in while the code that writes goes on, as tovanel-run does after its first pair.
#pragma once

#include <functional>
#include <sstream>
#include <utility>

class TLineHook : public std::stringbuf {
public:
    explicit TLineHook(std::function<void()> step) : step_(std::move(step)) {}

protected:
    int sync() override {
        if (const auto step = std::exchange(step_, nullptr))
            step();
        return 0;
    }

private:
    std::function<void()> step_;
};
