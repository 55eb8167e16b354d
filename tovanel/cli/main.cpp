// tovanel-run: runs every backup pair once from a console, a timer or a script; no window.
#include "cli/RunCommand.h"
#include "system/Console.h"
#include "system/System.h"

#include <chrono>
#include <ostream>
#include <streambuf>
#include <string>

namespace {

// Hands the text to the console as it is flushed, so that a long run shows its progress.
class TConsoleBuffer : public std::streambuf {
public:
    explicit TConsoleBuffer(void (*write)(const std::string&)) : write_(write) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        pending_ += traits_type::to_char_type(c);
        return c;
    }
    int sync() override {
        if (!pending_.empty())
            write_(pending_);
        pending_.clear();
        return 0;
    }

private:
    void (*const write_)(const std::string&);
    std::string pending_;
};

// A terminal gets one line rewritten in place; a pipe or a log a line every half minute.
TProgressOutput ProgressOutputForThisConsole() {
    if (StandardOutputIsTerminal())
        return {TProgressStyle::UpdatingLine, TerminalColumns(), std::chrono::milliseconds(250)};
    return {TProgressStyle::PlainLines, 0, std::chrono::seconds(30)};
}

} // namespace

int main(int argc, char** argv) {
    RaiseOpenFileLimit();
    TConsoleBuffer outBuffer(WriteStandardOutput);
    TConsoleBuffer errBuffer(WriteStandardError);
    std::ostream out(&outBuffer);
    std::ostream err(&errBuffer);
    const int status =
        RunCommandLine(CommandLineArguments(argc, argv), out, err, ProgressOutputForThisConsole());
    out.flush();
    err.flush();
    return status;
}
