// Runs the host program on the DisplayPort bundle in simulation, as the README's run command does.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty/PtyConsole.h"
#include "pty/PtyPair.h"
#include "testing/CsvRecords.h"
#include "testing/ProgramRun.h"
#include "testing/SaveTargets.h"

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

    // A copy of the DisplayPort bundle whose test configuration `edit` changed.
    fs::path bundleCopy(const std::string& name, const std::function<void(std::string&)>& edit) const {
        const fs::path bundle = folder_ / name;
        fs::copy(DP_BUNDLE, bundle, fs::copy_options::recursive);
        const fs::path config = bundle / "Contents/Resources/TestConfig.plist";
        std::stringstream text;
        text << std::ifstream(config).rdbuf();
        std::string edited = text.str();
        edit(edited);
        EXPECT_NE(edited, text.str()) << name;
        std::ofstream(config, std::ios::trunc) << edited;
        return bundle;
    }

    // An instrument table of the rows after its header.
    std::string table(const std::string& name, const std::vector<std::string>& rows) const {
        std::ofstream out(folder_ / name);
        out << "name,class,sim,attributes\n";
        for (const std::string& row : rows) out << row << "\n";
        return (folder_ / name).string();
    }

    fs::path folder_;
};

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The default flow without the steps that fail in simulation: the pattern step (the simulated
// fixture has no reply for its fourth check) and the EDID checksum (the simulated console gives
// its bare prompt, which holds no checksum).
void OnlyPassingSteps(std::string& config) {
    for (const char* step : {"OrliskVLTMethodPatternTest", "OrliskVLTMethodEDIDCksmTest"}) {
        const size_t at = config.find("\t\t\t<dict>\n\t\t\t\t<key>class</key><string>" + std::string(step) + "</string>");
        ASSERT_NE(at, std::string::npos) << step;
        const std::string end = "\n\t\t\t</dict>\n";
        config.erase(at, config.find(end, at) + end.size() - at);
    }
}

// A console on a pseudo-terminal that answers every command line with its echo and the prompt:
// it opens, but asked for the serial number it gives none, so no device starts on it.
class ConsoleWithoutSerialNumber : public sim::PtyConsole {
public:
    ConsoleWithoutSerialNumber()
        : PtyConsole([](const std::string& command) { return std::vector<sim::ConsolePiece>{{command + "\r\n:-)"}}; }) {}
};

// Runs the host with its output on pipes (standard output on `stdoutFd` when one is given), as a
// shell starts it (ShellSignalState), and as `user` when one is given; with a deadline, SIGALRM
// ends a run that takes longer (its status is -1 then).
Outcome RunHost(const std::vector<std::string>& arguments, int stdoutFd = -1, std::optional<uid_t> user = {},
                unsigned deadlineSeconds = 0) {
    std::vector<std::string> words = {VELUNTA_HOST};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        station::test::ShellSignalState();
        dup2(stdoutFd >= 0 ? stdoutFd : out[1], 1);
        dup2(err[1], 2);
        close(out[0]), close(out[1]), close(err[0]), close(err[1]);
        if (user && !station::test::Become(*user)) _exit(126);
        alarm(deadlineSeconds);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]), close(err[1]);
    Outcome run;
    const auto drain = [](int fd, std::string& text) {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        close(fd);
    };
    std::thread errors(drain, err[0], std::ref(run.Err));
    drain(out[0], run.Out);
    errors.join();
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.Status = WEXITSTATUS(status);
    return run;
}

// Cells of one CSV line: commas inside double quotes do not split, doubled quotes are one.
std::vector<std::string> Cells(const std::string& line) { return station::test::CsvCells(line); }

TEST_F(HostRun, TwoSitesInSimulationShareOneLog) {
    const Outcome run = host(simulation());
    ASSERT_EQ(run.Status, 3) << run.Out << run.Err;  // the pattern step fails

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
            {"DP EDID", "P"},            {"DP EDID checksum", "F"},      {"DP training results", "PPPP"},
            {"DP pattern", "PPPF"},
        };
        for (const auto& [step, mark] : expected) EXPECT_EQ(marks[site + "/" + step], mark) << step;
    }

    // The readable summary: each step once per site.
    EXPECT_NE(run.Out.find("Site1, device 1:\n  run 1, serial number 123456789\n  PASS DP PRBS7\n"), std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("  FAIL DP pattern (stopped: unexpected return from KELDP: no reponse set up for "),
              std::string::npos);
    // The console's bare prompt holds no EDID checksum: no value that could match.
    EXPECT_NE(run.Out.find("  FAIL DP EDID checksum (stopped: no EDID checksum in the reply: :-))\n"), std::string::npos);
    std::stringstream csv;
    csv << std::ifstream(logs[0]).rdbuf();
    EXPECT_NE(csv.str().find(",DP EDID checksum,EDID checksum,5.1,0xC5,run time error,F,"
                             "\"no EDID checksum in the reply: :-)\","),
              std::string::npos)
        << csv.str();
}

TEST_F(HostRun, VerboseKeepsTheSystemLogOnTheConsole) {
    const Outcome run = host("--verbose " + simulation());
    ASSERT_EQ(run.Status, 3) << run.Err;
    EXPECT_NE(run.Err.find("{KELDP_Write 127.0.0.1}: "), std::string::npos);
    EXPECT_EQ(run.Out.find("System log: "), std::string::npos) << run.Out;
    for (const auto& entry : fs::directory_iterator(folder_ / "logs"))
        EXPECT_EQ(entry.path().extension(), ".csv") << entry.path();
}

TEST_F(HostRun, MoreDevicesGetTheNextRunIndexes) {
    const Outcome run = host("--devices 2 " + simulation());
    ASSERT_EQ(run.Status, 3) << run.Err;
    for (const char* device : {"Site1, device 1:\n  run 1,", "Site1, device 2:\n  run 2,", "Site2, device 1:\n  run 3,",
                               "Site2, device 2:\n  run 4,"})
        EXPECT_NE(run.Out.find(device), std::string::npos) << device << "\n" << run.Out;
}

