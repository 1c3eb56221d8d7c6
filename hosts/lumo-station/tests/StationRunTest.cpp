// Runs lumo-station as the README's run command does: on the simulated bus with the shipped
// devices file, and without USB devices.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/zkData.h"
#include "devices/Prim.h"
#include "spectro/LumoInit.h"
#include "testing/ProgramRun.h"
#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using Outcome = station::test::ProgramRun;
using station::test::ReadFile;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

class StationRun : public ::testing::Test {
protected:
    // Runs the program in the temporary folder with the given environment and arguments.
    Outcome Run(const std::string& environment, const std::string& arguments) const {
        return station::test::RunProgram(
            "cd '" + folder_.Path() + "' && " + environment + " '" LUMO_STATION "' " + arguments, folder_ / "stderr");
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

// The "name: value" lines of one section.
std::multimap<std::string, std::string> Values(const std::string& out, const std::string& section) {
    std::multimap<std::string, std::string> values;
    std::istringstream lines(out);
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("== ", 0) == 0) inside = line == "== " + section + " ==";
        const size_t colon = line.find(": ");
        if (inside && colon != std::string::npos) values.emplace(line.substr(0, colon), line.substr(colon + 2));
    }
    return values;
}

double Number(const std::multimap<std::string, std::string>& values, const std::string& name) {
    const auto found = values.find(name);
    if (found == values.end()) {
        ADD_FAILURE() << "no " << name;
        return std::nan("");
    }
    return std::strtod(found->second.c_str(), nullptr);
}

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

size_t Count(const std::string& text, const std::string& fragment) {
    size_t count = 0;
    for (size_t at = 0; (at = text.find(fragment, at)) != std::string::npos; at += fragment.size()) ++count;
    return count;
}

// The rows of a spectrum table: pixel, wavelength and value, after its header.
struct Row {
    int pixel;
    double nm;
    double value;
};

std::vector<Row> TableRows(const std::string& path, const std::string& header) {
    std::istringstream lines(ReadFile(path));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, header) << path;
    std::vector<Row> rows;
    while (std::getline(lines, line)) {
        Row row{};
        char extra = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lf%c", &row.pixel, &row.nm, &row.value, &extra), 3) << line;
        rows.push_back(row);
    }
    return rows;
}

// The spectrum file read back by the library's own reader: the curve of the visible pixels, the
// numbers of the table as far as the file's five significant digits go.
void ExpectSpectrumFileMatches(const std::string& path, const std::vector<Row>& rows) {
    struct Library {
        Library() {
            ::setenv("LUMO4_USB_BACKEND", "none", 1);  // never the machine's bus
            lumo::InitializeLibrary();
        }
        ~Library() { lumo::FinalizeLibrary(); }
    } library;
    lumo::TZkDataNode* node = nullptr;
    ASSERT_TRUE(lumo::TLumoHardwarePrim::LoadData(path, node)) << path;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetXDim(), static_cast<int32_t>(rows.size()));
    for (size_t i = 0; i < rows.size() && static_cast<int32_t>(i) < node->GetXDim(); ++i) {
        const auto column = static_cast<int32_t>(i);
        EXPECT_NEAR(static_cast<double>(node->GetX(column)), rows[i].nm, 1e-3) << i;
        EXPECT_NEAR(static_cast<double>(node->GetExtended(column, 0)), rows[i].value, 1e-4 * std::abs(rows[i].value) + 1e-12)
            << i;
    }
    node->Free();
}

