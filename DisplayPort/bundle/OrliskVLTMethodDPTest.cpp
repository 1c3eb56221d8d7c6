/*
 * Gives the DisplayPort steps their shared plumbing. The constructor looks up the instruments and
 * the dock name; the send functions turn a missing instrument into an ordinary error, so steps
 * need one failure path only. The fail functions record a runtime error for the sub-test and
 * answer false, which lets a step return their result directly. The extras are shared state of a
 * run: beginRun empties them, setReturn fills in the latest reply, and the step passes them on
 * with its result.
 */
#include "bundle/OrliskVLTMethodDPTest.h"

#include "foundation/Alert.h"
#include "foundation/Clock.h"
#include "framework/VLTLogger.h"
#include "framework/VLTUtil.h"
#include "framework/VLTestSuite.h"

#include <algorithm>
#include <chrono>

#include "bundle/DPReplyText.h"

namespace {

foundation::ErrorPtr MissingInstrument(const char* alias) {
    return VLTUtil::handleErrorWithMessage(kVLTErrorResourceMissing, std::string("no ") + alias + " resource for this step");
}

}  // namespace

OrliskVLTMethodDPTest::OrliskVLTMethodDPTest(const std::shared_ptr<VLTestSuite>& suite, const VLTResources& resources,
                                             const std::string& displayName,
                                             const std::vector<VLTSubTestInfo>& subTestInfos)
    : VLTestMethod(suite, resources, displayName, subTestInfos) {
    auto resource = [&](const char* alias) {
        const auto found = resources.find(alias);
        return found == resources.end() ? nullptr : found->second;
    };
    // The cast gives null both for an absent alias and for a resource of another type, so either
    // case is reported later as a missing instrument, on first use.
    davdp_ = std::dynamic_pointer_cast<VLTKelDP>(resource("davdp"));
    diags_ = std::dynamic_pointer_cast<VLTDiags>(resource("diags"));
    sleeper_ = resource("sleeper");
    // Without a suite or a DockName attribute the dock name stays empty, and withDock then just
    // removes the "%@".
    if (suite) {
        if (const auto* dock = suite->siteAttributes().find("DockName")) dockName_ = dock->description();
    }
}

bool OrliskVLTMethodDPTest::checkDiagReturn(const std::optional<Lines>& reply, const foundation::ErrorPtr& error) {
    if (!reply) {
        foundation::RunModalAlertForError(error);
        return false;
    }
    // An echo and a prompt make two lines and pass; a reply such as "ver", "querying diags
    // version", ":-)" has three and answers false without an alert.
    return reply->size() <= 2;
}

// Without this, results added before the first setReturn would carry the "return" text of the
// previous run.
void OrliskVLTMethodDPTest::beginRun() { extras_.clear(); }

void OrliskVLTMethodDPTest::setReturn(const Lines& parts, const char* separator) {
    extras_.set("return", dp::QuotedJoin(parts, separator));
}

std::string OrliskVLTMethodDPTest::withDock(const std::string& command) const {
    std::string text = command;
    const auto at = text.find("%@");
    // With the dock "Landscape", "DisplayPort@%@" becomes "DisplayPort@Landscape". A second "%@"
    // would stay as it is.
    if (at != std::string::npos) text.replace(at, 2, dockName_);
    return text;
}

std::string OrliskVLTMethodDPTest::expectedOf(size_t subTest) const {
    // Sub-tests count from 1 and the vector from 0; the lower bound keeps 0 from wrapping round to
    // a huge index.
    return subTest >= 1 && subTest <= subTests().size() ? subTests()[subTest - 1].expected() : std::string();
}

std::string OrliskVLTMethodDPTest::textParam(const char* key) const {
    return foundation::describe(params().find(key));
}

std::optional<OrliskVLTMethodDPTest::Lines> OrliskVLTMethodDPTest::sendDiags(const std::string& command,
                                                                             foundation::ErrorRef error) {
    if (!diags_) {
        foundation::setError(error, MissingInstrument("diags"));
        return std::nullopt;
    }
    return diags_->sendCommand(command, error);
}

std::optional<VLTFields> OrliskVLTMethodDPTest::sendFixture(const std::string& command, int32_t timeOutInSeconds,
                                                            foundation::ErrorRef error) {
    if (!davdp_) {
        foundation::setError(error, MissingInstrument("davdp"));
        return std::nullopt;
    }
    return davdp_->sendCommand(command, timeOutInSeconds, error);
}