TEST_F(HostRun, ExceptionOfAStepBreaksOffOnlyThatDevice) {
    // A copy of the bundle whose pattern step lacks sub-tests 4 and 5: recording its fourth
    // check throws.
    const fs::path bundle = bundleCopy("DisplayPortTests.bundle", [](std::string& config) {
        for (size_t at; (at = config.find("<dict>\n\t\t\t\t\t\t<key>name</key><string>pattern check")) != std::string::npos;)
            config.erase(at, config.find("</dict>", at) + 7 - at);
    });

    const Outcome run = host("--virtual-clock --log-dir '" + (folder_ / "logs").string() + "' --instruments '" SIM_TABLE
                             "' '" + bundle.string() + "'");
    EXPECT_EQ(run.Status, 3) << run.Err;
    for (const char* site : {"Site1, device 1:", "Site2, device 1:"}) {
        const size_t at = run.Out.find(site);
        ASSERT_NE(at, std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find("  run broke off: ", at), std::string::npos) << run.Out;
    }
}

std::string ReadText(const std::string& path);

TEST_F(HostRun, ExitCodeSaysWhatHappened) {
    const std::string passing = bundleCopy("Passing.bundle", OnlyPassingSteps).string();
    const std::string site2Disabled = bundleCopy("Site2Disabled.bundle", [](std::string& config) {
        OnlyPassingSteps(config);
        Replace(config, "<key>Site2</key>\n\t\t<dict>\n", "<key>Site2</key>\n\t\t<dict>\n\t\t\t<key>disable</key><true/>\n");
    }).string();
    const std::string noIp = table("no-ip.csv", {"diags1,VLTDiags,1,bsdPath=/dev/sim.diags1", "davdp1,VLTKelDPEther,1,ip=127.0.0.1",
                                                 "diags2,VLTDiags,1,bsdPath=/dev/sim.diags2", "davdp2,VLTKelDPEther,1,address=127.0.0.2"});
    const std::string headerOnly = table("header-only.csv", {});
    const std::string shortRow = table("short-row.csv", {"diags1,VLTDiags,1,bsdPath=/dev/sim.diags1", "davdp1,VLTKelDPEther,0",
                                                         "diags2,VLTDiags,1,bsdPath=/dev/sim.diags2",
                                                         "davdp2,VLTKelDPEther,1,ip=127.0.0.2"});
    // A copy-paste slip: Site2's console row names diags1 again.
    const std::string twice = table("twice.csv", {"diags1,VLTDiags,1,bsdPath=/dev/sim.diags1", "davdp1,VLTKelDPEther,1,ip=127.0.0.1",
                                                  "diags1,VLTDiags,1,bsdPath=/dev/sim.diags2",
                                                  "davdp2,VLTKelDPEther,1,ip=127.0.0.2"});
    const std::string noDefaultFlow = bundleCopy("NoDefaultFlow.bundle", [](std::string& config) {
        Replace(config, "\t<key>defaultFlow</key><string>DisplayPort</string>\n", "");
    }).string();
    // The shipped table, saved by an editor that starts the file with a UTF-8 byte-order mark.
    const std::string marked = (folder_ / "marked.csv").string();
    std::ofstream(marked) << "\xEF\xBB\xBF" << ReadText(SIM_TABLE);
    // A real console (so on the real clock) that starts no device; Site2 is disabled.
    const ConsoleWithoutSerialNumber console;
    const std::string mute = table("mute.csv", {"diags1,VLTDiags,0,bsdPath=" + console.path(), "davdp1,VLTKelDPEther,1,ip=127.0.0.1"});

    const struct {
        const char* name;
        std::string bundle, instruments;
        int status;
        std::vector<std::string> errLines;  // empty: nothing on standard error
        const char* options = "--virtual-clock";
        const char* outText = "";
    } cases[] = {
        {"every device passed", passing, SIM_TABLE, 0, {}},
        {"a test failed", DP_BUNDLE, SIM_TABLE, 3, {}},
        {"a table whose header starts with a byte-order mark", DP_BUNDLE, marked, 3, {}},
        {"a configuration without a default flow", noDefaultFlow, SIM_TABLE, 1,
         {"load flow failed. Tests can not be run. Details: defaultFlow (null) names no flow\n"}},
        {"a device could not start", site2Disabled, mute, 3, {"site Site2 did not load: disabled\n"}, "",
         "Site1, device 1:\n  could not start the device: error reading unit's serial number: no serial number in the reply: :-)\n"},
        {"a site's fixture could not be built", passing, noIp, 3,
         {"site Site2 did not load: resource davdp names the instrument davdp2, which could not be built: "
          "no ip attribute config for VLTKelDPEther instrument\n"}},
        {"a disabled site is no failure", site2Disabled, SIM_TABLE, 0, {"site Site2 did not load: disabled\n"}},
        {"a site's fixture row is short", passing, shortRow, 3,
         {"site Site1 did not load: resource davdp names the instrument davdp1, whose instrument table line was "
          "skipped (fewer than four cells): davdp1,VLTKelDPEther,0\n"}},
        {"a table naming diags1 twice", passing, twice, 3,
         {"the instrument table " + twice + " names diags1 again: its line \"diags1,VLTDiags,1,bsdPath=/dev/sim.diags1\" "
          "is replaced by \"diags1,VLTDiags,1,bsdPath=/dev/sim.diags2\"\n",
          "site Site2 did not load: resource diags names the instrument diags2, which is not in the instrument table\n"}},
        {"station information that the table's rows set themselves", passing, SIM_TABLE, 0,
         {"station information bsdPath=/dev/x: the instrument table " + std::string(SIM_TABLE) +
          " sets bsdPath for diags1, diags2 itself, and its rows replace the instruments the bundle configured\n"},
         "--virtual-clock -s bsdPath=/dev/x -s site=7"},
        {"no site loaded", DP_BUNDLE, headerOnly, 4,
         {"site Site1 did not load: resource diags names the instrument diags1, which is not in the instrument table\n",
          "site Site2 did not load: resource diags names the instrument diags2, which is not in the instrument table\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = host(std::string(c.options) + " --log-dir '" + (folder_ / "logs").string() +
                                 "' --instruments '" + c.instruments + "' '" + c.bundle + "'");
        EXPECT_EQ(run.Status, c.status) << run.Out << run.Err;
        EXPECT_NE(run.Out.find(c.outText), std::string::npos) << run.Out;
        if (c.errLines.empty()) {
            EXPECT_EQ(run.Err, "");
        }
        for (const std::string& line : c.errLines) EXPECT_NE(run.Err.find(line), std::string::npos) << run.Err;
    }
}

std::string ReadText(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// The result rows of a CSV log (its lines after the header) and its system log beside it.
struct Logs {
    std::string csvPath, csv, systemLog;
    std::vector<std::string> rows;
};
Logs ReadLogs(const fs::path& folder) {
    Logs logs;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".csv") logs.csvPath = entry.path().string();
    if (logs.csvPath.empty()) return logs;
    std::stringstream csv, systemLog;
    csv << std::ifstream(logs.csvPath).rdbuf();
    systemLog << std::ifstream(logs.csvPath.substr(0, logs.csvPath.size() - 4) + "_system.log").rdbuf();
    logs.csv = csv.str();
    logs.systemLog = systemLog.str();
    std::istringstream lines(logs.csv);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) logs.rows.push_back(line);
    return logs;
}

