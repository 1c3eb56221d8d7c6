// The host program against consoles whose replies hold no value, or values that hold commas: the
// console is played by the test on a pseudo-terminal (so on the real clock), the fixture is
// simulated. A reply without a value never passes for one, and every CSV row keeps the header's
// columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pty/PtyConsole.h"
#include "testing/CsvRecords.h"
#include "testing/ProgramRun.h"
#include "testing/TempFolder.h"

namespace host_console_value_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Piece = sim::ConsolePiece;
using sim::ConsoleScript;
using sim::PtyConsole;

// The console's usual answer: the echo, the output lines and the prompt, with CR LF line ends.
std::vector<Piece> Reply(const std::string& command, const std::vector<std::string>& output = {}) {
    std::string text = command + "\r\n";
    for (const std::string& line : output) text += line + "\r\n";
    return {{text + ":-) "}};
}

// A console that answers the serial number query with `snOutput` and the lane queries with the
// values given (lane-1-swing "0" and so on by default); every other command prints nothing.
ConsoleScript Console(const std::vector<std::string>& snOutput, std::map<std::string, std::vector<Piece>> special = {}) {
    return [snOutput, special](const std::string& command) {
        if (command.empty()) return std::vector<Piece>{{"\r\n:-) "}};
        if (command == "sn") return Reply(command, snOutput);
        for (const auto& [suffix, pieces] : special)
            if (command.size() >= suffix.size() && command.compare(command.size() - suffix.size(), suffix.size(), suffix) == 0)
                return pieces;
        for (const char* lane : {"lane-1-swing", "lane-2-swing"})
            if (command.find(lane) != std::string::npos) return Reply(command, {"0"});
        if (command.find("lane-1-preemphasis") != std::string::npos) return Reply(command, {"1"});
        if (command.find("lane-2-preemphasis") != std::string::npos) return Reply(command, {"2"});
        return Reply(command);
    };
}

// Columns of the CSV log (the simulated station's header).
enum Column { kSerial = 7, kSite = 8, kTest = 9, kSubTest = 10, kValue = 13, kMark = 14 };

class HostConsoleValue : public ::testing::Test {
protected:
    // A copy of the bundle whose default flow holds only `steps` (every step when none), with
    // the station attribute SNType given; Site2 disabled unless both sites are asked for.
    fs::path Bundle(const std::set<std::string>& steps, int snType = 0, bool bothSites = false) const {
        const fs::path bundle = folder_ / ("DisplayPortTests-" + std::to_string(++copies_) + ".bundle");
        fs::copy(DP_BUNDLE, bundle, fs::copy_options::recursive);
        const fs::path config = bundle / "Contents/Resources/TestConfig.plist";
        std::stringstream text;
        text << std::ifstream(config).rdbuf();
        std::string edited = text.str();
        const std::string snTypeLine = "<key>SNType</key><integer>0</integer>";
        edited.replace(edited.find(snTypeLine), snTypeLine.size(),
                       "<key>SNType</key><integer>" + std::to_string(snType) + "</integer>");
        const std::string site2 = "<key>Site2</key>\n\t\t<dict>\n";
        if (!bothSites) edited.insert(edited.find(site2) + site2.size(), "\t\t\t<key>disable</key><true/>\n");
        for (size_t at = 0; !steps.empty() && (at = edited.find("\t\t\t<dict>\n\t\t\t\t<key>class</key><string>", at)) != std::string::npos;) {
            const std::string end = "\n\t\t\t</dict>\n";
            const size_t after = edited.find(end, at) + end.size();
            const size_t name = at + std::string_view("\t\t\t<dict>\n\t\t\t\t<key>class</key><string>").size();
            if (!steps.count(edited.substr(name, edited.find('<', name) - name))) {
                edited.erase(at, after - at);
            } else {
                at = after;
            }
        }
        std::ofstream(config, std::ios::trunc) << edited;
        return bundle;
    }

