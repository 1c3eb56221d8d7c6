// The diagnostics console over a scripted port, the simulated port and pseudo-terminals.

#include "foundation/Clock.h"
#include "pty/PtyPair.h"
#include "foundation/SystemLog.h"
#include "framework/VLTDiags.h"
#include "framework/VLTSimSerial.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <cstring>
#include <thread>

#include "framework/VLTUtil.h"

namespace vlt_diags_test {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

// A port whose reads hand out prepared chunks, one per read ("" once they are used up).
class ScriptedPort : public VLTSerial {
public:
    explicit ScriptedPort(std::deque<std::string> chunks) : VLTSerial("/dev/scripted"), chunks_(std::move(chunks)) {}
    bool write(const std::string& text, foundation::ErrorRef) override {
        written += text;
        return true;
    }
    std::optional<std::string> read(int32_t, foundation::ErrorRef) override {
        ++reads;
        if (chunks_.empty()) return std::string();
        std::string chunk = chunks_.front();
        chunks_.pop_front();
        return chunk;
    }
    std::string written;
    int reads = 0;

private:
    std::deque<std::string> chunks_;
};

class Diags : public ::testing::Test {
protected:
    std::shared_ptr<foundation::VirtualClock> clock_ = std::make_shared<foundation::VirtualClock>();
    foundation::ScopedClock useClock_{clock_};
};

// A reply ends at a prompt and is this command's only when its first line echoes the command;
// one that does not (a late reply, a stray prompt) is discarded and logged, and the reading goes
// on for the reply that does, or times out.
TEST_F(Diags, ReplyLinesEndAtThePromptOfTheReplyThatEchoesTheCommand) {
    struct Case {
        std::deque<std::string> chunks;
        std::optional<Lines> lines;
        const char* discarded = nullptr;
    } cases[] = {
        {{"sn\r\n", "123456789\r\n:-", ") "}, Lines{"sn", "123456789", ":-)"}},
        {{" \tsn\r\nout :-)  \t"}, Lines{"sn", "out :-)"}},
        {{"sn\r\n\r\n:-)\r\nafter"}, Lines{"sn", "", ":-)"}},
        {{"ver\r\n1.2\r\n:-) sn\r\n7\r\n:-) "}, Lines{"sn", "7", ":-)"}, "ver\r\n1.2\r\n:-)"},
        {{"get_edid cksm\r\nchecksum = 0xC5\r\n:-) ", "sn\r\n7\r\n:-)"}, Lines{"sn", "7", ":-)"},
         "get_edid cksm\r\nchecksum = 0xC5\r\n:-)"},
        {{":-) ", "sn\r\n7\r\n:-)"}, Lines{"sn", "7", ":-)"}, ":-)"},
        {{":-)"}, std::nullopt, ":-)"},
        {{"\n:-)"}, std::nullopt, "\n:-)"},
        {{"snx\r\n7\r\n:-)"}, std::nullopt, "snx\r\n7\r\n:-)"},
        // A line the console printed on its own before the echo: the reply begins at the echo.
        {{"hdcp: session established\r\nsn\r\n7\r\n:-) "}, Lines{"sn", "7", ":-)"}, "hdcp: session established\r\n"},
        {{"hdcp: session established\r\n", "sn\r\n7\r\n:-)"}, Lines{"sn", "7", ":-)"}, "hdcp: session established\r\n"},
        {{"\r\n", "sn\r\n7\r\n:-)"}, Lines{"sn", "7", ":-)"}},
        {{"ver\r\n1.2\r\n:-) [log] x\r\nsn\r\n7\r\n:-)"}, Lines{"sn", "7", ":-)"}, " [log] x\r\n"},
        // Without the echo, a line of its own and a prompt answer nothing.
        {{"[log] x\r\n:-)"}, std::nullopt, "[log] x\r\n:-)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunks.front());
        auto port = std::make_shared<ScriptedPort>(c.chunks);
        auto diags = VLTDiags::initWithPort(port);
        EXPECT_EQ(diags->timeOutInSeconds(), 12.0);
        foundation::SystemLogCapture log;
        EXPECT_EQ(diags->sendCommand("sn", nullptr), c.lines);
        EXPECT_EQ(port->written, "sn\n");
        if (c.discarded) {
            EXPECT_TRUE(log.contains(std::string("{Diags_Discard /dev/scripted}: ") + c.discarded));
        }
    }
}

// A reply ends at its prompt: what came after it in the same read (a status line, the prompt
// printed again) is the console's own, as it would be a moment later, and is discarded and logged
// with the next command's discard; so is what a command read before its time-out.
TEST_F(Diags, WhatFollowsAPromptGoesWithTheNextCommandsDiscard) {
    const struct {
        std::deque<std::string> chunks;
        Lines first;
        const char* discarded;
    } cases[] = {
        {{"a\r\n:-) status: link trained\r\n", "b\r\n1\r\n:-) "}, Lines{"a", ":-)"}, "status: link trained\r\n"},
        {{"a\r\n:-) \r\n:-) ", "b\r\n1\r\n:-) "}, Lines{"a", ":-)"}, "\r\n:-) "},
        {{"a\r\n:-) [usb] re", "set\r\nb\r\n1\r\n:-) "}, Lines{"a", ":-)"}, "[usb] re"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunks.front());
        auto diags = VLTDiags::initWithPort(std::make_shared<ScriptedPort>(c.chunks));
        EXPECT_EQ(diags->sendCommand("a", nullptr), c.first);
        foundation::SystemLogCapture log;
        EXPECT_EQ(diags->sendCommand("b", nullptr), (Lines{"b", "1", ":-)"}));
        EXPECT_TRUE(log.contains(std::string("{Diags_Discard /dev/scripted}: ") + c.discarded)) << c.discarded;
    }
    // Read before a time-out: logged with the next command.
    auto diags = VLTDiags::initWithPort(std::make_shared<ScriptedPort>(std::deque<std::string>{"a\r\nhalf a rep"}));
    diags->setTimeOutInSeconds(0.1);
    EXPECT_EQ(diags->sendCommand("a", nullptr), std::nullopt);
    foundation::SystemLogCapture log;
    EXPECT_EQ(diags->sendCommand("b", nullptr), std::nullopt);
    EXPECT_TRUE(log.contains("{Diags_Discard /dev/scripted}: a\r\nhalf a rep"));
}

TEST(DiagsValueLine, BlankPromptAndErrorLinesCarryNoValue) {
    const struct {
        const char* line;
        bool value;
    } cases[] = {
        {"serial: 123456789", true}, {"0, 400 mV", true}, {"No", true}, {"errors: 0", true}, {"terror", true},
        {"", false}, {" \t", false}, {":-)", false}, {"sn:-)", false}, {":-) 0", false},
        {"ERROR: unknown command", false}, {"error", false}, {" Error unknown", false}, {"eRRoR:x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(VLTDiags::isValueLine(c.line), c.value) << c.line;
}

TEST_F(Diags, ACommandAlwaysCostsAtLeastOneRead) {
    auto port = std::make_shared<ScriptedPort>(std::deque<std::string>{"a\n:-)", "b\n:-)"});
    auto diags = VLTDiags::initWithPort(port);
    EXPECT_EQ(diags->sendCommand("a", nullptr), (Lines{"a", ":-)"}));
    EXPECT_EQ(port->reads, 1);
    EXPECT_EQ(diags->sendCommand("b", nullptr), (Lines{"b", ":-)"}));
    EXPECT_EQ(port->reads, 2);
}

TEST_F(Diags, NoPromptTimesOutAfterTwelveSeconds) {
    for (std::deque<std::string> chunks : {std::deque<std::string>{}, std::deque<std::string>{":)", "\n"},
                                           std::deque<std::string>{":-"}}) {
        auto diags = VLTDiags::initWithPort(std::make_shared<ScriptedPort>(chunks));
        const auto start = clock_->now();
        foundation::SystemLogCapture log;
        foundation::ErrorPtr error;
        EXPECT_EQ(diags->sendCommand("sn", &error), std::nullopt);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), VLTFrameworkErrorDomain);
        EXPECT_EQ(error->code(), -10001);
        EXPECT_EQ(error->description(), "timeout trying to read from diags");
        EXPECT_TRUE(log.contains("timeout reading from diags"));
        EXPECT_GT(clock_->now() - start, 12s);
        EXPECT_LT(clock_->now() - start, 12s + 20ms);
    }
}

TEST_F(Diags, OpenNeedsThePromptAsTheLastLine) {
    struct Case {
        std::deque<std::string> chunks;
        bool opens;
    } cases[] = {
        {{"\r\n:-)   "}, true},
        {{"\n:-)"}, true},
        // The reply ends at its prompt: what follows is discarded with the next command.
        {{":-) ready\r\n"}, true},
        {{"\n:-)\nlogin:"}, true},
        {{"ready\r\n"}, false},
        {{"[usb] port 2 reset\r\n", "\r\n:-) "}, true},  // a line of the console's own before the echo
        {{}, false},  // the command itself fails: its error is replaced
    };
    for (const Case& c : cases) {
        auto port = std::make_shared<ScriptedPort>(c.chunks);
        auto diags = VLTDiags::initWithPort(port);
        foundation::ErrorPtr error;
        EXPECT_EQ(diags->open(&error), c.opens);
        EXPECT_EQ(port->written, "\n");
        if (c.opens) {
            EXPECT_FALSE(error);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), 15000);
            EXPECT_EQ(error->description(), "No diags prompot found");
        }
    }
}

