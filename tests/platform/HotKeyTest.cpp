// gtest and Qt before the X11 headers, whose macros (None, Status, ...) would clash.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/x11/HotKey.h"

#include "X11Probe.h"

#include <X11/keysym.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kHotKeyId = 0xC123;
// The usual combination of these tests, in the modifier bits that Register takes.
constexpr unsigned kCtrlShift = ModControl | ModShift;

// xdotool types through XTEST, so the server treats the keys as typed on the keyboard.
void PressKeys(const std::string& keys) {
    // The time limit turns a hanging xdotool into a failed command instead of a hanging test run.
    const std::string command = "timeout 10 xdotool key " + keys;
    // A failed assertion leaves just this helper, so the caller carries on and reports its own
    // failure as well.
    ASSERT_EQ(std::system(command.c_str()), 0) << command << " (is xdotool installed?)";
}

// Toggles lock keys on for its lifetime.
class TLocksOn {
public:
    // The same key press switches a lock on and off again, so the locks must be off beforehand;
    // otherwise the two presses would work the wrong way round.
    explicit TLocksOn(std::string keys) : keys_(std::move(keys)) { Toggle(); }
    ~TLocksOn() { Toggle(); }
    TLocksOn(const TLocksOn&) = delete;
    TLocksOn& operator=(const TLocksOn&) = delete;

private:
    void Toggle() {
        if (!keys_.empty()) {
            PressKeys(keys_);
        }
    }
    std::string keys_;
};

// An X error handler is a plain function without a context argument, so its count has to live
// outside the test.
int errorsSeenByOuterHandler = 0;

int OuterErrorHandler(Display*, XErrorEvent*) {
    ++errorsSeenByOuterHandler;
    return 0;
}

// Holds one application object per suite, which the hot key's messages need for their delivery,
// and the test's own display connection, separate from that of the hot key under test.
class HotKeyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // both must outlast this function.
        static int argc = 1;
        static char name[] = "platform_tests";
        static char* argv[] = {name, nullptr};
        application_ = new QCoreApplication(argc, argv);
    }

    static void TearDownTestSuite() {
        delete application_;
        application_ = nullptr;
    }

    using TPress = std::pair<int, quint32>;

    // Presses the keys and collects the hot key messages they produce.
    static std::vector<TPress> PressesOf(THotKey& hotKey, const std::string& keys) {
        std::vector<TPress> presses;
        // The lambda writes to a local vector, so the connection has to be cut before this
        // function returns.
        QObject::connect(&hotKey, &THotKey::hotKeyPressed,
                         [&presses](int id, quint32 lParam) { presses.emplace_back(id, lParam); });
        PressKeys(keys);
        // Messages are delivered while events are processed, so the wait has to run the event loop
        // itself; it ends at the first message.
        WaitUntil([&presses] {
            QCoreApplication::processEvents();
            return !presses.empty();
        });
        // Let a wrong second message arrive.
        WaitUntil(
            [] {
                QCoreApplication::processEvents();
                return false;
            },
            200);
        // A lambda has no receiver object to name, so everything connected to the signal is
        // removed.
        QObject::disconnect(&hotKey, &THotKey::hotKeyPressed, nullptr, nullptr);
        return presses;
    }

    // The modifiers take the low 16 bits and the key the high ones; the shift binds tighter than
    // the "or". For 'Q', 0x51, the key's part is 0x510000.
    static quint32 LParam(unsigned modifiers, unsigned virtualKey) {
        return modifiers | virtualKey << 16;
    }

    TTestDisplay display_;

private:
    static QCoreApplication* application_;
};

QCoreApplication* HotKeyTest::application_ = nullptr;

// The keys repeat the modifiers and the virtual key in xdotool's spelling; the two must agree or
// the press misses the hot key.
struct TKeyCase {
    const char* name;
    unsigned modifiers;
    unsigned virtualKey;
    const char* keys;
};

