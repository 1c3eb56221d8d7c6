// lumo-station over libusb with the shipped devices file behind usbdevfs, the spectrometer that
// needs its firmware coming back 1.5 s after its download as real devices do: it lists and
// measures both spectrometers and writes what it writes on the simulated bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "testing/ProgramRun.h"
#include "testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using station::test::ProgramRun;
using station::test::ReadFile;

// The stages and "name: value" lines of a run with its output folder as <out>: the library's
// debug lines (arrivals, record loads) come in the order the bus delivers them, and how many
// listings it took depends on the bus.
std::string Results(const std::string& Out, const std::string& Folder) {
    std::istringstream Lines(Out);
    std::string Kept;
    for (std::string Line; std::getline(Lines, Line);) {
        if (Line.rfind("== ", 0) != 0 && Line.find(": ") == std::string::npos) continue;
        if (Line.find("listings until stable") != std::string::npos) continue;
        for (size_t At = 0; (At = Line.find(Folder, At)) != std::string::npos;) Line.replace(At, Folder.size(), "<out>");
        Kept += Line + "\n";
    }
    return Kept;
}

std::set<std::string> Files(const std::string& Folder) {
    std::set<std::string> Names;
    for (const auto& E : fs::directory_iterator(Folder)) Names.insert(E.path().filename().string());
    return Names;
}

TEST(StationOverUsbdevfs, BothSpectrometersAsOnTheSimulatedBus) {
    station::test::TempFolder Folder("lumo-station-usbdevfs");
    const std::string Root = fs::canonical(Folder.FsPath()).string();
    const std::string Sim = Root + "/sim", Real = Root + "/usbdevfs";
    const ProgramRun OnSim = station::test::RunProgram(
        "LUMO4_USB_BACKEND=sim LUMO4_SIM_DEVICES='" STATION_DEVICES "' '" LUMO_STATION "' --out '" + Sim + "'",
        Root + "/sim.err");
    ASSERT_EQ(OnSim.Status, 0) << OnSim.Out << OnSim.Err;
    const ProgramRun OnUsbdevfs = station::test::RunProgram(
        "'" USBDEVFS_RUN "' --return-after 1500 '" STATION_DEVICES "' env LUMO4_USB_BACKEND=libusb '" LUMO_STATION
        "' --out '" + Real + "'",
        Root + "/usbdevfs.err");
    ASSERT_EQ(OnUsbdevfs.Status, 0) << OnUsbdevfs.Out << OnUsbdevfs.Err;

    const std::string Listed = Results(OnUsbdevfs.Out, Real);
    for (const char* Line : {"type 5 options: 2\n", "type 5 option 0: 10001 \"LS10001\"\n",
                             "type 5 option 1: 10002 \"LS10002\"\n", "== USB spectrometer 0 ==\n",
                             "== USB spectrometer 1 ==\n"})
        EXPECT_NE(Listed.find(Line), std::string::npos) << Line << OnUsbdevfs.Out;
    // Serials, measurements and colour figures alike.
    EXPECT_EQ(Listed, Results(OnSim.Out, Sim));
    // The same files; the tables and configurations byte for byte (spectrum files and the log
    // carry the library's clock, which is the simulated bus's only there).
    ASSERT_EQ(Files(Real), Files(Sim));
    for (const std::string& Name : Files(Sim)) {
        if (Name.ends_with(".csv") || Name.ends_with(".ini")) {
            EXPECT_EQ(ReadFile(Real + "/" + Name), ReadFile(Sim + "/" + Name)) << Name;
        }
    }
}

}  // namespace
