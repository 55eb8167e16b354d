// An output buffer that runs a step at the first text written: a test's way in while the code
// writing goes on, as tovanel-run does after its first pair.
#pragma once

#include <functional>
#include <sstream>
#include <utility>

class TOutputHook : public std::stringbuf {
public:
    explicit TOutputHook(std::function<void()> step) : step_(std::move(step)) {}

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        RunStep();
        return std::stringbuf::xsputn(text, count);
    }
    int_type overflow(int_type character) override {
        RunStep();
        return std::stringbuf::overflow(character);
    }

private:
    void RunStep() {
        if (const auto step = std::exchange(step_, nullptr))
            step();
    }

    std::function<void()> step_;
};
