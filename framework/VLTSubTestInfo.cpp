/*
 * Builds sub-test definitions in layers: each fuller factory calls a simpler one and then adds its
 * own fields, so whatever a factory is not given keeps its default. Expected text and limits share
 * one display field, which setting both limits overwrites.
 */
#include "framework/VLTSubTestInfo.h"

#include "foundation/TextFormat.h"

VLTSubTestInfo VLTSubTestInfo::subTestInfo(const std::optional<std::string>& name, int32_t priority) {
    VLTSubTestInfo info;
    info.name_ = name;
    info.priority_ = priority;
    return info;
}

VLTSubTestInfo VLTSubTestInfo::subTestInfo(const std::optional<std::string>& name, int32_t priority,
                                           const std::optional<std::string>& failMessage) {
    VLTSubTestInfo info = subTestInfo(name, priority);
    info.failMessage_ = failMessage;
    return info;
}

// Stores an expected text without limits, so hasLimits() stays false.
VLTSubTestInfo VLTSubTestInfo::subTestInfo(const std::optional<std::string>& name, int32_t priority,
                                           const std::string& withExpected,
                                           const std::optional<std::string>& failMessage) {
    VLTSubTestInfo info = subTestInfo(name, priority, failMessage);
    info.expected_ = withExpected;
    return info;
}

VLTSubTestInfo VLTSubTestInfo::subTestinfo(const std::optional<std::string>& name, int32_t priority,
                                           double withLowLimit, double andHighLimit,
                                           const std::optional<std::string>& failMessage) {
    VLTSubTestInfo info = subTestInfo(name, priority, failMessage);
    info.setLimits(withLowLimit, andHighLimit);
    return info;
}

// Replaces any expected text set earlier; limits 1 and 5 give "from 1.000000 to 5.000000".
void VLTSubTestInfo::setLimits(double lowLimit, double highLimit) {
    lowLimit_ = lowLimit;
    highLimit_ = highLimit;
    hasLimits_ = true;
    expected_ = "from " + foundation::formatFixed(lowLimit) + " to " + foundation::formatFixed(highLimit);
}

// Leaves the high limit and the expected text as they are; on a fresh object the high limit is
// still 0.
void VLTSubTestInfo::setLowLimit(double lowLimit) {
    lowLimit_ = lowLimit;
    hasLimits_ = true;
}
