// Runs the host program on the DisplayPort bundle in simulation, as the README's run command does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class HostRun : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("velunta-host-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    Outcome host(const std::string& arguments) const {
        const fs::path err = folder_ / "stderr";
        const std::string command = std::string("'") + VELUNTA_HOST + "' " + arguments + " 2>'" + err.string() + "'";
        Outcome outcome;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return outcome;
        std::array<char, 4096> buffer;
        for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) outcome.out.append(buffer.data(), n);
        const int status = ::pclose(pipe);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(err);
        std::stringstream text;
        text << in.rdbuf();
        outcome.err = text.str();
        return outcome;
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
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(folder_ / "logs"))
        if (entry.path().extension() == ".csv") logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(run.out.find("CSV log: " + logs[0].string() + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(" passed, "), std::string::npos);  // no "N passed, N failed" line

    // The transport traffic went to the system log beside the CSV log, not to the console.
    const fs::path systemLog = logs[0].parent_path() / (logs[0].stem().string() + "_system.log");
    EXPECT_NE(run.out.find("System log: " + systemLog.string() + "\n"), std::string::npos) << run.out;
    std::stringstream traffic;
    traffic << std::ifstream(systemLog).rdbuf();
    EXPECT_NE(traffic.str().find("open on sim serial at /dev/sim.diags1 called\n"), std::string::npos);  // during load
    EXPECT_NE(traffic.str().find("{KELDP_Write 127.0.0.2}: "), std::string::npos);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find("{KELDP_"), std::string::npos);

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
    EXPECT_NE(run.out.find("Site1, device 1:\n  run 1, serial number 123456789\n  PASS DP PRBS7\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  FAIL DP pattern (stopped: unexpected return from KELDP: no reponse set up for "),
              std::string::npos);
}

TEST_F(HostRun, VerboseKeepsTheSystemLogOnTheConsole) {
    const Outcome run = host("--verbose " + simulation());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("{KELDP_Write 127.0.0.1}: "), std::string::npos);
    EXPECT_EQ(run.out.find("System log: "), std::string::npos) << run.out;
    for (const auto& entry : fs::directory_iterator(folder_ / "logs"))
        EXPECT_EQ(entry.path().extension(), ".csv") << entry.path();
}

TEST_F(HostRun, MoreDevicesGetTheNextRunIndexes) {
    const Outcome run = host("--devices 2 " + simulation());
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* device : {"Site1, device 1:\n  run 1,", "Site1, device 2:\n  run 2,", "Site2, device 1:\n  run 3,",
                               "Site2, device 2:\n  run 4,"})
        EXPECT_NE(run.out.find(device), std::string::npos) << device << "\n" << run.out;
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
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* site : {"Site1, device 1:", "Site2, device 1:"}) {
        const size_t at = run.out.find(site);
        ASSERT_NE(at, std::string::npos) << run.out;
        EXPECT_NE(run.out.find("  run broke off: ", at), std::string::npos) << run.out;
    }
}

TEST_F(HostRun, FailedLoadExitsWithTheErrorsDescription) {
    const Outcome run = host("--virtual-clock --log-dir '" + (folder_ / "logs").string() + "' --instruments '" +
                             (folder_ / "missing.csv").string() + "' '" DP_BUNDLE "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("load instruments failed. Tests can not be run. Details: "), std::string::npos) << run.err;
}

TEST_F(HostRun, BadCommandLineAndMissingBundle) {
    EXPECT_EQ(host("--devices 0 x.bundle").status, 2);
    const Outcome missing = host("'" + (folder_ / "none.bundle").string() + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot load the bundle"), std::string::npos) << missing.err;
}

}  // namespace
