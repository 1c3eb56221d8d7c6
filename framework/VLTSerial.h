#pragma once
// A serial line opened in exclusive raw mode: writes go out one byte at a time with a pause after
// each, reads are one timed read or a read up to a line end. Received bytes are taken as UTF-8:
// each ill-formed sequence reads as U+FFFD (VLTValidUtf8), read by read, so a multi-byte
// character that arrives split across two reads also reads as U+FFFD.

#include "foundation/Object.h"
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/VLTAsciiReadWriteDevice.h"
#include "framework/VLTUtil.h"
#include "framework/VeluntaExport.h"

class VLT_EXPORT VLTSerial : public foundation::Object, public VLTAsciiReadWriteDevice {
public:
    // A closed port at the device path with the default settings.
    explicit VLTSerial(std::string bsdPath);
    ~VLTSerial() override;
    VLTSerial(const VLTSerial&) = delete;
    VLTSerial& operator=(const VLTSerial&) = delete;

    // Opens the device and applies the settings; a port that is open is closed first.
    virtual bool open(foundation::ErrorRef error);
    // Sends what is pending, discards the rest, restores the device's settings and closes it.
    bool close(foundation::ErrorRef error) override;
    // Discards received and unsent data.
    virtual bool flushBuffer(foundation::ErrorRef error);

    bool write(const std::string& text, foundation::ErrorRef error) override;
    // One read of at most size - 1 bytes (size 1 to 5000), waiting at most the port's time-out.
    std::optional<std::string> read(int32_t size, foundation::ErrorRef error) override;
    // Reads until a line end arrives (returned with it, and with what came in the same read) or
    // the time-out in seconds passes. When the line ends at a carriage return, a line feed that
    // directly follows it, in this read or the next one of any kind, is dropped: it completes that
    // line end and answers nothing.
    virtual std::optional<std::string> readLine(int32_t timeOutInSeconds, foundation::ErrorRef error);

    // Reads and returns what arrives until the line has stayed quiet for `quiet` (0: only the
    // bytes already there), ending after `limit` in any case. Both are real time: the bytes come
    // from the device whatever clock the framework runs on. It also ends after 1 MiB. A closed
    // port answers "" at once.
    std::string discardInput(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);
    // What answers no command: the bytes already there and, when the last exchange failed
    // (`afterFailure`), also what arrives until the line has stayed quiet for the port's time-out
    // (timeOutInSeconds), within kStaleInputLimit beyond that.
    std::string discardStaleInput(bool afterFailure);
    static constexpr std::chrono::seconds kStaleInputLimit{5};

    // An error of the serial domain for a system error number; the message is only logged.
    foundation::ErrorPtr handleError(int errnum, const std::string& message);

    // Apply a setting code to the control flags of options() (unknown codes change nothing).
    virtual void setParityFlag(int32_t parity);
    virtual void setStopBitsFlag(int32_t stopBits);
    virtual void setBytesSizeFlag(int32_t byteSize);

    const std::string& bsdPath() const { return bsdPath_; }
    void setBsdPath(std::string path) { bsdPath_ = std::move(path); }
    uint32_t timeOutInSeconds() const { return timeOutInSeconds_; }
    void setTimeOutInSeconds(uint32_t seconds) { timeOutInSeconds_ = seconds; }
    uint64_t baudRate() const { return baudRate_; }
    void setBaudRate(uint64_t rate) { baudRate_ = rate; }
    // 0 none, 1 odd, 2 even.
    int32_t parity() const { return parity_; }
    void setParity(int32_t parity) { parity_ = parity; }
    // 0 five, 1 six, 2 seven, 3 eight data bits.
    int32_t byteSize() const { return byteSize_; }
    void setByteSize(int32_t size) { byteSize_ = size; }
    // 0 one, 1 two stop bits.
    int32_t stopBits() const { return stopBits_; }
    void setStopBits(int32_t bits) { stopBits_ = bits; }
    uint32_t interCharDelayInMicroSeconds() const { return interCharDelay_; }
    void setInterCharDelayInMicroSeconds(uint32_t micros) { interCharDelay_ = micros; }
    int32_t fd() const { return fd_; }
    // The terminal settings applied at the last open.
    const termios& options() const { return options_; }
    termios& options() { return options_; }

    std::string description() const override { return "VLTSerial " + bsdPath_; }

private:
    // Closes the descriptor after a failed open (giving up exclusive use unless another port
    // holds it) and makes the error.
    bool failOpen(int errnum, const std::string& message, foundation::ErrorRef error, bool releaseExclusive = true);
    // One read of the device into `into`, without the line feed that completes the last line's
    // end; 0 when that was all.
    ssize_t receive(char* into, size_t room);

    std::string bsdPath_;
    uint32_t timeOutInSeconds_ = 2;
    uint64_t baudRate_ = 115200;
    int32_t parity_ = 0;
    int32_t byteSize_ = 3;
    int32_t stopBits_ = 0;
    int32_t fd_ = -1;
    uint32_t interCharDelay_ = 1000;
    bool dropLineFeed_ = false;  // the last line ended at a carriage return
    termios options_{};
    // The device's settings before this port changed them, restored at close.
    termios originalAttrs_{};
};
