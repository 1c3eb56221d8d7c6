// Runs the host program on the DisplayPort bundle in simulation, as the README's run command does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/ProgramRun.h"

namespace fs = std::filesystem;

namespace {

using Outcome = station::test::ProgramRun;

class HostRun : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("velunta-host-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    Outcome host(const std::string& arguments) const {
        return station::test::RunProgram(std::string("'") + VELUNTA_HOST + "' " + arguments, (folder_ / "stderr").string());
    }

    std::string simulation() const {
        return "--virtual-clock --log-dir '" + (folder_ / "logs").string() + "' --instruments '" SIM_TABLE "' '" DP_BUNDLE "'";
    }

    fs::path folder_;
};

// Cells of one CSV line: commas inside double quotes do not split, doubled quotes are one.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
            cells.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    return cells;
}

TEST_F(HostRun, TwoSitesInSimulationShareOneLog) {
    const Outcome run = host(simulation());
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;

    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(folder_ / "logs"))
        if (entry.path().extension() == ".csv") logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(run.Out.find("CSV log: " + logs[0].string() + "\n"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find(" passed, "), std::string::npos);  // no "N passed, N failed" line

    // The transport traffic went to the system log beside the CSV log, not to the console.
    const fs::path systemLog = logs[0].parent_path() / (logs[0].stem().string() + "_system.log");
    EXPECT_NE(run.Out.find("System log: " + systemLog.string() + "\n"), std::string::npos) << run.Out;
    std::stringstream traffic;
    traffic << std::ifstream(systemLog).rdbuf();
    EXPECT_NE(traffic.str().find("open on sim serial at /dev/sim.diags1 called\n"), std::string::npos);  // during load
    EXPECT_NE(traffic.str().find("{KELDP_Write 127.0.0.2}: "), std::string::npos);
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out.find("{KELDP_"), std::string::npos);

    std::ifstream in(logs[0]);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header,
              "OrliskVLTBundleVersion,OrliskVLTFrameworkVersion,DockName,SNType,FPGA_Firmware,DPRx_Firmware,"
              "runIndex, sn,site,test,subtest,number,expected,value,PF,fail message,return,");

    // Pass/fail marks per site and step, in the order the rows were written.
    std::map<std::string, std::string> marks;
    std::map<std::string, std::set<std::string>> runIndexes;
    int rows = 0;
    for (std::string line; std::getline(in, line); ++rows) {
        const auto cells = Cells(line);
        ASSERT_GE(cells.size(), 16u) << line;
        EXPECT_EQ(cells[2], "Dock");
        EXPECT_EQ(cells[4], "4v23");
        EXPECT_EQ(cells[5], "2345");
        EXPECT_EQ(cells[7], "123456789");
        runIndexes[cells[8]].insert(cells[6]);
        marks[cells[8] + "/" + cells[9]] += cells[14];
    }
    EXPECT_EQ(rows, 30);  // 15 results per site, each once
    EXPECT_EQ(runIndexes, (std::map<std::string, std::set<std::string>>{{"Site1", {"1"}}, {"Site2", {"2"}}}));
    for (const std::string site : {"Site1", "Site2"}) {
        SCOPED_TRACE(site);
        const std::map<std::string, std::string> expected = {
            {"DP PRBS7", "PP"},          {"DP hot plug", "PP"},          {"DP HDCP", "P"},
            {"DP EDID", "P"},            {"DP EDID checksum", "P"},      {"DP training results", "PPPP"},
            {"DP pattern", "PPPF"},
        };
        for (const auto& [step, mark] : expected) EXPECT_EQ(marks[site + "/" + step], mark) << step;
    }

    // The readable summary: each step once per site.
    EXPECT_NE(run.Out.find("Site1, device 1:\n  run 1, serial number 123456789\n  PASS DP PRBS7\n"), std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("  FAIL DP pattern (stopped: unexpected return from KELDP: no reponse set up for "),
              std::string::npos);
}

TEST_F(HostRun, VerboseKeepsTheSystemLogOnTheConsole) {
    const Outcome run = host("--verbose " + simulation());
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Err.find("{KELDP_Write 127.0.0.1}: "), std::string::npos);
    EXPECT_EQ(run.Out.find("System log: "), std::string::npos) << run.Out;
    for (const auto& entry : fs::directory_iterator(folder_ / "logs"))
        EXPECT_EQ(entry.path().extension(), ".csv") << entry.path();
}

TEST_F(HostRun, MoreDevicesGetTheNextRunIndexes) {
    const Outcome run = host("--devices 2 " + simulation());
    ASSERT_EQ(run.Status, 0) << run.Err;
    for (const char* device : {"Site1, device 1:\n  run 1,", "Site1, device 2:\n  run 2,", "Site2, device 1:\n  run 3,",
                               "Site2, device 2:\n  run 4,"})
        EXPECT_NE(run.Out.find(device), std::string::npos) << device << "\n" << run.Out;
}

TEST_F(HostRun, ExceptionOfAStepBreaksOffOnlyThatDevice) {
    // A copy of the bundle whose pattern step lacks sub-tests 4 and 5: recording its fourth
    // check throws.
    const fs::path bundle = folder_ / "DisplayPortTests.bundle";
    fs::copy(DP_BUNDLE, bundle, fs::copy_options::recursive);
    const fs::path config = bundle / "Contents/Resources/TestConfig.plist";
    std::stringstream text;
    text << std::ifstream(config).rdbuf();
    const std::string original = text.str();
    std::string shortened = original;
    for (size_t at; (at = shortened.find("<dict>\n\t\t\t\t\t\t<key>name</key><string>pattern check")) != std::string::npos;)
        shortened.erase(at, shortened.find("</dict>", at) + 7 - at);
    ASSERT_NE(shortened, original);
    std::ofstream(config, std::ios::trunc) << shortened;

    const Outcome run = host("--virtual-clock --log-dir '" + (folder_ / "logs").string() + "' --instruments '" SIM_TABLE
                             "' '" + bundle.string() + "'");
    EXPECT_EQ(run.Status, 0) << run.Err;
    for (const char* site : {"Site1, device 1:", "Site2, device 1:"}) {
        const size_t at = run.Out.find(site);
        ASSERT_NE(at, std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find("  run broke off: ", at), std::string::npos) << run.Out;
    }
}

TEST_F(HostRun, FailedLoadExitsWithTheErrorsDescription) {
    const Outcome run = host("--virtual-clock --log-dir '" + (folder_ / "logs").string() + "' --instruments '" +
                             (folder_ / "missing.csv").string() + "' '" DP_BUNDLE "'");
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("load instruments failed. Tests can not be run. Details: "), std::string::npos) << run.Err;
}

TEST_F(HostRun, BadCommandLineAndMissingBundle) {
    EXPECT_EQ(host("--devices 0 x.bundle").Status, 2);
    const Outcome missing = host("'" + (folder_ / "none.bundle").string() + "'");
    EXPECT_EQ(missing.Status, 1);
    EXPECT_NE(missing.Err.find("cannot load the bundle"), std::string::npos) << missing.Err;
}

}  // namespace
