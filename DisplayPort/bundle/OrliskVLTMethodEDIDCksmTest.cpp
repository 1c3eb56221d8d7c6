#include "bundle/OrliskVLTMethodEDIDCksmTest.h"

#include "bundle/DPReplyText.h"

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
    addResultAndMatch(1, dp::ChecksumFromLine(dp::PartOf(*reply, 2)), extras());
    return logResults();
}

VLT_REGISTER_TEST_METHOD(OrliskVLTMethodEDIDCksmTest);