TEST_F(StationRun, DemoAndTwoSimulatedSpectrometers) {
    const Outcome run = Simulated("out");
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    EXPECT_EQ(Sections(run.Out),
              (std::vector<std::string>{"== Library ==", "== Interface types ==", "== Demo device ==",
                                        "== Demo measurement ==", "== Demo colour ==", "== Demo files ==",
                                        "== Error handling ==", "== USB spectrometer 0 ==",
                                        "== USB spectrometer 1 ==", "== End =="}))
        << run.Out;
    for (const char* line : {"lumoGetDLLVersionNumberA: N/A\n", "lumoGetDeviceTypes: 6\n",
                             "type 3 name: \"Demo Mode\"\n", "type 3 name (W): \"Demo Mode\"\n",
                             "type 4 options: -57\n",
                             "type 5 log mark: a call on handle 2000000000, which no device has (its error line "
                             "follows)\nError \"Device Handle Error. Handle=2000000000\" (-1010)",
                             "type 5 listings until stable: 1\n", "type 5 options: 2\n",
                             "type 5 option 0: 10001 \"LS10001\"\n", "type 5 option 1: 10002 \"LS10002\"\n",
                             "lumoInitialize: -19\nlumoSaveCalibrationA, lumoGetError: 0\ncalibration file: ",
                             "wavelengths: 300.5 .. 812.0 nm\n", "lumoMultiTrackLoadDataA: 3\n",
                             "lumoMultiTrackCount: 3\n", "lumoGetMeasurementParameter(mpid 9): -57\n",
                             "lumoGetError: -57\n", "lumoGetErrorMessageA(-57): \"Invalid parameter\"\n",
                             "lumoMeasure(999): -1010\n", "lumoGetErrorMessageW(-1010): \"Software: Device Not Found\"\n",
                             "done\n"})
        EXPECT_TRUE(Has(run.Out, line)) << line << "\n" << run.Out;
    // The record says that its USB spectrometers are simulated, and from which devices file, as
    // the bus starts: on standard output and in the log.
    const std::string backend = "USB backend: sim (simulated spectrometers from " STATION_DEVICES ")\n";
    EXPECT_TRUE(Has(run.Out, "log file: " + Out("out") + "/lumo_Log.txt\n" + backend)) << run.Out;
    EXPECT_EQ(Count(run.Out, "USB backend: "), 1u) << run.Out;
    // The simulated bus never waits on the wall clock for devices coming back.
    EXPECT_FALSE(Has(run.Out, "waiting for the listing")) << run.Out;
    // Both USB spectrometers: the calibration bootstrap, the file check, filter 2.
    EXPECT_EQ(Count(run.Out, "lumoInitialize: -19\n"), 3u);
    EXPECT_EQ(Count(run.Out, "lumoInitialize: 0\n"), 3u);
    EXPECT_EQ(Count(run.Out, "lumoValidateConfigAndCalibFile: 0\n"), 2u);
    EXPECT_EQ(Count(run.Out, "CRC valid\"\n"), 2u);
    EXPECT_EQ(Count(run.Out, "lumoGetFilter: 2\n"), 2u);
    // Each USB spectrometer's fixtures are said to be the program's own.
    EXPECT_EQ(Count(run.Out, "configuration: generated by lumo-station (2048 pixels, 380 nm + 0.2 nm per pixel), "
                             "not the device's own\n"),
              2u);
    EXPECT_EQ(Count(run.Out, "calibration: generated by lumo-station (flat: sensitivity 1.0 in every pixel), not the "
                             "device's own\n"),
              2u);

    const auto measurement = Values(run.Out, "Demo measurement");
    EXPECT_GE(Number(measurement, "relative saturation"), 0.0);
    EXPECT_LE(Number(measurement, "relative saturation"), 100.0);
    EXPECT_EQ(measurement.find("background age")->second, "under 1 s");
    const auto colour = Values(run.Out, "Demo colour");
    EXPECT_GE(Number(colour, "CCT"), 1800.0);
    EXPECT_LE(Number(colour, "CCT"), 25000.0);
    for (const char* coordinate : {"x", "y"}) {
        EXPECT_GT(Number(colour, coordinate), 0.0) << coordinate;
        EXPECT_LT(Number(colour, coordinate), 1.0) << coordinate;
    }
    EXPECT_GT(Number(colour, "FWHM"), 0.0);
    EXPECT_EQ(Number(colour, "lumoCalculateCRI"), 0.0);
    EXPECT_TRUE(Has(colour.find("radiometric integral")->second, " W/sr")) << run.Out;
    EXPECT_TRUE(Has(colour.find("photometric integral")->second, " cd")) << run.Out;

    const std::string out = Out("out");
    EXPECT_TRUE(Has(run.Out, "output folder: " + out + "\n")) << run.Out;
    EXPECT_TRUE(Has(run.Out, "log file: " + out + "/lumo_Log.txt\n")) << run.Out;
    // Every file written is named on standard output.
    for (const char* file : {"demo.ini", "usb-LS10001.ini", "usb-LS10002.ini", "demo_calibration.krd",
                             "usb-LS10001_calibration.krd", "demo_spectrum.krd", "demo_spectrum.csv", "demo_tracks.mtd",
                             "usb-LS10002_spectrum.krd", "usb-LS10002_spectrum.csv", "lumo_Log.txt"}) {
        EXPECT_TRUE(fs::is_regular_file(out + "/" + file)) << file;
        EXPECT_TRUE(Has(run.Out, ": " + out + "/" + file + "\n")) << file;
    }

    const auto rows = TableRows(out + "/demo_spectrum.csv", "pixel,wavelength (nm),value (W/(sr nm))");
    ASSERT_EQ(rows.size(), 1024u);
    EXPECT_EQ(rows.front().pixel, 0);
    EXPECT_DOUBLE_EQ(rows.front().nm, 300.5);
    EXPECT_DOUBLE_EQ(rows.back().nm, 812.0);
    ExpectSpectrumFileMatches(out + "/demo_spectrum.krd", rows);

    for (const std::string serial : {"LS10001", "LS10002"}) {
        SCOPED_TRACE(serial);
        const auto usb = Values(run.Out, serial == "LS10001" ? "USB spectrometer 0" : "USB spectrometer 1");
        EXPECT_EQ(usb.find("serial number")->second, "\"" + serial + "\"");
        EXPECT_GE(Number(usb, "relative saturation"), 0.0);
        EXPECT_LE(Number(usb, "relative saturation"), 100.0);
        EXPECT_GE(Number(usb, "CCT"), 1800.0);
        EXPECT_LE(Number(usb, "CCT"), 25000.0);
        for (const char* coordinate : {"x", "y"}) {
            EXPECT_GT(Number(usb, coordinate), 0.0) << coordinate;
            EXPECT_LT(Number(usb, coordinate), 1.0) << coordinate;
        }
        const std::string base = out + "/usb-" + serial + "_spectrum";
        const auto usbRows = TableRows(base + ".csv", "pixel,wavelength (nm),value (W/(sr nm))");
        ASSERT_EQ(usbRows.size(), 2048u);
        EXPECT_DOUBLE_EQ(usbRows.front().nm, 380.2);
        ExpectSpectrumFileMatches(base + ".krd", usbRows);
    }

    const std::string tracks = ReadFile(out + "/demo_tracks.mtd");
    EXPECT_EQ(tracks.substr(0, 19), "\x12MultitrackData 1.0");
    const std::string log = ReadFile(out + "/lumo_Log.txt");
    EXPECT_EQ(log.rfind("Log File for ", 0), 0u) << log;
    EXPECT_TRUE(Has(log, "Error \"Invalid Param\" (-57) a.k.a \"Invalid parameter\"\n")) << log;
    EXPECT_TRUE(Has(log, "Error \"Device Handle Error. Handle=999\" (-1010)")) << log;
    EXPECT_TRUE(Has(log, ": " + backend)) << log;
}

