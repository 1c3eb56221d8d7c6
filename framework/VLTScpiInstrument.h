#pragma once
// SCPI commands over any text device (serial port, simulated device, another SCPI instrument).

#include "foundation/Error.h"
#include "foundation/Object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/VLTAsciiReadWriteDevice.h"
#include "framework/VeluntaExport.h"

// "kVLTScpiErrorDomain": errors an instrument reports from its own error queue.
VLT_EXPORT extern const char* const kVLTScipErrorDomain;
// The value that stands for an invalid SCPI measurement.
VLT_EXPORT extern const int32_t kVLTScipInvalidValue;

// SCPI keywords offered to plug-ins.
VLT_EXPORT extern const char* const kScpiMeasureTypeDCV;
VLT_EXPORT extern const char* const kScpiMeasureTypeDCI;
VLT_EXPORT extern const char* const kScpiMeasureTypeACV;
VLT_EXPORT extern const char* const kScpiMeasureTypeACI;
VLT_EXPORT extern const char* const kScpiMeasureTypeR;
VLT_EXPORT extern const char* const kScpiMeasureTypeR4Wire;
VLT_EXPORT extern const char* const kScpiMeasureTypeFreq;
VLT_EXPORT extern const char* const kScpiMeasureTypeCONT;
VLT_EXPORT extern const char* const kScpiMeasureTypeDIOD;
VLT_EXPORT extern const char* const kVLTAgilentRangeLow;
VLT_EXPORT extern const char* const kVLTAgilentRangeMedium;
VLT_EXPORT extern const char* const kVLTAgilentRangeHigh;
VLT_EXPORT extern const char* const kVLTAgilentRangeAuto;
VLT_EXPORT extern const char* const kVLTAgilentDCVoltage;
VLT_EXPORT extern const char* const kVLTAgilentDCVoltRatio;
VLT_EXPORT extern const char* const kVLTAgilentACVoltage;
VLT_EXPORT extern const char* const kVLTAgilentDCCurrent;
VLT_EXPORT extern const char* const kVLTAgilentACCurrent;
VLT_EXPORT extern const char* const kVLTAgilent2WireRes;
VLT_EXPORT extern const char* const kVLTAgilent4WireRes;
VLT_EXPORT extern const char* const kVLTAgilentFreq;
VLT_EXPORT extern const char* const kVLTAgilentPeriod;
VLT_EXPORT extern const char* const kVLTAgilentCont;
VLT_EXPORT extern const char* const kVLTAgilentDiode;

class VLT_EXPORT VLTScpiInstrument : public foundation::Object, public VLTAsciiReadWriteDevice {
public:
    // An instrument over the device; null when the device does not answer "*IDN?" (an empty
    // answer counts as none).
    static std::shared_ptr<VLTScpiInstrument> initWithDevice(std::shared_ptr<VLTAsciiReadWriteDevice> device);

    // Writes the command and the line end; the wait flag has no effect.
    bool command(const std::string& command, bool waitTillDone, foundation::ErrorRef error);
    // Writes the command and answers one read of at most 990 bytes.
    std::optional<std::string> query(const std::string& command, foundation::ErrorRef error);
    std::optional<std::string> identity(foundation::ErrorRef error);
    bool reset(foundation::ErrorRef error);
    bool clearStatus(foundation::ErrorRef error);
    // Whether the instrument reports an error ("SYST:ERR?"); the error goes to the out-parameter.
    bool queryError(foundation::ErrorRef error);
    static foundation::ErrorPtr makeError(int64_t code, const std::string& message);

    std::optional<std::string> read(int32_t size, foundation::ErrorRef error) override;
    bool write(const std::string& text, foundation::ErrorRef error) override;
    bool close(foundation::ErrorRef error) override;

    const std::shared_ptr<VLTAsciiReadWriteDevice>& device() const { return device_; }
    const std::string& lineEnd() const { return lineEnd_; }
    void setLineEnd(std::string lineEnd) { lineEnd_ = std::move(lineEnd); }
    const std::string& identityText() const { return identity_; }

    std::string description() const override { return "VLTScpiInstrument " + identity_; }

private:
    explicit VLTScpiInstrument(std::shared_ptr<VLTAsciiReadWriteDevice> device) : device_(std::move(device)) {}

    std::shared_ptr<VLTAsciiReadWriteDevice> device_;
    std::string lineEnd_ = "\r";
    std::string identity_;
};
