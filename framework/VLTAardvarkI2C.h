#pragma once
// An I2C master on one Aardvark adapter, through the aa_ binding.

#include "foundation/Error.h"
#include "foundation/Object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "framework/VeluntaExport.h"

class VLT_EXPORT VLTAardvarkI2C : public foundation::Object {
public:
    // One unopened master per attached adapter (at most 16), or none when there is none.
    static std::optional<std::vector<std::shared_ptr<VLTAardvarkI2C>>> detectAardvarks();

    explicit VLTAardvarkI2C(uint16_t port) : port_(port) {}
    static std::shared_ptr<VLTAardvarkI2C> initWithAaPort(uint16_t port) {
        return std::make_shared<VLTAardvarkI2C>(port);
    }

    // Opens the adapter and applies the settings; the rate and time-out become the adapter's.
    bool open(foundation::ErrorRef error);
    bool close(foundation::ErrorRef error);
    // Writes the bytes to the target address; a length outside 0..65535 is refused.
    bool write(uint16_t address, const uint8_t* content, int32_t length, foundation::ErrorRef error);
    // The bytes read from the target address, or none.
    std::optional<std::vector<uint8_t>> read(uint16_t address, int32_t length, foundation::ErrorRef error);
    void sleepMSecond(uint32_t milliseconds);

    int32_t handle() const { return handle_; }
    uint16_t port() const { return port_; }
    bool powerTarget() const { return powerTarget_; }
    void setPowerTarget(bool on) { powerTarget_ = on; }
    int32_t bitRate() const { return bitRate_; }
    void setBitRate(int32_t kHz) { bitRate_ = kHz; }
    bool enablePullUp() const { return enablePullUp_; }
    void setEnablePullUp(bool on) { enablePullUp_ = on; }
    int32_t busTimeoutInMilliSecond() const { return busTimeoutInMilliSecond_; }
    void setBusTimeoutInMilliSecond(int32_t ms) { busTimeoutInMilliSecond_ = ms; }

    std::string description() const override;

private:
    int32_t handle_ = 0;
    uint16_t port_ = 0;
    bool powerTarget_ = false;
    int32_t bitRate_ = 100;
    bool enablePullUp_ = true;
    int32_t busTimeoutInMilliSecond_ = 200;
};
