/*
 * Checks that the console's hot-plug state follows the fixture: one sub-test after a sleep
 * command, one after a wake command. Both go through testState, which drives the fixture, queries
 * the console and records exactly one result. When an attempt yields 0, run drops that result,
 * puts the fixture in the opposite state, cycles the dock's power and tries once more.
 */
#include "bundle/OrliskVLTMethodHPDTest.h"

#include "bundle/DPReplyText.h"

namespace {

constexpr const char* kFixtureSleep = "&3,8,4,0010,00000000,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF";
constexpr const char* kFixtureWake = "&3,8,5,0010,00000000,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF";

}  // namespace

void OrliskVLTMethodHPDTest::toggelDP(foundation::ErrorRef) {
    sendDiagsIgnored(withDock("device --key DisplayPort@%@ --execute power_off"));
    wait(1);
    sendDiagsIgnored(withDock("device --key DisplayPort@%@ --execute power_on"));
    wait(1);
}

int32_t OrliskVLTMethodHPDTest::testState(const char* fixtureCommand, int32_t subTest, const std::string& cmd,
                                          foundation::ErrorRef error) {
    foundation::ErrorPtr failure;
    const auto fixtureReply = sendFixture(fixtureCommand, 5, &failure);
    // The state read after a sleep or wake the fixture never got is no reading of this unit.
    if (!davdp() || !davdp()->delivered()) {
        foundation::setError(error, failure);
        failExchange(subTest, failure);
        return 0;
    }
    // An error may remain from a fixture command that was delivered but answered badly; it is
    // cleared so that only the query's own error can be reported below.
    failure.reset();
    const auto reply = sendDiags(cmd, &failure);
    if (!reply) {
        foundation::setError(error, failure);
        failExchange(subTest, failure, "error sending diags command to read hot plug status");
        return 0;
    }
    // The text kept as the return is the fixture's reply, while the value judged comes from the
    // console's.
    setReturn(fixtureReply.value_or(VLTFields{}));
    const std::optional<std::string> state = dp::ValueLine(*reply);
    if (!state) {
        failNoValue(subTest, *reply, "hot plug status", error);
        return 0;
    }
    return addResultAndMatch(subTest, *state, extras());
}

int32_t OrliskVLTMethodHPDTest::testSleep(int32_t, const std::string& cmd, foundation::ErrorRef error) {
    return testState(kFixtureSleep, 1, cmd, error);
}

int32_t OrliskVLTMethodHPDTest::testWake(int32_t, const std::string& cmd, foundation::ErrorRef error) {
    return testState(kFixtureWake, 2, cmd, error);
}

bool OrliskVLTMethodHPDTest::run(int32_t index, foundation::ErrorRef error) {
    beginRun();
    const std::string query = withDock("device --key DisplayPort@%@ --get connected");
    toggelDP(error);
    if (!sendFixtureUnread(kFixtureWake, 5, 1, error)) return false;
    // Zero means a failed exchange as well as a mismatch, so both are retried. The dropped result
    // makes room for the second attempt's, which stands whatever its outcome.
    if (testSleep(index, query, error) == 0) {
        dropLastResult();
        if (!sendFixtureUnread(kFixtureWake, 5, 1, error)) return false;
        toggelDP(error);
        testSleep(index, query, error);
    }
    if (testWake(index, query, error) == 0) {
        dropLastResult();
        // Back to sleep first, so that the retried wake is again a change of state.
        if (!sendFixtureUnread(kFixtureSleep, 5, 2, error)) return false;
        toggelDP(error);
        testWake(index, query, error);
    }
    return logResults();
}

VLT_REGISTER_TEST_METHOD(OrliskVLTMethodHPDTest);
