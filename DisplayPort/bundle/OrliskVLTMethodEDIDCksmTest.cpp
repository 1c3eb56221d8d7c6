#include "bundle/OrliskVLTMethodEDIDCksmTest.h"

#include "bundle/DPReplyText.h"
#include "bundle/OrliskVLTDPHelper.h"
#include "framework/VLTUtil.h"

bool OrliskVLTMethodEDIDCksmTest::run(int32_t, foundation::ErrorRef error) {
    beginRun();
    sendDiagsIgnored(withDock("device --key DisplayPort@%@ --execute do_sw_training 1 1.62"));
    sendDiagsIgnored(withDock("device --key Display@%@"));

    foundation::ErrorPtr failure;
    const auto reply = sendDiags("device --execute get_edid cksm", &failure);
    if (!reply) {
        foundation::setError(error, failure);
        return failExchange(1, failure, "error sending diags command to read EDID cksm");
    }
    setReturn(*reply);
    const std::string line = dp::PartOf(*reply, 2);
    const std::optional<std::string> checksum = dp::ChecksumFromLine(line);
    if (!checksum) {
        // No value at all: nothing that could match the expected one, however it is configured.
        const foundation::ErrorPtr missing =
            VLTUtil::handleErrorWithMessage(kDPErrorEdidReply, "no EDID checksum in the reply: " + line);
        foundation::setError(error, missing);
        addRuntimeError(1, missing->description());
        return false;
    }
    addResultAndMatch(1, *checksum, extras());
    return logResults();
}

VLT_REGISTER_TEST_METHOD(OrliskVLTMethodEDIDCksmTest);
