#pragma once
// One sub-test's definition: name, priority, expected text or limits, fail message. A test step
// holds its own copies; every result of the sub-test starts from it.

#include <cstdint>
#include <optional>
#include <string>

#include "framework/VeluntaExport.h"

class VLT_EXPORT VLTSubTestInfo {
public:
    // init: no name, priority 0, limits 0 and 0, expected "", no fail message, no limits.
    VLTSubTestInfo() = default;

    static VLTSubTestInfo subTestInfo(const std::optional<std::string>& name, int32_t priority);
    static VLTSubTestInfo subTestInfo(const std::optional<std::string>& name, int32_t priority,
                                      const std::optional<std::string>& failMessage);
    static VLTSubTestInfo subTestInfo(const std::optional<std::string>& name, int32_t priority,
                                      const std::string& withExpected, const std::optional<std::string>& failMessage);
    // Spelled with a lower-case "info": both limits set, expected "from <low> to <high>".
    static VLTSubTestInfo subTestinfo(const std::optional<std::string>& name, int32_t priority, double withLowLimit,
                                      double andHighLimit, const std::optional<std::string>& failMessage);

    // Both limits, hasLimits, and expected "from %f to %f".
    void setLimits(double lowLimit, double highLimit);
    // The low limit and hasLimits.
    void setLowLimit(double lowLimit);
    // The high limit only.
    void setHighLimit(double highLimit) { highLimit_ = highLimit; }

    const std::optional<std::string>& name() const { return name_; }
    void setName(const std::optional<std::string>& name) { name_ = name; }
    int32_t priority() const { return priority_; }
    void setPriority(int32_t priority) { priority_ = priority; }
    double lowLimit() const { return lowLimit_; }
    double highLimit() const { return highLimit_; }
    const std::string& expected() const { return expected_; }
    void setExpected(const std::string& expected) { expected_ = expected; }
    const std::optional<std::string>& failMessage() const { return failMessage_; }
    void setFailMessage(const std::optional<std::string>& failMessage) { failMessage_ = failMessage; }
    bool hasLimits() const { return hasLimits_; }

private:
    std::optional<std::string> name_;
    int32_t priority_ = 0;
    double lowLimit_ = 0;
    double highLimit_ = 0;
    std::string expected_;
    std::optional<std::string> failMessage_;
    bool hasLimits_ = false;
};
