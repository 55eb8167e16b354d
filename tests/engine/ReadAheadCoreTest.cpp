// The threads ask for the data of the files the walk will copy, no further ahead than the cache
// should hold: at that bound they wait, and each file the walk reads lets one of them go on.
#include "engine/ReadAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kFileSize = read_ahead::kSmallFile;
constexpr int kFolders = 40;
constexpr int kFilesPerFolder = 10; // 400 MiB in all, several times the bound

std::string FolderName(int index) {
    return "d" + std::to_string(100 + index); // listing order is the walk's order
}

// What the threads asked for and what the walk read, in bytes, shared with the test.
struct TDataCounters {
    std::atomic<std::int64_t> asked{0};
    std::atomic<std::int64_t> read{0};
    std::atomic<std::int64_t> mostAhead{0};
};

// A tree held in memory: a top folder of kFolders folders of kFilesPerFolder files each.
struct TMemoryReader {
    struct TFolder {
        TIdentity identity;
        bool top = false;
    };

    std::shared_ptr<TFolder> Open(const TFolder&, const std::string& name) const {
        return std::make_shared<TFolder>(
            TFolder{{1, static_cast<std::uint64_t>(std::stoi(name.substr(1)))}, false});
    }

    template <typename F> unsigned long List(TFolder& folder, F each) const {
        const int count = folder.top ? folders : kFilesPerFolder;
        for (int i = 0; i < count; ++i) {
            const std::string name = folder.top ? FolderName(i) : "f" + std::to_string(i);
            read_ahead::TListed listed;
            listed.name = name.c_str();
            listed.kind = folder.top ? TKind::Folder : TKind::File;
            if (!folder.top) {
                listed.stated = true;
                listed.state = {TKind::File, sourceTime};
                listed.size = kFileSize;
            }
            if (!each(listed))
                break;
        }
        return 0;
    }

    bool SourceState(const TFolder&, const char*, read_ahead::TListed&) const { return false; }
    bool DestinationState(const TFolder&, const char*, TEntryState& state) const {
        state = {TKind::File, *copyTime};
        return copyTime.has_value();
    }

    void AskForData(const TFolder&, const char*) const {
        const std::int64_t ahead = (counters->asked += kFileSize) - counters->read;
        std::int64_t most = counters->mostAhead;
        while (ahead > most && !counters->mostAhead.compare_exchange_weak(most, ahead)) {
        }
    }

    std::size_t FoldersAhead() const { return 2 * kFolders; }

    std::shared_ptr<TDataCounters> counters;
    TStamp sourceTime{1577836800, 0};
    std::optional<TStamp> copyTime; // of every file's copy; none: no copies yet
    int folders = kFolders;
};

using TThreads = read_ahead::TReadAheadThreads<TMemoryReader>;

// Waits up to ten seconds for a condition the threads bring about.
template <typename F> bool Eventually(F condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

TEST(ReadAheadCoreTest, ThreadsAtTheDataBoundGoOnAsTheWalkReads) {
    const auto counters = std::make_shared<TDataCounters>();
    auto top = std::make_shared<TMemoryReader::TFolder>(TMemoryReader::TFolder{{1, 1}, true});
    TThreads threads({{top, ""}}, {}, TMemoryReader{counters, {1577836800, 0}, std::nullopt}, 4);
    TThreads::TCore& core = threads.Core();

    // Nothing is read yet: the threads stop at the bound.
    ASSERT_TRUE(Eventually([&] { return counters->asked >= read_ahead::kDataAhead; }));

    // The walk reads every file of every folder, as a full copy does.
    for (int i = 0; i < kFolders; ++i) {
        core.Take({top->identity, FolderName(i)});
        for (int file = 0; file < kFilesPerFolder; ++file) {
            counters->read += kFileSize;
            core.FileRead(kFileSize);
        }
    }
    // Data asked for after the walk passed its file is read too, as the walk would have.
    auto drained = std::async(std::launch::async, [&] { core.WaitUntilRead(); });
    const bool done = Eventually([&] {
        const std::int64_t left = counters->asked - counters->read;
        for (std::int64_t bytes = 0; bytes < left; bytes += kFileSize) {
            counters->read += kFileSize;
            core.FileRead(kFileSize);
        }
        return drained.wait_for(0s) == std::future_status::ready;
    });
    core.Stop(); // lets a thread left waiting go, so that the test ends either way
    drained.wait();

    EXPECT_TRUE(done) << "a thread still waits for room the walk has made";
    EXPECT_LE(counters->mostAhead, read_ahead::kDataAhead + static_cast<std::int64_t>(kFileSize));
    EXPECT_GT(counters->asked, read_ahead::kDataAhead) << "no thread went on past the bound";
}

// Data is asked ahead only for the files the walk will copy, by the copy's own rule: a copy
// earlier than its source within the same two-second step is up to date.
TEST(ReadAheadCoreTest, DataIsAskedOnlyForFilesTheCopyDecisionTakes) {
    const struct {
        TStamp copyTime;
        bool asked;
    } cases[] = {{{1577836800, 0}, false}, {{1577836799, 999999999}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copyTime.seconds);
        const auto counters = std::make_shared<TDataCounters>();
        // One folder: its files are well within the data bound, so the threads read it all.
        TMemoryReader reader{counters, {1577836801, 500}, c.copyTime, 1};
        auto top = std::make_shared<TMemoryReader::TFolder>(TMemoryReader::TFolder{{1, 1}, true});
        TThreads threads({{top, ""}}, {}, reader, 2);
        threads.Core().WaitUntilRead();
        EXPECT_EQ(counters->asked > 0, c.asked);
    }
}

} // namespace
