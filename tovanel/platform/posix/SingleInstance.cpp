// The claim on Linux: binding an abstract Unix socket whose name comes from the user and the
// folder. The kernel frees the name when the holder ends, however it ends (kill -9 included), so
// no stale lock is ever left behind. A later start connects and sends one request line.
#include "platform/SingleInstance.h"
#include "platform/posix/SingleInstanceAddress.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

constexpr char kRequest[] = "show\n";
constexpr std::size_t kLongestRequest = 64;
// A peer that connects and sends nothing is dropped after this; it never holds the program up.
constexpr int kRequestWaitMs = 2000;
// A holder refuses connections for a moment between its bind and its listen.
constexpr int kClaimAttempts = 20;
constexpr auto kClaimRetryDelay = std::chrono::milliseconds(50);

class TSocket {
public:
    explicit TSocket(int fd) : fd_(fd) {}
    TSocket(TSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TSocket& operator=(TSocket&&) = delete;
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    ~TSocket() {
        if (fd_ >= 0)
            close(fd_);
    }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

private:
    int fd_;
};

TSocket NewSocket() {
    return TSocket(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

// Abstract sockets carry no file permissions: the peer's user is what tells a program of this
// user from anyone else's.
bool PeerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

class TSocketAddress {
public:
    explicit TSocketAddress(const std::string& name) {
        address_.sun_family = AF_UNIX;
        const std::size_t length = std::min(name.size(), sizeof address_.sun_path - 1);
        name.copy(address_.sun_path + 1, length);
        length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t Length() const { return length_; }

private:
    sockaddr_un address_{};
    socklen_t length_ = 0;
};

// One accepted peer, heard until its request line arrives, it leaves, or its time is up.
class TPeerRequest : public QObject {
public:
    TPeerRequest(TSocket socket, const std::function<void()>& bringForward, QObject* parent)
        : QObject(parent), socket_(std::move(socket)), bringForward_(bringForward),
          notifier_(socket_.Get(), QSocketNotifier::Read, this) {
        connect(&notifier_, &QSocketNotifier::activated, this, &TPeerRequest::Read);
        QTimer::singleShot(kRequestWaitMs, this, &TPeerRequest::Drop);
    }

private:
    void Read() {
        char buffer[kLongestRequest];
        const ssize_t count = recv(socket_.Get(), buffer, sizeof buffer, 0);
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (count <= 0) {
            Drop();
            return;
        }
        received_.append(buffer, static_cast<std::size_t>(count));
        if (received_.find('\n') == std::string::npos && received_.size() < kLongestRequest)
            return;
        const bool asked = received_ == kRequest;
        Drop();
        if (asked)
            bringForward_();
    }

    void Drop() {
        notifier_.setEnabled(false);
        deleteLater();
    }

    TSocket socket_;
    std::function<void()> bringForward_;
    QSocketNotifier notifier_;
    std::string received_;
};

class TSocketClaim : public QObject, public TInstanceClaim {
public:
    TSocketClaim(TSocket listener, std::function<void()> bringForward)
        : listener_(std::move(listener)), bringForward_(std::move(bringForward)),
          notifier_(listener_.Get(), QSocketNotifier::Read) {
        connect(&notifier_, &QSocketNotifier::activated, this, &TSocketClaim::AcceptPeers);
    }

private:
    void AcceptPeers() {
        while (true) {
            TSocket peer(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!peer.Valid())
                return;
            if (PeerIsThisUser(peer.Get()))
                new TPeerRequest(std::move(peer), bringForward_, this);
        }
    }

    TSocket listener_;
    std::function<void()> bringForward_;
    QSocketNotifier notifier_;
};

enum class THolderAnswer { Asked, NotListening, Unusable };

// Hands the request to the program that holds the name.
THolderAnswer AskHolder(const TSocketAddress& address) {
    const TSocket socket = NewSocket();
    if (!socket.Valid())
        return THolderAnswer::Unusable;
    if (connect(socket.Get(), address.Get(), address.Length()) != 0)
        return errno == ECONNREFUSED || errno == EAGAIN ? THolderAnswer::NotListening
                                                        : THolderAnswer::Unusable;
    // Another user's socket squatting on the name is no reason to stay away.
    if (!PeerIsThisUser(socket.Get()))
        return THolderAnswer::Unusable;
    send(socket.Get(), kRequest, sizeof kRequest - 1, MSG_NOSIGNAL);
    return THolderAnswer::Asked;
}

std::string CanonicalPath(const std::string& folder) {
    char resolved[PATH_MAX];
    return realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) : folder;
}

} // namespace

std::string SingleInstanceAddress(const std::string& folder) {
    return "tovanel-" + std::to_string(geteuid()) + "-" + InstanceKeyHash(CanonicalPath(folder));
}

std::unique_ptr<TInstanceClaim> ClaimInstance(const std::string& folder,
                                              std::function<void()> bringForward) {
    const TSocketAddress address(SingleInstanceAddress(folder));
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        TSocket listener = NewSocket();
        if (!listener.Valid())
            break;
        if (bind(listener.Get(), address.Get(), address.Length()) == 0) {
            if (listen(listener.Get(), SOMAXCONN) != 0)
                break;
            return std::make_unique<TSocketClaim>(std::move(listener), std::move(bringForward));
        }
        if (errno != EADDRINUSE)
            break;
        switch (AskHolder(address)) {
        case THolderAnswer::Asked:
            return nullptr;
        case THolderAnswer::Unusable:
            return std::make_unique<TInstanceClaim>();
        case THolderAnswer::NotListening:
            std::this_thread::sleep_for(kClaimRetryDelay);
            break;
        }
    }
    return std::make_unique<TInstanceClaim>();
}