TEST_F(Diags, OverTheSimulatedPort) {
    VLTSimSerial::setResponseMap({{"\n", "\n:-) "}, {"sn\n", "sn\r\n123456789\r\n:-) "}});
    auto port = std::make_shared<VLTSimSerial>("/dev/sim-diags");
    port->setDelayTimeInSeconds(0.05);
    ASSERT_TRUE(port->open(nullptr));
    auto diags = VLTDiags::initWithPort(port);
    EXPECT_TRUE(diags->open(nullptr));
    EXPECT_EQ(diags->sendCommand("sn", nullptr), (Lines{"sn", "123456789", ":-)"}));
    EXPECT_EQ(diags->sendCommand("menu -i", nullptr), (Lines{"menu -i", ":-)"}));  // its echo and the prompt
    // A closed port refuses the command.
    EXPECT_TRUE(diags->com()->close(nullptr));
    foundation::ErrorPtr error;
    EXPECT_EQ(diags->sendCommand("sn", &error), std::nullopt);
    EXPECT_EQ(error->code(), -10000);
    EXPECT_TRUE(diags->resetCommunication(nullptr));
    EXPECT_EQ(diags->sendCommand("sn", nullptr), (Lines{"sn", "123456789", ":-)"}));
}

TEST(DiagsOnPty, InitOpensThePortAndTalksToTheConsole) {
    sim::PtyPair pty;
    auto diags = VLTDiags::init(pty.devicePath());
    ASSERT_TRUE(diags);
    EXPECT_EQ(diags->com()->baudRate(), 115200u);
    std::thread console([&] {
        EXPECT_EQ(pty.read(4, 5s), "ver\n");
        pty.write("ver\r\n1.2.3\r\n:-) ");
    });
    EXPECT_EQ(diags->sendCommand("ver", nullptr), (Lines{"ver", "1.2.3", ":-)"}));
    console.join();

    foundation::SystemLogCapture log;
    EXPECT_EQ(VLTDiags::init(pty.devicePath()), nullptr) << "the port is held";
    EXPECT_TRUE(log.contains("error opening comport for diag: "));
}

