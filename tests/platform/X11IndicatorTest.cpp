// gtest before the X11 headers, whose macros (None, Status, ...) would clash.
#include <gtest/gtest.h>

#include "platform/x11/X11Indicator.h"

#include "FrameWindowManager.h"
#include "TestSupport.h"
#include "X11Probe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kNubrick = TOVANEL_BIN_DIR "/Nubrick";
const char* const kTitle = "バックアップ実行中";

// Opening display_ throws when there is no X server, so a test stops at construction instead of
// working on a null display.
class X11IndicatorTest : public ::testing::Test {
protected:
    // An indicator program of the test's own, made from a shell script.
    std::string Script(const std::string& body) {
        // One file name per test directory, so a second call replaces the first script. The stream
        // is a temporary and closes at the end of its statement, so the script is complete before
        // it is made executable and started.
        const std::string path = directory_.Path("indicator.sh");
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return path;
    }

    TTestDisplay display_;
    TemporaryDirectory directory_;
};

TEST_F(X11IndicatorTest, StartFindsTheOnlyUnownedViewableWindowOfNubrick) {
    TX11Indicator indicator(kNubrick);
    indicator.Start();
    const pid_t pid = indicator.ProcessId();
    const Window window = indicator.HelperWnd();
    ASSERT_GT(pid, 0);
    ASSERT_NE(window, 0u);

    Display* display = display_.get();
    // Comparing with a one-element list proves two things at once: the process has exactly one
    // such window, and it is the one the indicator found.
    EXPECT_EQ(UnownedViewableTopLevelsOf(display, pid), std::vector<Window>{window});
    EXPECT_EQ(Utf8Title(display, window), kTitle);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    EXPECT_EQ(attributes.width, 284);
    // Below the note of 93 pixels: the progress lines and the stop button.
    EXPECT_GT(attributes.height, 93 + 40);
    const auto opacity = CardinalProperty(display, window, "_NET_WM_WINDOW_OPACITY");
    ASSERT_TRUE(opacity.has_value());
    // 150 of 255 scaled to 32 bits is 2526451350. The tolerance is half of one 8-bit step
    // (16843009 / 2), so a value computed with other rounding still passes, but 149 or 151 does
    // not.
    EXPECT_NEAR(double(*opacity), 150.0 / 255 * 0xffffffff, 0xffffffff / 510.0);

    indicator.Close();
    // False only when the process is no longer a child at all; a zombie left behind by Close would
    // still count as one.
    EXPECT_FALSE(IsOurChild(pid));
    EXPECT_EQ(indicator.ProcessId(), -1);
}