TEST_F(StationRun, TwoRunsPrintTheSameApartFromTheFolder) {
    const Outcome first = Simulated("first");
    const Outcome second = Simulated("second");
    ASSERT_EQ(first.Status, 0) << first.Err;
    ASSERT_EQ(second.Status, 0) << second.Err;
    EXPECT_EQ(Replace(first.Out, Out("first"), "<out>"), Replace(second.Out, Out("second"), "<out>"));
    // Into the same folder again: the calibrations of the first run are removed, so the run takes
    // the same path; the spectrum files it replaced are kept as backups, named after each.
    const Outcome again = Simulated("first");
    ASSERT_EQ(again.Status, 0) << again.Err;
    std::string expected = first.Out;
    for (const std::string base : {"demo", "usb-LS10001", "usb-LS10002"}) {
        const std::string file = "spectrum file: " + Out("first") + "/" + base + "_spectrum.krd\n";
        expected.insert(expected.find(file) + file.size(),
                        "spectrum backup file: " + Out("first") + "/" + base + "_spectrum.bak\n");
    }
    EXPECT_EQ(again.Out, expected);
    // Backups an earlier run left are not this run's: with no spectrum file to replace and a log
    // backup lying there, the run names none.
    for (const std::string base : {"demo", "usb-LS10001", "usb-LS10002"})
        std::filesystem::remove(Out("first") + "/" + base + "_spectrum.krd");
    station::test::WriteFile(Out("first") + "/lumo_Log.bak", "an earlier run's log\n");
    const Outcome fourth = Simulated("first");
    ASSERT_EQ(fourth.Status, 0) << fourth.Err;
    EXPECT_EQ(fourth.Out, first.Out);
}

TEST_F(StationRun, WithoutUsbDevices) {
    // The default output folder, in the working folder.
    const Outcome demo = Run("LUMO4_USB_BACKEND=none", "--demo-only");
    ASSERT_EQ(demo.Status, 0) << demo.Out << demo.Err;
    EXPECT_FALSE(Has(demo.Out, "== USB")) << demo.Out;
    EXPECT_TRUE(Has(demo.Out, "type 5 listings until stable: 1\ntype 5 options: 0\n")) << demo.Out;
    EXPECT_FALSE(Has(demo.Out, "waiting for the listing")) << demo.Out;
    EXPECT_TRUE(Has(demo.Out, "output folder: " + Out("lumo-out") + "\n")) << demo.Out;
    EXPECT_TRUE(Has(demo.Out, "== Demo files ==")) << demo.Out;
    EXPECT_TRUE(Has(demo.Out, "\nUSB backend: none\n")) << demo.Out;
    EXPECT_TRUE(Has(ReadFile(Out("lumo-out") + "/lumo_Log.txt"), ": USB backend: none\n"));

    const Outcome all = Run("LUMO4_USB_BACKEND=none", "--out '" + Out("all") + "'");
    EXPECT_EQ(all.Status, 1) << all.Out;
    EXPECT_TRUE(Has(all.Err, "LUMO4_USB_BACKEND")) << all.Err;
    EXPECT_TRUE(Has(all.Err, "LUMO4_SIM_DEVICES")) << all.Err;
    EXPECT_FALSE(Has(all.Out, "done\n")) << all.Out;

    // A backend that could not start: its logged reason beside the advice.
    const Outcome unknown = Run("LUMO4_USB_BACKEND=bogus", "--out '" + Out("unknown") + "'");
    EXPECT_EQ(unknown.Status, 1) << unknown.Out;
    EXPECT_EQ(unknown.Err,
              "lumo-station: USB spectrometers: no USB spectrometer is listed (the USB backend could not start: unknown "
              "LUMO4_USB_BACKEND \"bogus\"; no USB devices); run with LUMO4_USB_BACKEND=sim and LUMO4_SIM_DEVICES "
              "naming a devices file (or with --demo-only)\n");
    // What the run used: no bus, whatever was asked for.
    EXPECT_TRUE(Has(unknown.Out, "\nUSB backend: none\n")) << unknown.Out;
    EXPECT_FALSE(Has(unknown.Out, "USB backend: bogus")) << unknown.Out;
}

