/*
 * Runs each DisplayPort test step from start to finish against a scripted station and checks what
 * it leaves behind. A test gives the station replies keyed by the exact command text, for the
 * diagnostics console first and the fixture second; commands it leaves out get the station's own
 * replies. The step's run then yields result rows, an answered flag and perhaps an error, while
 * the station collects waits, alerts and logged results. A failed comparison still counts as
 * answered, whereas a broken exchange ends as a runtime error and an unanswered run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "bundle/tests/DPTestStation.h"
#include "framework/tests/LoopbackServer.h"
#include "bundle/OrliskVLTDPHelper.h"
#include "bundle/OrliskVLTMethodDPPRBS.h"
#include "bundle/OrliskVLTMethodEDIDCksmTest.h"
#include "bundle/OrliskVLTMethodEDIDTest.h"
#include "bundle/OrliskVLTMethodHDCPTest.h"
#include "bundle/OrliskVLTMethodHPDTest.h"
#include "bundle/OrliskVLTMethodLogTrainingResults.h"
#include "bundle/OrliskVLTMethodPatternTest.h"

namespace {

using dptest::Station;

// Reads the "return" extra as text; a result without extras hands describe a null value instead of
// being dereferenced.
std::string Return(const VLTestResultPtr& result) {
    const foundation::Value* value = result->extras() ? result->extras()->find("return") : nullptr;
    return foundation::describe(value);
}

using dptest::ExpectRows;
using dptest::Row;

// ---- PRBS -------------------------------------------------------------------------------

std::vector<VLTSubTestInfo> PRBSTests() {
    // Both runs expect the same four digits, the ones that open the second field of the counter
    // reply "&6,0080...".
    return {Station::expecting("run 1", "0080"), Station::expecting("run 2", "0080")};
}

TEST(PRBSStep, ReadsTheCounterAfterBothRunsAndWaitsOnTheClock) {
    Station station;
    foundation::Dictionary params;
    params.set("duration", 5);
    const auto run = station.run(*station.make<OrliskVLTMethodDPPRBS>(PRBSTests(), params));
    EXPECT_TRUE(run.answered);
    ExpectRows(run.results, {{"3.1", 1, "1"}, {"3.2", 1, "1"}});
    EXPECT_EQ(Return(run.results[0]), "\"&6,00800000000000000\"");
    // The vectors hold pointers, so the logger must have been given the same result objects in the
    // same order, not equal copies.
    EXPECT_EQ(station.logger->logged, run.results);
    // The waits are compared in order, and the two closing ones equal the duration of 5 set above.
    EXPECT_EQ(station.waits(), (std::vector<double>{2, 2, 2, 2, 5, 5}));
    EXPECT_TRUE(station.alerts.empty());
}

TEST(PRBSStep, CounterReplyOfThreeFieldsIsARuntimeError) {
    // The reply opens with the expected "0080" but has three fields, so it is refused for its form
    // before the value can pass.
    Station station({}, dptest::Replies{{"&5,8,1,0006,00000000,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF", "&6,0080,1\n"}});
    const auto run = station.run(*station.make<OrliskVLTMethodDPPRBS>(PRBSTests()));
    EXPECT_FALSE(run.answered);
    // One row only: the error stops the step before the second sub-test gets a result.
    ExpectRows(run.results, {{"3.1", 0, "run time error"}});
    EXPECT_EQ(run.results[0]->failMessage(), "unexpected return from KELDP: &6,0080,1");
    EXPECT_EQ(station.alerts, (std::vector<std::string>{"unexpected return from KELDP: &6,0080,1"}));
    EXPECT_TRUE(station.logger->logged.empty());
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->code(), -21000);
}

TEST(PRBSStep, UnansweredStartIsARuntimeError) {
    // kNoPrompt makes the console leave the start command unanswered. The row then carries the
    // step's own message, while the alert carries the console's timeout.
    Station station(dptest::Replies{{"device --execute do_prbs7 2 2 0", dptest::kNoPrompt}});
    const auto run = station.run(*station.make<OrliskVLTMethodDPPRBS>(PRBSTests()));
    EXPECT_FALSE(run.answered);
    ExpectRows(run.results, {{"3.1", 0, "run time error"}});
    EXPECT_EQ(run.results[0]->failMessage(), "error sending diags command to do prbs7 testing");
    EXPECT_EQ(station.alerts, (std::vector<std::string>{"timeout trying to read from diags"}));
}

// A fixture over TCP that closes the connection as the command that starts the first run
// arrives, on both sendings: the command never reached it, so the step fails there, and no
// counter is read for a run that never started.
TEST(PRBSStep, ARunCommandThatNeverReachedTheFixtureFailsTheStep) {
    Station station;
    LoopbackServer server;
    ASSERT_TRUE(server.listening());
    // The client connects first and the server accepts that connection here, so the thread below
    // accepts only the later ones.
    auto socket = VLTSocket::init("127.0.0.1", server.port());
    ASSERT_TRUE(socket && server.accept());
    // The newline is part of the command: the thread reads exactly start.size() characters, so a
    // wrong length would leave the comparison at the end short or cut.
    const std::string start = "&5,8,2,0006,0A822424,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF\n";
    std::vector<std::string> received;
    // The thread plays the far end and must be running before the fixture object is made, so that
    // whatever the object sends first finds an answer.
    std::thread fixture([&] {
        EXPECT_EQ(server.receive(8), "&1,0000\n");
        server.send("&2,4v23,2345,324,5.01\r\n");
        for (int sending = 1; sending <= 2; ++sending) {
            // The first sending arrives on the connection already open; closing it forces a new
            // one for the second. If none comes within two seconds the thread returns, and the
            // count of received commands shows it.
            if (sending > 1 && !server.accept(std::chrono::seconds(2))) return;
            received.push_back(server.receive(start.size(), std::chrono::seconds(2)));
            server.closeClient();
        }
        // Nothing more comes: a third connection would be a counter read.
        if (server.accept(std::chrono::milliseconds(200))) received.push_back(server.receive(1, std::chrono::milliseconds(200)));
    });
    auto fixtureOverTcp = VLTKelDPEther::initWithSocket(socket);
    ASSERT_TRUE(fixtureOverTcp);
    // Registers the TCP fixture under the name "davdp", so that the step's commands go over the
    // socket.
    station.suite->addResource(fixtureOverTcp, "davdp");
    const auto run = station.run(*station.make<OrliskVLTMethodDPPRBS>(PRBSTests()));
    // The thread fills received without a lock, so it has to be joined before the vector is read.
    fixture.join();
    EXPECT_FALSE(run.answered);
    ExpectRows(run.results, {{"3.1", 0, "run time error"}});
    EXPECT_EQ(run.results[0]->failMessage(), "Error reading socket");
    // Exactly two entries, both the start command: one sending, one repeat, and no counter read
    // after them.
    EXPECT_EQ(received, (std::vector<std::string>{start, start}));
}

// ---- Pattern ----------------------------------------------------------------------------

std::vector<VLTSubTestInfo> PatternTests() {
    // The order matters, since rows 3.1 to 3.5 follow it. The digits of c2 and c3 also go into the
    // commands sent to the fixture.
    return {Station::expecting("s1", "01D3"), Station::expecting("s2", "ADF7"), Station::expecting("s3", "C3E4"),
            Station::expecting("c2", "0066"), Station::expecting("c3", "0025")};
}

// These texts end up in console commands as they are: lane and speed give "do_sw_training 2 2.7",
// and mode gives "set_mode 1920x1080". Changing one here means changing the scripted commands that
// contain it.
foundation::Dictionary PatternParams() {
    foundation::Dictionary params;
    params.set("speed", "2.7");
    params.set("lane", "2");
    params.set("mode", "1920x1080");
    return params;
}

TEST(PatternStep, BuildsItsChecksFromTheExpectedTexts) {
    // The expected "0066" is filled with zeros to eight digits, "00000066", and the third field is
    // 2 for c2 and 3 for c3. Replies are found by the whole command, so one wrong character would
    // turn the check into a runtime error.
    const std::string check2 = "&3,8,2,0010,00000066,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF";
    const std::string check3 = "&3,8,3,0010,00000025,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF";
    const std::string reply = "&4,8,2,0010,00000000,00000000,00000000,P,";
    // The c3 reply holds "FFFF0024" where "0025" is expected. Its first four characters are
    // skipped, which is why the failure message shows 0024. It is a mismatch, not a broken
    // exchange, so the step stays answered and all five results are logged.
    Station station({}, dptest::Replies{{check2, reply + "FFFF0066,0,0,FFFFFFFFFFFFFFFFFFFFFFFF\n"},
                         {check3, reply + "FFFF0024,0,0,FFFFFFFFFFFFFFFFFFFFFFFF\n"}});
    const auto run = station.run(*station.make<OrliskVLTMethodPatternTest>(PatternTests(), PatternParams()));
    EXPECT_TRUE(run.answered);
    ExpectRows(run.results, {{"3.1", 1, "1"}, {"3.2", 1, "1"}, {"3.3", 1, "1"}, {"3.4", 1, "1"}, {"3.5", 0, "0"}});
    EXPECT_EQ(run.results[4]->failMessage(), "Failed c3; Actual value is: 0024;");
    EXPECT_EQ(station.waits(), (std::vector<double>{3}));
    EXPECT_EQ(station.logger->logged.size(), 5u);
}

TEST(PatternStep, UnansweredCheckEndsTheStepWithARuntimeError) {
    // This station has no reply for the c2 command, so the first three checks pass, c2 becomes the
    // runtime error and c3 gets no row at all.
    Station station;
    const auto run = station.run(*station.make<OrliskVLTMethodPatternTest>(PatternTests(), PatternParams()));
    EXPECT_FALSE(run.answered);
    ExpectRows(run.results, {{"3.1", 1, "1"}, {"3.2", 1, "1"}, {"3.3", 1, "1"}, {"3.4", 0, "run time error"}});
    EXPECT_EQ(run.results[3]->failMessage(),
              "unexpected return from KELDP: no reponse set up for "
              "&3,8,2,0010,00000066,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF");
    EXPECT_EQ(station.alerts.size(), 1u);
}

TEST(PatternStep, TrainingThatPrintsSomethingFailsWithoutAnAlert) {
    // A line between echo and prompt is enough to fail the training, even though the console did
    // answer; because it answered, no alert is raised.
    Station station(dptest::Replies{{"device --key DisplayPort@Dock --execute do_sw_training 2 2.7",
                                     "device --key DisplayPort@Dock --execute do_sw_training 2 2.7\nlink failed\n:-)"}});
    const auto run = station.run(*station.make<OrliskVLTMethodPatternTest>(PatternTests(), PatternParams()));
    EXPECT_FALSE(run.answered);
    ExpectRows(run.results, {{"3.1", 0, "run time error"}});
    EXPECT_EQ(run.results[0]->failMessage(), "error sending diags command to set_mode");
    ASSERT_TRUE(run.error);
    // The console's line appears only in the step's error, while the row keeps the bare message.
    EXPECT_EQ(run.error->description(), "error sending diags command to set_mode: link failed");
    EXPECT_TRUE(station.alerts.empty());
}

TEST(DPTestStep, CheckDiagReturnAcceptsOnlyEchoAndPrompt) {
    Station station;
    auto step = station.make<OrliskVLTMethodPatternTest>(PatternTests());
    // The error's text is what must reach the operator as the alert when there is no reply at all.
    // A reply with an unwanted line in it returns false as well, but silently.
    const auto error = foundation::Error::make("d", 1, "console gone");
    EXPECT_TRUE(step->checkDiagReturn(std::vector<std::string>{"cmd", ":-)"}, nullptr));
    EXPECT_FALSE(step->checkDiagReturn(std::vector<std::string>{"cmd", "out", ":-)"}, nullptr));
    EXPECT_TRUE(station.alerts.empty());
    EXPECT_FALSE(step->checkDiagReturn(std::nullopt, error));
    EXPECT_EQ(station.alerts, (std::vector<std::string>{"console gone"}));
}

// ---- Hot plug ---------------------------------------------------------------------------

TEST(HPDStep, PassesWhenTheDockReportsTheExpectedState) {
    Station station;
    const auto run = station.run(
        *station.make<OrliskVLTMethodHPDTest>({Station::expecting("sleep", "No"), Station::expecting("wake", "No")}));
    EXPECT_TRUE(run.answered);
    ExpectRows(run.results, {{"3.1", 1, "1"}, {"3.2", 1, "1"}});
    // The extra holds the fixture's whole reply as one quoted text, not the "No" that was
    // compared.
    EXPECT_EQ(Return(run.results[0]),
              "\"&4,8,1,003C,00000000,00000000,00000000,P,00000000,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF\"");
    // One power toggle accounts for both waits; the retry in the next test doubles them to four.
    EXPECT_EQ(station.waits(), (std::vector<double>{1, 1}));
}

TEST(HPDStep, AFailedSleepCheckIsRetriedOnceAndOnlyTheRetryIsKept) {
    Station station;
    // The dock reports "No" each time, so the retry for "Yes" fails too. Row 3.1 must still appear
    // once, and the wake check must run after it.
    const auto run = station.run(
        *station.make<OrliskVLTMethodHPDTest>({Station::expecting("sleep", "Yes"), Station::expecting("wake", "No")}));
    EXPECT_TRUE(run.answered);
    ExpectRows(run.results, {{"3.1", 0, "0"}, {"3.2", 1, "1"}});
    EXPECT_EQ(run.results[0]->failMessage(), "Failed sleep; Actual value is: No;");
    // The dock's power was toggled again before the retry.
    EXPECT_EQ(station.waits(), (std::vector<double>{1, 1, 1, 1}));
}

// ---- HDCP -------------------------------------------------------------------------------

TEST(HDCPStep, MatchesTheComplianceLine) {
    Station station;
    const auto run = station.run(*station.make<OrliskVLTMethodHDCPTest>({Station::expecting("hdcp", "Yes")}));
    EXPECT_TRUE(run.answered);
    ExpectRows(run.results, {{"3.1", 1, "1"}});
    // The lines of the reply are joined by commas, echo and prompt included; the EDID step joins
    // its lines by semicolons.
    EXPECT_EQ(Return(run.results[0]), "\"device --get hdcp-compliant,Yes,:-)\"");
}

TEST(HDCPStep, UnansweredAuthenticationIsARuntimeError) {
    // Authentication comes before the compliance query, so an unanswered one ends the step without
    // a value to compare.
    Station station(dptest::Replies{{"device --key Display@Dock --execute authenticate", dptest::kNoPrompt}});
    const auto run = station.run(*station.make<OrliskVLTMethodHDCPTest>({Station::expecting("hdcp", "Yes")}));
    EXPECT_FALSE(run.answered);
    ExpectRows(run.results, {{"3.1", 0, "run time error"}});
    EXPECT_EQ(run.results[0]->failMessage(), "error sending diags command to exchange HDCP keys");
}

// ---- EDID -------------------------------------------------------------------------------

TEST(EDIDStep, ComparesTheDumpWithTheExpectedText) {
    const std::string sample = dp::kSampleEDIDExpected;
    std::string oneDigit = sample;
    oneDigit[20] = 'f';  // the sample holds '3' there
    // Blanks and tabs around the expected text are ignored, but a newline is not. The sample has
    // 263 characters and both sides are measured with one closing blank, so the added newline
    // gives 265 against 264.
    const struct {
        std::string expected;
        int32_t code;
        std::string failMessage;
    } cases[] = {
        {sample, 1, ""},
        {" \t" + sample + "\t ", 1, ""},
        {oneDigit, 0, "EDID mismatch at postion 20, expected f, got 3"},
        {sample + "\n", 0, "EDID expected length=265, actual length=264"},
    };
    for (const auto& c : cases) {
        Station station;
        const auto run = station.run(*station.make<OrliskVLTMethodEDIDTest>({Station::expecting("edid", c.expected)}));
        EXPECT_TRUE(run.answered);
        // The actual column stays "1" even for a mismatch; only the code and the failure message
        // tell the outcome.
        ExpectRows(run.results, {{"3.1", c.code, "1"}});
        EXPECT_EQ(run.results[0]->failMessage(), c.failMessage);
        EXPECT_EQ(station.logger->logged.size(), 1u);
    }
}

TEST(EDIDStep, ReturnIsTheLinesJoinedBySemicolons) {
    // The quotes in the reply show the doubling inside the joined text. The comparison with "x"
    // fails, yet the extra is recorded all the same.
    Station station(dptest::Replies{{"device --execute get_edid", "device --execute get_edid\n\"a\"\n:-)"}});
    const auto run = station.run(*station.make<OrliskVLTMethodEDIDTest>({Station::expecting("edid", "x")}));
    EXPECT_EQ(Return(run.results[0]), "\"device --execute get_edid;\"\"a\"\";:-)\"");
}

TEST(EDIDStep, ReplyOfNineLinesIsAnUnexpectedReturn) {
    std::string nine = dp::kSampleEDIDDump;
    // A dump line is 66 characters plus its newline, so erasing 67 removes the last data line
    // whole and leaves echo, seven data lines and prompt.
    nine.erase(nine.find("0000070:"), 67);
    Station station(dptest::Replies{{"device --execute get_edid", nine}});
    const auto run = station.run(*station.make<OrliskVLTMethodEDIDTest>({Station::expecting("edid", "x")}));
    EXPECT_FALSE(run.answered);
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->code(), 10003);
    // Searching backwards from position 0 can match only at the start, so this checks the opening
    // of the message and leaves the rest open.
    EXPECT_EQ(run.error->description().rfind("unexpected return from get_edid command device --execute get_edid\n", 0), 0u);
    // Here the actual text is "0", not "run time error" as in the other failed exchanges.
    ExpectRows(run.results, {{"3.1", 0, "0"}});
    EXPECT_EQ(run.results[0]->failMessage(), "invalid return from diag's get_edid command");
    EXPECT_TRUE(station.logger->logged.empty());
    EXPECT_TRUE(station.alerts.empty());
}

TEST(EDIDHelper, ShortDumpLinesReadAsEmptyPieces) {
    foundation::ErrorPtr error;
    // Lines that are not there add no digits, only the blank that closes each of eight lines: 4
    // digits + 8 blanks = 12 against the 5 characters of "00ff ".
    EXPECT_FALSE(OrliskVLTDPHelper::matchEDID({"echo", "0000000: 00ff", ":-)"}, "00ff ", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -1000);
    EXPECT_EQ(error->description(), "EDID expected length=5, actual length=12");
}

TEST(EDIDHelper, AMismatchInsideACharacterIsShownAsUtf8) {
    foundation::ErrorPtr error;
    // Lengths are counted in bytes, so both sides have 12 and the comparison goes on to the
    // characters. Byte 1 differs, and the message must show the whole three-byte character it
    // belongs to, since a lone byte would not be valid UTF-8.
    EXPECT_FALSE(OrliskVLTDPHelper::matchEDID({"echo", "0000000: 0\xEF\xBF\xBD", ":-)"}, "0abc        ", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "EDID mismatch at postion 1, expected a, got \xEF\xBF\xBD");
}

// ---- EDID checksum ----------------------------------------------------------------------

TEST(EDIDChecksumStep, ValueIsBetweenTheEqualsSignsAndALineWithoutOneIsARuntimeError) {
    const struct {
        // An empty reply text here means that no reply is scripted, so the station answers with
        // its bare prompt.
        std::string reply, expected;
        // False covers more than a line without "=": an empty value after it and an error line
        // that happens to contain one are refused too, although ChecksumFromLine alone would
        // return a text for both.
        bool answered;
        int32_t code;
        std::string actual, failMessage;
    } cases[] = {
        {"device --execute get_edid cksm\nchecksum = 0x4E\n:-)", "0x4E", true, 1, "1", ""},
        {"device --execute get_edid cksm\n=0x4E\n:-)", "0x4E", true, 1, "1", ""},
        {"device --execute get_edid cksm\n=0xC5\n:-)", "0x4E", true, 0, "0", "Failed cksm; Actual value is: 0xC5;"},
        // No "=": no value, not even one that an empty expected text would match.
        {"device --execute get_edid cksm\nchecksum 0x4E\n:-)", "0x4E", false, 0, "run time error",
         "no EDID checksum in the reply: checksum 0x4E"},
        {"", "", false, 0, "run time error", "no EDID checksum in the reply: :-)"},  // the bare prompt
        {"device --execute get_edid cksm\nchecksum =\n:-)", "", false, 0, "run time error", "no EDID checksum in the reply: checksum ="},
        {"device --execute get_edid cksm\nERROR: no = display\n:-)", "no", false, 0, "run time error",
         "no EDID checksum in the reply: ERROR: no = display"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        Station station(c.reply.empty() ? dptest::Replies{} : dptest::Replies{{"device --execute get_edid cksm", c.reply}});
        const auto run = station.run(*station.make<OrliskVLTMethodEDIDCksmTest>({Station::expecting("cksm", c.expected)}));
        EXPECT_EQ(run.answered, c.answered);
        ExpectRows(run.results, {{"3.1", c.code, c.actual}});
        // A passing result has no failure message, which is read here as an empty text to fit the
        // table.
        EXPECT_EQ(run.results[0]->failMessage().value_or(""), c.failMessage);
        EXPECT_EQ(station.logger->logged.size(), c.answered ? 1u : 0u);  // the host logs a NO's results
        EXPECT_TRUE(station.alerts.empty());
        if (!c.answered) {
            ASSERT_TRUE(run.error);
            EXPECT_EQ(run.error->code(), 10003);
            EXPECT_EQ(run.error->description(), c.failMessage);
        }
    }
}

// ---- Training results -------------------------------------------------------------------

std::vector<VLTSubTestInfo> TrainingTests() {
    // The swings have no expected text, so any value found is recorded and passes; the
    // pre-emphasis values must lie between 0 and 2.
    return {Station::expecting("swing 1", ""), Station::between("pre 1", 0, 2), Station::expecting("swing 2", ""),
            Station::between("pre 2", 0, 2)};
}

TEST(TrainingStep, RecordsSwingsAndComparesPreEmphasis) {
    // The swing "0, 400 mV" is kept whole, comma and unit included. Lane 2's pre-emphasis of 3
    // lies above the limit of 2, so row 3.4 fails as a comparison and the step still counts as
    // answered.
    Station station(dptest::Replies{{"device --key DisplayPort@Dock --get lane-1-swing", "device --key DisplayPort@Dock --get lane-1-swing\n0, 400 mV\n:-)"},
                     {"device --get lane-2-preemphasis", "device --get lane-2-preemphasis\n3\n:-)"}});
    const auto run = station.run(*station.make<OrliskVLTMethodLogTrainingResults>(TrainingTests()));
    EXPECT_TRUE(run.answered);
    ExpectRows(run.results, {{"3.1", 1, "0, 400 mV"}, {"3.2", 1, "1.000000"}, {"3.3", 1, "0"}, {"3.4", 0, "3.000000"}});
    EXPECT_EQ(station.logger->logged.size(), 4u);
}

// The pre-emphasis is the whole value read as one number: checked against the limits (0 to 3
// here) when it is one, a runtime error for the check when it is not, never a part of it.
TEST(TrainingStep, PreEmphasisIsTheWholeValueAsOneNumber) {
    // Values such as "-0.7" and "3.5" are numbers outside the limits and keep their reading as the
    // actual text. "1e400" is too large for a double and "0x7" is not decimal notation, so neither
    // yields a number.
    const struct {
        const char* value;
        int32_t code;
        const char* actual;  // "run time error": no number
    } cases[] = {
        {"3", 1, "3.000000"},   {" 2.5\t", 1, "2.500000"}, {"1e0", 1, "1.000000"},
        {"3.5", 0, "3.500000"}, {"-0.7", 0, "-0.700000"}, {"1e400", 0, "run time error"},
        {"0x7", 0, "run time error"}, {"2,5", 0, "run time error"}, {"3 V", 0, "run time error"},
        {"n/a", 0, "run time error"}, {"nan", 0, "run time error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Station station(dptest::Replies{
            {"device --get lane-1-preemphasis", std::string("device --get lane-1-preemphasis\n") + c.value + "\n:-)"}});
        const auto run = station.run(*station.make<OrliskVLTMethodLogTrainingResults>(
            {Station::expecting("swing 1", ""), Station::between("pre 1", 0, 3), Station::expecting("swing 2", ""),
             Station::between("pre 2", 0, 3)}));
        // Row 1 is read below, so the test stops here if the step ended before the pre-emphasis
        // check. The number of later rows depends on whether that check was a runtime error.
        ASSERT_GE(run.results.size(), 2u);
        EXPECT_EQ(run.results[1]->result(), c.code);
        EXPECT_EQ(run.results[1]->actual(), c.actual);
        // The conversion to std::string makes this compare the characters; two const char pointers
        // would compare addresses.
        if (std::string(c.actual) == "run time error") {
            EXPECT_EQ(run.results[1]->failMessage(), "no lane pre-emphasis in the reply: " + std::string(c.value));
        }
    }
}

// A command whose output no check reads fails its check when the console answers with an error
// line: a runtime error "<message>: <error line>", no alert, the step ends.
// A console error line in answer to a command whose output no check reads fails the check: a
// runtime error for the sub-test (the pattern step's carries its own message alone), no alert,
// and the step stops with the console's line as its reason.
TEST(ConsoleRefusal, AnErrorLineFailsTheCheck) {
    // Selects which step to run for a case, because each refused command belongs to one of three
    // steps.
    enum StepKind { kHdcp, kPrbs, kPattern };
    const struct {
        // failMessage is what the row shows and reason what the step's error says. They are the
        // same for HDCP and PRBS, while the pattern step adds the console's line only to the
        // reason.
        std::string command, errorLine, failMessage, reason;
        StepKind step;
    } cases[] = {
        {"device --key Display@Dock --execute authenticate", "ERROR: no HDCP keys",
         "error sending diags command to exchange HDCP keys: ERROR: no HDCP keys",
         "error sending diags command to exchange HDCP keys: ERROR: no HDCP keys", kHdcp},
        {"device --execute do_prbs7 2 2 0", "ERROR: unknown command",
         "error sending diags command to do prbs7 testing: ERROR: unknown command",
         "error sending diags command to do prbs7 testing: ERROR: unknown command", kPrbs},
        {"device --key DisplayPort@Dock --execute do_sw_training 2 2.7", "ERROR: link training failed",
         "error sending diags command to set_mode", "error sending diags command to set_mode: ERROR: link training failed",
         kPattern},
        {"device --key Display@Dock --execute set_mode 1920x1080", "ERROR: mode not supported",
         "error sending diags command to set_mode", "error sending diags command to set_mode: ERROR: mode not supported",
         kPattern},
        {"device --execute display_pattern", "error: no display",
         "error sending diags command to display_pattern", "error sending diags command to display_pattern: error: no display",
         kPattern},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Echo, error line and prompt make a complete reply, so the failure comes from the line's
        // content and not from a timeout. Both "ERROR:" and "error:" must be recognised.
        Station station(dptest::Replies{{c.command, c.command + "\n" + c.errorLine + "\n:-)"}});
        const auto run = c.step == kHdcp ? station.run(*station.make<OrliskVLTMethodHDCPTest>({Station::expecting("hdcp", "Yes")}))
                         : c.step == kPrbs
                             ? station.run(*station.make<OrliskVLTMethodDPPRBS>(PRBSTests()))
                             : station.run(*station.make<OrliskVLTMethodPatternTest>(PatternTests(), PatternParams()));
        EXPECT_FALSE(run.answered);
        ExpectRows(run.results, {{"3.1", 0, "run time error"}});
        EXPECT_EQ(run.results[0]->failMessage(), c.failMessage);
        ASSERT_TRUE(run.error);
        // A refused command has its own code, 10005, apart from the 10004 for a reply without a
        // value.
        EXPECT_EQ(run.error->code(), 10005);
        EXPECT_EQ(run.error->description(), c.reason);
        EXPECT_TRUE(station.alerts.empty());
    }
}

// A reply that holds no value (line 2 missing, blank, the prompt or an error line, or two lines
// that could each be the value; the cases give what follows the echo) is a failed exchange: a
// runtime error for the sub-test naming the lines, no value recorded, no alert, and the step ends.
TEST(ConsoleValue, AReplyWithoutAValueIsARuntimeError) {
    const std::string swing1 = "device --key DisplayPort@Dock --get lane-1-swing";
    const std::string preemphasis1 = "device --get lane-1-preemphasis";
    const std::string compliant = "device --get hdcp-compliant";
    const struct {
        // The reply text starts with a newline because the command is put in front of it as the
        // echo. In "7:-)" the prompt is stuck to the digit, and the line is refused rather than
        // read as 7.
        std::string command, reply;
        bool hdcp;  // else the training step
        // For a pre-emphasis case the swing before it has already passed with "0", so its row
        // stands ahead of the failing one.
        std::vector<Row> rows;
        std::string failMessage;
    } cases[] = {
        {swing1, "\n:-) ", false, {{"3.1", 0, "run time error"}}, "no lane swing in the reply: :-)"},  // an early prompt
        {swing1, "\n \t\n:-)", false, {{"3.1", 0, "run time error"}}, "no lane swing in the reply:  \t"},
        {swing1, "\nERROR: unknown command\n:-)", false, {{"3.1", 0, "run time error"}},
         "no lane swing in the reply: ERROR: unknown command"},
        {preemphasis1, "\nerror\n:-)", false, {{"3.1", 1, "0"}, {"3.2", 0, "run time error"}},
         "no lane pre-emphasis in the reply: error"},
        {preemphasis1, "\n7:-)", false, {{"3.1", 1, "0"}, {"3.2", 0, "run time error"}},
         "no lane pre-emphasis in the reply: 7:-)"},
        {compliant, "\n:-)", true, {{"3.1", 0, "run time error"}}, "no HDCP compliance in the reply: :-)"},
        // A line the console printed on its own inside the reply: which line answers is unknown.
        {swing1, "\nstatus: link trained\n0\n:-)", false, {{"3.1", 0, "run time error"}},
         "no lane swing in the reply: status: link trained | 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        Station station(dptest::Replies{{c.command, c.command + c.reply}});
        // The HDCP check expects an empty text here, so a reply without a value would pass if it
        // were treated as empty instead of as an error.
        const auto run = c.hdcp ? station.run(*station.make<OrliskVLTMethodHDCPTest>({Station::expecting("hdcp", "")}))
                                : station.run(*station.make<OrliskVLTMethodLogTrainingResults>(TrainingTests()));
        EXPECT_FALSE(run.answered);
        ExpectRows(run.results, c.rows);
        // The step ends at the failed exchange, so the failing row is the last one.
        EXPECT_EQ(run.results.back()->failMessage(), c.failMessage);
        ASSERT_TRUE(run.error);
        EXPECT_EQ(run.error->code(), 10004);
        EXPECT_EQ(run.error->description(), c.failMessage);
        EXPECT_TRUE(station.alerts.empty());
        EXPECT_TRUE(station.logger->logged.empty());  // the host logs a NO's results
    }
}

TEST(HPDStep, AStateReplyWithoutAValueIsARuntimeErrorThenRetried) {
    // The "No" stands after the prompt on the same line, where it must not be taken for the state.
    Station station(dptest::Replies{{"device --key DisplayPort@Dock --get connected", "device --key DisplayPort@Dock --get connected\n:-) No"}});
    const auto run = station.run(
        *station.make<OrliskVLTMethodHPDTest>({Station::expecting("sleep", ""), Station::expecting("wake", "")}));
    // Each check's retry meets the same reply: its runtime error stands.
    ExpectRows(run.results, {{"3.1", 0, "run time error"}, {"3.2", 0, "run time error"}});
    EXPECT_EQ(run.results[0]->failMessage(), "no hot plug status in the reply: :-)");  // the reply ends at its prompt
    EXPECT_EQ(run.error->code(), 10004);
    EXPECT_TRUE(station.alerts.empty());
}

TEST(TrainingStep, UnansweredQueryIsARuntimeError) {
    // Only the last of the four queries goes unanswered, so the three earlier rows keep their
    // values and the error falls on row 3.4 alone.
    Station station(dptest::Replies{{"device --get lane-2-preemphasis", dptest::kNoPrompt}});
    const auto run = station.run(*station.make<OrliskVLTMethodLogTrainingResults>(TrainingTests()));
    EXPECT_FALSE(run.answered);
    ExpectRows(run.results, {{"3.1", 1, "0"}, {"3.2", 1, "1.000000"}, {"3.3", 1, "0"}, {"3.4", 0, "run time error"}});
    EXPECT_EQ(run.results[3]->failMessage(), "error sending diags command to read lane-preemphasis");
}

}  // namespace