// A console over the pseudo-terminal's device end, its port's time-out 1 s (the quiet a discard
// waits for after a failed exchange); null when the port does not open.
std::shared_ptr<VLTDiags> ConsoleOn(const sim::PtyPair& pty, double timeOutInSeconds) {
    auto port = std::make_shared<VLTSerial>(pty.devicePath());
    port->setTimeOutInSeconds(1);
    if (!port->open(nullptr)) return nullptr;
    auto diags = VLTDiags::initWithPort(port);
    diags->setTimeOutInSeconds(timeOutInSeconds);
    return diags;
}

// A console that answers after the command timed out: before the next command, or while it is
// going out. The next command reads its own reply, and what came late is logged as discarded
// when it holds more than white space.
TEST(DiagsOnPty, TheLateRestOfAReplyDoesNotEndTheNextOne) {
    const struct Case {
        const char* late;
        std::chrono::milliseconds lateBy;  // 0: there before the next command
        bool logged;
    } cases[] = {
        {"ver\r\n1.2.3\r\n:-) ", 0ms, true},
        {"ver\r\n1.2.3\r\n:-) ", 300ms, true},
        {" \r\n", 0ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.late + std::to_string(c.lateBy.count()));
        sim::PtyPair pty;
        auto diags = ConsoleOn(pty, 0.5);
        ASSERT_TRUE(diags);
        foundation::SystemLogCapture log;
        EXPECT_EQ(diags->sendCommand("ver", nullptr), std::nullopt);
        EXPECT_EQ(pty.read(4, 5s), "ver\n");
        if (c.lateBy == 0ms) {
            pty.write(c.late);
            ASSERT_TRUE(pty.waitDeviceHolds(std::strlen(c.late), 5s));
        }
        std::thread console([&] {
            if (c.lateBy > 0ms) {
                std::this_thread::sleep_for(c.lateBy);
                pty.write(c.late);
            }
            EXPECT_EQ(pty.read(3, 5s), "sn\n");
            pty.write("sn\r\n123456789\r\n:-) ");
        });
        diags->setTimeOutInSeconds(5);
        EXPECT_EQ(diags->sendCommand("sn", nullptr), (Lines{"sn", "123456789", ":-)"}));
        console.join();
        EXPECT_EQ(log.contains("{Diags_Discard " + pty.devicePath() + "}: " + c.late), c.logged);
    }
}

