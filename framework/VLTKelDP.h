#pragma once
// The DisplayPort/HDMI test fixture: commands are one line ("&..."), replies one line of
// comma-separated fields. This base holds what the TCP and the serial connection share.

#include "foundation/Error.h"
#include "foundation/Object.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/VeluntaExport.h"

using VLTFields = std::vector<std::string>;

class VLT_EXPORT VLTKelDP : public foundation::Object {
public:
    // Sends a command and answers the reply's fields; the base answers none.
    virtual std::optional<VLTFields> sendCommand(const std::string& command, int32_t timeOutInSeconds,
                                                 foundation::ErrorRef error);
    // Whether the last command reached the fixture: it was written, and the connection held
    // until its reply came or its time-out passed. A command whose reply no check reads is
    // sent only when it did.
    bool delivered() const { return delivered_; }
    // Reads the fixture's revisions ("&1,0000"); false when the fixture does not answer them.
    bool initVersionInfo();
    // The reply trimmed, logged and split at ","; none for no reply (the error is not touched).
    std::optional<VLTFields> packageReturn(const std::optional<std::string>& reply, const std::string& address,
                                           foundation::ErrorRef error);
    // 1 when the field at the 0-based index is exactly "P", else 0 (also outside the fields).
    int32_t parseForPassFail(const VLTFields& fields, int32_t resultIndex) const;
    // Whether the reply has the expected number of fields; another number is error -21000.
    bool checkReturn(const std::optional<VLTFields>& fields, int32_t expectedFieldCount, foundation::ErrorRef error);

    const std::string& revFPGA() const { return revFPGA_; }
    const std::string& revDPRx() const { return revDPRx_; }
    const std::string& revHDMIRx() const { return revHDMIRx_; }
    const std::string& revPIC() const { return revPIC_; }
    double timeOutInSeconds() const { return timeOutInSeconds_; }
    void setTimeOutInSeconds(double seconds) { timeOutInSeconds_ = seconds; }

protected:
    VLTKelDP() = default;
    void setDelivered(bool delivered) { delivered_ = delivered; }
    // The reply read for a command up to its first line end: what came after it in the same read
    // (a line the fixture printed on its own) answers nothing and is kept for the next command's
    // discard (takeAfterReply), as it would be had it come a moment later.
    std::string endAtLineEnd(const std::string& reply);
    std::string takeAfterReply() { return std::exchange(afterReply_, {}); }

private:
    std::string revFPGA_;
    std::string revDPRx_;
    std::string revHDMIRx_;
    std::string revPIC_;
    double timeOutInSeconds_ = 0;
    bool delivered_ = false;
    std::string afterReply_;
};
