// One program per folder on Linux: claims, requests from later starts, and peers that are not
// later starts of this user's program.
#include "platform/SingleInstance.h"
#include "platform/posix/SingleInstanceAddress.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The limit for things that should happen; a wait ends as soon as its condition holds, so a
// passing test seldom needs it all.
constexpr int kWaitMs = 5000;
// Time for a request that should not arrive to show up anyway.
constexpr int kSettleMs = 300;
constexpr uid_t kOtherUser = 65534; // nobody

// Holder and later start share this thread, so the holder can hear a request only while events are
// processed here. The condition is tested before the time, so one that already holds succeeds at
// once.
bool ProcessEventsUntil(const std::function<bool()>& condition, int waitMs = kWaitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > waitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The condition never holds, so the full time passes; the false result is expected and dropped.
void ProcessEventsFor(int ms) {
    ProcessEventsUntil([] { return false; }, ms);
}

// Builds a Linux abstract address: the first byte of sun_path stays 0 and the name follows it. The
// length must end with the name, since further zero bytes would count as part of it: a name of 10
// characters gives the offset of sun_path plus 11. The name must fit into sun_path behind that
// first byte.
sockaddr_un AbstractAddress(const std::string& name, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path + 1, name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

// A socket of the test's own on a claim's address, as a peer that is no later start would use it.
class TRawSocket {
public:
    TRawSocket() : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~TRawSocket() { close(fd_); }
    TRawSocket(const TRawSocket&) = delete;
    TRawSocket& operator=(const TRawSocket&) = delete;

    bool Connect(const std::string& name) const {
        socklen_t length = 0;
        const sockaddr_un address = AbstractAddress(name, length);
        return connect(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    }
    bool Listen(const std::string& name) const {
        socklen_t length = 0;
        const sockaddr_un address = AbstractAddress(name, length);
        return bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
               listen(fd_, 4) == 0;
    }
    // MSG_NOSIGNAL makes a connection closed by the other side an error result; the default signal
    // would end the process.
    bool Send(const std::string& text) const {
        return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }
    // True once the other side has closed the connection.
    bool Dropped() const {
        char byte;
        // A result of 0 is the end of the stream. On an open connection without data the call
        // returns -1 at once instead of waiting, so this can be polled.
        return recv(fd_, &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    int fd_;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static because QCoreApplication refers to them until it is deleted.
        static int argc = 1;
        static char name[] = "platform_tests";
        static char* argv[] = {name, nullptr};
        application_ = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete application_;
        application_ = nullptr;
    }

    std::unique_ptr<TInstanceClaim> Claim(const std::string& folder, int& asked) {
        // The callback keeps a reference to the counter, so the counter must outlive the claim;
        // the tests declare it first for that reason.
        return ClaimInstance(folder, [&asked] { ++asked; });
    }

    // Makes the folder on disk as well. One that exists already is no error, so a test may ask for
    // the same name twice.
    std::string Folder(const std::string& name) const {
        const std::string path = base_.Path() + "/" + name;
        std::filesystem::create_directories(path);
        return path;
    }

    TemporaryDirectory base_;

private:
    static QCoreApplication* application_;
};

QCoreApplication* SingleInstanceTest::application_ = nullptr;

TEST_F(SingleInstanceTest, EverySpellingOfTheHeldFolderAsksTheHolderInstead) {
    const std::string folder = Folder("プログラム フォルダ");
    // The spelling "/./sub/.." below leads through this folder, so it has to exist for the path to
    // resolve.
    Folder("プログラム フォルダ/sub");
    const std::string link = base_.Path() + "/link";
    std::filesystem::create_directory_symlink(folder, link);
    int asked = 0;
    const auto holder = Claim(folder, asked);
    ASSERT_NE(holder, nullptr);

    const std::string spellings[] = {folder, folder + "/", folder + "/./sub/..", link};
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        // The counter runs on over all spellings, so each one is measured against the count before
        // it.
        const int before = asked;
        int askedOfLater = 0;
        // Null tells the later start that the folder is held; its own callback must stay unused,
        // as the request belongs to the holder.
        EXPECT_EQ(Claim(spelling, askedOfLater), nullptr);
        EXPECT_TRUE(ProcessEventsUntil([&] { return asked == before + 1; }));
        // The wait above ends at the first request; this gives a second one time to arrive before
        // the exact count is checked.
        ProcessEventsFor(kSettleMs);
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
    // The later start of the second folder must reach that folder's holder, while the first
    // holder's count stays at 0.
    EXPECT_EQ(Claim(Folder("second"), unused), nullptr);
    EXPECT_TRUE(ProcessEventsUntil([&] { return askedOfSecond == 1; }));
    ProcessEventsFor(kSettleMs);
    EXPECT_EQ(askedOfFirst, 0);
}

TEST_F(SingleInstanceTest, TheFolderIsFreeAgainWhenItsHolderEnds) {
    const std::string folder = Folder("program");
    int asked = 0;
    auto holder = Claim(folder, asked);
    ASSERT_NE(holder, nullptr);
    // Ending the claim must free the address at once, as the next claim follows without any events
    // in between.
    holder.reset();

    int askedOfNext = 0;
    const auto next = Claim(folder, askedOfNext);
    ASSERT_NE(next, nullptr);
    int unused = 0;
    EXPECT_EQ(Claim(folder, unused), nullptr);
    EXPECT_TRUE(ProcessEventsUntil([&] { return askedOfNext == 1; }));
    // The request went to the new holder; a count here would mean that the ended claim was still
    // listening.
    EXPECT_EQ(asked, 0);
}

TEST_F(SingleInstanceTest, APeerThatSendsNothingNeitherBlocksTheHolderNorStays) {
    const std::string folder = Folder("program");
    int asked = 0;
    const auto holder = Claim(folder, asked);
    ASSERT_NE(holder, nullptr);
    // Connects before the later start does, so a holder that waited for its text would not get to
    // the real request.
    const TRawSocket silent;
    ASSERT_TRUE(silent.Connect(SingleInstanceAddress(folder)));

    int unused = 0;
    EXPECT_EQ(Claim(folder, unused), nullptr);
    EXPECT_TRUE(ProcessEventsUntil([&] { return asked == 1; }));
    // The holder must also close the silent connection by itself; the test's end stays open and
    // sends nothing.
    EXPECT_TRUE(ProcessEventsUntil([&] { return silent.Dropped(); }));
}

// A child of the test, as another user, runs the action and reports through its exit status.
// The address is this user's: the child's own would differ.
int AsAnotherUser(const std::function<bool()>& action) {
    const pid_t child = fork();
    // The user is switched before the action runs, and a failed switch counts as a failed action.
    // _exit ends the child without running the test program's exit handlers or flushing its copied
    // output buffers.
    if (child == 0)
        _exit(setuid(kOtherUser) == 0 && action() ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    // -1 stands for a child that ended by a signal, so a crash is not taken for an exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SingleInstanceOtherUserTest : public SingleInstanceTest {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so the bodies can count on being
        // root.
        if (geteuid() != 0)
            GTEST_SKIP() << "switching users needs root";
    }
};

TEST_F(SingleInstanceOtherUserTest, AnotherUsersRequestIsIgnored) {
    const std::string folder = Folder("program");
    // Worked out before the fork, while the process still runs as this user.
    const std::string address = SingleInstanceAddress(folder);
    int asked = 0;
    const auto holder = Claim(folder, asked);
    ASSERT_NE(holder, nullptr);

    ASSERT_EQ(AsAnotherUser([&address] {
                  const TRawSocket peer;
                  return peer.Connect(address) && peer.Send("show\n");
              }),
              0);
    // A request of this user's own, queued behind the other user's, shows that one was heard.
    int unused = 0;
    EXPECT_EQ(Claim(folder, unused), nullptr);
    // Requests are counted from one upwards and then given time to settle: had the other user's
    // been accepted too, the count would reach 2.
    EXPECT_TRUE(ProcessEventsUntil([&] { return asked >= 1; }));
    ProcessEventsFor(kSettleMs);
    EXPECT_EQ(asked, 1);
}

TEST_F(SingleInstanceOtherUserTest, AnotherUsersSocketOnTheAddressDoesNotKeepTheProgramAway) {
    const std::string folder = Folder("program");
    const std::string address = SingleInstanceAddress(folder);
    int pipeFds[2];
    // The pipe tells the test when the child is listening; without it the claim could run before
    // the address is taken.
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t squatter = fork();
    if (squatter == 0) {
        // Holds the address until the test kills it.
        close(pipeFds[0]);
        const TRawSocket socket;
        const char ready = setuid(kOtherUser) == 0 && socket.Listen(address) ? 1 : 0;
        // The child has to stay alive, since the address is released when its socket closes.
        if (write(pipeFds[1], &ready, 1) == 1 && ready)
            pause();
        _exit(0);
    }
    // With the test's own write end closed, a child that dies without reporting ends the read
    // below with 0 bytes instead of blocking it.
    close(pipeFds[1]);
    char ready = 0;
    const bool squatting = read(pipeFds[0], &ready, 1) == 1 && ready == 1;
    close(pipeFds[0]);

    int asked = 0;
    const auto claim = squatting ? Claim(folder, asked) : nullptr;
    // The child is ended and reaped before any assertion, because a failed ASSERT leaves the test
    // at once and would leave the child waiting.
    kill(squatter, SIGKILL);
    waitpid(squatter, nullptr, 0);
    ASSERT_TRUE(squatting);
    // The claim was made while the other user's socket still held the address, and it must be
    // granted all the same.
    EXPECT_NE(claim, nullptr) << "the program must start";
}

} // namespace
