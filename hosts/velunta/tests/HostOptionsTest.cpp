/*
 * Checks how host::ParseHostOptions turns a command line into options or into an error text, and
 * what host::HostUsage prints. The parsing tests go through one helper that puts a program name in
 * front of their arguments and passes on an error string owned by the test. Tests that expect
 * success assert the returned optional before reading it, so a refused command line ends the test
 * with the parser's error text instead of dereferencing an empty optional.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velunta/HostOptions.h"

namespace {

std::optional<host::HostOptions> Parse(std::vector<const char*> args, std::string& error) {
    // Takes the place of argv[0], so an empty list still reaches the parser as argc 1. The array
    // has no null pointer after its last element, unlike the argv of main, so argc is the only
    // bound.
    args.insert(args.begin(), "velunta-host");
    return host::ParseHostOptions(static_cast<int>(args.size()), args.data(), error);
}

TEST(HostOptions, ReadsEveryOption) {
    std::string error;
    const auto options = Parse({"-n", "3", "--virtual-clock", "--verbose", "--log-dir", "/tmp/logs", "-i",
                                "table.csv", "-s", "bsdPath=/dev/ttyUSB0", "--station-info",
                                "empty=", "DisplayPortTests.bundle"},
                               error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->bundlePath, "DisplayPortTests.bundle");
    EXPECT_EQ(options->devices, 3);
    EXPECT_TRUE(options->virtualClock);
    EXPECT_TRUE(options->verbose);
    EXPECT_EQ(options->logFolder, "/tmp/logs");
    EXPECT_EQ(options->instrumentTable, "table.csv");
    using Pair = std::pair<std::string, std::string>;
    // Both spellings, -s and --station-info, add to one list, which keeps command line order. A
    // value may be empty ("empty=" gives {"empty", ""}), but a key may not: "=x" is refused below.
    EXPECT_EQ(options->stationInfo,
              (std::vector<Pair>{{"bsdPath", "/dev/ttyUSB0"}, {"empty", ""}}));
}

TEST(HostOptions, AnOptionGivenAgainHoldsItsLaterValue) {
    // The run command puts its own log folder before the user's arguments.
    std::string error;
    // The long and short spellings set the same option: --log-dir gives build/dp-logs, then -l
    // replaces it with mine, just as the second -n turns 2 into 3.
    const auto options = Parse({"--log-dir", "build/dp-logs", "-n", "2", "-l", "mine", "-n", "3", "B.bundle"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->logFolder, "mine");
    EXPECT_EQ(options->devices, 3);
}

TEST(HostOptions, DefaultsRunOneDeviceOnTheRealClock) {
    std::string error;
    const auto options = Parse({"B.bundle"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->devices, 1);
    EXPECT_FALSE(options->virtualClock);
    EXPECT_FALSE(options->verbose);
    EXPECT_TRUE(options->logFolder.empty());
    EXPECT_TRUE(options->instrumentTable.empty());
    EXPECT_TRUE(options->stationInfo.empty());
}

TEST(HostOptions, RefusesBadCommandLines) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    // The texts are compared whole, so each must quote the offending argument exactly. "2x" shows
    // that a number followed by other characters is refused, not read as 2.
    const Case cases[] = {
        {{}, "no bundle given"},
        {{"A.bundle", "B.bundle"}, "only one bundle can be loaded: B.bundle"},
        {{"--devices"}, "option --devices needs a value"},
        {{"-n", "0", "B.bundle"}, "the number of devices must be a whole number of at least 1: 0"},
        {{"-n", "2x", "B.bundle"}, "the number of devices must be a whole number of at least 1: 2x"},
        {{"-n", "-1", "B.bundle"}, "the number of devices must be a whole number of at least 1: -1"},
        {{"-l", "", "B.bundle"}, "the log folder must not be empty"},
        {{"-i", "", "B.bundle"}, "the instrument table must not be empty"},
        {{"-s", "novalue", "B.bundle"}, "station info must be KEY=VALUE: novalue"},
        {{"-s", "=x", "B.bundle"}, "station info must be KEY=VALUE: =x"},
        {{"--fast", "B.bundle"}, "unknown option --fast"},
    };
    for (const auto& c : cases) {
        // A fresh string for each row, so a text left by the row before cannot satisfy the
        // comparison.
        std::string error;
        EXPECT_FALSE(Parse(c.args, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(HostOptions, HelpNeedsNoBundle) {
    std::string error;
    const auto options = Parse({"--help"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(options->help);
}

TEST(HostOptions, UsageGivesTheDefaults) {
    const std::string usage = host::HostUsage("velunta-host");
    // The variable names are expected literally, not replaced by their values.
    EXPECT_NE(usage.find("(default $DISPLAYPORT_LOG_DIR, else /tmp/Displayport/logs)"), std::string::npos) << usage;
    EXPECT_NE(usage.find("$VELUNTA_TESTER_CONFIG, else /vault/Velunta/TesterConfig_oc.csv)"), std::string::npos) << usage;
    // The manual's EXIT STATUS section, generated into the help at build time.
    EXPECT_NE(usage.find("Exit status:\nThe highest code that holds:\n  0  every device"), std::string::npos) << usage;
}

}  // namespace