TEST_F(StationRun, ADevicesFileWithoutSpectrometersIsNamedWithItsReasonInTheFinalMessage) {
    // One devices path and one output folder for every row, in turn: a refusal that an earlier
    // run left in the log must not be taken for a later run's reason.
    const std::string devices = Out("devices.ini");
    struct Case {
        const char* name;
        const char* content;  // nullptr: the path is a folder; "missing": nothing there; "fifo": a FIFO
        std::string reason;
    };
    const Case cases[] = {
        {"bad", "[spectrometer]\nModel = LUMO9\nLocation = 1\n", devices + ":2: unknown model \"LUMO9\""},
        {"empty", "", devices + ": no devices"},
        {"comments only", "; no devices yet\n\n", devices + ": no devices"},
        {"no spectrometer", "[hub]\nLocation = 1\nVendorID = 0x1234\n",
         devices + ": none of its devices is listed as a spectrometer"},
        // A folder cannot be read even by root.
        {"folder", nullptr, devices + ": cannot read: Is a directory"},
        {"missing", "missing", devices + ": cannot read: No such file or directory"},
        // Refused at once, never waited at for a writer.
        {"FIFO", "fifo", devices + ": cannot read: not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(devices);
        if (c.content == nullptr)
            fs::create_directory(devices);
        else if (std::string(c.content) == "fifo")
            ASSERT_EQ(::mkfifo(devices.c_str(), 0600), 0);
        else if (std::string(c.content) != "missing")
            station::test::WriteFile(devices, c.content);
        const Outcome run = Run("LUMO4_USB_BACKEND=sim LUMO4_SIM_DEVICES='" + devices + "'", "--out '" + Out("out") + "'");
        EXPECT_EQ(run.Status, 1) << run.Out;
        EXPECT_EQ(run.Err, "lumo-station: USB spectrometers: no USB spectrometer is listed from LUMO4_SIM_DEVICES: " +
                               c.reason + "\n");
    }
}

// The second spectrometer's filter wheel or shutter does not do what was asked: a wheel that never
// reports a position, a controller record without the flag that the wheel's position reads back
// (the library refuses the move; the filter asked for would still read 2) or without the
// shutter's (lumoGetShutter would answer the state asked for). The stage passes on what the
// device did, so the run ends there.
TEST_F(StationRun, AFailedCallEndsTheRunWithItsStageCodeAndText) {
    const struct {
        const char *from, *to;
        std::string err;
    } cases[] = {
        {"FilterSettle = 1", "FilterSettle = never",
         "lumoSetFilter(2), lumoGetError returned -54 (Hardware: Filterwheel failed), expected 0"},
        {"ConfigFlags = 15", "ConfigFlags = 14",
         "lumoSetFilter(2), lumoGetError returned -1 (Unknown Error: Devices without soGetFilter are no longer "
         "supported!!), expected 0"},
        {"ConfigFlags = 15", "ConfigFlags = 13",
         "the device does not read its shutter's position back (lumoGetOptions without OptionGetShutter), so the "
         "shutter's moves cannot be checked"},
    };
    const std::string shipped = ReadFile(STATION_DEVICES);
    const size_t second = shipped.find("[spectrometer 2]");
    ASSERT_NE(second, std::string::npos);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::ofstream(Out("devices.ini")) << shipped.substr(0, second) + Replace(shipped.substr(second), c.from, c.to);
        fs::remove_all(Out("out"));
        const Outcome run =
            Run("LUMO4_USB_BACKEND=sim LUMO4_SIM_DEVICES='" + Out("devices.ini") + "'", "--out '" + Out("out") + "'");
        EXPECT_EQ(run.Status, 1) << run.Out;
        EXPECT_EQ(run.Err, "lumo-station: USB spectrometer 1: " + c.err + "\n");
        EXPECT_TRUE(Has(run.Out, "== USB spectrometer 1 ==")) << run.Out;
        EXPECT_FALSE(Has(run.Out, "done\n")) << run.Out;
    }
}

