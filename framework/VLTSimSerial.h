#pragma once
// A serial port without a device: every command written is answered from a response map shared
// by all simulated serial ports (exact command text, terminator included, to the reply text); a
// command without an entry gets its echo and the console's prompt.

#include "foundation/Clock.h"
#include "foundation/Value.h"

#include <optional>
#include <string>

#include "framework/VLTSerial.h"
#include "framework/VeluntaExport.h"

class VLT_EXPORT VLTSimSerial : public VLTSerial {
public:
    // A closed simulated port at the device path; nothing is opened.
    explicit VLTSimSerial(std::string bsdPath);

    bool open(foundation::ErrorRef error) override;
    bool close(foundation::ErrorRef error) override;
    bool flushBuffer(foundation::ErrorRef error) override;
    // Arms the reply to the text (the last write before a read wins).
    bool write(const std::string& text, foundation::ErrorRef error) override;
    // The armed reply once `delayTimeInSeconds` have passed since the write, whole; "" before
    // then, and "" again until the next write. The size is not used.
    std::optional<std::string> read(int32_t size, foundation::ErrorRef error) override;
    std::optional<std::string> readLine(int32_t ignored, foundation::ErrorRef error) override;
    void setParityFlag(int32_t) override {}
    void setStopBitsFlag(int32_t) override {}
    void setBytesSizeFlag(int32_t) override {}

    // Installs the map of every simulated serial port, replacing the previous one.
    static void setResponseMap(foundation::Dictionary map);

    double delayTimeInSeconds() const { return delayTimeInSeconds_; }
    void setDelayTimeInSeconds(double seconds) { delayTimeInSeconds_ = seconds; }
    const std::string& lastCmd() const { return lastCmd_; }
    void setLastCmd(std::string command) { lastCmd_ = std::move(command); }
    bool isOpen() const { return isOpen_; }

private:
    std::string lastCmd_;
    double delayTimeInSeconds_ = 0;
    std::optional<foundation::Clock::TimePoint> writeDate_;
    bool isOpen_ = false;
    // Whether the last write has been answered.
    bool answered_ = true;
};