TEST_F(HostRun, AFullLogFolderOrAFileSizeLimitIsReportedAndTheLogsEndInWholeLines) {
    // Both logs of a run of two devices per site fill up part-way through it: on a 12 KiB file
    // system (where this test may mount one), or under a user's `ulimit -f 8` (8 KiB in bash),
    // the host started by the shell with SIGXFSZ at its default action.
    for (const bool passing : {true, false}) {
        const std::string bundle = passing ? bundleCopy("Passing.bundle", OnlyPassingSteps).string() : DP_BUNDLE;
        const fs::path roomy = folder_ / (passing ? "roomy-passing" : "roomy-failing");
        const Outcome whole = RunHost(
            {"--virtual-clock", "--devices", "2", "--log-dir", roomy.string(), "--instruments", SIM_TABLE, bundle});
        const Logs all = ReadLogs(roomy);
        EXPECT_EQ(whole.Status, passing ? 0 : 3) << whole.Err;
        EXPECT_EQ(all.rows.size(), passing ? 40u : 60u);

        for (const bool limited : {false, true}) {
            SCOPED_TRACE(std::string(passing ? "every test passes" : "a test fails too") +
                         (limited ? ", ulimit -f 8" : ", a full file system"));
            const fs::path logs = folder_ / ((passing ? "passing-" : "failing-") + std::to_string(limited));
            fs::create_directories(logs);
            Outcome run;
            if (limited) {
                // Standard error on the pipe of standard output, which the limit does not cut as
                // it cuts a file.
                run = station::test::RunProgram("bash -c 'ulimit -f 8 && exec \"$@\" 2>&1' bash '" VELUNTA_HOST
                                                "' --virtual-clock --devices 2 --log-dir '" + logs.string() +
                                                    "' --instruments '" SIM_TABLE "' '" + bundle + "'",
                                                (folder_ / "stderr").string());
                run.Err = run.Out;
            } else {
                if (mount("tmpfs", logs.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=12k") != 0) continue;
                run = RunHost({"--virtual-clock", "--devices", "2", "--log-dir", logs.string(), "--instruments", SIM_TABLE,
                               bundle});
            }
            const Logs cut = ReadLogs(logs);
            if (!limited) umount2(logs.c_str(), MNT_DETACH);

            EXPECT_EQ(run.Status, 5) << run.Out << run.Err;
            ASSERT_FALSE(cut.csvPath.empty()) << run.Out;
            const std::string systemLog = cut.csvPath.substr(0, cut.csvPath.size() - 4) + "_system.log";
            EXPECT_NE(run.Err.find("results missing from the log: unable to write file " + cut.csvPath + ": "),
                      std::string::npos)
                << run.Err;
            EXPECT_NE(run.Err.find("system log cut short: unable to write file " + systemLog + ": "), std::string::npos);
            EXPECT_NE(run.Err.find("In CSV logger, unable to write file " + cut.csvPath + ": "), std::string::npos);
            if (limited) { EXPECT_NE(run.Err.find(cut.csvPath + ": File too large\n"), std::string::npos) << run.Err; }
            // Both files end in a whole line, and the CSV log holds the first rows of the run in
            // their order, nothing after the first row it refused: fewer than the run's 40 or 60.
            ASSERT_FALSE(cut.csv.empty());
            EXPECT_EQ(cut.csv.back(), '\n');
            ASSERT_FALSE(cut.systemLog.empty());
            EXPECT_EQ(cut.systemLog.back(), '\n');
            EXPECT_GT(cut.rows.size(), 0u);
            EXPECT_LT(cut.rows.size(), all.rows.size());
            for (size_t i = 0; i < cut.rows.size() && i < all.rows.size(); ++i) EXPECT_EQ(cut.rows[i], all.rows[i]) << i;
        }
    }
}

TEST_F(HostRun, VirtualClockIsRefusedWithARealSerialInstrument) {
    const std::string serial = table("serial.csv", {"diags1,VLTDiags,1,bsdPath=/dev/sim.diags1",
                                                    "fixture, VLTKelDPSerial ,0,bsdPath=/dev/no-such-fixture",
                                                    "diags2,VLTDiags,2,bsdPath=/dev/no-such-console"});
    const Outcome refused = host("--virtual-clock --log-dir '" + (folder_ / "logs").string() + "' --instruments '" +
                                 serial + "' '" DP_BUNDLE "'");
    EXPECT_EQ(refused.Status, 2);
    EXPECT_EQ(refused.Out, "");
    EXPECT_EQ(refused.Err,
              "--virtual-clock cannot drive the real serial instrument fixture (VLTKelDPSerial at /dev/no-such-fixture): "
              "its reads wait in real time (give the row sim 1, or leave the option out)\n"
              "--virtual-clock cannot drive the real serial instrument diags2 (VLTDiags at /dev/no-such-console): "
              "its reads wait in real time (give the row sim 1, or leave the option out)\n");
    EXPECT_FALSE(fs::exists(folder_ / "logs"));  // refused before the bundle loaded

    // A real TCP fixture waits on the real clock: the option stands (nothing answers there, so
    // no site loads).
    const std::string tcp = table("tcp.csv", {"diags1,VLTDiags,1,bsdPath=/dev/sim.diags1", "davdp1,VLTKelDPEther,0,ip=127.0.0.3"});
    const Outcome ran = host("--virtual-clock --log-dir '" + (folder_ / "logs").string() + "' --instruments '" + tcp +
                             "' '" DP_BUNDLE "'");
    EXPECT_NE(ran.Status, 2) << ran.Err;
    EXPECT_EQ(ran.Err.find("--virtual-clock"), std::string::npos) << ran.Err;
    EXPECT_NE(ran.Err.find("site Site1 did not load: "), std::string::npos) << ran.Err;  // the load ran
}

TEST_F(HostRun, FailedLoadExitsWithTheCodeOfItsCause) {
    std::ofstream(folder_ / "file") << "x";
    std::stringstream simulated;
    simulated << std::ifstream(SIM_TABLE).rdbuf();
    std::string unknownClass = simulated.str();
    Replace(unknownClass, "davdp1,VLTKelDPEther", "davdp1,VLTNoSuchFixture");
    std::ofstream(folder_ / "unknown-class.csv") << unknownClass;
    const std::string file = (folder_ / "file").string();
    const std::string fifo = (folder_ / "fifo.csv").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);  // nobody writes it: opened for reading, it would wait
    const struct {
        const char* name;
        std::string logFolder, instruments;
        int status;
        std::string errLine;
    } cases[] = {
        {"a log folder that is a file", file, SIM_TABLE, 5, "cannot open " + file + "/DPLog_"},
        {"a log folder that cannot be made", file + "/logs", SIM_TABLE, 5,
         "\ncannot create the log folder " + file + "/logs: Not a directory\n"},
        {"a missing instrument table", (folder_ / "logs").string(), (folder_ / "missing.csv").string(), 4,
         "load instruments failed. Tests can not be run. Details: cannot open " + (folder_ / "missing.csv").string() +
             ": No such file or directory\n"},
        {"an unknown instrument class", (folder_ / "logs").string(), (folder_ / "unknown-class.csv").string(), 4,
         "\nload instruments failed. Tests can not be run. Details: unknown instrument type VLTNoSuchFixture\n"},
        {"an instrument table that is a FIFO", (folder_ / "logs").string(), fifo, 4,
         "load instruments failed. Tests can not be run. Details: cannot read " + fifo + " (not a regular file)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run =
            RunHost({"--virtual-clock", "--log-dir", c.logFolder, "--instruments", c.instruments, DP_BUNDLE}, -1, {}, 120);
        EXPECT_EQ(run.Status, c.status) << run.Err;
        EXPECT_NE(run.Err.find(c.errLine), std::string::npos) << run.Err;
    }
    const Outcome run = RunHost({"--virtual-clock", "--log-dir", file, "--instruments", SIM_TABLE, DP_BUNDLE});
    EXPECT_NE(run.Err.find(".csv for write: Not a directory\n"), std::string::npos) << run.Err;
}

TEST_F(HostRun, ALogFileThatCannotBeCreatedIsNamedWithItsPathAndReason) {
    // A folder that takes no files, not even from root.
    const Outcome readOnly = RunHost({"--virtual-clock", "--log-dir", "/proc/self", "--instruments", SIM_TABLE, DP_BUNDLE});
    EXPECT_EQ(readOnly.Status, 5) << readOnly.Err;
    EXPECT_NE(readOnly.Err.find("\ncannot open /proc/self/DPLog_"), std::string::npos) << readOnly.Err;

    // File systems out of inodes: one without room for the CSV log, one with room for it alone.
    const struct {
        const char* name;
        const char* options;
        const char* what;  // before the file's path
        const char* why;   // after its name
    } cases[] = {
        {"no CSV log", "size=64k,nr_inodes=1", "\ncannot open ", ".csv for write: No space left on device\n"},
        {"no system log", "size=64k,nr_inodes=2", "cannot create the system log ",
         "_system.log: No space left on device (its lines go to standard error)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path logs = folder_ / c.name;
        fs::create_directories(logs);
        if (mount("tmpfs", logs.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, c.options) != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here";
        const Outcome run = RunHost({"--virtual-clock", "--log-dir", logs.string(), "--instruments", SIM_TABLE, DP_BUNDLE});
        umount2(logs.c_str(), MNT_DETACH);
        EXPECT_EQ(run.Status, 5) << run.Err;
        EXPECT_NE(run.Err.find(c.what + logs.string() + "/DPLog_"), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find(c.why), std::string::npos) << run.Err;
    }
}

// A run's two paths, as it prints them.
std::vector<std::string> PrintedPaths(const Outcome& run) {
    std::vector<std::string> paths;
    for (const char* label : {"CSV log: ", "System log: "}) {
        const size_t at = run.Out.find(label);
        paths.push_back(at == std::string::npos ? ""
                                                : run.Out.substr(at + strlen(label), run.Out.find('\n', at) - at - strlen(label)));
    }
    return paths;
}

// Holds the log names of the coming minute in the folder, as runs started just before would:
// `hold` makes something at each path of the suffixes' names. The paths held.
std::vector<std::string> HoldComingNames(const fs::path& folder, const std::function<void(const std::string&)>& hold,
                                         const std::vector<std::string>& suffixes = {".csv", "_system.log"}) {
    std::vector<std::string> held;
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    for (std::time_t second = now; second < now + 60; ++second) {
        std::tm utc{};
        gmtime_r(&second, &utc);
        char name[64];
        std::strftime(name, sizeof name, "DPLog_%Y-%m-%d_%H:%M:%S", &utc);
        for (const std::string& suffix : suffixes) {
            held.push_back((folder / (name + suffix)).string());
            hold(held.back());
        }
    }
    return held;
}

// A whole run's logs at the printed paths, one stem for both: one header and the run's 30 rows;
// the system log from the load to the unload.
void ExpectWholeLogs(const std::vector<std::string>& paths) {
    ASSERT_EQ(paths.size(), 2u);
    ASSERT_TRUE(paths[0].ends_with(".csv")) << paths[0];
    EXPECT_EQ(paths[1], paths[0].substr(0, paths[0].size() - 4) + "_system.log");
    std::istringstream csv(ReadText(paths[0]));
    std::vector<std::string> lines;
    for (std::string line; std::getline(csv, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 31u) << paths[0];
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].find("runIndex"), std::string::npos) << lines[i];
    const std::string systemLog = ReadText(paths[1]);
    EXPECT_EQ(systemLog.rfind("createLogPath called\n"), systemLog.find("createLogPath called\n")) << paths[1];
    EXPECT_EQ(systemLog.size() - systemLog.rfind("log is closed\n"), 14u) << paths[1];
}

TEST_F(HostRun, RunsOfOneSecondWriteLogsOfTheirOwn) {
    const fs::path logs = folder_ / "logs";
    const std::vector<std::string> arguments = {"--virtual-clock", "--log-dir", logs.string(), "--instruments", SIM_TABLE,
                                                DP_BUNDLE};
    fs::create_directories(logs);
    std::map<std::string, std::string> taken;
    HoldComingNames(logs, [&taken](const std::string& path) {
        std::ofstream(path) << "an earlier run's log\n";
        taken[path] = ReadText(path);
    });
    const Outcome first = RunHost(arguments);
    const std::vector<std::string> firstPaths = PrintedPaths(first);
    std::map<std::string, std::string> firstFiles;
    for (const std::string& path : firstPaths) firstFiles[path] = ReadText(path);

    // Three more at once: their names fall in one second too.
    std::vector<Outcome> runs(3);
    std::vector<std::thread> threads;
    for (Outcome& run : runs) threads.emplace_back([&run, &arguments] { run = RunHost(arguments); });
    for (std::thread& thread : threads) thread.join();
    runs.push_back(first);

    std::set<std::string> paths;
    for (const Outcome& run : runs) {
        EXPECT_EQ(run.Status, 3) << run.Err;
        const std::vector<std::string> own = PrintedPaths(run);
        paths.insert(own.begin(), own.end());
        ExpectWholeLogs(own);
    }
    EXPECT_EQ(paths.size(), 8u);
    for (const std::string& path : paths) EXPECT_EQ(taken.count(path), 0u) << path;
    EXPECT_EQ(std::distance(fs::directory_iterator(logs), fs::directory_iterator()), 8 + static_cast<long>(taken.size()));
    for (const auto& [path, text] : firstFiles) EXPECT_EQ(ReadText(path), text) << path;
    for (const auto& [path, text] : taken) EXPECT_EQ(ReadText(path), text) << path;
}

TEST_F(HostRun, NamesHeldByAnotherUsersFilesOrByFifosAreNeitherOpenedNorWaitedAt) {
    // A shared folder (mode 1777, as /tmp) where the coming names are held by root's files (0600)
    // or by FIFOs that nobody reads; the host runs as another user (nobody, when the test is
    // root): it takes the next free names and runs to the end. A run that waited at a FIFO would
    // meet the deadline.
    using station::test::Nobody;
    const bool root = ::geteuid() == 0;
    if (root && !(station::test::SearchableBy(Nobody, folder_.string()) && station::test::SearchableBy(Nobody, DP_BUNDLE)))
        GTEST_SKIP() << "user " << Nobody << " reaches no folder of this test or not the bundle";
    // Where only the system log's name is held, the CSV log skips that number too: the pair gets
    // the next one, both.
    const auto rootsFile = [](const std::string& path) {
        std::ofstream(path) << "root's\n";
        ::chmod(path.c_str(), 0600);
    };
    const auto fifo = [](const std::string& path) { ::mkfifo(path.c_str(), 0666); };
    const struct {
        const char* name;
        bool needsRoot;
        std::function<void(const std::string&)> hold;
        std::vector<std::string> suffixes;
    } cases[] = {
        {"root's files", true, rootsFile, {".csv", "_system.log"}},
        {"FIFOs", false, fifo, {".csv", "_system.log"}},
        {"FIFOs at the system logs' names only", false, fifo, {"_system.log"}},
        {"root's files at the system logs' names only", true, rootsFile, {"_system.log"}},
    };
    int folder = 0;
    for (const auto& c : cases) {
        if (c.needsRoot && !root) continue;
        SCOPED_TRACE(c.name);
        const fs::path shared = folder_ / ("shared" + std::to_string(++folder));
        fs::create_directories(shared);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        const std::vector<std::string> held = HoldComingNames(shared, c.hold, c.suffixes);
        std::map<std::string, fs::file_status> before;
        for (const std::string& path : held) before[path] = fs::status(path);

        const Outcome run = RunHost({"--virtual-clock", "--log-dir", shared.string(), "--instruments", SIM_TABLE, DP_BUNDLE},
                                    -1, root ? std::optional<uid_t>(Nobody) : std::nullopt, 120);
        EXPECT_EQ(run.Status, 3) << run.Err;
        const std::vector<std::string> own = PrintedPaths(run);
        for (const std::string& path : own) {
            EXPECT_EQ(before.count(path), 0u) << path;
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
            if (root) { EXPECT_EQ(st.st_uid, Nobody) << path; }
        }
        EXPECT_NE(own[0].find("_2.csv"), std::string::npos) << own[0];
        ExpectWholeLogs(own);  // "..._2_system.log" beside it
        for (const auto& [path, status] : before) {
            EXPECT_EQ(fs::status(path).type(), status.type()) << path;
            if (c.needsRoot) { EXPECT_EQ(ReadText(path), "root's\n") << path; }
        }
    }
}

TEST_F(HostRun, ALogFolderThisUserCannotWriteNamesTheOptionThatGivesAnother) {
    // Another user's run made the log folder (0755, theirs), as it can the shared default: this
    // user's run takes no log there and says how to give another folder, which then runs. As
    // root the host runs as nobody; any other user has a folder of its own without write access.
    using station::test::Nobody;
    const bool root = ::geteuid() == 0;
    if (root && !(station::test::SearchableBy(Nobody, folder_.string()) && station::test::SearchableBy(Nobody, DP_BUNDLE)))
        GTEST_SKIP() << "user " << Nobody << " reaches no folder of this test or not the bundle";
    const std::optional<uid_t> user = root ? std::optional<uid_t>(Nobody) : std::nullopt;
    const fs::path theirs = folder_ / "theirs";
    const fs::path writable = folder_ / "writable";
    fs::create_directories(theirs);
    fs::create_directories(writable);
    ASSERT_EQ(::chmod(theirs.c_str(), root ? 0755 : 0555), 0);
    ASSERT_EQ(::chmod(writable.c_str(), 01777), 0);
    // The default folder, as the bundle takes it from the environment.
    setenv("DISPLAYPORT_LOG_DIR", theirs.c_str(), 1);
    const Outcome refused = RunHost({"--virtual-clock", "--instruments", SIM_TABLE, DP_BUNDLE}, -1, user, 120);
    const Outcome own =
        RunHost({"--virtual-clock", "--log-dir", (writable / "logs").string(), "--instruments", SIM_TABLE, DP_BUNDLE}, -1, user, 120);
    unsetenv("DISPLAYPORT_LOG_DIR");
    ::chmod(theirs.c_str(), 0755);

    EXPECT_EQ(refused.Status, 5) << refused.Err;
    EXPECT_NE(refused.Err.find("cannot open " + theirs.string() + "/DPLog_"), std::string::npos) << refused.Err;
    EXPECT_NE(refused.Err.find(".csv for write: Permission denied\ngive the logs another folder with --log-dir DIR\n"),
              std::string::npos)
        << refused.Err;
    EXPECT_EQ(refused.Out.find("CSV log: "), std::string::npos) << refused.Out;
    EXPECT_TRUE(fs::is_empty(theirs));
    EXPECT_EQ(own.Status, 3) << own.Err;
    EXPECT_EQ(ReadLogs(writable / "logs").rows.size(), 30u);
}

TEST_F(HostRun, StandardOutputThatCannotBeWrittenStopsThePrintingNotTheRun) {
    int closed[2];
    ASSERT_EQ(pipe(closed), 0);
    ::close(closed[0]);  // the reader went away, as `| head -n 3` does
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const struct {
        const char* name;
        int fd;
        const char* reason;
    } cases[] = {{"a reader that went away", closed[1], "Broken pipe"}, {"a full disk", full, "No space left on device"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path logs = folder_ / c.reason;
        const Outcome run = RunHost({"--virtual-clock", "--log-dir", logs.string(), "--instruments", SIM_TABLE, DP_BUNDLE}, c.fd);
        EXPECT_EQ(run.Status, 5);  // 3 from the simulated steps, 5 for the output
        EXPECT_NE(run.Err.find(std::string(": standard output could not be written (") + c.reason + "): printing stopped there\n"),
                  std::string::npos)
            << run.Err;
        // The run and its logs went on to the end: every row, and both devices ended.
        const Logs written = ReadLogs(logs);
        EXPECT_EQ(written.rows.size(), 30u);
        size_t powerOffs = 0;
        for (size_t at = 0; (at = written.systemLog.find("--execute power_off", at)) != std::string::npos; ++at) ++powerOffs;
        EXPECT_GE(powerOffs, 2u);
        EXPECT_NE(written.systemLog.find("log is closed\n"), std::string::npos);
    }
    ::close(closed[1]);
    ::close(full);
}

TEST_F(HostRun, ATildeLogFolderIsMadeWhereTheLogsGo) {
    const fs::path home = folder_ / "home";
    const Outcome run = station::test::RunProgram("cd '" + folder_.string() + "' && HOME='" + home.string() + "' '" VELUNTA_HOST
                                                  "' --virtual-clock --log-dir '~/x' --instruments '" SIM_TABLE "' '" DP_BUNDLE "'",
                                                  (folder_ / "stderr").string());
    EXPECT_EQ(run.Status, 3) << run.Err;
    EXPECT_FALSE(fs::exists(folder_ / "~"));
    EXPECT_EQ(ReadLogs(home / "x").rows.size(), 30u);
    EXPECT_NE(run.Out.find("CSV log: " + (home / "x").string() + "/DPLog_"), std::string::npos) << run.Out;
}

// A KelDP fixture on a pseudo-terminal that never answers: building it waits for its version.
TEST_F(HostRun, ASignalDuringTheLoadKeepsTheHeldSystemLogLines) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        sim::PtyPair fixture;
        const std::string silent = table("silent.csv", {"diags1,VLTDiags,1,bsdPath=/dev/sim.diags1",
                                                        "davdp1,VLTKelDPSerial,0,bsdPath=" + fixture.devicePath()});
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        const pid_t child = fork();
        if (child == 0) {
            station::test::ShellSignalState();
            dup2(err[1], 2);
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, 1);
            close(err[0]);
            execl(VELUNTA_HOST, VELUNTA_HOST, "--log-dir", (folder_ / "logs").c_str(), "--instruments", silent.c_str(),
                  DP_BUNDLE, nullptr);
            _exit(127);
        }
        ASSERT_GT(child, 0);
        close(err[1]);
        // The fixture's version query: the load is under way.
        std::string asked;
        for (int tries = 0; tries < 100 && asked.find("&1,0000") == std::string::npos; ++tries)
            asked += fixture.read(64, std::chrono::milliseconds(100));
        kill(child, signal);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        close(err[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_NE(asked.find("&1,0000"), std::string::npos) << asked;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_NE(text.find("open on sim serial at /dev/sim.diags1 called\n"), std::string::npos) << text;
        EXPECT_NE(text.find("&1,0000\n"), std::string::npos) << text;
        const std::string line = std::string("run interrupted by SIG") + sigabbrev_np(signal) + "\n";
        EXPECT_NE(text.find(line), std::string::npos) << text;
        EXPECT_EQ(text.find(line), text.rfind(line)) << "named twice:\n" << text;
    }
}

// A console on a pseudo-terminal that answers each command line with its echo, its output and
// the prompt (the serial number C02SIG, HDCP compliance "Yes", nothing else), but never answers
// the command that holds `stuckAt`: a unit waits there until its time-out.
struct StuckFlag {
    explicit StuckFlag(std::string at) : stuckAt_(std::move(at)) {}
    const std::string stuckAt_;
    std::atomic<bool> stuck_{false};
};
// The flag is a base made before the console's thread starts.
class ConsoleStuckAt : private StuckFlag, public sim::PtyConsole {
public:
    explicit ConsoleStuckAt(const std::string& stuckAt)
        : StuckFlag(stuckAt), PtyConsole([this](const std::string& command) -> std::vector<sim::ConsolePiece> {
              if (command.find(stuckAt_) != std::string::npos) {
                  stuck_ = true;
                  return {};
              }
              const std::string output = command == "sn" ? "serial: C02SIG\r\n"
                                         : command.find("hdcp-compliant") != std::string::npos ? "Yes\r\n"
                                                                                                : "";
              return {{command + "\r\n" + output + ":-) "}};
          }) {}
    bool stuck() const { return stuck_; }
};

// A signal in the middle of a unit, after its HDCP step passed: while its EDID step waits for the
// console, or while the device end waits for the console's answer to power_off. The unit gets a
// row that is no pass ("interrupted", F, named after the step or the device end), the system log
// and standard error name the signal and where it came, standard output ends with the paths of
// both logs, and the run ends by it.
TEST_F(HostRun, ASignalInTheMiddleOfAUnitLeavesARowThatIsNoPass) {
    const auto keepOnly = [this](const std::string& name, const std::vector<std::string>& removed) {
        return bundleCopy(name, [&removed](std::string& config) {
            for (const std::string& step : removed) {
                const size_t at = config.find("\t\t\t<dict>\n\t\t\t\t<key>class</key><string>" + step + "</string>");
                ASSERT_NE(at, std::string::npos) << step;
                const std::string end = "\n\t\t\t</dict>\n";
                config.erase(at, config.find(end, at) + end.size() - at);
            }
            Replace(config, "<key>Site2</key>\n\t\t<dict>\n", "<key>Site2</key>\n\t\t<dict>\n\t\t\t<key>disable</key><true/>\n");
        }).string();
    };
    const std::string hdcpThenEdid = keepOnly("HdcpThenEdid.bundle", {"OrliskVLTMethodDPPRBS", "OrliskVLTMethodHPDTest"});
    const std::string hdcpOnly =
        keepOnly("HdcpOnly.bundle", {"OrliskVLTMethodDPPRBS", "OrliskVLTMethodHPDTest", "OrliskVLTMethodEDIDTest",
                                     "OrliskVLTMethodEDIDCksmTest", "OrliskVLTMethodLogTrainingResults",
                                     "OrliskVLTMethodPatternTest"});
    const struct {
        int signal;
        std::string bundle;
        const char* stuckAt;
        const char* test;   // the interrupted row's test
        const char* where;  // how the line names it
    } cases[] = {
        {SIGINT, hdcpThenEdid, "get_edid", "DP EDID", "step DP EDID"},
        {SIGHUP, hdcpThenEdid, "get_edid", "DP EDID", "step DP EDID"},
        {SIGTERM, hdcpOnly, "power_off", "device end", "device end"},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("SIG") + sigabbrev_np(c.signal);
        SCOPED_TRACE(name + " at " + c.stuckAt);
        const ConsoleStuckAt console(c.stuckAt);
        const std::string instruments = table(name + ".csv", {"diags1,VLTDiags,0,bsdPath=" + console.path(),
                                                               "davdp1,VLTKelDPEther,1,ip=127.0.0.1"});
        const fs::path logs = folder_ / name;
        const fs::path errFile = folder_ / (name + ".err");
        const fs::path outFile = folder_ / (name + ".out");
        const pid_t child = fork();
        if (child == 0) {
            station::test::ShellSignalState();
            const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            execl(VELUNTA_HOST, VELUNTA_HOST, "--log-dir", logs.c_str(), "--instruments", instruments.c_str(),
                  c.bundle.c_str(), nullptr);
            _exit(127);
        }
        ASSERT_GT(child, 0);
        for (int tries = 0; tries < 3000 && !console.stuck(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(child, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(console.stuck());
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        const Logs written = ReadLogs(logs);
        ASSERT_EQ(written.rows.size(), 2u) << written.csv;
        const auto hdcp = Cells(written.rows[0]);
        ASSERT_GE(hdcp.size(), 15u);
        EXPECT_EQ(hdcp[9], "DP HDCP");
        EXPECT_EQ(hdcp[14], "P");
        const auto row = Cells(written.rows[1]);
        ASSERT_GE(row.size(), 16u);
        EXPECT_EQ(std::vector<std::string>(row.begin() + 6, row.begin() + 16),
                  (std::vector<std::string>{"1", "C02SIG", "Site1", c.test, "interrupted", "2.0", "", "interrupted", "F",
                                            "run interrupted by " + name}));
        const std::string line = "run interrupted by " + name + " during Site1, device 1 (run 1, serial number C02SIG), " +
                                 c.where + ": the device did not finish\n";
        EXPECT_NE(written.systemLog.find(line), std::string::npos) << written.systemLog;
        const std::string err = ReadText(errFile.string());
        EXPECT_NE(err.find(line), std::string::npos) << err;
        EXPECT_EQ(err.find(line), err.rfind(line)) << "named twice:\n" << err;
        const std::string printed = ReadText(outFile.string());
        EXPECT_TRUE(printed.ends_with("\nCSV log: " + written.csvPath + "\nSystem log: " +
                                      written.csvPath.substr(0, written.csvPath.size() - 4) + "_system.log\n"))
            << printed;
    }
}

// With --verbose the system log goes to standard error; a standard error that nobody reads (a
// pipe never drained) fills and blocks the run's writes there. SIGTERM still ends the run, by
// the signal, within seconds.
TEST_F(HostRun, ASignalEndsARunWhoseStandardErrorNobodyReads) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t child = fork();
    if (child == 0) {
        station::test::ShellSignalState();
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(err[1], 2);
        close(err[0]);
        execl(VELUNTA_HOST, VELUNTA_HOST, "--verbose", "--virtual-clock", "--devices", "200", "--log-dir",
              (folder_ / "logs").c_str(), "--instruments", SIM_TABLE, DP_BUNDLE, nullptr);
        _exit(127);
    }
    ASSERT_GT(child, 0);
    close(err[1]);
    // The pipe is full once its contents, more than a page, stop growing.
    int held = -1;
    for (int tries = 0, same = 0; tries < 1000 && same < 20; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int now = 0;
        ioctl(err[0], FIONREAD, &now);
        same = now == held && now >= 4096 ? same + 1 : 0;
        held = now;
    }
    const auto signalled = std::chrono::steady_clock::now();
    kill(child, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto took = std::chrono::steady_clock::now() - signalled;
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(err[0]);
    EXPECT_GE(held, 4096) << "standard error never filled";
    ASSERT_EQ(ended, child) << "SIGTERM did not end the run";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_LT(took, std::chrono::seconds(10));  // ended by the signal, not held by the pipe
}

// A run that tested nothing says so and exits 4: an empty default flow, or no site loaded, which
// also leaves no CSV log behind.
TEST_F(HostRun, ARunThatTestedNothingSaysSo) {
    const std::string empty = bundleCopy("Empty.bundle", [](std::string& config) {
        Replace(config, "<key>defaultFlow</key><string>DisplayPort</string>", "<key>defaultFlow</key><string>Empty</string>");
        Replace(config, "<key>Flows</key>\n\t<dict>\n", "<key>Flows</key>\n\t<dict>\n\t\t<key>Empty</key><array/>\n");
    }).string();
    const Outcome run = host("--virtual-clock --log-dir '" + (folder_ / "logs").string() + "' --instruments '" SIM_TABLE
                             "' '" + empty + "'");
    EXPECT_EQ(run.Status, 4) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("Site1: the default flow has no step\nSite2: the default flow has no step\nnothing was tested\n"),
              std::string::npos)
        << run.Out;
    EXPECT_EQ(run.Out.find("PASS"), std::string::npos) << run.Out;

    const Outcome none = host("--virtual-clock --log-dir '" + (folder_ / "none").string() + "' --instruments '" +
                              table("header-only.csv", {}) + "' '" DP_BUNDLE "'");
    EXPECT_EQ(none.Status, 4) << none.Out << none.Err;
    EXPECT_NE(none.Out.find("nothing was tested\n"), std::string::npos) << none.Out;
    EXPECT_EQ(none.Out.find("CSV log: "), std::string::npos) << none.Out;
    if (fs::exists(folder_ / "none"))
        for (const auto& entry : fs::directory_iterator(folder_ / "none")) ADD_FAILURE() << entry.path();
    EXPECT_NE(none.Err.find("no site loaded: no log is made\n"), std::string::npos) << none.Err;  // the system log's lines
}

TEST_F(HostRun, BadCommandLineAndMissingBundle) {
    EXPECT_EQ(host("--devices 0 x.bundle").Status, 2);
    const Outcome missing = host("'" + (folder_ / "none.bundle").string() + "'");
    EXPECT_EQ(missing.Status, 1);
    EXPECT_NE(missing.Err.find("cannot load the bundle"), std::string::npos) << missing.Err;
}

TEST_F(HostRun, OutputToAFileKeepsTheLinesPrintedBeforeASignal) {
    // On the real clock the PRBS step waits for seconds: the signal comes while it runs.
    const fs::path logs = folder_ / "logs";
    const fs::path out = folder_ / "out.txt";
    const pid_t child = fork();
    if (child == 0) {
        station::test::ShellSignalState();
        const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(file, 1);
        dup2(devNull, 2);
        execl(VELUNTA_HOST, VELUNTA_HOST, "--log-dir", logs.c_str(), "--instruments", SIM_TABLE, DP_BUNDLE, nullptr);
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // The PRBS step's first console command is in the system log: the device's lines were printed.
    bool running = false;
    for (int tries = 0; tries < 3000 && !running; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fs::exists(logs))
            for (const auto& entry : fs::directory_iterator(logs)) {
                std::stringstream text;
                text << std::ifstream(entry.path()).rdbuf();
                running = running || text.str().find("do_prbs7") != std::string::npos;
            }
    }
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(running);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    std::stringstream printed;
    printed << std::ifstream(out).rdbuf();
    // The simulated instruments named, then the device's lines.
    const size_t device = printed.str().find("Site1, device 1:\n  run 1, serial number 123456789\n");
    ASSERT_NE(device, std::string::npos) << printed.str();
    std::istringstream before(printed.str().substr(0, device));
    for (std::string line; std::getline(before, line);) EXPECT_EQ(line.rfind("simulated instrument ", 0), 0u) << line;
}

}  // namespace
