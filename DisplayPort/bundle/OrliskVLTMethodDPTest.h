#pragma once
// Base of the DisplayPort test steps: the site's console ("diags"), fixture ("davdp"), sleeper
// and dock name, and what every step does around its exchanges.

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "framework/VLTDiags.h"
#include "framework/VLTKelDP.h"
#include "framework/VLTestMethod.h"
#include "bundle/OrliskVLTDPHelper.h"
#include "foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class OrliskVLTMethodDPTest : public VLTestMethod {
public:
    using Lines = std::vector<std::string>;

    OrliskVLTMethodDPTest(const std::shared_ptr<VLTestSuite>& suite, const VLTResources& resources,
                          const std::string& displayName, const std::vector<VLTSubTestInfo>& subTestInfos);

    // YES when the reply is present and holds at most the echo and the prompt. A reply that
    // printed something answers NO; an absent one shows the error in a modal alert first.
    bool checkDiagReturn(const std::optional<Lines>& reply, const foundation::ErrorPtr& error);

    const std::shared_ptr<VLTKelDP>& davdp() const { return davdp_; }
    const std::shared_ptr<VLTDiags>& diags() const { return diags_; }
    const std::string& dockName() const { return dockName_; }

protected:
    // Starts a run: a fresh extras dictionary.
    void beginRun();
    // Sets the extras' "return" to the parts joined with the separator, in one pair of quotes.
    void setReturn(const Lines& parts, const char* separator = ",");
    const foundation::Dictionary& extras() const { return extras_; }

    // The command with the dock name in place of its first "%@".
    std::string withDock(const std::string& command) const;
    // The expected text of the 1-based sub-test ("" when the step has no such sub-test).
    std::string expectedOf(size_t subTest) const;
    // The step parameter's "%@" text.
    std::string textParam(const char* key) const;

    // Console and fixture exchanges; a missing instrument is an error like a failed exchange.
    std::optional<Lines> sendDiags(const std::string& command, foundation::ErrorRef error);
    std::optional<VLTFields> sendFixture(const std::string& command, int32_t timeOutInSeconds,
                                         foundation::ErrorRef error);
    // A console exchange whose reply and failure do not matter.
    void sendDiagsIgnored(const std::string& command);
    // A fixture command whose reply no check reads: YES once it reached the fixture (its reply,
    // or a reply that did not come in time, is not looked at). One that did not reach it (no
    // connection, or one that ended before the reply on both sendings) is a failed exchange for
    // the sub-test (as failExchange): a command never counts as sent when it was not.
    bool sendFixtureUnread(const std::string& command, int32_t timeOutInSeconds, int32_t subTest,
                           foundation::ErrorRef error);

    // Waits on the framework's clock.
    static void wait(double seconds);

    // A failed exchange: the error in a modal alert, a runtime error for the sub-test with the
    // message (the error's description when none is given); answers NO.
    bool failExchange(int32_t subTest, const foundation::ErrorPtr& error, const std::string& message = {});
    // A console reply without the value the sub-test needs (see dp::ValueLine): a failed
    // exchange. The console is brought back in step before its next command; the error (`code`,
    // "no <what> in the reply: <line 2>") goes to err and is the sub-test's runtime error, without
    // an alert; answers NO.
    bool failNoValue(int32_t subTest, const Lines& reply, const std::string& what, foundation::ErrorRef error,
                     int32_t code = kDPErrorNoValue);
    // A console command whose output no step reads: false after a failed exchange (as
    // failExchange, with the message) or a reply that holds the console's error line (no alert;
    // "<message>: <error line>", error kDPErrorRefused, is err and the sub-test's runtime error).
    bool sendDiagsChecked(const std::string& command, int32_t subTest, const std::string& message,
                          foundation::ErrorRef error);
    // A fixture reply of the right field count whose value for the sub-test is empty: error
    // kVLTErrorFixtureReply "unexpected return from KELDP: <fields>", handled as a reply of the
    // wrong field count (alert, runtime error); answers NO.
    bool failFixtureNoValue(int32_t subTest, const VLTFields& fields, foundation::ErrorRef error);
    // Drops the run's last result (before a retried check).
    void dropLastResult();
    // Passes every result of the run, in order, to the suite's logger; answers YES.
    bool logResults();

private:
    std::shared_ptr<VLTKelDP> davdp_;
    std::shared_ptr<VLTDiags> diags_;
    foundation::ObjectPtr sleeper_;
    std::string dockName_;
    foundation::Dictionary extras_;
};