TEST_F(X11IndicatorTest, NubrickAsksForAToolWindowLookWithOnlyACloseBox) {
    TX11Indicator indicator(kNubrick);
    indicator.Start();
    const Window window = indicator.HelperWnd();
    ASSERT_NE(window, 0u);
    Display* display = display_.get();

    // Window managers that keep minimise and maximise whatever the Motif hints say drop them
    // for a floating toolbar.
    EXPECT_EQ(
        LongsProperty(display, window, "_NET_WM_WINDOW_TYPE"),
        std::vector<unsigned long>{XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLBAR", False)});
    const auto motif = LongsProperty(display, window, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    // In the Motif hints an ALL bit turns the other bits into exclusions: functions 1 + 32 would
    // mean everything except close. That is why the ALL bits are part of the masks below and must
    // be clear.
    enum : unsigned long { kFunctionsGiven = 1, kDecorationsGiven = 2 };
    enum : unsigned long { kFuncAll = 1, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32 };
    enum : unsigned long {
        kDecorAll = 1,
        kDecorTitle = 8,
        kDecorMinimize = 32,
        kDecorMaximize = 64
    };
    // Item 0 says which of the following items are valid, item 1 holds the functions and item 2
    // the decorations. Without both bits in item 0 a window manager would ignore the other two.
    EXPECT_EQ(motif[0] & (kFunctionsGiven | kDecorationsGiven),
              kFunctionsGiven | kDecorationsGiven);
    // Only the masked bits are compared; others, such as 2 and 4, may be set or not.
    EXPECT_EQ(motif[1] & (kFuncAll | kFuncMinimize | kFuncMaximize | kFuncClose), kFuncClose);
    EXPECT_EQ(motif[2] & (kDecorAll | kDecorTitle | kDecorMinimize | kDecorMaximize), kDecorTitle);
    // The look must not make it owned: the run takes only an unowned window.
    EXPECT_EQ(UnownedViewableTopLevelsOf(display, indicator.ProcessId()),
              std::vector<Window>{window});
    indicator.Close();
}

TEST_F(X11IndicatorTest, FindsNubrickInsideAWindowManagerFrame) {
    // Constructed before the indicator starts, so that it is there when Nubrick maps its window,
    // and destroyed after the indicator.
    TFrameWindowManager windowManager;
    TX11Indicator indicator(kNubrick);
    indicator.Start();
    const pid_t pid = indicator.ProcessId();
    const Window window = indicator.HelperWnd();
    ASSERT_GT(pid, 0);
    ASSERT_NE(window, 0u);
    // Proves that the frame is really there. Without it this test would only repeat the unframed
    // case, where the window is a direct child of the root.
    EXPECT_NE(ParentOf(display_.get(), window), display_.Root());
    EXPECT_EQ(Utf8Title(display_.get(), window), kTitle);

    indicator.Close();
    EXPECT_FALSE(IsOurChild(pid));
}

TEST_F(X11IndicatorTest, MissingExecutableStartsNothingAndClosesNothing) {
    // The temporary directory holds no such file, so Start has nothing to run. Process id -1 and
    // window 0 stand for "nothing started", and Close must accept that state and leave it
    // unchanged.
    TX11Indicator indicator(directory_.Path("Nubrick"));
    indicator.Start();
    EXPECT_EQ(indicator.ProcessId(), -1);
    EXPECT_EQ(indicator.HelperWnd(), 0u);
    indicator.Close();
    EXPECT_EQ(indicator.ProcessId(), -1);
}

TEST_F(X11IndicatorTest, IndicatorEndingWithoutWindowIsReapedByStart) {
    // A start wait that missed the end of the process would run into this time-out.
    TX11Indicator indicator(Script("exit 0"), 60000);
    indicator.Start();
    EXPECT_EQ(indicator.ProcessId(), -1);
    EXPECT_EQ(indicator.HelperWnd(), 0u);
}

TEST_F(X11IndicatorTest, IndicatorWithoutWindowIsLeftRunningAndReapedLater) {
    // exec replaces the shell with sleep, so the process id watched here is that of sleep itself.
    // The start wait of 100 ms ends well within its one second, so Start gives up on the window
    // while the process still runs.
    TX11Indicator indicator(Script("exec sleep 1"), 100);
    indicator.Start();
    const pid_t first = indicator.ProcessId();
    ASSERT_GT(first, 0);
    EXPECT_EQ(indicator.HelperWnd(), 0u);
    indicator.Close();
    // The two checks together mean a running child: not ended, and not reaped either. Close has no
    // window to send a request to and must leave the process alone.
    EXPECT_FALSE(HasEnded(first));
    EXPECT_TRUE(IsOurChild(first));

    // HasEnded only looks and does not reap, so the ended process is still a zombie when the next
    // Start is called; that Start has to clear it away.
    ASSERT_TRUE(WaitUntil([&] { return HasEnded(first); }));
    indicator.Start();
    const pid_t second = indicator.ProcessId();
    EXPECT_FALSE(IsOurChild(first));
    kill(second, SIGKILL);
    waitpid(second, nullptr, 0);
}

using TEndByHand = void (*)(Display* display, Window window, pid_t pid);

// One way to end the indicator behind the back of TX11Indicator. The function gets both the window
// and the process id and uses the one it needs.
struct TEndingCase {
    const char* name;
    TEndByHand end;
};

class IndicatorEndedByHandTest : public X11IndicatorTest,
                                 public ::testing::WithParamInterface<TEndingCase> {};

TEST_P(IndicatorEndedByHandTest, CloseAfterwardsReapsIt) {
    TX11Indicator indicator(kNubrick);
    indicator.Start();
    const pid_t pid = indicator.ProcessId();
    ASSERT_NE(indicator.HelperWnd(), 0u);
    GetParam().end(display_.get(), indicator.HelperWnd(), pid);
    // Waits until the process is a zombie, so that Close meets an indicator that has already ended
    // and only needs reaping.
    ASSERT_TRUE(WaitUntil([&] { return HasEnded(pid); }));

    indicator.Close(); // its window is gone: the close request must not end this process
    EXPECT_FALSE(IsOurChild(pid));
}

// The lambdas capture nothing, which lets them convert to the plain function pointer TEndByHand.
// CloseBox acts through the window, Killed through the process id.
INSTANTIATE_TEST_SUITE_P(
    Ways, IndicatorEndedByHandTest,
    ::testing::Values(
        TEndingCase{"CloseBox", [](Display* d, Window w, pid_t) { SendDeleteWindow(d, w); }},
        TEndingCase{"Killed", [](Display*, Window, pid_t pid) { kill(pid, SIGKILL); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11IndicatorTest, IndicatorThatDoesNotCloseIsKilled) {
    // The second argument is the wait for the window at the start, the third the wait after the
    // close request, both in milliseconds. The short third one keeps the test from waiting long
    // for a process that cannot answer.
    TX11Indicator indicator(kNubrick, 10000, 100);
    indicator.Start();
    const pid_t pid = indicator.ProcessId();
    ASSERT_NE(indicator.HelperWnd(), 0u);
    // A stopped process runs no code: a SIGTERM stays pending until it is continued, while SIGKILL
    // takes effect even now.
    kill(pid, SIGSTOP); // handles no close request, and no SIGTERM either

    indicator.Close();
    EXPECT_FALSE(IsOurChild(pid));
}

TEST_F(X11IndicatorTest, TheWindowsOwnCloseRequestEndsItPromptly) {
    // The TERM fallback would come only after a minute: an end before it is the request's.
    TX11Indicator indicator(kNubrick, 10000, 60000);
    indicator.Start();
    const pid_t pid = indicator.ProcessId();
    ASSERT_NE(indicator.HelperWnd(), 0u);

    // Close blocks until the process is gone, so it runs on a second thread while this one
    // measures. The limit of 20 seconds leaves a slow machine room and stays far below the 60
    // seconds of the fallback.
    auto closing = std::async(std::launch::async, [&] { indicator.Close(); });
    const bool prompt = closing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!prompt) {
        kill(pid, SIGKILL); // lets Close return
    }
    // The other thread uses the indicator until Close returns. Only then is the question whether
    // the child was reaped settled.
    closing.wait();
    EXPECT_TRUE(prompt) << "the indicator did not end on its window's close request";
    EXPECT_FALSE(IsOurChild(pid));
}

// Makes windows on the test's own connection that merely claim a process id, so the search can be
// tested without starting Nubrick.
class FindHelperWindowTest : public ::testing::Test {
protected:
    // The body of a destructor runs before the members are destroyed, so display_ is still open
    // here.
    ~FindHelperWindowTest() override {
        for (Window window : windows_) {
            XDestroyWindow(display_.get(), window);
        }
        XSync(display_.get(), False);
    }

    // The id is only written into _NET_WM_PID, so a window can claim any process, even one that
    // does not exist.
    Window MakeWindow(unsigned long pid, bool mapped, bool owned) {
        Display* display = display_.get();
        const Window window = XCreateSimpleWindow(display, display_.Root(), 0, 0, 50, 50, 0, 0, 0);
        windows_.push_back(window);
        // Xlib expects items of format 32 as an array of long, even where long has 64 bits; an int
        // here would make it read past the value.
        const long value = static_cast<long>(pid);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        // What counts as owned is that WM_TRANSIENT_FOR is present, so the root window will do as
        // the owner.
        if (owned) {
            XSetTransientForHint(display, window, display_.Root());
        }
        if (mapped) {
            XMapWindow(display, window);
        }
        // Waits until the server has handled the requests, so that the property and the map state
        // are in place when the test looks.
        XSync(display, False);
        return window;
    }

    TTestDisplay display_;
    std::vector<Window> windows_;
};

// The row "Indicator" meets every condition; each of the others breaks exactly one, so a failure
// points to the condition that is not checked.
struct TCandidate {
    const char* name;
    unsigned long pid;
    bool mapped;
    bool owned;
    bool taken;
};

class FindHelperWindowCaseTest : public FindHelperWindowTest,
                                 public ::testing::WithParamInterface<TCandidate> {};

// Needs no running process, since the windows only claim it. The case OtherProcess uses the
// neighbouring 4243.
constexpr pid_t kIndicatorPid = 4242;

TEST_P(FindHelperWindowCaseTest, TakesOnlyAViewableUnownedWindowOfTheProcess) {
    const TCandidate& candidate = GetParam();
    const Window window = MakeWindow(candidate.pid, candidate.mapped, candidate.owned);
    Window helperWnd = 0;
    // The result tells the caller whether to go on searching: false once the window is taken, true
    // when it is passed over. helperWnd must stay 0 in the second case.
    const bool goOn = FindHelperWindow(display_.get(), window, kIndicatorPid, helperWnd);
    EXPECT_EQ(goOn, !candidate.taken);
    EXPECT_EQ(helperWnd, candidate.taken ? window : 0u);
}

INSTANTIATE_TEST_SUITE_P(Windows, FindHelperWindowCaseTest,
                         ::testing::Values(TCandidate{"Indicator", kIndicatorPid, true, false,
                                                      true},
                                           TCandidate{"Hidden", kIndicatorPid, false, false, false},
                                           TCandidate{"Owned", kIndicatorPid, true, true, false},
                                           TCandidate{"OtherProcess", 4243, true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FindHelperWindowTest, VanishedWindowIsPassedOver) {
    const Window window = MakeWindow(kIndicatorPid, true, false);
    XDestroyWindow(display_.get(), window);
    // The destructor must not destroy the window again: that would raise BadWindow, and Xlib's
    // default error handler ends the program.
    windows_.clear();
    XSync(display_.get(), False);

    Window helperWnd = 0;
    EXPECT_TRUE(FindHelperWindow(display_.get(), window, kIndicatorPid, helperWnd));
    EXPECT_EQ(helperWnd, 0u);
}

} // namespace

namespace {

// A process of our own that waits until it is killed.
pid_t StartWaitingChild() {
    // The child leaves with _exit, not exit, so that it neither runs the exit handlers nor flushes
    // the buffers it shares with the test process.
    const pid_t pid = fork();
    if (pid == 0) {
        pause();
        _exit(0);
    }
    return pid;
}

// The row "Running" is the only one where the window may still be asked to close; each other row
// changes one circumstance.
struct TOwnerCase {
    const char* name;
    bool windowOfTheProcess; // false: the id now belongs to another program
    bool processEnded;
    bool windowGone;
    bool stillIndicators;
};

class StillWindowOfTest : public FindHelperWindowTest,
                          public ::testing::WithParamInterface<TOwnerCase> {};

TEST_P(StillWindowOfTest, OnlyAWindowOfTheRunningIndicatorIsAskedToClose) {
    const TOwnerCase& c = GetParam();
    const pid_t pid = StartWaitingChild();
    ASSERT_GT(pid, 0);
    // With pid + 1 the window exists and is viewable, and the child runs, but the two do not
    // belong together.
    const Window window = MakeWindow(c.windowOfTheProcess ? pid : pid + 1, true, false);
    if (c.windowGone) {
        XDestroyWindow(display_.get(), window);
        windows_.clear();
        XSync(display_.get(), False);
    }
    if (c.processEnded) {
        kill(pid, SIGKILL);
        // The ended child stays unreaped, so its id cannot be given to a new process meanwhile.
        // StillWindowOf has to treat this zombie as ended although the id still exists.
        ASSERT_TRUE(WaitUntil([&] { return HasEnded(pid); }));
    }
    EXPECT_EQ(StillWindowOf(display_.get(), window, pid), c.stillIndicators);
    if (!c.processEnded) {
        kill(pid, SIGKILL);
    }
    // Reaps the child in either case; one that still ran has just been killed, so this does not
    // block.
    waitpid(pid, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Owners, StillWindowOfTest,
                         ::testing::Values(TOwnerCase{"Running", true, false, false, true},
                                           TOwnerCase{"IdOfAnotherProgram", false, false, false,
                                                      false},
                                           TOwnerCase{"IndicatorEnded", true, true, false, false},
                                           TOwnerCase{"WindowGone", true, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Alive and not a zombie, whoever its parent is now.
bool Runs(pid_t pid) {
    // Without such a process the file cannot be opened, the text stays empty, no bracket is found
    // and the result is false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), {}};
    // pid (name) state ...: the name may hold blanks and brackets.
    const auto nameEnd = text.rfind(')');
    // The search runs from the end because the name may contain brackets itself: in "12 (a) b) S
    // 1" the last bracket is the one after b, and the state S stands two characters further on.
    return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] != 'Z';
}

struct TParentCase {
    const char* name;
    bool killParent;
    bool nubrickEnds;
};

// Nubrick started by a parent of the test's own, as Tovanel starts it. The test is a subreaper,
// so an orphaned Nubrick becomes its child and is reaped here.
class NubrickParentTest : public ::testing::TestWithParam<TParentCase> {
protected:
    void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

    void TearDown() override {
        for (pid_t pid : {nubrick_, parent_}) {
            // An id of -1 means not started or already reaped. It must be skipped, because
            // kill(-1) addresses every process the test may signal and waitpid(-1) waits for any
            // child.
            if (pid > 0) {
                kill(pid, SIGKILL);
            }
        }
        // The parent first: its end hands a running Nubrick over to this process.
        for (pid_t pid : {parent_, nubrick_}) {
            if (pid > 0) {
                waitpid(pid, nullptr, 0);
            }
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    // The parent sends Nubrick's pid through a pipe, then waits until it is killed.
    void StartNubrickUnderAParent() {
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        const char* const path = kNubrick.c_str();
        parent_ = fork();
        if (parent_ == 0) {
            // Each process closes the pipe ends it does not use; Nubrick starts with neither.
            close(channel[0]);
            const pid_t nubrick = fork();
            if (nubrick == 0) {
                close(channel[1]);
                execl(path, path, static_cast<char*>(nullptr));
                // Reached only when execl fails. The id has been sent nevertheless, so the test
                // then fails while waiting for the window.
                _exit(127);
            }
            const bool sent =
                write(channel[1], &nubrick, sizeof nubrick) == ssize_t(sizeof nubrick);
            close(channel[1]);
            pause();
            _exit(sent ? 0 : 1);
        }
        // Needed before reading: as long as this process holds a write end, read would wait
        // forever for a parent that ended without writing. With it closed, read returns 0 and the
        // check on the size fails.
        close(channel[1]);
        pid_t nubrick = -1;
        const ssize_t received = read(channel[0], &nubrick, sizeof nubrick);
        close(channel[0]);
        ASSERT_GT(parent_, 0);
        ASSERT_EQ(received, ssize_t(sizeof nubrick));
        nubrick_ = nubrick;
        ASSERT_GT(nubrick_, 0);
    }

    TTestDisplay display_;
    pid_t parent_ = -1;
    pid_t nubrick_ = -1;
};

TEST_P(NubrickParentTest, NubrickEndsWithinTwoSecondsOnceItsParentIsGone) {
    // A failed ASSERT inside the helper only leaves the helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(StartNubrickUnderAParent());
    // Nubrick must be fully up before its parent goes, or the test would only show what happens
    // during its start.
    ASSERT_TRUE(
        WaitUntil([&] { return !UnownedViewableTopLevelsOf(display_.get(), nubrick_).empty(); }));

    if (GetParam().killParent) {
        kill(parent_, SIGKILL);
        waitpid(parent_, nullptr, 0);
        // The id is free again after waitpid and may go to another process, so TearDown must not
        // signal it.
        parent_ = -1;
    }
    // Runs is used because HasEnded sees only children of this process, and Nubrick is not one
    // while its parent lives. In the case ParentLives the full 2000 ms pass and the result must be
    // false.
    const bool ended = WaitUntil([&] { return !Runs(nubrick_); }, 2000);
    EXPECT_EQ(ended, GetParam().nubrickEnds);
}

INSTANTIATE_TEST_SUITE_P(Parents, NubrickParentTest,
                         ::testing::Values(TParentCase{"ParentKilled", true, true},
                                           TParentCase{"ParentLives", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
