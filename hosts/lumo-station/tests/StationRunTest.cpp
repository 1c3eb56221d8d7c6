// Runs lumo-station as the README's run command does: on the simulated bus with the shipped
// devices file, and without USB devices.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Read(const fs::path& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

class StationRun : public ::testing::Test {
protected:
    // Runs the program in the temporary folder with the given environment and arguments.
    Outcome Run(const std::string& environment, const std::string& arguments) const {
        const std::string err = folder_ / "stderr";
        const std::string command = "cd '" + folder_.Path() + "' && " + environment + " '" LUMO_STATION "' " +
                                    arguments + " 2>'" + err + "'";
        Outcome outcome;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return outcome;
        std::array<char, 4096> buffer;
        for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) outcome.out.append(buffer.data(), n);
        const int status = ::pclose(pipe);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.err = Read(err);
        return outcome;
    }

    Outcome Simulated(const std::string& out) const {
        return Run("LUMO4_USB_BACKEND=sim LUMO4_SIM_DEVICES='" STATION_DEVICES "'", "--out '" + Out(out) + "'");
    }

    // An output folder in the temporary folder, as the program prints it.
    std::string Out(const std::string& name) const { return (fs::canonical(folder_.FsPath()) / name).string(); }

    station::test::TempFolder folder_{"lumo-station"};
};

// The section headers of a run, in order.
std::vector<std::string> Sections(const std::string& out) {
    std::vector<std::string> sections;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("== ", 0) == 0) sections.push_back(line);
    return sections;
}

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

TEST_F(StationRun, DemoAndTwoSimulatedSpectrometers) {
    const Outcome run = Simulated("out");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Sections(run.out),
              (std::vector<std::string>{"== Library ==", "== Interface types ==", "== Demo device ==",
                                        "== Error handling ==", "== USB spectrometer 0 ==", "== USB spectrometer 1 ==", "== End =="}))
        << run.out;
    for (const char* line : {"lumoGetDLLVersionNumberA: N/A\n", "lumoGetDeviceTypes: 6\n",
                             "type 3 name: \"Demo Mode\"\n", "type 3 name (W): \"Demo Mode\"\n",
                             "type 4 options: -57\n", "type 5 options: 2\n",
                             "type 5 option 0: 10001 \"LS10001\"\n", "type 5 option 1: 10002 \"LS10002\"\n",
                             "lumoCreateDeviceEx(5, 10002): ",
                             "lumoMeasure(999): -1010\n", "lumoGetErrorMessageW(-1010): \"Software: Device Not Found\"\n",
                             "done\n"})
        EXPECT_TRUE(Has(run.out, line)) << line << "\n" << run.out;
    EXPECT_TRUE(Has(run.out, "output folder: " + Out("out") + "\n")) << run.out;
    for (const char* fixture : {"demo.ini", "usb-LS10001.ini", "usb-LS10002.ini"})
        EXPECT_TRUE(fs::is_regular_file(Out("out") + "/" + fixture)) << fixture;
    EXPECT_TRUE(Has(Read(Out("out") + "/demo.ini"), "[Wavelength Calibration]\nC0=300\nC1=0.5\n"));
}

TEST_F(StationRun, TwoRunsPrintTheSameApartFromTheFolder) {
    const Outcome first = Simulated("first");
    const Outcome second = Simulated("second");
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(Replace(first.out, Out("first"), "<out>"), Replace(second.out, Out("second"), "<out>"));
}

TEST_F(StationRun, WithoutUsbDevices) {
    // The default output folder, in the working folder.
    const Outcome demo = Run("LUMO4_USB_BACKEND=none", "--demo-only");
    ASSERT_EQ(demo.status, 0) << demo.out << demo.err;
    EXPECT_FALSE(Has(demo.out, "== USB")) << demo.out;
    EXPECT_TRUE(Has(demo.out, "type 5 options: 0\n")) << demo.out;
    EXPECT_TRUE(Has(demo.out, "output folder: " + Out("lumo-out") + "\n")) << demo.out;

    const Outcome all = Run("LUMO4_USB_BACKEND=none", "--out '" + Out("all") + "'");
    EXPECT_EQ(all.status, 1) << all.out;
    EXPECT_TRUE(Has(all.err, "LUMO4_USB_BACKEND")) << all.err;
    EXPECT_TRUE(Has(all.err, "LUMO4_SIM_DEVICES")) << all.err;
    EXPECT_FALSE(Has(all.out, "done\n")) << all.out;
}

TEST_F(StationRun, RefusesABadCommandLineAndAnOutputFolderThatIsAFile) {
    EXPECT_EQ(Run("LUMO4_USB_BACKEND=none", "--fast").status, 2);
    EXPECT_EQ(Run("LUMO4_USB_BACKEND=none", "--out").status, 2);
    std::ofstream(Out("file")) << "x";
    const Outcome run = Run("LUMO4_USB_BACKEND=none", "--demo-only --out '" + Out("file") + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.err, "cannot make the output folder")) << run.err;
}

}  // namespace
