// tovanel-run: runs every backup pair once from a console, a timer or a script; no window.
#include "cli/RunCommand.h"
#include "system/Console.h"
#include "system/System.h"

#include <ostream>
#include <streambuf>
#include <string>

namespace {

// Hands whole lines to the console as they come, so a long run shows its progress.
class TConsoleBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        pending_ += traits_type::to_char_type(c);
        if (c == '\n')
            sync();
        return c;
    }
    int sync() override {
        if (!pending_.empty())
            WriteStandardOutput(pending_);
        pending_.clear();
        return 0;
    }

private:
    std::string pending_;
};

} // namespace

int main(int argc, char** argv) {
    RaiseOpenFileLimit();
    TConsoleBuffer buffer;
    std::ostream out(&buffer);
    const int status = RunCommandLine(CommandLineArguments(argc, argv), out);
    out.flush();
    return status;
}
