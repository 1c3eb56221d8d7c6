#include "framework/VLTKelDPEther.h"

#include "foundation/SystemLog.h"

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

std::optional<VLTFields> VLTKelDPEther::sendCommand(const std::string& command, int32_t timeOutInSeconds,
                                                    foundation::ErrorRef error) {
    const std::string line = command + "\n";
    foundation::SystemLog("{KELDP_Write " + socket_->strIPAddr() + "}: " + line);
    if (!socket_->write(line, error)) return std::nullopt;
    // The command's own time-out holds for this one line only.
    const int32_t saved = socket_->timeOutInSeconds();
    socket_->setTimeOutInSeconds(timeOutInSeconds);
    std::optional<std::string> reply = socket_->readLine(error);
    socket_->setTimeOutInSeconds(saved);
    if (!reply) return std::nullopt;
    return packageReturn(reply, socket_->strIPAddr(), error);
}
