/*
 * Runs a fixed sequence over two instruments: the console cycles the power, trains the link and
 * starts the PRBS7 pattern, then the fixture starts a run, waits and is read, twice. Replies to
 * power, training and register commands are ignored, while a failure of any other exchange ends
 * the run at once, before logResults.
 */
#include "bundle/OrliskVLTMethodDPPRBS.h"

#include "bundle/DPReplyText.h"

namespace {

constexpr const char* kPowerOff = "device --key DisplayPort@%@ --execute power_off";
constexpr const char* kPowerOn = "device --key DisplayPort@%@ --execute power_on";
constexpr const char* kCounterRead = "&5,8,1,0006,00000000,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF";

}  // namespace

bool OrliskVLTMethodDPPRBS::run(int32_t, foundation::ErrorRef error) {
    beginRun();
    const foundation::Value* duration = params().find("duration");
    // Without a duration the waits before the counter reads return immediately.
    const double seconds = duration ? duration->doubleValue() : 0;
    const foundation::Value* regWrites = params().find("regWrites");

    auto cyclePower = [&] {
        sendDiagsIgnored(withDock(kPowerOff));
        wait(2);
        sendDiagsIgnored(withDock(kPowerOn));
        wait(2);
    };
    // The fixture's error counter for the sub-test; false after a failed read.
    auto readCounter = [&](int32_t subTest) {
        foundation::ErrorPtr failure;
        const auto fields = sendFixture(kCounterRead, 5, &failure);
        // davdp() is not null here: each call of readCounter follows a sendFixtureUnread that
        // answered true, which needs a fixture.
        if (!davdp()->checkReturn(fields, 2, &failure)) {
            foundation::setError(error, failure);
            return failExchange(subTest, failure);
        }
        // Set before the result is added, so the extras passed with it carry this reply and not
        // the previous one.
        setReturn(*fields);
        const std::string counter = dp::Head(dp::PartOf(*fields, 2), 4);
        if (counter.empty()) return failFixtureNoValue(subTest, *fields, error);
        addResultAndMatch(subTest, counter, extras());
        return true;
    };

    cyclePower();
    sendDiagsIgnored(withDock("device --key DisplayPort@%@ --execute do_sw_training 2 2.7"));
    if (!sendDiagsChecked("device --execute do_prbs7 2 2 0", 1, "error sending diags command to do prbs7 testing", error))
        return false;
    cyclePower();
    // A missing regWrites, or one that is not an array, means no register writes.
    if (regWrites && regWrites->asArray()) {
        for (const auto& reg : *regWrites->asArray()) sendDiagsIgnored("memrw w " + reg.description());
    }
    // A counter is read only after the command that starts its run reached the fixture: the
    // counters of a run that never started are no reading of this unit.
    if (!sendFixtureUnread("&5,8,2,0006,0A822424,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF", 30, 1, error)) return false;
    wait(seconds);
    if (!readCounter(1)) return false;
    if (!sendFixtureUnread("&5,8,6,0006,00000000,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF", 30, 2, error)) return false;
    wait(seconds);
    if (!readCounter(2)) return false;
    // A failure of this closing command is charged to sub-test 2, though its counter has already
    // been recorded.
    if (!sendFixtureUnread("&5,8,8,0006,00000404,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF", 10, 2, error)) return false;
    return logResults();
}

VLT_REGISTER_TEST_METHOD(OrliskVLTMethodDPPRBS);