    // Runs the host with one site's console on `consolePath` (real) and the simulated fixture;
    // with no console path the whole simulated station, on the virtual clock.
    station::test::ProgramRun Host(const fs::path& bundle, const std::string& consolePath = "", int devices = 1) const {
        fs::remove_all(folder_ / "logs");
        std::string table = SIM_TABLE, options = "--virtual-clock ";
        if (!consolePath.empty()) {
            table = (folder_ / "instruments.csv").string();
            std::ofstream(table) << "name,class,sim,attributes\ndiags1,VLTDiags,0,bsdPath=" << consolePath
                                 << "\ndavdp1,VLTKelDPEther,1,ip=127.0.0.1\n";
            options = "";
        }
        options += "--devices " + std::to_string(devices) + " ";
        return station::test::RunProgram(std::string("'") + VELUNTA_HOST + "' " + options + "--log-dir '" +
                                             (folder_ / "logs").string() + "' --instruments '" + table + "' '" +
                                             bundle.string() + "'",
                                         (folder_ / "stderr").string());
    }

    // The CSV log's records, its header first.
    std::vector<std::vector<std::string>> Csv() const {
        for (const auto& entry : fs::directory_iterator(folder_ / "logs"))
            if (entry.path().extension() == ".csv") return station::test::CsvRecords(station::test::ReadFile(entry.path()));
        return {};
    }

    // The system log beside the CSV log.
    std::string SystemLog() const {
        for (const auto& entry : fs::directory_iterator(folder_ / "logs"))
            if (entry.path().extension() == ".csv")
                return station::test::ReadFile(entry.path().parent_path() / (entry.path().stem().string() + "_system.log"));
        return {};
    }

    const station::test::TempFolder temp_{"velunta-console"};
    const fs::path folder_ = temp_.FsPath();
    mutable int copies_ = 0;
};

