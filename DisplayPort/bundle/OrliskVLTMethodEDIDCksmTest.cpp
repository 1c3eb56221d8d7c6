#include "bundle/OrliskVLTMethodEDIDCksmTest.h"

#include "bundle/DPReplyText.h"
#include "bundle/OrliskVLTDPHelper.h"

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
    // No value at all (no "=", nothing after it, the prompt, an error line): nothing that could
    // match the expected one, however it is configured.
    const std::optional<std::string> checksum = dp::ChecksumOf(*reply);
    if (!checksum) return failNoValue(1, *reply, "EDID checksum", error, kDPErrorEdidReply);
    addResultAndMatch(1, *checksum, extras());
    return logResults();
}

VLT_REGISTER_TEST_METHOD(OrliskVLTMethodEDIDCksmTest);
