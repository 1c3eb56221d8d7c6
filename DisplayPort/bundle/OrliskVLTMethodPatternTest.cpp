/*
 * Puts a test pattern on the display through the console, then has the fixture compare signatures
 * of it with the expected ones. Link training, display mode and pattern must succeed in that order
 * before the fixture is asked. One fixture command covers sub-tests 1 to 3, and one more each
 * covers 4 and 5. The first failure of any exchange ends the run.
 */
#include "bundle/OrliskVLTMethodPatternTest.h"

#include "bundle/DPReplyText.h"
#include "bundle/OrliskVLTSuiteDP.h"

bool OrliskVLTMethodPatternTest::run(int32_t, foundation::ErrorRef error) {
    beginRun();
    // A console command that must print nothing; a runtime error for sub-test 1 otherwise. What
    // the console printed (its error line, else the first line after the echo) is the reason.
    auto quietCommand = [&](const std::string& command, const std::string& message) {
        foundation::ErrorPtr failure;
        const auto reply = sendDiags(command, &failure);
        if (checkDiagReturn(reply, failure)) return true;
        // With no reply, the error from sendDiags is kept; only a reply that was refused gets an
        // error built from its text.
        if (reply)
            failure = OrliskVLTDPHelper::refusal(message, dp::ErrorLineOf(*reply).value_or(dp::PartOf(*reply, 2)));
        foundation::setError(error, failure);
        addRuntimeError(1, message);
        return false;
    };
    // A signature check of 12 fields; a runtime error for the sub-test otherwise.
    auto check = [&](const std::string& command, int32_t subTest) -> std::optional<VLTFields> {
        foundation::ErrorPtr failure;
        auto fields = sendFixture(command, 5, &failure);
        if (!davdp()->checkReturn(fields, 12, &failure)) {
            foundation::setError(error, failure);
            failExchange(subTest, failure);
            return std::nullopt;
        }
        setReturn(*fields);
        return fields;
    };

    // The || chain stops at the first refusal, so no pattern is requested on an untrained link or
    // in the wrong mode.
    if (!quietCommand(withDock("device --key DisplayPort@%@ --execute do_sw_training ") + textParam("lane") + " " +
                          textParam("speed"),
                      "error sending diags command to set_mode") ||
        !quietCommand(withDock("device --key Display@%@ --execute set_mode ") + textParam("mode"),
                      "error sending diags command to set_mode") ||
        !quietCommand("device --execute display_pattern", "error sending diags command to display_pattern")) {
        return false;
    }
    // Lets the picture settle before signatures are taken.
    wait(3);

    const std::string timing = timingSignature;
    const auto signatures = check("&3,8,1,003C,FFFF" + expectedOf(1) + ",FFFF" + expectedOf(2) + ",FFFF" +
                                      expectedOf(3) + "," + timing,
                                  1);
    if (!signatures) return false;
    // The signature after its "FFFF"; an empty one is no value.
    const auto signature = [](const VLTFields& fields, size_t field) { return dp::Tail(dp::PartOf(fields, field), 4); };
    // All three signatures are checked before any is recorded, so an incomplete reply yields one
    // failure and no partial matches. Parts count from 1: sub-tests 1 to 3 use fields 9, 10 and
    // 11.
    for (int32_t subTest = 1; subTest <= 3; ++subTest)
        if (signature(*signatures, 8 + subTest).empty()) return failFixtureNoValue(subTest, *signatures, error);
    for (int32_t subTest = 1; subTest <= 3; ++subTest)
        addResultAndMatch(subTest, signature(*signatures, 8 + subTest), extras());

    for (int32_t subTest = 4; subTest <= 5; ++subTest) {
        const std::string command = subTest == 4 ? "&3,8,2,0010,0000" : "&3,8,3,0010,0000";
        // An expected "0066" for sub-test 4 gives "&3,8,2,0010,00000066,00000000,00000000," and
        // the timing field. A reply whose field 9 is "FFFF0066" then yields the signature "0066",
        // which matches.
        const auto fields = check(command + expectedOf(subTest) + ",00000000,00000000," + timing, subTest);
        if (!fields) return false;
        if (signature(*fields, 9).empty()) return failFixtureNoValue(subTest, *fields, error);
        addResultAndMatch(subTest, signature(*fields, 9), extras());
    }
    return logResults();
}

VLT_REGISTER_TEST_METHOD(OrliskVLTMethodPatternTest);
