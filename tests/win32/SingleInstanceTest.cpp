// One program per folder on Windows: claims, and requests from later starts.
#include "platform/SingleInstance.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <windows.h>

namespace {

constexpr ULONGLONG kWaitMs = 5000;
// Time for a request that should not arrive to show up anyway.
constexpr ULONGLONG kSettleMs = 300;

// Dispatches this thread's messages, as the program's message loop does.
bool DispatchUntil(const std::function<bool()>& condition, ULONGLONG waitMs = kWaitMs) {
    // The condition is tested before the deadline on each round, so one that already holds
    // succeeds without any message being dispatched.
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    while (!condition()) {
        if (GetTickCount64() >= deadline)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        // Keeps the wait from using a whole processor; the queue is emptied again after each
        // pause.
        Sleep(10);
    }
    return true;
}

void DispatchFor(ULONGLONG ms) {
    // The condition never holds, so this runs for the full time and the false result means
    // nothing.
    DispatchUntil([] { return false; }, ms);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string WithSlashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    std::unique_ptr<TInstanceClaim> Claim(const std::string& folder, int& asked) {
        // The counter is captured by reference and must outlive the claim. It goes up once for
        // each request that reaches this holder.
        return ClaimInstance(folder, [&asked] { ++asked; });
    }

    std::string Folder(const std::string& name) const {
        const std::string path = base_.Path() + "\\" + name;
        // The result is ignored because the same folder may be asked for twice, as "second" is
        // below.
        CreateDirectoryW(PathOf(path).c_str(), nullptr);
        return path;
    }

    TemporaryDirectory base_;
};

TEST_F(SingleInstanceTest, EverySpellingOfTheHeldFolderAsksTheHolderInstead) {
    const std::string folder = Folder("Program Folder");
    // Gives the spelling with "sub\.." a real folder to pass through.
    Folder("Program Folder\\sub");
    int asked = 0;
    const auto holder = Claim(folder, asked);
    ASSERT_NE(holder, nullptr);

    const std::string spellings[] = {folder, Lower(folder), folder + "\\", folder + "\\.\\sub\\..",
                                     WithSlashes(folder)};
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        // The one holder serves all spellings, so its count keeps growing and each round compares
        // with the value before.
        const int before = asked;
        int askedOfLater = 0;
        EXPECT_EQ(Claim(spelling, askedOfLater), nullptr);
        EXPECT_TRUE(DispatchUntil([&] { return asked == before + 1; }));
        // The wait above ends at the first request; this leaves time for a second one to show
        // itself.
        DispatchFor(kSettleMs);
        EXPECT_EQ(asked, before + 1);
        EXPECT_EQ(askedOfLater, 0);
    }
}

TEST_F(SingleInstanceTest, ProgramsInOtherFoldersHoldTheirOwn) {
    int askedOfFirst = 0;
    int askedOfSecond = 0;
    const auto first = Claim(Folder("first"), askedOfFirst);
    const auto second = Claim(Folder("second"), askedOfSecond);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    int unused = 0;
    // A later start in the second folder gets no claim, and its request must reach that folder's
    // holder alone.
    EXPECT_EQ(Claim(Folder("second"), unused), nullptr);
    EXPECT_TRUE(DispatchUntil([&] { return askedOfSecond == 1; }));
    DispatchFor(kSettleMs);
    EXPECT_EQ(askedOfFirst, 0);
}

TEST_F(SingleInstanceTest, TheFolderIsFreeAgainWhenItsHolderEnds) {
    const std::string folder = Folder("program");
    int asked = 0;
    auto holder = Claim(folder, asked);
    ASSERT_NE(holder, nullptr);
    // The claim lasts as long as this object, so it has to be gone before the next one is made.
    holder.reset();

    int askedOfNext = 0;
    const auto next = Claim(folder, askedOfNext);
    ASSERT_NE(next, nullptr);
    int unused = 0;
    EXPECT_EQ(Claim(folder, unused), nullptr);
    EXPECT_TRUE(DispatchUntil([&] { return askedOfNext == 1; }));
    // The request went to the new holder, and the ended one's callback was not used again.
    EXPECT_EQ(asked, 0);
}

} // namespace