// The devices file of the shipped run with the serials replaced.
std::string DevicesWithSerials(const std::string& first, const std::string& second) {
    return Replace(Replace(ReadFile(STATION_DEVICES), "Serial = LS10001", "Serial = " + first), "Serial = LS10002",
                   "Serial = " + second);
}

std::vector<std::string> UsbFiles(const std::string& out) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().filename().string().rfind("usb-", 0) == 0) files.push_back(entry.path().filename().string());
    return files;
}

// The library tells USB spectrometers apart by the digits of their serial numbers: while two on
// the bus share them, it logs both and refuses the option (-63), so neither is measured under a
// name that may be the other's; the program names them from the refusal, also without a log.
TEST_F(StationRun, SpectrometersThatCannotBeToldApartAreNamedAndNotMeasured) {
    const std::string shared =
        " share the option %d: the library tells USB spectrometers apart by the digits of their serial numbers (-1 "
        "when there are none or they pass 2147483647) and opens none of those that share them while they are on the "
        "bus together (-63), so none of them was measured\n";
    const auto Named = [&](const std::string& names, const char* option) {
        std::string line = "lumo-station: USB spectrometers: the USB spectrometers listed as " + names + shared;
        return line.replace(line.find("%d"), 2, option);
    };
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        bool noLog;  // a log past 1 MiB that cannot be moved aside: it holds no line of this run
        const char* option;
    };
    const Case cases[] = {
        {"eleven digits", "12345678901", "98765432109", false, "-1"},
        {"same digits", "LS10001", "QA10001", false, "10001"},
        {"same digits, no log", "LS10001", "QA10001", true, "10001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string devices = Out(std::string(c.name) + ".ini"), out = Out(c.name);
        station::test::WriteFile(devices, DevicesWithSerials(c.first, c.second));
        if (c.noLog) {
            fs::create_directories(out + "/lumo_Log.bak");
            station::test::WriteFile(out + "/lumo_Log.txt", std::string(1100000, 'x'));
        }
        const Outcome run = Run("LUMO4_USB_BACKEND=sim LUMO4_SIM_DEVICES='" + devices + "'", "--out '" + out + "'");
        EXPECT_EQ(run.Status, 1) << run.Out;
        const std::string log = c.noLog ? "lumo-station: USB spectrometers: the library's log " + out +
                                              "/lumo_Log.txt holds no line of this run, so spectrometers that left "
                                              "the bus (for their firmware or otherwise) or could not be opened "
                                              "cannot be named\n"
                                        : "";
        EXPECT_EQ(run.Err, log + Named("\"" + std::string(c.first) + "\" and \"" + c.second + "\"", c.option));
        const std::string refused = "lumoCreateDeviceEx(5, " + std::string(c.option) +
                                    "): -63\nnot opened: another spectrometer on the bus has the same serial digits\n";
        EXPECT_EQ(Count(run.Out, refused), 2u) << run.Out;
        EXPECT_TRUE(Has(run.Out, "USB spectrometers \"" + std::string(c.first) + "\" at @14100000 and \"" + c.second +
                                     "\" at @14200000 on the bus share the serial number digits"))
            << run.Out;
        EXPECT_FALSE(Has(run.Out, "done\n")) << run.Out;
        EXPECT_EQ(UsbFiles(out), std::vector<std::string>{});
    }
}

