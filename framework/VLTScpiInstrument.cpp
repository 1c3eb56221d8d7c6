/*
 * Turns SCPI commands into text writes and reads on a device it shares ownership of.
 * initWithDevice is the way in: it refuses a null device and one that does not identify itself, so
 * the other methods use device_ without a check. command, query and the calls built on them append
 * lineEnd_, while read, write and close hand their arguments straight to the device. The class
 * implements that device interface itself, so instruments can be stacked.
 */
#include "framework/VLTScpiInstrument.h"

#include "foundation/Value.h"

const char* const kVLTScipErrorDomain = "kVLTScpiErrorDomain";
const int32_t kVLTScipInvalidValue = -999999999;

const char* const kScpiMeasureTypeDCV = "VOLT:DC";
const char* const kScpiMeasureTypeDCI = "CURR:DC";
const char* const kScpiMeasureTypeACV = "VOLT:AC";
const char* const kScpiMeasureTypeACI = "CURR:AC";
const char* const kScpiMeasureTypeR = "RES";
const char* const kScpiMeasureTypeR4Wire = "FRES";
const char* const kScpiMeasureTypeFreq = "FREQ";
const char* const kScpiMeasureTypeCONT = "CONT";
const char* const kScpiMeasureTypeDIOD = "DIOD";
const char* const kVLTAgilentRangeLow = "LOW";
const char* const kVLTAgilentRangeMedium = "MED";
const char* const kVLTAgilentRangeHigh = "HIGH";
const char* const kVLTAgilentRangeAuto = "AUTO";
const char* const kVLTAgilentDCVoltage = "VOLT:DC";
const char* const kVLTAgilentDCVoltRatio = "VOLT:DC:RAT";
const char* const kVLTAgilentACVoltage = "VOLT:AC";
const char* const kVLTAgilentDCCurrent = "CURR:DC";
const char* const kVLTAgilentACCurrent = "CURR:AC";
const char* const kVLTAgilent2WireRes = "RES";
const char* const kVLTAgilent4WireRes = "FRES";
const char* const kVLTAgilentFreq = "FREQ";
const char* const kVLTAgilentPeriod = "PER";
const char* const kVLTAgilentCont = "CONT";
const char* const kVLTAgilentDiode = "DIOD";

std::shared_ptr<VLTScpiInstrument> VLTScpiInstrument::initWithDevice(std::shared_ptr<VLTAsciiReadWriteDevice> device) {
    if (!device) return nullptr;
    std::shared_ptr<VLTScpiInstrument> instrument(new VLTScpiInstrument(std::move(device)));
    std::optional<std::string> identity = instrument->identity(nullptr);
    // A VLTSerial that times out reads as an empty string with no error, so the empty case is
    // tested as well as nullopt. The query went out with the default "\r", since setLineEnd can
    // only be called on the instrument returned here.
    if (!identity || identity->empty()) {
        instrument->device_.reset();
        return nullptr;
    }
    instrument->identity_ = *identity;
    return instrument;
}

bool VLTScpiInstrument::command(const std::string& command, bool, foundation::ErrorRef error) {
    return device_->write(command + lineEnd_, error);
}

std::optional<std::string> VLTScpiInstrument::query(const std::string& command, foundation::ErrorRef error) {
    if (!device_->write(command + lineEnd_, error)) return std::nullopt;
    // One read is the whole answer. Over a VLTSerial, 990 allows 989 bytes, and a time-out gives
    // an empty string.
    return device_->read(990, error);
}

std::optional<std::string> VLTScpiInstrument::identity(foundation::ErrorRef error) { return query("*IDN?", error); }

bool VLTScpiInstrument::reset(foundation::ErrorRef error) { return command("*RST", true, error); }

bool VLTScpiInstrument::clearStatus(foundation::ErrorRef error) { return command("*CLS", false, error); }

bool VLTScpiInstrument::queryError(foundation::ErrorRef error) {
    std::optional<std::string> answer = query("SYST:ERR?", error);
    // A failed exchange also counts as an error; what error then holds comes from the device, not
    // from the instrument's queue.
    if (!answer) return true;
    size_t comma = answer->find(',');
    // Without a comma, find gives npos and the whole answer is taken as the code. The answer
    // -113,"Undefined header" gives -113 and a message that keeps its quotes.
    int32_t code = foundation::Value(answer->substr(0, comma)).intValue();
    if (code == 0) return false;
    // An answer without a message field still reports its code.
    std::string message = comma == std::string::npos ? "" : answer->substr(comma + 1);
    // The message is the second field only: anything after a further "," is not part of it.
    message = message.substr(0, message.find(','));
    foundation::setError(error, makeError(code, message));
    return true;
}

foundation::ErrorPtr VLTScpiInstrument::makeError(int64_t code, const std::string& message) {
    return foundation::Error::make(kVLTScipErrorDomain, code, message);
}

std::optional<std::string> VLTScpiInstrument::read(int32_t size, foundation::ErrorRef error) {
    return device_->read(size, error);
}

bool VLTScpiInstrument::write(const std::string& text, foundation::ErrorRef error) {
    return device_->write(text, error);
}

bool VLTScpiInstrument::close(foundation::ErrorRef error) { return device_->close(error); }