// A serial number query answered without one starts no unit: no serial number "-)" or "", its
// one row says it did not start and why, exit 3.
TEST_F(HostConsoleValue, SerialNumberReplyWithoutAValueStartsNoUnit) {
    const fs::path bundle = Bundle({"OrliskVLTMethodHDCPTest"});
    const struct {
        const char* name;
        std::vector<std::string> output;
        const char* shown;
    } cases[] = {
        {"only the prompt", {}, ":-)"},
        {"nothing after the colon", {"serial:"}, "serial:"},
        {"an error line", {"ERROR: unknown command"}, "ERROR: unknown command"},
        {"a log line alone", {"usb 1-1: new high-speed USB device number 7"}, "usb 1-1: new high-speed USB device number 7"},
        {"the echo again alone", {"sn"}, "sn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PtyConsole console(Console(c.output));
        const auto run = Host(bundle, console.path());
        EXPECT_EQ(run.Status, 3) << run.Out << run.Err;
        const std::string why = std::string("error reading unit's serial number: no serial number in the reply: ") + c.shown;
        EXPECT_NE(run.Out.find("Site1, device 1:\n  could not start the device: " + why + "\n"), std::string::npos) << run.Out;
        EXPECT_EQ(run.Out.find("PASS"), std::string::npos) << run.Out;
        const auto csv = Csv();
        ASSERT_EQ(csv.size(), 2u);  // the header and the unit's row
        EXPECT_EQ(csv[1][kSerial], "");
        EXPECT_EQ(csv[1][kTest], "device start");
        EXPECT_EQ(csv[1][kSubTest], "did not start");
        EXPECT_EQ(csv[1][kMark], "F");
        EXPECT_EQ(csv[1][kMark + 1], why);
    }
}

// A log line between the echo of the serial number query and its answer, or the echo printed
// twice: the unit starts under its own serial number, and every row carries it. The fixture row
// at sim 1 is named on standard output as simulated; the real console is not.
TEST_F(HostConsoleValue, TheSerialNumberIsTheAnswerNeverALineAroundIt) {
    const fs::path bundle = Bundle({"OrliskVLTMethodHDCPTest"});
    const std::vector<std::string> cases[] = {{"new high-speed USB device number 7", "serial: C02REAL"},
                                              {"sn", "serial: C02REAL"}};
    for (const auto& output : cases) {
        SCOPED_TRACE(output.front());
        const PtyConsole console(Console(output, {{"hdcp-compliant", Reply("device --get hdcp-compliant", {"Yes"})}}));
        const auto run = Host(bundle, console.path());
        EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
        EXPECT_NE(run.Out.find("simulated instrument davdp1 (VLTKelDPEther)\n"), std::string::npos) << run.Out;
        EXPECT_EQ(run.Out.find("diags1"), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find("  run 1, serial number C02REAL\n"), std::string::npos) << run.Out;
        const auto csv = Csv();
        ASSERT_GE(csv.size(), 2u);
        for (size_t i = 1; i < csv.size(); ++i) EXPECT_EQ(csv[i][kSerial], "C02REAL");
    }
}

// One unit whose power_off the console refuses, then one whose start times out (the console went
// silent): each has a row that is no pass, as a CSV reader (Python's) reads the log.
TEST_F(HostConsoleValue, AUnitThatCouldNotStartOrEndHasARowThatIsNoPass) {
    const std::string powerOff = "device --key DisplayPort@Dock --execute power_off";
    const ConsoleScript refusing = Console({"serial: C02END"}, {{"hdcp-compliant", Reply("device --get hdcp-compliant", {"Yes"})},
                                                                {"power_off", Reply(powerOff, {"ERROR: dock not powered"})}});
    auto silent = std::make_shared<std::atomic<bool>>(false);
    const PtyConsole console([refusing, silent](const std::string& command) {
        if (*silent) return std::vector<Piece>{};
        if (command == "menu -i") *silent = true;  // after the first unit's end
        return refusing(command);
    });
    const auto run = Host(Bundle({"OrliskVLTMethodHDCPTest"}), console.path(), 2);
    EXPECT_EQ(run.Status, 3) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("  device end failed: error sending diags command to power off: ERROR: dock not powered\n"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("Site1, device 2:\n  could not start the device: No diags prompot found\n"), std::string::npos)
        << run.Out;

    // site | test | sub-test | serial number | mark | message, a line a row.
    const fs::path reader = folder_ / "rows.py";
    std::ofstream(reader) << "import csv, sys\n"
                             "rows = list(csv.reader(open(sys.argv[1], newline='')))\n"
                             "for row in rows[1:]:\n"
                             "    assert len(row) == len(rows[0]), row\n"
                             "    print('|'.join([row[8], row[9], row[10], row[7], row[14], row[15]]))\n";
    std::string csvPath;
    for (const auto& entry : fs::directory_iterator(folder_ / "logs"))
        if (entry.path().extension() == ".csv") csvPath = entry.path().string();
    const auto rows = station::test::RunProgram("python3 '" + reader.string() + "' '" + csvPath + "'", (folder_ / "py.err").string());
    ASSERT_EQ(rows.Status, 0) << rows.Err;
    EXPECT_EQ(rows.Out,
              "Site1|DP HDCP|HDCP compliant|C02END|P|\n"
              "Site1|device end|did not end|C02END|F|error sending diags command to power off: ERROR: dock not powered\n"
              "Site1|device start|did not start||F|No diags prompot found\n");
}

// In simulation the MLB# query gets the bare prompt: with SNType 1 no unit starts.
TEST_F(HostConsoleValue, SimulationWithTheMlbQueryStartsNoUnit) {
    const auto run = Host(Bundle({}, 1, true));
    EXPECT_EQ(run.Status, 3) << run.Out << run.Err;
    for (const char* site : {"Site1", "Site2"})
        EXPECT_NE(run.Out.find(std::string(site) + ", device 1:\n  could not start the device: error reading unit's serial number: "
                                                    "no serial number in the reply: :-)\n"),
                  std::string::npos)
            << run.Out;
    EXPECT_EQ(Csv().size(), 3u);  // the header and each unit's row
}

// A prompt sent as soon as the swing query arrives, its reply 30 ms later, and a lane-1
// pre-emphasis of 7 (limits 0 to 3): never a pass for a pre-emphasis of 0, exit 3. Whether the
// early prompt ends the swing's reply (a failed exchange) or arrives with it, no reply is read as
// the next one's.
TEST_F(HostConsoleValue, AnEarlyPromptNeverPassesABadUnit) {
    const std::string swing = "device --key DisplayPort@Dock --get lane-1-swing";
    const PtyConsole console(Console({"serial: C02EARLY"},
                                     {{"lane-1-swing", {{":-) "}, {swing + "\r\n0\r\n:-) ", 30ms}}},
                                      {"lane-1-preemphasis", Reply("device --get lane-1-preemphasis", {"7"})}}));
    const auto run = Host(Bundle({"OrliskVLTMethodLogTrainingResults"}), console.path());
    EXPECT_EQ(run.Status, 3) << run.Out << run.Err;
    const auto csv = Csv();
    ASSERT_GE(csv.size(), 2u) << run.Out;
    for (size_t i = 1; i < csv.size(); ++i) {
        const auto& row = csv[i];
        SCOPED_TRACE(row[kSubTest]);
        ASSERT_GT(row.size(), static_cast<size_t>(kMark));
        EXPECT_EQ(row[kSerial], "C02EARLY");
        EXPECT_NE(row[kValue], ":-)");
        if (row[kSubTest] == "lane 1 pre-emphasis") {
            EXPECT_EQ(row[kValue], "7.000000");
            EXPECT_EQ(row[kMark], "F");
        }
        if (row[kSubTest] == "lane 2 swing") {
            EXPECT_EQ(row[kValue], "0");
        }
    }
}

// A console that answers every command right and in order, and prints a line of its own between
// a prompt and the next command's echo: a status message 30 ms after its reply to authenticate, or
// a bare line end or a log line 20 or 50 ms after every prompt. Every device starts and passes
// every check; a line that holds more than white space is logged as discarded.
TEST_F(HostConsoleValue, ALineTheConsolePrintsOnItsOwnAnswersNoCommand) {
    const fs::path bundle = Bundle({"OrliskVLTMethodHDCPTest", "OrliskVLTMethodEDIDCksmTest", "OrliskVLTMethodLogTrainingResults"});
    const ConsoleScript right =
        Console({"serial: C02STRAY"}, {{"hdcp-compliant", Reply("device --get hdcp-compliant", {"Yes"})},
                                       {"get_edid cksm", Reply("device --execute get_edid cksm", {"checksum = 0xC5"})}});
    const auto authenticate = [](const std::string& command) { return command.find("--execute authenticate") != std::string::npos; };
    const struct {
        const char* name;
        ConsoleScript script;
        int devices;
        const char* logged;  // the discarded line, when it holds more than white space
    } cases[] = {
        {"a status message after authenticate", sim::WithStrayLine(right, "hdcp: session established\r\n", 30ms, authenticate), 1,
         "hdcp: session established\r\n"},
        {"a bare line end after every prompt", sim::WithStrayLine(right, "\r\n", 20ms), 2, nullptr},
        {"a log line after every prompt", sim::WithStrayLine(right, "[usb] port 2 reset\r\n", 50ms), 2,
         "[usb] port 2 reset\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PtyConsole console(c.script);
        const auto run = Host(bundle, console.path(), c.devices);
        EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
        EXPECT_EQ(run.Out.find("FAIL"), std::string::npos) << run.Out;
        const auto csv = Csv();
        ASSERT_EQ(csv.size(), 1u + 6u * c.devices) << run.Out;  // HDCP 1, checksum 1, training 4 a device
        for (size_t i = 1; i < csv.size(); ++i) {
            EXPECT_EQ(csv[i][kSerial], "C02STRAY");
            EXPECT_EQ(csv[i][kMark], "P") << csv[i][kSubTest];
        }
        if (c.logged) {
            EXPECT_NE(SystemLog().find("{Diags_Discard " + console.path() + "}: " + c.logged + "\n"), std::string::npos)
                << SystemLog();
        }
    }
}

// An error line in answer to the device end's power_off: the unit may still be powered, so the
// device end failed and the run does not exit 0, though every check passed.
TEST_F(HostConsoleValue, AnErrorLineToTheDeviceEndsPowerOffFailsTheDeviceEnd) {
    const std::string powerOff = "device --key DisplayPort@Dock --execute power_off";
    const PtyConsole console(Console({"serial: C02END"}, {{"hdcp-compliant", Reply("device --get hdcp-compliant", {"Yes"})},
                                                          {"power_off", Reply(powerOff, {"ERROR: dock not powered"})}}));
    const auto run = Host(Bundle({"OrliskVLTMethodHDCPTest"}), console.path());
    EXPECT_EQ(run.Status, 3) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("  PASS DP HDCP\n  device end failed: error sending diags command to power off: "
                           "ERROR: dock not powered\n"),
              std::string::npos)
        << run.Out;
}

// Values holding a comma, in a serial number and a swing reply: every row has the header's
// column count, and the values read back whole, the reply's "return" too (quoted once, by the step).
TEST_F(HostConsoleValue, ValuesWithCommasKeepTheRowsColumns) {
    const PtyConsole console(Console({"serial: 1234,5678"},
                                     {{"lane-1-swing", Reply("device --key DisplayPort@Dock --get lane-1-swing", {"0, 400 mV"})}}));
    const auto run = Host(Bundle({"OrliskVLTMethodLogTrainingResults"}), console.path());
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
    const auto csv = Csv();
    ASSERT_EQ(csv.size(), 5u) << run.Out;
    for (const auto& row : csv) EXPECT_EQ(row.size(), csv[0].size());
    for (size_t i = 1; i < csv.size(); ++i) EXPECT_EQ(csv[i][kSerial], "1234,5678");
    EXPECT_EQ(csv[1][kValue], "0, 400 mV");
    EXPECT_EQ(csv[1][kMark], "P");
    const auto returnColumn = std::find(csv[0].begin(), csv[0].end(), "return") - csv[0].begin();
    ASSERT_LT(static_cast<size_t>(returnColumn), csv[1].size());
    const std::string& reply = csv[1][returnColumn];
    EXPECT_NE(reply.find(",0, 400 mV"), std::string::npos) << reply;
    EXPECT_NE(reply.front(), '"') << reply;
}

// The shipped simulation fails only where the README says: the EDID checksum (the bare prompt)
// and the pattern step's fourth check; no value cell is the prompt.
TEST_F(HostConsoleValue, TheShippedSimulationFailsOnlyWhereDocumented) {
    const auto run = station::test::RunProgram(std::string("'") + VELUNTA_HOST + "' --virtual-clock --log-dir '" +
                                                   (folder_ / "logs").string() + "' --instruments '" SIM_TABLE "' '" DP_BUNDLE "'",
                                               (folder_ / "stderr").string());
    EXPECT_EQ(run.Status, 3) << run.Out << run.Err;
    const auto csv = Csv();
    ASSERT_EQ(csv.size(), 31u);
    std::set<std::string> failed;
    for (size_t i = 1; i < csv.size(); ++i) {
        const auto& row = csv[i];
        ASSERT_EQ(row.size(), csv[0].size());
        EXPECT_NE(row[kValue], ":-)") << row[kSubTest];
        if (row[kMark] != "P") failed.insert(row[kSite] + "/" + row[kTest] + "/" + row[kSubTest]);
    }
    EXPECT_EQ(failed, (std::set<std::string>{"Site1/DP EDID checksum/EDID checksum", "Site1/DP pattern/pattern check 2",
                                             "Site2/DP EDID checksum/EDID checksum", "Site2/DP pattern/pattern check 2"}));
}

}  // namespace

}  // namespace host_console_value_test