// A reply that ends before the console's real answer: a stray prompt alone (no echo: discarded,
// the reading goes on for the real answer), or a reply whose line 2 the caller found without a
// value; the real answer follows once the port took the early end. After the latter the next command first waits for
// the line to stay quiet, so the late answer is discarded instead of answering it.
TEST(DiagsOnPty, AnEarlyEndOfAReplyBringsTheConsoleBackInStep) {
    const struct {
        const char* early;
        bool noted;  // the caller notes the reply as without a value
    } cases[] = {{":-) ", false}, {"lane-1-swing\r\nERROR: busy\r\n:-) ", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.early);
        sim::PtyPair pty;
        auto diags = ConsoleOn(pty, 5);
        ASSERT_TRUE(diags);
        const std::string late = "lane-1-swing\r\n0\r\n:-) ";
        std::thread console([&] {
            EXPECT_EQ(pty.read(13, 5s), "lane-1-swing\n");
            pty.write(c.early);
            ASSERT_TRUE(pty.waitDeviceTaken(10s));
            pty.write(late);
            EXPECT_EQ(pty.read(19, 10s), "lane-1-preemphasis\n");
            pty.write("lane-1-preemphasis\r\n7\r\n:-) ");
        });
        const auto swing = diags->sendCommand("lane-1-swing", nullptr);
        ASSERT_TRUE(swing);
        if (c.noted) diags->noteReplyWithoutValue();
        // Read apart, the early end is the whole reply; read together, it holds the answer too.
        const bool apart = std::find(swing->begin(), swing->end(), "0") == swing->end();
        foundation::SystemLogCapture log;
        EXPECT_EQ(diags->sendCommand("lane-1-preemphasis", nullptr), (Lines{"lane-1-preemphasis", "7", ":-)"}));
        console.join();
        if (apart) {
            EXPECT_TRUE(log.contains("{Diags_Discard " + pty.devicePath() + "}: " + late));
        }
    }
}

}  // namespace

}  // namespace vlt_diags_test
