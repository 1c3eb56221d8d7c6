/*
 * Drives an Aardvark adapter as an I2C master, one object for each port. detectAardvarks makes the
 * objects, open obtains the handle and sends the stored settings, and write and read then move
 * bytes through that handle until close. The setters only store their values, so a change made
 * after open reaches the adapter with the next open. When open, write or read fails, it sets an
 * error through VLTUtil and returns false or no value; completed transfers are logged with their
 * bytes in hexadecimal.
 */
#include "framework/VLTAardvarkI2C.h"

#include "foundation/SystemLog.h"
#include "aardvark/aardvark.h"

#include <algorithm>
#include <cstdio>

#include "framework/VLTUtil.h"

namespace {

constexpr int kMaxAdapters = 16;
constexpr int kConfigSpiI2c = 3;
constexpr uint8_t kBothPullUps = 3;
constexpr uint8_t kBothTargetPowerPins = 3;

// Cuts the text at 511 characters. The values pass through C varargs, so strings must come as char
// pointers; the hex lists, which can be far longer, are appended outside.
std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// The bytes as two lower-case hexadecimal digits each, separated by ",".
std::string hexList(const uint8_t* bytes, size_t count) {
    std::string text;
    // The comma goes before each byte but the first: 0x0a and 0xff give "0a,ff".
    for (size_t i = 0; i < count; ++i) text += format(i ? ",%02x" : "%02x", bytes[i]);
    return text;
}

// The binding returns a null pointer when its library or entry cannot be loaded, and a null must
// not reach %s.
const char* statusText(int status) {
    const char* text = aa_status_string(status);
    return text ? text : "(null)";
}

}  // namespace

std::optional<std::vector<std::shared_ptr<VLTAardvarkI2C>>> VLTAardvarkI2C::detectAardvarks() {
    uint16_t ports[kMaxAdapters] = {};
    uint32_t ids[kMaxAdapters] = {};
    int found = aa_find_devices_ext(kMaxAdapters, ports, kMaxAdapters, ids);
    // Catches both no adapter and a negative status. The count can also exceed the arrays, hence
    // the second bound in the loop.
    if (found < 1) return std::nullopt;
    std::vector<std::shared_ptr<VLTAardvarkI2C>> adapters;
    for (int i = 0; i < found && i < kMaxAdapters; ++i) adapters.push_back(initWithAaPort(ports[i]));
    return adapters;
}

bool VLTAardvarkI2C::open(foundation::ErrorRef error) {
    // After a failure handle_ keeps the negative status, so a transfer needs a successful open
    // first.
    handle_ = aa_open(port_);
    if (handle_ < 0) {
        foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorAardvarkOpen, format("Error openning Aardvard at port %d", port_)));
        return false;
    }
    aa_configure(handle_, kConfigSpiI2c);
    aa_i2c_pullup(handle_, enablePullUp_ ? kBothPullUps : 0);
    // With the flag off no call is made and the target power stays as it was, whereas the pull-ups
    // are set either way.
    if (powerTarget_) aa_target_power(handle_, kBothTargetPowerPins);
    // The adapter answers with the rate it took, and a later open asks for that one, not for the
    // rate first set.
    bitRate_ = aa_i2c_bitrate(handle_, bitRate_);
    busTimeoutInMilliSecond_ = aa_i2c_bus_timeout(handle_, static_cast<uint16_t>(busTimeoutInMilliSecond_));
    return true;
}

// handle_ keeps its old number, so another open must come before further transfers.
bool VLTAardvarkI2C::close(foundation::ErrorRef) {
    aa_close(handle_);
    return true;
}

bool VLTAardvarkI2C::write(uint16_t address, const uint8_t* content, int32_t length, foundation::ErrorRef error) {
    // The adapter takes a 16-bit length; without this test 65536 would be cast to 0.
    if (length < 0 || length > 0xFFFF) {
        foundation::setError(error, VLTUtil::handleErrorWithMessage(
                                        kVLTErrorAardvarkLength, format("invalid length %d for Aardvark I2C port %d", length, port_)));
        return false;
    }
    uint16_t written = 0;
    int status = aa_i2c_write_ext(handle_, address, 0, static_cast<uint16_t>(length), content, &written);
    if (status < 0) {
        foundation::setError(error, VLTUtil::handleErrorWithMessage(status, format("Error writting aardvar I2c @port %d, address 0x%02x: %s",
                                                                        port_, address, statusText(status))));
        return false;
    }
    // A status that is not negative does not prove a full write, so the count decides: 3 of 4
    // bytes written ends in the error below.
    if (written == length) {
        foundation::SystemLog(format("wrote %d bytes to Aardvard I2C port %d, address 0x%02x: ", length, port_, address) +
                              hexList(content, written));
        return true;
    }
    foundation::setError(error, VLTUtil::handleErrorWithMessage(
                                    kVLTErrorAardvarkWrite, format("Error writting aardvark I2c @port %d, addres 0x%02x: %d of %d bytes written",
                                                   port_, address, written, length)));
    return false;
}

std::optional<std::vector<uint8_t>> VLTAardvarkI2C::read(uint16_t address, int32_t length, foundation::ErrorRef error) {
    if (length < 0 || length > 0xFFFF) {
        foundation::setError(error, VLTUtil::handleErrorWithMessage(
                                        kVLTErrorAardvarkLength, format("invalid length %d for Aardvark I2C port %d", length, port_)));
        return std::nullopt;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(length));
    uint16_t count = 0;
    int status = aa_i2c_read_ext(handle_, address, 0, static_cast<uint16_t>(length), buffer.data(), &count);
    if (status < 0) {
        foundation::setError(error, VLTUtil::handleErrorWithMessage(
                                        status, format("Error reading aardvar I2c @port %d: %s", port_, statusText(status))));
        return std::nullopt;
    }
    // The adapter never reports more than was asked for; a count beyond the buffer is not trusted.
    buffer.resize(std::min<size_t>(count, buffer.size()));
    foundation::SystemLog(format("read %d bytes from Aardvard I2C port %d, address 0x%02x: ", count, port_, address) +
                          hexList(buffer.data(), buffer.size()));
    return buffer;
}

void VLTAardvarkI2C::sleepMSecond(uint32_t milliseconds) { aa_sleep_ms(milliseconds); }

std::string VLTAardvarkI2C::description() const { return format("VLTAardvarkI2C port %d", port_); }
