#include "framework/VLTSocket.h"

#include "foundation/SystemLog.h"
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/VLTAsciiReadWriteDevice.h"
#include "framework/VLTUtil.h"

namespace {

// Every read collects at most this many bytes.
constexpr size_t kBufferSize = 5000;
// One try of the waits: a poll of this many milliseconds.
constexpr int kTryMilliseconds = 10;

// The text of received bytes: leading NUL bytes skipped, ending at the next NUL, as UTF-8.
std::string textOf(const std::string& bytes) {
    size_t start = bytes.find_first_not_of('\0');
    if (start == std::string::npos) return "";
    size_t end = bytes.find('\0', start);
    return VLTValidUtf8(std::string_view(bytes).substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// Whether a failed receive's errno means the connection is gone (reset or never there), not
// "nothing now".
bool IsConnectionEnd(int error) { return error == ECONNRESET || error == ENOTCONN || error == EPIPE || error == ETIMEDOUT; }

}  // namespace

VLTSocket::VLTSocket(std::string address) : strIPAddr_(std::move(address)) {}

VLTSocket::~VLTSocket() {
    if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<VLTSocket> VLTSocket::init(const std::string& address, int32_t port) {
    std::shared_ptr<VLTSocket> socket(new VLTSocket(address));
    if (!socket->connectTo(port)) return nullptr;
    return socket;
}

bool VLTSocket::connectTo(int32_t port) {
    port_ = port;
    dropLineFeed_ = false;
    closedByPeer_ = false;
    if (port < 0 || port > 0xFFFF) {
        foundation::SystemLog("unable to open the streams for socket");
        return false;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    // Only the strict dotted form a.b.c.d is an address; nothing is logged for another text.
    if (inet_pton(AF_INET, strIPAddr_.c_str(), &peer.sin_addr) != 1) return false;

    fd_ = ::socket(PF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd_ < 0 ||
        (::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 && errno != EINPROGRESS) ||
        !WaitForConnection()) {
        foundation::SystemLog("unable to open the streams for socket");
        return false;
    }
    int failure = 0;
    socklen_t length = sizeof failure;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0) {
        foundation::SystemLog("unable to connect to remote socket");
        return false;
    }
    // Connected: writes may block until the peer takes the bytes.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
}

bool VLTSocket::WaitForConnection() {
    const int tries = timeOutInSeconds_ * 100;
    for (int i = 0; i < tries; ++i) {
        if (i == 1) foundation::SystemLog("Waiting for connection...\n");
        pollfd p{fd_, POLLOUT, 0};
        int ready = poll(&p, 1, kTryMilliseconds);
        // Writable, or failed: either way the attempt is over (a refusal shows in SO_ERROR).
        if (ready > 0) return true;
    }
    return false;
}

bool VLTSocket::write(const std::string& text, foundation::ErrorRef error) {
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            closedByPeer_ = closedByPeer_ || (n < 0 && IsConnectionEnd(errno));
            foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorSocketWrite, "Error writing to socket"));
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool VLTSocket::bytesAvailable(int milliseconds) {
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do ready = poll(&p, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    // A closed or failed connection counts as readable: the read then reports it.
    return ready > 0;
}

bool VLTSocket::readMore(std::string& held) {
    size_t room = kBufferSize - held.size();
    if (room == 0) return false;
    char chunk[kBufferSize];
    ssize_t n;
    do n = ::recv(fd_, chunk, room, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        closedByPeer_ = closedByPeer_ || n == 0 || IsConnectionEnd(errno);
        return false;
    }
    // A line feed that completes the carriage return ending the last line answers nothing.
    const size_t skip = dropLineFeed_ && chunk[0] == '\n' ? 1 : 0;
    dropLineFeed_ = false;
    held.append(chunk + skip, static_cast<size_t>(n) - skip);
    return true;
}

std::optional<std::string> VLTSocket::read(foundation::ErrorRef error) {
    // One second whatever the time-out holds.
    for (int i = 0; i < 100; ++i) {
        if (i == 1) {
            foundation::SystemLogf("socket read index=%d", 1);
            foundation::SystemLog("waiting to read from socket");
        }
        if (!bytesAvailable(kTryMilliseconds)) continue;
        std::string held;
        if (!readMore(held)) {
            foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorSocketRead, "Error reading socket"));
            return std::nullopt;
        }
        if (held.empty()) continue;  // only the line feed of the last line's end
        return VLTValidUtf8(std::string_view(held).substr(0, held.find('\0')));
    }
    foundation::SystemLog("***ERROR*****: timeout reading socket");
    foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorSocketRead, "timeout reading socket"));
    return std::string();
}

std::optional<std::string> VLTSocket::readUntil(const std::string& terminator, foundation::ErrorRef error) {
    std::string held;
    const long limit = long{timeOutInSeconds_} * 100;
    for (long count = 0; held.find(terminator) == std::string::npos;) {
        ++count;
        if (bytesAvailable(kTryMilliseconds) && !readMore(held)) {
            foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorSocketRead, "Error reading socket"));
            return std::nullopt;
        }
        if (count > limit) {
            foundation::SystemLog("***ERROR*****: timeout reading socket");
            foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorSocketRead, "timeout reading socket"));
            return std::nullopt;
        }
    }
    return textOf(held);
}

std::optional<std::string> VLTSocket::readLine(foundation::ErrorRef error) {
    std::string held;
    const long limit = long{timeOutInSeconds_} * 100;
    bool lineEnded = false;
    for (long count = 0; !lineEnded;) {
        ++count;
        if (bytesAvailable(kTryMilliseconds)) {
            size_t before = held.size();
            if (!readMore(held)) {
                foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorSocketRead, "Error reading socket"));
                return std::nullopt;
            }
            lineEnded = held.find_first_of("\r\n", before) != std::string::npos;
        }
        // Checked after the read: a line that completes in the try that passes the limit fails.
        if (count > limit) {
            foundation::SystemLogf("***ERROR*****: timeout reading socket, index=%ld, so far: %s", count,
                                   VLTValidUtf8(held).c_str());
            foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorSocketRead, "timeout reading socket"));
            return std::nullopt;
        }
    }
    dropLineFeed_ = held.back() == '\r';
    return textOf(held);
}

std::string VLTSocket::discardPending() {
    std::string discarded;
    while (discarded.size() < kDiscardLimit && bytesAvailable(0)) {
        char chunk[kBufferSize];
        ssize_t n;
        do n = ::recv(fd_, chunk, std::min(sizeof chunk, kDiscardLimit - discarded.size()), MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // The peer closed the connection (a fixture that drops idle ones), or nothing after all.
            closedByPeer_ = closedByPeer_ || n == 0 || IsConnectionEnd(errno);
            break;
        }
        dropLineFeed_ = false;  // a line feed among these is discarded with them
        discarded.append(chunk, static_cast<size_t>(n));
    }
    return discarded;
}

bool VLTSocket::reconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return connectTo(port_);
}
