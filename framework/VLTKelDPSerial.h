#pragma once
// The test fixture over a serial line: 19200 baud, 3000 us between bytes, woken by "@".

#include <memory>
#include <string>

#include "framework/VLTKelDP.h"
#include "framework/VLTSerial.h"
#include "framework/VeluntaExport.h"

class VLT_EXPORT VLTKelDPSerial : public VLTKelDP {
public:
    static constexpr uint64_t kBaudRate = 19200;
    static constexpr uint32_t kInterCharDelayInMicroSeconds = 3000;

    // Opens the line at the device path; null (logged) when it does not open or answer.
    static std::shared_ptr<VLTKelDPSerial> init(const std::string& bsdPath);
    // Wakes the fixture on an open line and reads its versions; null when it does not answer.
    static std::shared_ptr<VLTKelDPSerial> initWithPort(std::shared_ptr<VLTSerial> port);

    // Pauses a second, flushes the line and sends the wake-up "@".
    void initComm(foundation::ErrorRef error);
    // Writes the command line and reads one reply line within the time-out. Bytes that wait
    // before the command are discarded (and logged); after a failed exchange also what arrives
    // until the line has stayed quiet for the port's time-out, so that a late reply to an earlier
    // command does not pass for this one's. Limit: a reply later still than that is read as this
    // command's (VLTKelDPEther connects anew instead, so its late replies never are).
    std::optional<VLTFields> sendCommand(const std::string& command, int32_t timeOutInSeconds,
                                         foundation::ErrorRef error) override;
    // Closes and reopens the line, then wakes the fixture again.
    bool resetCommunication(foundation::ErrorRef error);

    const std::shared_ptr<VLTSerial>& com() const { return com_; }
    std::string description() const override { return "VLTKelDPSerial " + (com_ ? com_->bsdPath() : ""); }

private:
    explicit VLTKelDPSerial(std::shared_ptr<VLTSerial> port) : com_(std::move(port)) {}

    std::shared_ptr<VLTSerial> com_;
    bool outOfStep_ = false;  // the last write or read failed: a reply may still be on its way
};
