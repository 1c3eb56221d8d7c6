#pragma once
// A TCP server on 127.0.0.1 for socket tests: it listens on a port of its own (or a given one),
// accepts a client and lets the test play the peer. After a second accept the connection before
// stays open as the previous one, so a test can still send on it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

class LoopbackServer {
public:
    // Listens on the port (0: any free one); listening() is false when the port is busy.
    explicit LoopbackServer(uint16_t port = 0) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0) {
            ::close(listener_);
            listener_ = -1;
            return;
        }
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackServer() {
        if (previous_ >= 0) ::close(previous_);
        if (client_ >= 0) ::close(client_);
        if (listener_ >= 0) ::close(listener_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool listening() const { return listener_ >= 0; }
    uint16_t port() const { return port_; }

    // Accepts the client that connected (waits for it up to the deadline).
    bool accept(std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(deadline.count())) != 1) return false;
        if (previous_ >= 0) ::close(previous_);
        previous_ = client_;
        client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // Every send goes out at once, not held back until the client acknowledges the last.
        int on = 1;
        if (client_ >= 0) setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return client_ >= 0;
    }
    void send(std::string_view bytes) { sendOn(client_, bytes); }
    void sendOnPrevious(std::string_view bytes) { sendOn(previous_, bytes); }
    // Receives until `count` bytes arrived or the deadline passed.
    std::string receive(size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + deadline;
        while (got.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{client_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
            char buffer[4096];
            ssize_t n = ::recv(client_, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    // Waits until the client's side acknowledged every byte sent on the connection: they are
    // there for its next read. False when the deadline passes first.
    bool waitDelivered(std::chrono::milliseconds deadline = std::chrono::seconds(10)) const {
        return waitUntil(deadline, [&] {
            int unacknowledged = 0;
            return ::ioctl(client_, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
        });
    }
    // Waits until the client, an end of the connection in this process, read every byte sent on
    // it. False when the deadline passes first.
    bool waitTaken(std::chrono::milliseconds deadline = std::chrono::seconds(10)) const {
        const int clientEnd = clientEndInThisProcess();
        return clientEnd >= 0 && waitDelivered(deadline) && waitUntil(deadline, [&] {
                   int pending = 0;
                   return ::ioctl(clientEnd, FIONREAD, &pending) == 0 && pending == 0;
               });
    }
    // Closes the connection once the client's side acknowledged its end.
    bool closeClientDelivered(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        const bool delivered = ::shutdown(client_, SHUT_WR) == 0 && waitDelivered(deadline);
        closeClient();
        return delivered;
    }
    void closeClient() {
        if (client_ >= 0) ::close(client_);
        client_ = -1;
    }
    // Stops listening, so a connection to the port is refused.
    void stopListening() {
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }

private:
    template <typename Condition>
    static bool waitUntil(std::chrono::milliseconds deadline, Condition holds) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            if (holds()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The descriptor of this process whose address is the accepted connection's peer; -1 when
    // the client is not in this process.
    int clientEndInThisProcess() const {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (client_ < 0 || getpeername(client_, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return -1;
        for (int fd = 0; fd < 4096; ++fd) {
            sockaddr_in local{};
            length = sizeof local;
            if (fd != client_ && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
                local.sin_family == AF_INET && local.sin_port == peer.sin_port &&
                local.sin_addr.s_addr == peer.sin_addr.s_addr)
                return fd;
        }
        return -1;
    }

    static void sendOn(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }

    int listener_ = -1;
    int client_ = -1;
    int previous_ = -1;
    uint16_t port_ = 0;
};
