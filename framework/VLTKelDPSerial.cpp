/*
 * Runs the fixture's command and reply exchange over a serial port. init configures and opens a
 * port; initWithPort wakes the fixture through initComm and accepts it only if it answers the
 * version request. sendCommand then handles one command at a time, with outOfStep_ carrying a
 * failed exchange over to the next call.
 */
#include "framework/VLTKelDPSerial.h"

#include "foundation/Clock.h"
#include "foundation/SystemLog.h"

#include "framework/VLTAsciiReadWriteDevice.h"

#include <chrono>

std::shared_ptr<VLTKelDPSerial> VLTKelDPSerial::init(const std::string& bsdPath) {
    auto port = std::make_shared<VLTSerial>(bsdPath);
    port->setBaudRate(kBaudRate);
    port->setInterCharDelayInMicroSeconds(kInterCharDelayInMicroSeconds);
    foundation::ErrorPtr error;
    if (!port->open(&error)) {
        foundation::SystemLog("error opening comport for diag: " + (error ? error->description() : "(null)"));
        return nullptr;
    }
    return initWithPort(std::move(port));
}

std::shared_ptr<VLTKelDPSerial> VLTKelDPSerial::initWithPort(std::shared_ptr<VLTSerial> port) {
    if (!port) return nullptr;
    std::shared_ptr<VLTKelDPSerial> fixture(new VLTKelDPSerial(std::move(port)));
    fixture->setTimeOutInSeconds(5.0);
    fixture->initComm(nullptr);
    if (fixture->initVersionInfo()) return fixture;
    // The caller keeps its port: a fixture that does not answer does not take it.
    fixture->com_.reset();
    return nullptr;
}

void VLTKelDPSerial::initComm(foundation::ErrorRef error) {
    foundation::CurrentClock().sleepFor(std::chrono::seconds(1));
    foundation::ErrorPtr local;
    // The log below reads the error, so a caller that passes null gets a local one.
    if (!error) error = &local;
    if (com_->flushBuffer(error)) {
        foundation::SystemLog("sending @ to init communication with KELDP " + com_->bsdPath());
        // Sent without a line feed, and no reply is read here; input waiting afterwards is
        // discarded by the next sendCommand.
        com_->write("@", nullptr);
    } else {
        foundation::SystemLog("error flushing buffer of serial port " + com_->bsdPath() + ":" +
                              (*error ? (*error)->description() : "(null)"));
    }
}

std::optional<VLTFields> VLTKelDPSerial::sendCommand(const std::string& command, int32_t timeOutInSeconds,
                                                     foundation::ErrorRef error) {
    VLTLogDiscardedInput("KELDP_Discard", com_->bsdPath(), takeAfterReply() + com_->discardStaleInput(outOfStep_));
    // Set before the write so that both early returns leave it set, and the next discard waits for
    // a quiet line.
    outOfStep_ = true;  // until the reply line is read
    setDelivered(false);
    if (!com_->write(command + "\n", error)) return std::nullopt;
    setDelivered(true);  // a serial line has no connection to lose: what was written went out
    std::optional<std::string> reply = com_->readLine(timeOutInSeconds, error);
    if (!reply) return std::nullopt;
    outOfStep_ = false;
    return packageReturn(endAtLineEnd(*reply), com_->bsdPath(), error);
}

bool VLTKelDPSerial::resetCommunication(foundation::ErrorRef error) {
    com_->close(error);
    if (!com_->open(error)) return false;
    // initComm returns no result, so true tells that the port reopened, not that the fixture
    // answered.
    initComm(error);
    return true;
}
