/*
 * Trains the link, asks the console for the EDID dump and turns the answer into one result for
 * sub-test 1. A reply of exactly ten lines goes to the helper's comparison with the expected dump;
 * anything else is reported as an error that quotes the joined text.
 */
#include "bundle/OrliskVLTMethodEDIDTest.h"

#include "foundation/SystemLog.h"
#include "framework/VLTUtil.h"

#include "bundle/DPReplyText.h"
#include "bundle/OrliskVLTDPHelper.h"

bool OrliskVLTMethodEDIDTest::run(int32_t, foundation::ErrorRef error) {
    beginRun();
    sendDiagsIgnored(withDock("device --key DisplayPort@%@ --execute do_sw_training 1 1.62"));
    sendDiagsIgnored(withDock("device --key Display@%@"));

    foundation::ErrorPtr failure;
    const auto reply = sendDiags("device --execute get_edid", &failure);
    const Lines lines = reply.value_or(Lines{});
    const std::string joined = reply ? dp::Join(lines, "\n") : "(null)";
    foundation::SystemLog("returned string: \n" + joined);
    setReturn(lines, ";");

    // Echo, eight dump lines, prompt.
    if (lines.size() == 10) {
        const std::string expected = dp::TrimBlanks(expectedOf(1)) + " ";
        foundation::ErrorPtr mismatch;
        if (OrliskVLTDPHelper::matchEDID(lines, expected, &mismatch)) {
            // Both outcomes record the same value "1"; the last argument alone tells a match (1)
            // from a mismatch (0).
            addResult(1, "1", extras(), 1);
        } else {
            foundation::setError(error, mismatch);
            addResult(1, "1", extras(), 0)->setFailMessage(mismatch ? mismatch->description() : "");
        }
        return logResults();
    }
    // A missing reply ends up here too: lines is then empty, the error text shows "(null)", and
    // the result gets no value at all.
    foundation::setError(error, VLTUtil::handleErrorWithMessage(kDPErrorEdidReply, "unexpected return from get_edid command " + joined));
    addResultAndMatch(1, reply ? std::optional<std::string>(joined) : std::nullopt, extras(),
                      std::string("invalid return from diag's get_edid command"));
    return false;
}

VLT_REGISTER_TEST_METHOD(OrliskVLTMethodEDIDTest);