// A device with a spectrometer's loader ids that answers nothing: it takes the firmware download
// and neither leaves nor comes back. It is named with what the log says of it, after the other
// spectrometer was measured; alone, it is named in place of the advice for a bus without one.
TEST_F(StationRun, ASpectrometerNotBackAfterItsFirmwareDownloadIsNamed) {
    const std::string loader =
        "[loader]\nModel = generic\nLocation = 0x14200000\nVendorID = 0x1102\nProductID = 0x0476\n"
        "DeviceClass = 0xFF\nEndpoints = 0x01,0x81,0x82\n";
    std::string shipped = ReadFile(STATION_DEVICES);
    const std::string first = shipped.substr(0, shipped.find("[spectrometer 2]"));
    const std::string named =
        "lumo-station: USB spectrometers: the USB spectrometer at location @14200000 took its firmware download but "
        "neither left the bus nor came back as a spectrometer (its last line in the log: \"Loading Firmware\"); this "
        "build's firmware images are generated stand-ins that run only on the simulated electronics\n";
    struct Case {
        const char* name;
        std::string devices;
        const char* measured;  // the spectrum table written, or nullptr
    };
    const Case cases[] = {{"beside LS10001", first + loader, "usb-LS10001_spectrum.csv"}, {"alone", loader, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string devices = Out(std::string(c.name) + ".ini"), out = Out(c.name);
        station::test::WriteFile(devices, c.devices);
        const Outcome run = Run("LUMO4_USB_BACKEND=sim LUMO4_SIM_DEVICES='" + devices + "'", "--out '" + out + "'");
        EXPECT_EQ(run.Status, 1) << run.Out;
        EXPECT_EQ(run.Err, named);
        EXPECT_FALSE(Has(run.Out, "done\n")) << run.Out;
        if (c.measured) {
            EXPECT_TRUE(Has(run.Out, "spectrum table: " + out + "/" + c.measured + "\n")) << run.Out;
        }
    }
}

// The first spectrometer leaves the bus after n transfers: for each n from 5 to 18 as the library
// opens it at its arrival, and later ones (as it is measured). It is named with its location and
// the run fails, never "done"; the other is measured.
TEST_F(StationRun, ASpectrometerThatLeavesTheBusIsNamedAndTheOtherMeasured) {
    const std::string shipped = ReadFile(STATION_DEVICES);
    std::vector<int> transfers;
    for (int n = 5; n <= 18; ++n) transfers.push_back(n);
    transfers.insert(transfers.end(), {40, 150});  // as its shutter moves; as it measures
    for (const int n : transfers) {
        SCOPED_TRACE(n);
        const std::string devices = Out("devices-" + std::to_string(n) + ".ini");
        const std::string out = Out("out-" + std::to_string(n));
        station::test::WriteFile(devices, Replace(shipped, "Serial = LS10001\n",
                                                  "Serial = LS10001\nDisconnectAfter = " + std::to_string(n) + "\n"));
        const Outcome run = Run("LUMO4_USB_BACKEND=sim LUMO4_SIM_DEVICES='" + devices + "'", "--out '" + out + "'");
        EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
        EXPECT_TRUE(Has(run.Err, "lumo-station: USB spectrometers: the USB spectrometer at location @14100000 left the "
                                 "bus during the run"))
            << run.Err;
        EXPECT_FALSE(Has(run.Out, "done\n")) << run.Out;
        EXPECT_TRUE(Has(run.Out, "spectrum table: " + out + "/usb-LS10002_spectrum.csv\n")) << run.Out;
    }
}

// A log whose lines of this run cannot be read whole: the run names the log with what the
// program found and fails after measuring what was listed. The library cannot rotate it (its
// backup name is a folder); a file-size limit cuts it after this run's first lines.
TEST_F(StationRun, ALogThatCannotBeReadWholeIsNamedAfterTheSpectrometersWereMeasured) {
    struct Case {
        const char* name;
        std::string limit;  // a file-size limit the run starts under
        const char* problem;
    };
    const Case cases[] = {
        {"rotation", "", "holds no line of this run"},
        {"cut", "prlimit --fsize=1000300 env", "stops before the end of this run's USB listing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Out(c.name);
        fs::create_directories(out);
        if (std::string(c.name) == "rotation") fs::create_directories(out + "/lumo_Log.bak");
        station::test::WriteFile(out + "/lumo_Log.txt",
                                 std::string(std::string(c.name) == "rotation" ? 1100000 : 1000000, 'x'));
        const Outcome run = Run(c.limit + " LUMO4_USB_BACKEND=sim LUMO4_SIM_DEVICES='" STATION_DEVICES "'",
                                "--out '" + out + "'");
        EXPECT_EQ(run.Status, 1) << run.Out;
        EXPECT_EQ(run.Err, "lumo-station: USB spectrometers: the library's log " + out + "/lumo_Log.txt " + c.problem +
                               ", so spectrometers that left the bus (for their firmware or otherwise) or could "
                               "not be opened cannot be named\n");
        EXPECT_TRUE(Has(run.Out, "spectrum table: " + out + "/usb-LS10001_spectrum.csv\n")) << run.Out;
        EXPECT_TRUE(Has(run.Out, "spectrum table: " + out + "/usb-LS10002_spectrum.csv\n")) << run.Out;
        EXPECT_FALSE(Has(run.Out, "done\n")) << run.Out;
    }
    EXPECT_EQ(fs::file_size(Out("rotation") + "/lumo_Log.txt"), 1100000u);
    // The library's last line that did not fit is cut back: the log ends with a whole line.
    const std::string cut = station::test::ReadFile(Out("cut") + "/lumo_Log.txt");
    EXPECT_LE(cut.size(), 1000300u);
    EXPECT_GT(cut.size(), 1000000u);
    EXPECT_EQ(cut.back(), '\n');
}

// Under a file-size limit (30 KiB: the spectrum tables pass it) the program is not ended by
// SIGXFSZ: the write fails with EFBIG, the file is named with the reason, exit 1, and no table is
// left cut.
TEST_F(StationRun, AFileSizeLimitIsAFailedWriteNamedNotASignal) {
    const std::string out = Out("limited");
    const Outcome run = Run("ulimit -f 60 && LUMO4_USB_BACKEND=sim LUMO4_SIM_DEVICES='" STATION_DEVICES "'",
                            "--out '" + out + "'");
    EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
    EXPECT_TRUE(Has(run.Err, ": File too large\n")) << run.Err;
    EXPECT_TRUE(Has(run.Err, "lumo-station: ")) << run.Err;
    for (const auto& entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
        if (name.size() < 4 || name.substr(name.size() - 4) != ".csv") continue;
        const std::string table = station::test::ReadFile(entry.path());
        ASSERT_FALSE(table.empty()) << name;
        EXPECT_EQ(table.back(), '\n') << name;
        EXPECT_TRUE(Has(run.Out, "spectrum table: " + entry.path().string() + "\n")) << name;
    }
}

// A run holds its output folder: another run on it is refused before it writes anything.
TEST_F(StationRun, AnOutputFolderInUseByAnotherRunIsRefused) {
    const std::string out = Out("held");
    fs::create_directories(out);
    const int folder = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
    const Outcome refused = Simulated("held");
    EXPECT_EQ(refused.Status, 1) << refused.Out;
    EXPECT_EQ(refused.Err, "lumo-station: the output folder " + out + " is in use by another run of lumo-station\n");
    EXPECT_EQ(refused.Out, "");
    EXPECT_TRUE(fs::is_empty(out));
    ::close(folder);
    EXPECT_EQ(Simulated("held").Status, 0);
}

// A file of an earlier run that cannot be removed (a folder took its name) ends the run, named.
TEST_F(StationRun, AnEarlierFileThatCannotBeRemovedIsNamed) {
    const std::string out = Out("out"), taken = out + "/demo_calibration.krd";
    fs::create_directories(taken);
    const Outcome run = Run("LUMO4_USB_BACKEND=none", "--demo-only --out '" + out + "'");
    EXPECT_EQ(run.Status, 1) << run.Out;
    EXPECT_EQ(run.Err, "lumo-station: Demo device: cannot remove " + taken + ": Is a directory\n");
    EXPECT_TRUE(fs::is_directory(taken));
}

// The demo's configuration and table written onto a full disk: /dev/full, and as root a file on
// a small tmpfs, both through a link in the output folder. The path and the reason are named, and
// no part of the file stays.
TEST_F(StationRun, AFileThatCannotBeWrittenIsNamedAndNotLeftPartial) {
    const std::string full = Out("full");
    const bool mounted = ::geteuid() == 0 && fs::create_directories(full) &&
                         ::mount("tmpfs", full.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8k") == 0;
    RecordProperty("full_file_system", mounted ? "tmpfs" : "/dev/full only");
    std::vector<std::string> targets = {"/dev/full"};
    if (mounted) targets.push_back(full + "/table.csv");
    const std::pair<const char*, const char*> files[] = {{"demo_spectrum.csv", "Demo files"}, {"demo.ini", "Demo device"}};
    for (const std::string& target : targets) {
        for (const auto& [name, stage] : files) {
            SCOPED_TRACE(target + " " + name);
            const std::string out = Out("out"), file = out + "/" + name;
            fs::remove_all(out);
            fs::create_directories(out);
            fs::create_symlink(target, file);
            // The demo's configuration is small: the disk is filled first.
            if (mounted) station::test::WriteFile(full + "/filler", std::string(std::string(name) == "demo.ini" ? 8192 : 0, 'x'));
            const Outcome run = Run("LUMO4_USB_BACKEND=none", "--demo-only --out '" + out + "'");
            EXPECT_EQ(run.Status, 1) << run.Out;
            EXPECT_EQ(run.Err, "lumo-station: " + std::string(stage) + ": cannot write " + file + ": No space left on device\n");
            EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
            if (target != "/dev/full") {
                EXPECT_FALSE(fs::exists(target)) << target;
            }
            if (mounted) fs::remove(full + "/filler");
        }
    }
    if (mounted) ::umount2(full.c_str(), MNT_DETACH);
}

// A FIFO without a reader where the program or the library writes: the run ends at once, the path
// named, the FIFO left in place. The library's log is checked before anything is measured, also
// with --demo-only, whose run never reads it: a FIFO or a link to a device there would swallow
// this run's lines. Standard output on a full disk: the run's record is lost, so the run fails and
// says so.
TEST_F(StationRun, AFifoOrAFullStandardOutputEndsTheRunNamed) {
    struct Case {
        const char* fifo;
        const char* arguments;
        std::string err;
    };
    const std::string out = Out("fifo");
    const std::string log = "lumo-station: Library: the library's log " + out + "/lumo_Log.txt is not a regular file (";
    const std::string lost = "): this run's lines would be lost\n";
    const Case cases[] = {
        {"lumo_Log.txt", "", log + "a FIFO" + lost},
        {"lumo_Log.txt", "--demo-only", log + "a FIFO" + lost},
        {"/dev/null", "", log + "a device" + lost},
        {"/dev/null", "--demo-only", log + "a device" + lost},
        {"demo.ini", "", "lumo-station: Demo device: cannot write " + out + "/demo.ini: No such device or address\n"},
        {"demo_spectrum.csv", "",
         "lumo-station: Demo files: cannot write " + out + "/demo_spectrum.csv: No such device or address\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fifo) + " " + c.arguments);
        fs::remove_all(out);
        fs::create_directories(out);
        const bool link = c.fifo[0] == '/';  // a link to it as the log
        const std::string path = out + "/" + (link ? "lumo_Log.txt" : c.fifo);
        if (link)
            fs::create_symlink(c.fifo, path);
        else
            ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        // Bounded, so that a run that hangs fails the test instead.
        const Outcome run = Run("timeout 60 env LUMO4_USB_BACKEND=sim LUMO4_SIM_DEVICES='" STATION_DEVICES "'",
                                std::string(c.arguments) + " --out '" + out + "'");
        EXPECT_EQ(run.Status, 1) << run.Out;
        EXPECT_EQ(run.Err, c.err);
        if (!link) {
            EXPECT_EQ(fs::status(path).type(), fs::file_type::fifo);
        }
        if (std::string(c.fifo) != "lumo_Log.txt" && !link) continue;
        // Nothing measured, nothing written.
        EXPECT_FALSE(Has(run.Out, "== Demo device ==")) << run.Out;
        EXPECT_FALSE(Has(run.Out, "type 5")) << run.Out;
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << run.Out;
    }
    const Outcome full = Run("LUMO4_USB_BACKEND=none", "--demo-only --out '" + Out("full") + "' >/dev/full");
    EXPECT_EQ(full.Status, 1);
    EXPECT_EQ(full.Err,
              "lumo-station: cannot write standard output: No space left on device; the run's record is incomplete\n");
    const Outcome help = Run("", "--help >/dev/full");
    EXPECT_EQ(help.Status, 1);
    EXPECT_EQ(help.Err, "lumo-station: cannot write standard output: No space left on device; the usage is incomplete\n");
}

// Spectrum files in the output folder that the run did not write, from an earlier run of a
// spectrometer this run did not measure, are named before the folder: a --demo-only run, and a run
// whose first spectrometer left the bus as it was measured.
TEST_F(StationRun, SpectrumFilesThisRunDidNotWriteAreNamed) {
    const std::string devices = Out("leaving.ini");
    station::test::WriteFile(devices, Replace(ReadFile(STATION_DEVICES), "Serial = LS10001\n",
                                              "Serial = LS10001\nDisconnectAfter = 150\n"));
    struct Case {
        const char* name;
        std::string environment;
        const char* arguments;
        std::vector<std::string> others;
    };
    const Case cases[] = {
        {"demo-only", "LUMO4_USB_BACKEND=sim LUMO4_SIM_DEVICES='" STATION_DEVICES "'", "--demo-only",
         {"usb-LS10001_spectrum.csv", "usb-LS10001_spectrum.krd", "usb-LS10002_spectrum.csv",
          "usb-LS10002_spectrum.krd"}},
        {"left the bus", "LUMO4_USB_BACKEND=sim LUMO4_SIM_DEVICES='" + devices + "'", "",
         {"usb-LS10001_spectrum.csv", "usb-LS10001_spectrum.krd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Out(c.name);
        ASSERT_EQ(Simulated(c.name).Status, 0);
        const Outcome run = Run(c.environment, std::string(c.arguments) + " --out '" + out + "'");
        std::string named;
        for (const std::string& file : c.others) named += "spectrum file not written by this run: " + out + "/" + file + "\n";
        EXPECT_EQ(Count(run.Out, "spectrum file not written by this run: "), c.others.size()) << run.Out;
        EXPECT_TRUE(Has(run.Out, named)) << run.Out;
        for (const std::string& file : c.others) EXPECT_TRUE(fs::is_regular_file(out + "/" + file)) << file;
    }
}

TEST_F(StationRun, RefusesABadCommandLineAndAnOutputFolderThatIsAFile) {
    EXPECT_EQ(Run("LUMO4_USB_BACKEND=none", "--fast").Status, 2);
    const Outcome missing = Run("LUMO4_USB_BACKEND=none", "--out");
    EXPECT_EQ(missing.Status, 2);
    EXPECT_EQ(missing.Err.substr(0, missing.Err.find('\n') + 1), "lumo-station: --out: the output folder is missing\n");
    const Outcome help = Run("", "--help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_TRUE(Has(help.Out, "Exit status:\n  0  ")) << help.Out;
    std::ofstream(Out("file")) << "x";
    const Outcome run = Run("LUMO4_USB_BACKEND=none", "--demo-only --out '" + Out("file") + "'");
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(Has(run.Err, "cannot make the output folder")) << run.Err;
}

}  // namespace
