/*
 * Writes a run's output as single terminal lines and keeps one progress line updated among them.
 * Text loses its control characters in OneLine and is then measured and cut in columns, not bytes.
 * One mutex in TConsoleLines guards the stream and the width last shown, as the run's thread and
 * TProgressReporter's thread both write; the reporter polls snapshots until its destructor ends
 * it.
 */
#include "cli/ConsoleLines.h"

#include "store/Utf8.h"

#include <sstream>

namespace {

// Code points from U+1100 on are counted wide, but for the half-width forms: Japanese text is,
// and a line cut a little short is better than one that wraps and breaks the updating.
std::size_t WidthAt(const std::string& text, std::size_t at, std::size_t& length) {
    // At least 1, so the loops that step by this length always move forward.
    length = std::max<std::size_t>(1, Utf8SequenceLength(text, at));
    if (length == 1)
        return 1;
    // The mask keeps the lead byte's payload bits: for E3 81 82, length 3 gives 0x0F, so 3, then
    // 0xC1, then 0x3042, which counts as 2 columns.
    char32_t point = static_cast<unsigned char>(text[at]) & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    const bool halfWidth =
        (point >= 0xFF61 && point <= 0xFFDC) || (point >= 0xFFE8 && point <= 0xFFEE);
    return point < 0x1100 || halfWidth ? 1 : 2;
}

const std::string kCutMark = "…"; // two columns where it is ambiguous, as on a Japanese console

} // namespace

std::string OneLine(const std::string& text) {
    std::string line;
    for (const char c : text)
        line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

std::size_t DisplayWidth(const std::string& text) {
    std::size_t width = 0;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length)
        width += WidthAt(text, at, length);
    return width;
}

std::string CutToWidth(const std::string& text, std::size_t columns) {
    if (DisplayWidth(text) <= columns)
        return text;
    std::string cut;
    std::size_t width = 0;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        const std::size_t next = WidthAt(text, at, length);
        // Room for the mark is held back at each step: six wide characters cut to 10 columns keep
        // four (8) and the mark (2).
        if (width + next + DisplayWidth(kCutMark) > columns)
            break;
        cut += text.substr(at, length);
        width += next;
    }
    return cut + kCutMark;
}

TConsoleLines::TConsoleLines(std::ostream& out, TProgressOutput output)
    : out_(out), output_(output) {}

void TConsoleLines::Line(const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ClearProgressLocked();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        out_ << OneLine(line) << '\n';
    out_.flush();
}

void TConsoleLines::Progress(const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    switch (output_.style) {
    case TProgressStyle::None:
        return;
    case TProgressStyle::PlainLines:
        out_ << OneLine(text) << '\n';
        break;
    case TProgressStyle::UpdatingLine: {
        // One column short of the width: a line that fills it wraps on some terminals.
        const std::string line =
            CutToWidth(OneLine(text), static_cast<std::size_t>(std::max(output_.columns - 1, 1)));
        const std::size_t width = DisplayWidth(line);
        // Spaces wipe what a longer line left behind: 24 columns over 30 need 6 of them.
        out_ << '\r' << line << std::string(shownWidth_ > width ? shownWidth_ - width : 0, ' ');
        shownWidth_ = width;
        break;
    }
    }
    out_.flush();
}

void TConsoleLines::ClearProgress() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ClearProgressLocked();
    out_.flush();
}

void TConsoleLines::ClearProgressLocked() {
    // The width stays 0 unless an updating line was drawn, so a pipe or a log gets no carriage
    // returns.
    if (shownWidth_ == 0)
        return;
    out_ << '\r' << std::string(shownWidth_, ' ') << '\r';
    shownWidth_ = 0;
}

// thread_ is declared last, so the mutex, the condition and the flag exist before Report uses
// them.
TProgressReporter::TProgressReporter(TConsoleLines& lines, const TRunProgress& progress,
                                     std::chrono::milliseconds every)
    : lines_(lines), progress_(progress), every_(every), thread_([this] { Report(); }) {}

TProgressReporter::~TProgressReporter() {
    {
        // Set under the mutex, or the notification could fall between Report's test of the flag
        // and its wait.
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    // Joined before the clearing, so no late progress line is drawn after it.
    thread_.join();
    lines_.ClearProgress();
}

void TProgressReporter::Report() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string shown;
    // False on a timeout, which draws; true once ending_ is set, which leaves the loop. The first
    // line comes only after one full interval.
    while (!wake_.wait_for(lock, every_, [this] { return ending_; })) {
        const TProgressSnapshot snapshot = progress_.Snapshot();
        if (snapshot.pairNumber == 0)
            continue;
        const std::string line = ProgressLine(snapshot);
        if (line != shown)
            lines_.Progress(line);
        shown = line;
    }
}
