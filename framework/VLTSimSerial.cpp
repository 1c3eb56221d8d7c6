#include "framework/VLTSimSerial.h"

#include "foundation/SystemLog.h"

#include "framework/VLTSimResponseMap.h"
#include "framework/VLTUtil.h"

namespace {

VLTSimResponseMap& responseMap() {
    static VLTSimResponseMap map;
    return map;
}

// The command as a console echoes it: without its line end.
std::string echoOf(std::string command) {
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
    return command;
}

}  // namespace

VLTSimSerial::VLTSimSerial(std::string bsdPath) : VLTSerial(std::move(bsdPath)) {}

void VLTSimSerial::setResponseMap(foundation::Dictionary map) { responseMap().install(std::move(map)); }

bool VLTSimSerial::open(foundation::ErrorRef) {
    foundation::SystemLog("open on sim serial at " + bsdPath() + " called");
    isOpen_ = true;
    return true;
}

bool VLTSimSerial::close(foundation::ErrorRef) {
    foundation::SystemLog("close on sim serial at " + bsdPath() + " called");
    isOpen_ = false;
    return true;
}

bool VLTSimSerial::flushBuffer(foundation::ErrorRef) { return true; }

bool VLTSimSerial::write(const std::string& text, foundation::ErrorRef error) {
    if (!isOpen_) {
        foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorSerialWrite, "sim serial port is not open!"));
        return false;
    }
    lastCmd_ = text;
    foundation::SystemLog("{Sim_Serial_Write " + bsdPath() + "}: " + text);
    writeDate_ = foundation::CurrentClock().now();
    answered_ = false;
    return true;
}

std::optional<std::string> VLTSimSerial::read(int32_t, foundation::ErrorRef error) {
    if (!isOpen_) {
        foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorSerialRead, "sim serial port is not open!"));
        return std::nullopt;
    }
    // Nothing has arrived: the reply is not due yet, or it was read already.
    if (answered_ || !VLTSimResponseMap::replyIsDue(writeDate_, delayTimeInSeconds_)) return std::string();
    // A command without an entry gets what a console answers a command that prints nothing:
    // the echo and the prompt (a reply without the echo would answer another command).
    std::string reply = responseMap().replyFor(lastCmd_).value_or(echoOf(lastCmd_) + "\n:-)");
    foundation::SystemLog("{Sim_Serial_Read " + bsdPath() + "}: " + reply);
    answered_ = true;
    return reply;
}

std::optional<std::string> VLTSimSerial::readLine(int32_t, foundation::ErrorRef error) { return read(1000, error); }
