#pragma once
// A TCP socket without a peer: every command written is answered from a response map shared by
// all simulated sockets (exact command text, terminator included, to the reply text).

#include "foundation/Clock.h"
#include "foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

#include "framework/VLTSocket.h"
#include "framework/VeluntaExport.h"

class VLT_EXPORT VLTSimSocket : public VLTSocket {
public:
    // A simulated socket for the address; no connection is made, the port is only logged.
    static std::shared_ptr<VLTSimSocket> init(const std::string& address, int32_t port);

    bool WaitForConnection() override { return true; }
    bool write(const std::string& text, foundation::ErrorRef error) override;
    // The reply to the last command once `delayTimeInSeconds` have passed since its write (""
    // before then), and the same reply again at every read until the next write.
    std::optional<std::string> read(foundation::ErrorRef error) override;
    std::optional<std::string> readUntil(const std::string& terminator, foundation::ErrorRef error) override;
    std::optional<std::string> readLine(foundation::ErrorRef error) override;

    // Installs the map of every simulated socket, replacing the previous one.
    static void setResponseMap(foundation::Dictionary map);

    double delayTimeInSeconds() const { return delayTimeInSeconds_; }
    void setDelayTimeInSeconds(double seconds) { delayTimeInSeconds_ = seconds; }
    const std::string& lastCmd() const { return lastCmd_; }
    void setLastCmd(std::string command) { lastCmd_ = std::move(command); }

private:
    explicit VLTSimSocket(std::string address) : VLTSocket(std::move(address)) {}

    std::string lastCmd_;
    double delayTimeInSeconds_ = 0;
    std::optional<foundation::Clock::TimePoint> writeDate_;
};