// A missing console is swallowed here as well, so use this only where a later exchange would show
// the problem.
void OrliskVLTMethodDPTest::sendDiagsIgnored(const std::string& command) {
    foundation::ErrorPtr ignored;
    sendDiags(command, &ignored);
}

bool OrliskVLTMethodDPTest::sendFixtureUnread(const std::string& command, int32_t timeOutInSeconds, int32_t subTest,
                                              foundation::ErrorRef error) {
    foundation::ErrorPtr failure;
    sendFixture(command, timeOutInSeconds, &failure);
    // Success is judged by delivered() and not by the reply: after a timeout of a delivered
    // command, failure is set but dropped. Without a fixture, failure holds the missing instrument
    // error from sendFixture.
    if (davdp_ && davdp_->delivered()) return true;
    foundation::setError(error, failure);
    return failExchange(subTest, failure);
}

void OrliskVLTMethodDPTest::wait(double seconds) {
    // NaN fails every comparison, so this negated form returns for it, where a test for seconds <=
    // 0 would let it through to the integer conversion.
    if (!(seconds > 0)) return;
    // A configured duration beyond a day is taken as a day, so the microsecond count stays in
    // range (and NaN or a negative duration does not wait).
    foundation::CurrentClock().sleepFor(
        std::chrono::microseconds(static_cast<int64_t>(std::min(seconds, 86400.0) * 1e6)));
}

bool OrliskVLTMethodDPTest::failExchange(int32_t subTest, const foundation::ErrorPtr& error,
                                         const std::string& message) {
    foundation::RunModalAlertForError(error);
    // The text is the given message, else the error's description, else "unknown error", so a null
    // error is still recorded with some text.
    addRuntimeError(subTest, !message.empty() ? message : error ? error->description() : "unknown error");
    return false;
}

bool OrliskVLTMethodDPTest::failNoValue(int32_t subTest, const Lines& reply, const std::string& what,
                                        foundation::ErrorRef error, int32_t code) {
    // Tells the console object about the reply before anything else, as the exchange itself
    // succeeded and only this caller knows that the value is absent.
    if (diags_) diags_->noteReplyWithoutValue();
    const foundation::ErrorPtr missing =
        VLTUtil::handleErrorWithMessage(code, "no " + what + " in the reply: " + dp::ShownLine(reply));
    foundation::setError(error, missing);
    addRuntimeError(subTest, missing->description());
    return false;
}

// Tells two failures apart. No reply at all goes through failExchange with its alert, and the
// message alone is recorded; a reply with an error line skips the alert and records the message
// together with that line. Other output counts as success.
bool OrliskVLTMethodDPTest::sendDiagsChecked(const std::string& command, int32_t subTest, const std::string& message,
                                             foundation::ErrorRef error) {
    foundation::ErrorPtr failure;
    const auto reply = sendDiags(command, &failure);
    if (!reply) {
        foundation::setError(error, failure);
        return failExchange(subTest, failure, message);
    }
    const std::optional<std::string> refusal = dp::ErrorLineOf(*reply);
    if (!refusal) return true;
    const foundation::ErrorPtr refused = OrliskVLTDPHelper::refusal(message, *refusal);
    foundation::setError(error, refused);
    addRuntimeError(subTest, refused->description());
    return false;
}

bool OrliskVLTMethodDPTest::failFixtureNoValue(int32_t subTest, const VLTFields& fields, foundation::ErrorRef error) {
    const foundation::ErrorPtr missing =
        VLTUtil::handleErrorWithMessage(kVLTErrorFixtureReply, "unexpected return from KELDP: " + VLTUtil::arrayToString(fields, ","));
    foundation::setError(error, missing);
    // No message is passed, so the runtime error is the description built above, with the fields
    // in it.
    return failExchange(subTest, missing);
}

void OrliskVLTMethodDPTest::dropLastResult() {
    // Does nothing when there is no result list or it is empty, so a retry may call it before any
    // result exists.
    if (aryReturn_ && !aryReturn_->empty()) aryReturn_->pop_back();
}

// Without a suite, a logger or a result list nothing is logged and the answer is still true, so it
// can be the last return of a run. The list is not emptied: a second call would log the same
// results again.
bool OrliskVLTMethodDPTest::logResults() {
    const auto owner = suite();
    const auto logger = owner ? owner->logger() : nullptr;
    if (logger && aryReturn_) {
        for (const auto& result : *aryReturn_) logger->log(result);
    }
    return true;
}

VLT_REGISTER_TEST_METHOD(OrliskVLTMethodDPTest);
