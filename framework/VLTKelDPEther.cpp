#include "framework/VLTKelDPEther.h"

#include "foundation/SystemLog.h"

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

bool VLTKelDPEther::bringInStep(foundation::ErrorRef error) {
    // Nothing waiting now answers this command: a late reply, or the rest of a line end.
    VLTLogDiscardedInput("KELDP_Discard", socket_->strIPAddr(), socket_->discardPending());
    if (!outOfStep_) return true;
    foundation::SystemLog("{KELDP_Reconnect " + socket_->strIPAddr() + "}: the last exchange failed, connecting anew");
    if (!socket_->reconnect()) {
        foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorSocketWrite, "unable to connect to remote socket"));
        return false;
    }
    outOfStep_ = false;
    return true;
}

std::optional<VLTFields> VLTKelDPEther::sendCommand(const std::string& command, int32_t timeOutInSeconds,
                                                    foundation::ErrorRef error) {
    if (!bringInStep(error)) return std::nullopt;
    const std::string line = command + "\n";
    foundation::SystemLog("{KELDP_Write " + socket_->strIPAddr() + "}: " + line);
    if (!socket_->write(line, error)) {
        outOfStep_ = true;
        return std::nullopt;
    }
    // The command's own time-out holds for this one line only.
    const int32_t saved = socket_->timeOutInSeconds();
    socket_->setTimeOutInSeconds(timeOutInSeconds);
    std::optional<std::string> reply = socket_->readLine(error);
    socket_->setTimeOutInSeconds(saved);
    if (!reply) {
        outOfStep_ = true;
        return std::nullopt;
    }
    return packageReturn(reply, socket_->strIPAddr(), error);
}