class HotKeyPressTest : public HotKeyTest, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(HotKeyPressTest, PressGivesIdModifiersAndVirtualKey) {
    const TKeyCase& key = GetParam();
    THotKey hotKey;
    ASSERT_TRUE(hotKey.Register(kHotKeyId, key.modifiers, key.virtualKey));
    // One entry, compared as a whole list: a repeated message fails as much as a wrong id or key.
    const std::vector<TPress> expected{{kHotKeyId, LParam(key.modifiers, key.virtualKey)}};
    EXPECT_EQ(PressesOf(hotKey, key.keys), expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, HotKeyPressTest,
                         ::testing::Values(TKeyCase{"CtrlShiftQ", kCtrlShift, 'Q', "ctrl+shift+q"},
                                           TKeyCase{"AltA", ModAlt, 'A', "alt+a"},
                                           TKeyCase{"WinShift7", ModWin | ModShift, '7',
                                                    "super+shift+7"}),
                         [](const auto& info) { return std::string(info.param.name); });

class HotKeyLockTest : public HotKeyTest, public ::testing::WithParamInterface<const char*> {};

// X counts Caps Lock and Num Lock as modifiers when it matches a grab, so a grab on Ctrl+Shift+Q
// alone would miss the key while a lock is on.
TEST_P(HotKeyLockTest, LockKeysDoNotStopTheHotKey) {
    THotKey hotKey;
    ASSERT_TRUE(hotKey.Register(kHotKeyId, kCtrlShift, 'Q'));
    // Created after the hot key and so destroyed before it: the locks are switched back while the
    // registration still stands.
    const TLocksOn locks(GetParam());
    const std::vector<TPress> expected{{kHotKeyId, LParam(kCtrlShift, 'Q')}};
    EXPECT_EQ(PressesOf(hotKey, "ctrl+shift+q"), expected);
}

INSTANTIATE_TEST_SUITE_P(Locks, HotKeyLockTest,
                         ::testing::Values("Caps_Lock", "Num_Lock", "Caps_Lock Num_Lock"));

TEST_F(HotKeyTest, OtherKeysAreNotReported) {
    THotKey hotKey;
    ASSERT_TRUE(hotKey.Register(kHotKeyId, kCtrlShift, 'Q'));
    // The hot key last: any report of the others would have come before it.
    const std::vector<TPress> expected{{kHotKeyId, LParam(kCtrlShift, 'Q')}};
    // The four others lack Shift, lack Ctrl, use another letter and add Alt, so each misses the
    // hot key by a single difference.
    EXPECT_EQ(PressesOf(hotKey, "ctrl+q shift+q ctrl+shift+w ctrl+alt+shift+q ctrl+shift+q"),
              expected);
}

TEST_F(HotKeyTest, KeyHeldByAnotherClientFailsSilently) {
    THotKey first;
    ASSERT_TRUE(first.Register(1, kCtrlShift, 'Q'));
    THotKey second;
    // Installed before the refused registration to see whether the X error of the failed grab gets
    // out to the program's own handler.
    const XErrorHandler previous = XSetErrorHandler(OuterErrorHandler);
    errorsSeenByOuterHandler = 0;

    EXPECT_FALSE(second.Register(2, kCtrlShift, 'Q'));
    // XSetErrorHandler returns the handler it replaces, so this restores the earlier one and also
    // checks that Register left the test's handler in place.
    EXPECT_EQ(XSetErrorHandler(previous), &OuterErrorHandler);
    EXPECT_EQ(errorsSeenByOuterHandler, 0);
}

// The test holds just the Caps Lock variant of the key. Registering then fails although the other
// variants are free, and those it had already grabbed must be given back.
TEST_F(HotKeyTest, PartlyHeldKeyLeavesNoGrabBehind) {
    Display* display = display_.get();
    const int keycode = XKeysymToKeycode(display, XK_q);
    XGrabKey(display, keycode, ControlMask | ShiftMask | LockMask, display_.Root(), False,
             GrabModeAsync, GrabModeAsync);
    // The hot key asks over another connection, so the server must have carried out this grab
    // before Register runs.
    XSync(display, False);
    THotKey hotKey;
    EXPECT_FALSE(hotKey.Register(kHotKeyId, kCtrlShift, 'Q'));
    XUngrabKey(display, keycode, ControlMask | ShiftMask | LockMask, display_.Root());
    XSync(display, False);

    // Plain Ctrl+Shift+Q was never held by the test itself, so a refusal here would come from a
    // grab that the failed Register left behind.
    EXPECT_TRUE(CanGrabKey(display, XK_q, ControlMask | ShiftMask));
}

TEST_F(HotKeyTest, UnregisterAndDestructionFreeTheKey) {
    THotKey other;
    {
        THotKey first;
        ASSERT_TRUE(first.Register(1, kCtrlShift, 'Q'));
        first.Unregister();
        EXPECT_TRUE(other.Register(2, kCtrlShift, 'Q'));
        other.Unregister();
        // Registered once more so that the end of the block has a key to free; the earlier
        // Unregister had already released it.
        ASSERT_TRUE(first.Register(1, kCtrlShift, 'Q'));
    }
    EXPECT_TRUE(other.Register(2, kCtrlShift, 'Q'));
}

TEST_F(HotKeyTest, AtomIsTheXAtomOfTheName) {
    const int atom = GlobalAddAtom("Myhotkey1");
    EXPECT_NE(atom, 0);
    // With True as the last argument XInternAtom looks the name up without creating it, so the
    // atom must exist already.
    EXPECT_EQ(static_cast<Atom>(atom), XInternAtom(display_.get(), "Myhotkey1", True));
}

// Points DISPLAY at a server that is not there, for its lifetime.
class TNoDisplay {
public:
    // The old value is copied, as setenv may invalidate the pointer from getenv. DISPLAY must be
    // set beforehand, because a std::string cannot be built from null.
    TNoDisplay() : saved_(std::getenv("DISPLAY")) { setenv("DISPLAY", ":4711", 1); }
    ~TNoDisplay() { setenv("DISPLAY", saved_.c_str(), 1); }
    TNoDisplay(const TNoDisplay&) = delete;
    TNoDisplay& operator=(const TNoDisplay&) = delete;

private:
    std::string saved_;
};

TEST_F(HotKeyTest, WithoutDisplayNothingRegisters) {
    // Stands before the hot key so that DISPLAY is already changed when it is created; the
    // fixture's connection was opened earlier and is unaffected.
    const TNoDisplay noDisplay;
    THotKey hotKey;
    EXPECT_FALSE(hotKey.Register(kHotKeyId, kCtrlShift, 'Q'));
    // Zero reports the failure, which is why the atom test above checks for a value other than 0.
    EXPECT_EQ(GlobalAddAtom("Myhotkey1"), 0);
}

} // namespace
