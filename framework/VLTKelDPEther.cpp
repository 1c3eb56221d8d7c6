#include "framework/VLTKelDPEther.h"

#include "foundation/SystemLog.h"

#include <algorithm>
#include <thread>

#include "framework/VLTAsciiReadWriteDevice.h"
#include "framework/VLTUtil.h"

std::shared_ptr<VLTKelDPEther> VLTKelDPEther::init(const std::string& address) {
    std::shared_ptr<VLTSocket> socket = VLTSocket::init(address, kPort);
    if (!socket) {
        foundation::SystemLog("error creating socket to KELDP");
        return nullptr;
    }
    return initWithSocket(std::move(socket));
}

std::shared_ptr<VLTKelDPEther> VLTKelDPEther::initWithSocket(std::shared_ptr<VLTSocket> socket) {
    if (!socket) return nullptr;
    std::shared_ptr<VLTKelDPEther> fixture(new VLTKelDPEther(std::move(socket)));
    fixture->setTimeOutInSeconds(8.0);
    return fixture->initVersionInfo() ? fixture : nullptr;
}

bool VLTKelDPEther::bringInStep(std::chrono::steady_clock::time_point deadline, foundation::ErrorRef error) {
    // Nothing waiting now answers this command: a late reply, or the rest of a line end.
    VLTLogDiscardedInput("KELDP_Discard", socket_->strIPAddr(), takeAfterReply() + socket_->discardPending());
    // A connection the fixture closed (fixtures drop idle ones) takes a command without an error,
    // and loses it: a new one is made before anything is written.
    if (socket_->closedByPeer()) {
        foundation::SystemLog("{KELDP_Reconnect " + socket_->strIPAddr() + "}: the fixture closed the connection, connecting anew");
    } else if (outOfStep_) {
        foundation::SystemLog("{KELDP_Reconnect " + socket_->strIPAddr() + "}: the last exchange failed, connecting anew");
    } else {
        return true;
    }
    // A fixture that refuses connections for a moment (it restarts, its network link is down)
    // may take one again well within the command's time-out: tried again until then, pausing
    // longer each time. Real time, as the reply's wait.
    for (auto pause = kFirstReconnectPause;; pause = std::min(pause * 2, kLongestReconnectPause)) {
        if (socket_->reconnect()) {
            outOfStep_ = false;
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (pause == kFirstReconnectPause)
            foundation::SystemLog("{KELDP_Reconnect " + socket_->strIPAddr() +
                                  "}: no connection, trying again within the command's time-out");
        std::this_thread::sleep_for(std::min(pause, left));
    }
    outOfStep_ = true;
    foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorSocketWrite, "unable to connect to remote socket"));
    return false;
}

std::optional<VLTFields> VLTKelDPEther::sendCommand(const std::string& command, int32_t timeOutInSeconds,
                                                    foundation::ErrorRef error) {
    setDelivered(false);
    const std::string line = command + "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(timeOutInSeconds, 0));
    for (int sending = 1;; ++sending) {
        if (!bringInStep(deadline, error)) return std::nullopt;
        foundation::SystemLog("{KELDP_Write " + socket_->strIPAddr() + "}: " + line);
        foundation::ErrorPtr failure;
        const bool written = socket_->write(line, &failure);
        if (written) {
            // The command's own time-out holds for this one line only.
            const int32_t saved = socket_->timeOutInSeconds();
            socket_->setTimeOutInSeconds(timeOutInSeconds);
            std::optional<std::string> reply = socket_->readLine(&failure);
            socket_->setTimeOutInSeconds(saved);
            if (reply) {
                setDelivered(true);
                return packageReturn(endAtLineEnd(*reply), socket_->strIPAddr(), error);
            }
        }
        outOfStep_ = true;
        // A reply that did not come in time on a connection that held: the fixture has the command.
        // A failed write, or a connection that ended before the reply (the fixture closed it just
        // as the command went out): the command was not delivered, and is sent once more on a
        // new connection.
        const bool lost = !written || socket_->closedByPeer();
        if (!lost || sending == 2) {
            setDelivered(!lost);
            foundation::setError(error, failure);
            return std::nullopt;
        }
        foundation::SystemLog("{KELDP_Resend " + socket_->strIPAddr() +
                              "}: the connection ended before the reply, the command did not reach the fixture");
    }
}
