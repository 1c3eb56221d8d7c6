/*
 * Authenticates the display, then reads the compliance state back and matches it for sub-test 1.
 * The two exchanges depend on each other in that order, and a failure in either ends the run, so a
 * match is recorded only from a reply that holds a value.
 */
#include "bundle/OrliskVLTMethodHDCPTest.h"

#include "bundle/DPReplyText.h"

bool OrliskVLTMethodHDCPTest::run(int32_t, foundation::ErrorRef error) {
    beginRun();
    if (!sendDiagsChecked(withDock("device --key Display@%@ --execute authenticate"), 1,
                          "error sending diags command to exchange HDCP keys", error))
        return false;
    foundation::ErrorPtr failure;
    const auto reply = sendDiags("device --get hdcp-compliant", &failure);
    if (!reply) {
        foundation::setError(error, failure);
        return failExchange(1, failure, "error sending diags command to read hdcp compliant status");
    }
    setReturn(*reply);
    const std::optional<std::string> compliant = dp::ValueLine(*reply);
    if (!compliant) return failNoValue(1, *reply, "HDCP compliance", error);
    addResultAndMatch(1, *compliant, extras());
    return logResults();
}

VLT_REGISTER_TEST_METHOD(OrliskVLTMethodHDCPTest);
