#pragma once
// The test fixture over TCP (port 9760).

#include <chrono>
#include <memory>
#include <string>

#include "framework/VLTKelDP.h"
#include "framework/VLTSocket.h"
#include "framework/VeluntaExport.h"

class VLT_EXPORT VLTKelDPEther : public VLTKelDP {
public:
    static constexpr int32_t kPort = 9760;

    // Connects to the fixture at the address; null (logged) without a connection or versions.
    static std::shared_ptr<VLTKelDPEther> init(const std::string& address);
    // A fixture over a connected socket; null when it does not answer its version request.
    static std::shared_ptr<VLTKelDPEther> initWithSocket(std::shared_ptr<VLTSocket> socket);

    // Writes the command line and reads one reply line within the time-out. Bytes that wait
    // before the command are discarded (and logged); after a failed exchange, or when the fixture
    // closed the connection, the connection is made anew first, so a late reply to an earlier
    // command cannot pass for this one's and no command goes into a closed connection; a new
    // connection that fails is tried again within the time-out. A command
    // whose write failed or whose connection ended before its reply did not reach the fixture:
    // it is sent once more on a new connection (delivered() tells how it ended).
    std::optional<VLTFields> sendCommand(const std::string& command, int32_t timeOutInSeconds,
                                         foundation::ErrorRef error) override;

    const std::shared_ptr<VLTSocket>& socket() const { return socket_; }
    std::string description() const override { return "VLTKelDPEther " + (socket_ ? socket_->strIPAddr() : ""); }

private:
    explicit VLTKelDPEther(std::shared_ptr<VLTSocket> socket) : socket_(std::move(socket)) {}
    // Discards what waits and, when the last exchange failed or the fixture closed the
    // connection, connects anew, trying again until the deadline (the command's time-out).
    bool bringInStep(std::chrono::steady_clock::time_point deadline, foundation::ErrorRef error);
    static constexpr std::chrono::milliseconds kFirstReconnectPause{100};
    static constexpr std::chrono::milliseconds kLongestReconnectPause{1000};

    std::shared_ptr<VLTSocket> socket_;
    bool outOfStep_ = false;  // the last write or read failed: a reply may still be on its way
};
