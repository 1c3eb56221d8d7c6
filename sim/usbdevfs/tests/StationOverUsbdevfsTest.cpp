// lumo-station over libusb with the shipped devices file behind usbdevfs, the spectrometer that
// needs its firmware coming back late after its download: back within the wait, it is listed and
// measured with the other, as on the simulated bus; away past the wait's bound, it is named. A
// spectrometer unplugged during the run, or held by another run, is named; a host's blocked
// signal is not taken by a thread of the library.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// Harness is usbdevfs-run's options beside --return-after; Devices the devices file; Before what
// runs the program (a limit).
std::string UnderUsbdevfs(const char* ReturnAfterMs, const std::string& Arguments, const std::string& Harness = "",
                          const std::string& Devices = STATION_DEVICES, const std::string& Before = "") {
    return std::string("'" USBDEVFS_RUN "' --return-after ") + ReturnAfterMs + " " + Harness + " '" + Devices + "' " +
           Before + " env LUMO4_USB_BACKEND=libusb '" LUMO_STATION "' " + Arguments;
}

std::string Replace(std::string Text, const std::string& From, const std::string& To) {
    for (size_t At = 0; (At = Text.find(From, At)) != std::string::npos; At += To.size())
        Text.replace(At, From.size(), To);
    return Text;
}

bool HasUsbFile(const std::string& Folder) {
    for (const std::string& Name : Files(Folder))
        if (Name.starts_with("usb-")) return true;
    return false;
}

// Lines of Text that Out lacks, each with Out for the failure's message.
void ExpectLines(const std::string& Out, std::initializer_list<std::string> Lines) {
    for (const std::string& Line : Lines) EXPECT_NE(Out.find(Line), std::string::npos) << Line << Out;
}

// The line that reports how the USB listing's wait ended; log marks and other lines come during
// the wait and at its end, before this one.
bool EndsTheWait(const std::string& Line) {
    for (const char* Start : {"type 5 listing unchanged for ", "type 5 listing not waited for",
                              "type 5 listing taken for ", "type 5 listing still changing after ",
                              "type 5 spectrometers not back after "})
        if (Line.starts_with(Start)) return true;
    return false;
}

// Runs Command as RunProgram does, reading its standard output as it comes; Waited is the time in
// ms from the line that announces the USB listing's wait to the line that ends it (-1 without).
ProgramRun RunTimingTheWait(const std::string& Command, const std::string& ErrFile, long long& Waited) {
    using Clock = std::chrono::steady_clock;
    ProgramRun Run;
    Waited = -1;
    FILE* Pipe = ::popen((Command + " 2>'" + ErrFile + "'").c_str(), "r");
    if (!Pipe) return Run;
    std::optional<Clock::time_point> Began;
    char* Line = nullptr;
    size_t Capacity = 0;
    for (ssize_t N; (N = ::getline(&Line, &Capacity, Pipe)) > 0;) {
        const std::string Text(Line, static_cast<size_t>(N));
        if (Text.starts_with("type 5 waiting for the listing")) {
            Began = Clock::now();
        } else if (Began && Waited < 0 && EndsTheWait(Text)) {
            Waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *Began).count();
        }
        Run.Out += Text;
    }
    std::free(Line);
    const int Status = ::pclose(Pipe);
    Run.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    Run.Err = ReadFile(ErrFile);
    return Run;
}

// Back 5 s after the download: later than the listing's 3 s of calm, inside its 15 s bound.
TEST(StationOverUsbdevfs, BothSpectrometersAsOnTheSimulatedBus) {
    station::test::TempFolder Folder("lumo-station-usbdevfs");
    const std::string Root = fs::canonical(Folder.FsPath()).string();
    const std::string Sim = Root + "/sim", Real = Root + "/usbdevfs";
    const ProgramRun OnSim = station::test::RunProgram(
        "LUMO4_USB_BACKEND=sim LUMO4_SIM_DEVICES='" STATION_DEVICES "' '" LUMO_STATION "' --out '" + Sim + "'",
        Root + "/sim.err");
    ASSERT_EQ(OnSim.Status, 0) << OnSim.Out << OnSim.Err;
    const ProgramRun OnUsbdevfs =
        station::test::RunProgram(UnderUsbdevfs("5000", "--out '" + Real + "'"), Root + "/usbdevfs.err");
    ASSERT_EQ(OnUsbdevfs.Status, 0) << OnUsbdevfs.Out << OnUsbdevfs.Err;
    EXPECT_EQ(OnUsbdevfs.Err, "");

    const std::string Listed = Results(OnUsbdevfs.Out, Real);
    for (const char* Line : {"type 5 options: 2\n", "type 5 option 0: 10001 \"LS10001\"\n",
                             "type 5 option 1: 10002 \"LS10002\"\n", "== USB spectrometer 0 ==\n",
                             "== USB spectrometer 1 ==\n"})
        EXPECT_NE(Listed.find(Line), std::string::npos) << Line << OnUsbdevfs.Out;
    // Each run says which bus it measured on, on standard output and in its log; apart from that
    // line, serials, measurements and colour figures alike.
    const std::string SimBackend = "USB backend: sim (simulated spectrometers from " STATION_DEVICES ")\n";
    const std::string RealBackend = "USB backend: libusb\n";
    EXPECT_NE(OnSim.Out.find(SimBackend), std::string::npos) << OnSim.Out;
    EXPECT_NE(ReadFile(Sim + "/lumo_Log.txt").find(SimBackend), std::string::npos);
    EXPECT_NE(OnUsbdevfs.Out.find(RealBackend), std::string::npos) << OnUsbdevfs.Out;
    EXPECT_NE(ReadFile(Real + "/lumo_Log.txt").find(RealBackend), std::string::npos);
    EXPECT_EQ(OnUsbdevfs.Out.find("simulated"), std::string::npos) << OnUsbdevfs.Out;
    EXPECT_EQ(Listed, Replace(Results(OnSim.Out, Sim), SimBackend, RealBackend));
    // The same files; the tables and configurations byte for byte (spectrum files and the log
    // carry the library's clock, which is the simulated bus's only there).
    ASSERT_EQ(Files(Real), Files(Sim));
    for (const std::string& Name : Files(Sim)) {
        if (Name.ends_with(".csv") || Name.ends_with(".ini")) {
            EXPECT_EQ(ReadFile(Real + "/" + Name), ReadFile(Sim + "/" + Name)) << Name;
        }
    }
}

// Back only after 60 s: the wait ends at its 15 s bound, the other spectrometer is measured, then
// the one away is named with its location and the run fails. Beside it, a device with the
// spectrometer's loader ids that answers nothing takes its download and never leaves: it is away
// as well, and named with what the log says of it. With --demo-only nothing waits.
TEST(StationOverUsbdevfs, SpectrometerAwayPastTheBoundIsNamed) {
    station::test::TempFolder Folder("lumo-station-usbdevfs-late");
    const std::string Root = fs::canonical(Folder.FsPath()).string();
    const std::string Shipped = ReadFile(STATION_DEVICES);
    station::test::WriteFile(Root + "/loader.ini",
                             Shipped.substr(0, Shipped.find("[spectrometer 2]")) +
                                 "[loader]\nModel = generic\nLocation = 0x14200000\nVendorID = 0x1102\n"
                                 "ProductID = 0x0476\nDeviceClass = 0xFF\nEndpoints = 0x01,0x81,0x82\n");
    long long Waited[2] = {-1, -1};
    auto LateRun = std::async(std::launch::async, [&] {
        return RunTimingTheWait(UnderUsbdevfs("60000", "--out '" + Root + "/late'"), Root + "/late.err", Waited[0]);
    });
    auto LoaderRun = std::async(std::launch::async, [&] {
        return RunTimingTheWait(UnderUsbdevfs("0", "--out '" + Root + "/loader'", "", Root + "/loader.ini"),
                                Root + "/loader.err", Waited[1]);
    });
    const ProgramRun Late = LateRun.get(), Loader = LoaderRun.get();
    const std::string StandIn =
        "; this build's firmware images are generated stand-ins that run only on the simulated electronics\n";
    EXPECT_EQ(Late.Status, 1) << Late.Out << Late.Err;
    EXPECT_EQ(Late.Err,
              "lumo-station: USB spectrometers: the USB spectrometer at location @14200000 left the bus after its "
              "firmware download and was not back within 15 s" + StandIn);
    EXPECT_EQ(Loader.Status, 1) << Loader.Out << Loader.Err;
    EXPECT_EQ(Loader.Err,
              "lumo-station: USB spectrometers: the USB spectrometer at location @14200000 took its firmware download "
              "but neither left the bus nor came back as a spectrometer within 15 s (its last line in the log: "
              "\"Loading Firmware\")" + StandIn);
    for (const auto& [Run, Out] : {std::pair{&Late, Root + "/late"}, std::pair{&Loader, Root + "/loader"}}) {
        SCOPED_TRACE(Out);
        const std::string Listed = Results(Run->Out, Out);
        for (const char* Line : {"type 5 spectrometers not back after their firmware download within 15 s: 1\n",
                                 "type 5 options: 1\n", "type 5 option 0: 10001 \"LS10001\"\n",
                                 "== USB spectrometer 0 ==\nserial: \"LS10001\"\n",
                                 "spectrum table: <out>/usb-LS10001_spectrum.csv\n"})
            EXPECT_NE(Listed.find(Line), std::string::npos) << Line << Run->Out;
        // Named after the other was measured and done with and the log was read once more; no "done".
        const size_t Measured = Listed.rfind("lumoDoneDevice: 0\ntype 5 log mark: ");
        ASSERT_NE(Measured, std::string::npos) << Run->Out;
        EXPECT_EQ(Listed.find("== ", Measured), Listed.size() - std::strlen("== USB spectrometers ==\n")) << Run->Out;
        EXPECT_TRUE(Listed.ends_with("== USB spectrometers ==\n")) << Run->Out;
    }
    // The whole bound, and well short of the device's return at 60 s, which must not be what ends
    // it (the margin is a loaded machine's).
    EXPECT_GE(Waited[0], 14500);
    EXPECT_LT(Waited[0], 45000);
    EXPECT_GE(Waited[1], 14500);

    const ProgramRun Demo =
        station::test::RunProgram(UnderUsbdevfs("60000", "--demo-only --out '" + Root + "/demo'"), Root + "/demo.err");
    EXPECT_EQ(Demo.Status, 0) << Demo.Out << Demo.Err;
    EXPECT_EQ(Demo.Out.find("waiting for the listing"), std::string::npos) << Demo.Out;
    EXPECT_NE(Demo.Out.find("done\n"), std::string::npos) << Demo.Out;
}

// A log whose lines of this run cannot be read whole: the wait takes its whole 15 s bound and the
// run names the log and fails once it measured what it found. Back after 5 s: both are measured,
// with the log that cannot be rotated (its backup name is a folder) and with the log cut by a
// file-size limit after this run's first lines. Back only after 60 s: the one listed is (the log
// is read-only, for root too without the capability that passes file modes). LS10001 beside
// QA10001 with the read-only log: the library refuses their shared digits and the program names
// both without the log. The four run side by side.
TEST(StationOverUsbdevfs, ALogThatCannotBeReadWholeHoldsTheWaitToItsBound) {
    station::test::TempFolder Folder("lumo-station-usbdevfs-log");
    const std::string Root = fs::canonical(Folder.FsPath()).string();
    const std::string Rotation = Root + "/rotation", Cut = Root + "/cut", ReadOnly = Root + "/read-only",
                      Shared = Root + "/shared";
    fs::create_directories(Rotation + "/lumo_Log.bak");
    station::test::WriteFile(Rotation + "/lumo_Log.txt", std::string(1100000, 'x'));
    fs::create_directories(Cut);
    station::test::WriteFile(Cut + "/lumo_Log.txt", std::string(1000000, 'x'));
    for (const std::string& Out : {ReadOnly, Shared}) {
        fs::create_directories(Out);
        station::test::WriteFile(Out + "/lumo_Log.txt", "an earlier run's log\n");
        fs::permissions(Out + "/lumo_Log.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    station::test::WriteFile(Root + "/shared.ini",
                             Replace(ReadFile(STATION_DEVICES), "Serial = LS10002", "Serial = QA10001"));
    struct Case {
        std::string Out, Command, Problem;
        long long Waited = -1;
    } Cases[] = {
        {Rotation, UnderUsbdevfs("5000", "--out '" + Rotation + "'"), "holds no line of this run"},
        {Cut, UnderUsbdevfs("5000", "--out '" + Cut + "'", "", STATION_DEVICES, "prlimit --fsize=1000300"),
         "stops before the end of this run's USB listing"},
        {ReadOnly, UnderUsbdevfs("60000", "--out '" + ReadOnly + "'", "--without-dac-override"),
         "holds no line of this run"},
        {Shared, UnderUsbdevfs("0", "--out '" + Shared + "'", "--without-dac-override", Root + "/shared.ini"),
         "holds no line of this run"},
    };
    std::vector<std::future<ProgramRun>> Started;
    for (Case& C : Cases)
        Started.push_back(std::async(std::launch::async, [&C] {
            // As a shell starts it: the program itself ignores the limit's signal.
            return RunTimingTheWait(C.Command, C.Out + ".err", C.Waited);
        }));
    std::vector<ProgramRun> Runs;
    for (auto& Run : Started) Runs.push_back(Run.get());
    for (size_t I = 0; I < Runs.size(); ++I) {
        const Case& C = Cases[I];
        const ProgramRun& Run = Runs[I];
        SCOPED_TRACE(C.Out);
        EXPECT_EQ(Run.Status, 1) << Run.Out << Run.Err;
        EXPECT_TRUE(Run.Err.starts_with("lumo-station: USB spectrometers: the library's log " + C.Out +
                                        "/lumo_Log.txt " + C.Problem +
                                        ", so spectrometers that left the bus (for their firmware or otherwise) or "
                                        "could not be opened cannot be named; the USB listing was taken for its "
                                        "whole 15 s\n"))
            << Run.Err;
        ExpectLines(Run.Out, {"type 5 listing taken for 15 s: this run's lines of the library's log cannot be read\n"});
        EXPECT_EQ(Run.Out.find("done\n"), std::string::npos) << Run.Out;
        EXPECT_GE(C.Waited, 14500);
    }
    for (size_t I : {0, 1})  // back after 5 s: both
        ExpectLines(Runs[I].Out, {"type 5 options: 2\n", "spectrum table: " + Cases[I].Out + "/usb-LS10001_spectrum.csv\n",
                                  "spectrum table: " + Cases[I].Out + "/usb-LS10002_spectrum.csv\n"});
    ExpectLines(Runs[2].Out, {"type 5 options: 1\n", "spectrum table: " + ReadOnly + "/usb-LS10001_spectrum.csv\n"});
    EXPECT_EQ(Runs[3].Err.substr(Runs[3].Err.find('\n') + 1),
              "lumo-station: USB spectrometers: the USB spectrometers listed as \"LS10001\" and \"QA10001\" share the "
              "option 10001: the library tells USB spectrometers apart by the digits of their serial numbers (-1 when "
              "there are none or they pass 2147483647) and opens none of those that share them while they are on the "
              "bus together (-63), so none of them was measured\n");
    EXPECT_FALSE(HasUsbFile(Shared));
    EXPECT_EQ(fs::file_size(Rotation + "/lumo_Log.txt"), 1100000u);
    // The library's line that did not fit is cut back: the log ends with a whole line.
    const std::string CutLog = ReadFile(Cut + "/lumo_Log.txt");
    EXPECT_LE(CutLog.size(), 1000300u);
    EXPECT_GT(CutLog.size(), 1000000u);
    EXPECT_EQ(CutLog.back(), '\n');
    EXPECT_EQ(ReadFile(ReadOnly + "/lumo_Log.txt"), "an earlier run's log\n");
}

// Device nodes the program may not open, as without the udev rule: each such location
// is named with the logged reason and the run fails, after the other spectrometer was measured.
TEST(StationOverUsbdevfs, ASpectrometerThatCannotBeOpenedIsNamedWithTheLoggedReason) {
    station::test::TempFolder Folder("lumo-station-usbdevfs-node");
    const std::string Root = fs::canonical(Folder.FsPath()).string();
    const std::string Refused = "lumo-station: USB spectrometers: the USB spectrometer at location @%s could not be "
                                "opened: Error opening DevInterface: returned E00002C1 (no permission for its device "
                                "node: the udev rule 60-lumo-usb.rules lets users open it; where to install it: man "
                                "lumo-station, FILES)\n";
    const auto At = [&](const char* Location) {
        std::string Line = Refused;
        return Line.replace(Line.find("%s"), 2, Location);
    };
    auto One = std::async(std::launch::async, [&] {
        return station::test::RunProgram(
            UnderUsbdevfs("0", "--out '" + Root + "/one'", "--unreadable 0x14100000 --without-dac-override"),
            Root + "/one.err");
    });
    auto Both = std::async(std::launch::async, [&] {
        return station::test::RunProgram(
            UnderUsbdevfs("0", "--out '" + Root + "/both'",
                          "--unreadable 0x14100000 --unreadable 0x14200000 --without-dac-override"),
            Root + "/both.err");
    });
    const ProgramRun OneRun = One.get(), BothRun = Both.get();
    EXPECT_EQ(OneRun.Status, 1) << OneRun.Out << OneRun.Err;
    EXPECT_EQ(OneRun.Err, At("14100000"));
    ExpectLines(Results(OneRun.Out, Root + "/one"),
                {"type 5 options: 1\n", "== USB spectrometer 0 ==\nserial: \"LS10002\"\n",
                 "spectrum table: <out>/usb-LS10002_spectrum.csv\n"});
    EXPECT_EQ(OneRun.Out.find("done\n"), std::string::npos) << OneRun.Out;
    // Neither: both named, in place of the advice for a bus without spectrometers.
    EXPECT_EQ(BothRun.Status, 1) << BothRun.Out << BothRun.Err;
    EXPECT_EQ(BothRun.Err, At("14100000") + At("14200000"));
}

}  // namespace

namespace {

// A spectrometer that leaves the bus during the run is named with its location and the run
// fails, after the other was measured: LS10001 unplugged 450 ms into the run (the program's first
// use of the bus), while the other's firmware download holds its opening back, or unplugged 2 s
// in, once it opened (under load, perhaps still before); plugged back 200 ms later, it is
// measured with the other. One gone as it was being opened is waited for (another program's
// download looks so) and named "left the bus as it was being opened (...) and was not back".
TEST(StationOverUsbdevfs, ASpectrometerThatLeavesTheBusIsNamedAndTheOtherMeasured) {
    station::test::TempFolder Folder("lumo-station-usbdevfs-unplug");
    const std::string Root = fs::canonical(Folder.FsPath()).string();
    const std::string Named =
        "lumo-station: USB spectrometers: the USB spectrometer at location @14100000 left the bus ";
    struct Case {
        std::string Out, Harness;
        bool Back;
    } Cases[] = {
        {Root + "/early", "--unplug 0x14100000@450", false},
        {Root + "/waiting", "--unplug 0x14100000@2000", false},
        {Root + "/back", "--unplug 0x14100000@2000 --plug-back 0x14100000@2200", true},
    };
    std::vector<std::future<ProgramRun>> Started;
    for (const Case& C : Cases)
        Started.push_back(std::async(std::launch::async, [&C] {
            return station::test::RunProgram(UnderUsbdevfs("0", "--out '" + C.Out + "'", C.Harness), C.Out + ".err");
        }));
    for (size_t I = 0; I < std::size(Cases); ++I) {
        const Case& C = Cases[I];
        const ProgramRun Run = Started[I].get();
        SCOPED_TRACE(C.Out);
        ExpectLines(Run.Out, {"spectrum table: " + C.Out + "/usb-LS10002_spectrum.csv\n"});
        if (C.Back) {
            EXPECT_EQ(Run.Status, 0) << Run.Out << Run.Err;
            EXPECT_EQ(Run.Err, "");
            ExpectLines(Run.Out, {"spectrum table: " + C.Out + "/usb-LS10001_spectrum.csv\n", "done\n"});
            continue;
        }
        EXPECT_EQ(Run.Status, 1) << Run.Out << Run.Err;
        EXPECT_TRUE(Run.Err.starts_with(Named)) << Run.Err;
        EXPECT_EQ(std::count(Run.Err.begin(), Run.Err.end(), '\n'), 1) << Run.Err;
        EXPECT_EQ(Run.Out.find("done\n"), std::string::npos) << Run.Out;
    }
}

// Two runs on one bus, each on its own output folder, side by side, the second started 0, 0.3,
// 0.5 and 1 s after the first (one session each, the sessions at once): each run's uevent monitor
// sees the bus, so each sees its spectrometers come back after the firmware download. The library
// claims a spectrometer's interface as it opens it (at its arrival, and from lumoCreateDeviceEx to
// lumoDoneDevice), so one that the other run holds is refused, and named as in use by another
// program, by its location (refused at its arrival) or by its listed name. Each run measures
// every spectrometer or names it so; under load both runs may name one (each met the other's hold
// of a moment: its download, or its reading of the record as the spectrometer came back, and a
// refused device is offered again only when it arrives again). No run names a download, a
// spectrometer off the bus or one listed unread; started together, the runs meet at least once.
// Two runs in sessions of their own, the second started each of `Apart` seconds after the first.
void ExpectTwoRunsApart(const std::vector<std::string>& Apart) {
    station::test::TempFolder Folder("lumo-station-usbdevfs-two");
    const std::string Root = fs::canonical(Folder.FsPath()).string();
    std::vector<std::future<ProgramRun>> Sessions;
    for (const std::string& Delay : Apart) {
        const std::string Dir = Root + "/" + Delay;
        fs::create_directories(Dir);
        const std::string Script = "'" LUMO_STATION "' --out '" + Dir + "/a' >'" + Dir + "/a.out' 2>'" + Dir +
                                   "/a.err' & a=$!; sleep " + Delay + "; '" LUMO_STATION "' --out '" + Dir +
                                   "/b' >'" + Dir + "/b.out' 2>'" + Dir + "/b.err'; b=$?; wait $a; echo \"$? $b\"";
        Sessions.push_back(std::async(std::launch::async, [Script, Dir] {
            return station::test::RunProgram("'" USBDEVFS_RUN "' '" STATION_DEVICES
                                             "' env LUMO4_USB_BACKEND=libusb sh -c '" +
                                                 Replace(Script, "'", "'\\''") + "'",
                                             Dir + "/session.err");
        }));
    }
    const auto InUse = [](const std::string& Named) { return " " + Named + " is in use by another program: "; };
    for (size_t S = 0; S < std::size(Apart); ++S) {
        const std::string Dir = Root + "/" + Apart[S];
        SCOPED_TRACE(Dir);
        const ProgramRun Both = Sessions[S].get();
        ASSERT_EQ(Both.Status, 0) << Both.Err;
        int Status[2] = {-1, -1};
        ASSERT_EQ(std::sscanf(Both.Out.c_str(), "%d %d", &Status[0], &Status[1]), 2) << Both.Out;
        const std::string Err[2] = {ReadFile(Dir + "/a.err"), ReadFile(Dir + "/b.err")};
        size_t Refusals = 0;
        for (const auto& [Serial, Location] : {std::pair{"LS10001", "@14100000"}, std::pair{"LS10002", "@14200000"}}) {
            SCOPED_TRACE(Serial);
            for (int I : {0, 1}) {
                const std::string Out = Dir + (I == 0 ? "/a" : "/b");
                if (fs::exists(Out + "/usb-" + Serial + "_spectrum.csv")) continue;
                // Named as in use, by its location or by its listed name.
                const bool Named = Err[I].find(InUse("at location " + std::string(Location))) != std::string::npos ||
                                   Err[I].find(InUse("listed as \"" + std::string(Serial) + "\"")) != std::string::npos;
                EXPECT_TRUE(Named) << Err[I] << ReadFile(Out + "/lumo_Log.txt");
                Refusals += Named;
            }
        }
        if (Apart[S] == "0") {
            EXPECT_GE(Refusals, 1u) << Err[0] << Err[1];
        }
        for (int I : {0, 1}) {
            EXPECT_EQ(Status[I], Err[I].empty() ? 0 : 1) << Err[I];
            for (const char* Wrong : {"firmware download", "off the bus", "<Unknown>", "left the bus during the run"})
                EXPECT_EQ(Err[I].find(Wrong), std::string::npos)
                    << Err[I] << ReadFile(Dir + (I == 0 ? "/a" : "/b") + "/lumo_Log.txt")
                    << ReadFile(Dir + (I == 0 ? "/a.out" : "/b.out"));
        }
    }
}

TEST(StationOverUsbdevfs, TwoRunsNeverMeasureTheSameSpectrometerAtOnce) { ExpectTwoRunsApart({"0"}); }

// Started apart, the second run meets the first one's firmware download under way: it downloads
// nothing into that spectrometer, and the spectrometer that comes back is measured by one run.
TEST(StationOverUsbdevfs, TwoRunsStartedApartEachSeeTheBus) { ExpectTwoRunsApart({"0.3", "0.5", "1"}); }

// A run's outcome in a session where nothing is unplugged: each spectrometer that its log shows on
// the bus before the run's last mark (its last reading of the log) is measured, or named by its
// location or its listed name; the run exits 1 exactly when it named one, and says "done" exactly
// when it exits 0.
void ExpectEachMeasuredOrNamed(const std::string& Out, int Status) {
    const std::string Err = ReadFile(Out + ".err"), Printed = ReadFile(Out + ".out");
    const std::string Log = ReadFile(Out + "/lumo_Log.txt");
    const size_t LastMark = Log.rfind("Handle=2000000");
    ASSERT_NE(LastMark, std::string::npos) << Log;
    for (const auto& [Serial, Location] : {std::pair{"LS10001", "@14100000"}, std::pair{"LS10002", "@14200000"}}) {
        SCOPED_TRACE(Serial);
        if (fs::exists(Out + "/usb-" + Serial + "_spectrum.csv")) continue;
        if (Log.find(" @ Location " + std::string(Location) + "\n") > LastMark) continue;  // never seen by the run
        EXPECT_TRUE(Err.find(" at location " + std::string(Location) + " ") != std::string::npos ||
                    Err.find(" listed as \"" + std::string(Serial) + "\" ") != std::string::npos)
            << Err << ReadFile(Out + "/lumo_Log.txt") << Printed;
    }
    EXPECT_EQ(Status, Err.empty() ? 0 : 1) << Err;
    EXPECT_EQ(Printed.find("\ndone\n") != std::string::npos, Status == 0) << Printed;
    EXPECT_EQ(Err.find("left the bus during the run"), std::string::npos) << Err << ReadFile(Out + "/lumo_Log.txt");
}

// Sessions of their own, at once, each with the loader coming back `ReturnAfter` ms after a
// download: `First` runs (a --demo-only run, which downloads too, or a full run in the
// background), then a full run `Apart` s later (after the --demo-only run ended, for that), or as
// soon as the first run's log shows its download begin ("download"). The full run's listing may
// settle before the spectrometer comes back, whichever program downloaded it: it measures every
// spectrometer or names the one it did not, and fails then. Started during the other's download,
// the second run meets the loader held at its arrival: one it did not measure is named in use.
struct LateSession {
    std::string ReturnAfter, First, Apart;
};

void ExpectLateSessions(const std::vector<LateSession>& Sessions) {
    station::test::TempFolder Folder("lumo-station-usbdevfs-late-back");
    const std::string Root = fs::canonical(Folder.FsPath()).string();
    std::vector<std::future<ProgramRun>> Started;
    for (size_t S = 0; S < Sessions.size(); ++S) {
        const LateSession& L = Sessions[S];
        const std::string Dir = Root + "/" + std::to_string(S);
        fs::create_directories(Dir);
        const std::string Run = "'" LUMO_STATION "' ";
        const std::string Script =
            L.First == "--demo-only"
                ? Run + "--demo-only --out '" + Dir + "/a' >'" + Dir + "/a.out' 2>'" + Dir + "/a.err'; a=$?; sleep " +
                      L.Apart + "; " + Run + "--out '" + Dir + "/b' >'" + Dir + "/b.out' 2>'" + Dir + "/b.err'; b=$?; echo \"$a $b\""
                : Run + "--out '" + Dir + "/a' >'" + Dir + "/a.out' 2>'" + Dir + "/a.err' & a=$!; " +
                      (L.Apart == "download" ? "until grep -q 'Loading Firmware' '" + Dir +
                                                   "/a/lumo_Log.txt' 2>/dev/null || ! kill -0 $a 2>/dev/null; do sleep 0.01; done"
                                             : "sleep " + L.Apart) +
                      "; " + Run + "--out '" + Dir + "/b' >'" + Dir + "/b.out' 2>'" + Dir + "/b.err'; b=$?; wait $a; echo \"$? $b\"";
        Started.push_back(std::async(std::launch::async, [Script, Dir, L] {
            return station::test::RunProgram("'" USBDEVFS_RUN "' --return-after " + L.ReturnAfter + " '" STATION_DEVICES
                                             "' env LUMO4_USB_BACKEND=libusb sh -c '" +
                                                 Replace(Script, "'", "'\\''") + "'",
                                             Dir + "/session.err");
        }));
    }
    for (size_t S = 0; S < Sessions.size(); ++S) {
        const LateSession& L = Sessions[S];
        const std::string Dir = Root + "/" + std::to_string(S);
        SCOPED_TRACE(L.First + " then a run " + L.Apart + " s later, back after " + L.ReturnAfter + " ms");
        const ProgramRun Session = Started[S].get();
        ASSERT_EQ(Session.Status, 0) << Session.Err;
        int Status[2] = {-1, -1};
        ASSERT_EQ(std::sscanf(Session.Out.c_str(), "%d %d", &Status[0], &Status[1]), 2) << Session.Out;
        if (L.First == "--demo-only")
            EXPECT_EQ(Status[0], 0) << ReadFile(Dir + "/a.err");
        else
            ExpectEachMeasuredOrNamed(Dir + "/a", Status[0]);
        ExpectEachMeasuredOrNamed(Dir + "/b", Status[1]);
        if (L.Apart == "download" && !fs::exists(Dir + "/b/usb-LS10002_spectrum.csv")) {
            const std::string Err = ReadFile(Dir + "/b.err");
            EXPECT_TRUE(Err.find(" at location @14200000 is in use by another program: ") != std::string::npos ||
                        Err.find(" listed as \"LS10002\" is in use by another program: ") != std::string::npos)
                << Err << ReadFile(Dir + "/b/lumo_Log.txt");
        }
    }
}

TEST(StationOverUsbdevfs, ASpectrometerBackLateAfterADemoOnlyRunsDownloadIsMeasuredOrNamed) {
    ExpectLateSessions({{"4000", "--demo-only", "0"}, {"5000", "--demo-only", "0"}});
}

TEST(StationOverUsbdevfs, ARunStartedSecondsAfterAnotherMeasuresOrNamesEachSpectrometer) {
    ExpectLateSessions({{"4000", "full", "2"}, {"5000", "full", "2"}, {"4000", "full", "3"}, {"5000", "full", "3"}});
}

TEST(StationOverUsbdevfs, ALoaderHeldAtItsArrivalByAnotherRunIsWaitedForAndNamedInUse) {
    ExpectLateSessions({{"4000", "full", "download"}, {"4000", "full", "download"}, {"5000", "full", "download"}});
}

// Inside one session, runs ended by SIGTERM, SIGINT and SIGKILL while they hold LS10001 (once
// lumoCreateDeviceEx opened it): the claim goes with the program however it ends, as the kernel
// releases it when the program's files close, so the two runs after them each measure both.
// What a killed run printed before the signal is in its output file whole: standard output goes
// out line by line.
TEST(StationOverUsbdevfs, AClaimEndsWithTheProgramHoweverItEnds) {
    station::test::TempFolder Folder("lumo-station-usbdevfs-killed");
    const std::string Root = fs::canonical(Folder.FsPath()).string();
    // SIGINT at its default action: a shell without job control starts background jobs ignoring it.
    const std::string Script =
        "held() { env --default-signal=INT '" LUMO_STATION "' --out \"$1\" >\"$1.out\" 2>\"$1.err\" & p=$!; "
        "until grep -q '^lumoCreateDeviceEx(5, 10001): ' \"$1.out\" 2>/dev/null || ! kill -0 $p 2>/dev/null; do "
        "sleep 0.02; done; kill -$2 $p; wait $p; echo $?; }; "
        "held '" + Root + "/term' TERM; held '" + Root + "/int' INT; held '" + Root + "/kill' KILL; "
        "for n in after1 after2; do '" LUMO_STATION "' --out '" + Root + "'/$n >'" + Root + "'/$n.out 2>'" + Root +
        "'/$n.err; echo $?; done";
    const ProgramRun Session = station::test::RunProgram(
        "'" USBDEVFS_RUN "' '" STATION_DEVICES "' env LUMO4_USB_BACKEND=libusb sh -c '" +
            Replace(Script, "'", "'\\''") + "'",
        Root + "/session.err");
    ASSERT_EQ(Session.Status, 0) << Session.Err;
    EXPECT_EQ(Session.Out, "143\n130\n137\n0\n0\n") << Session.Err;
    const std::string Measured = Results(ReadFile(Root + "/after1.out"), Root + "/after1");
    for (const char* After : {"after1", "after2"}) {
        SCOPED_TRACE(After);
        EXPECT_EQ(ReadFile(Root + "/" + After + ".err"), "");
        for (const char* Serial : {"LS10001", "LS10002"})
            EXPECT_TRUE(fs::exists(Root + "/" + After + "/usb-" + Serial + "_spectrum.csv")) << Serial;
    }
    // What a killed run printed before the signal is there whole: it ends with a line end, holds
    // the line it was killed after, and its stages are the first ones of a full run.
    const auto Stages = [](const std::string& Out) {
        std::istringstream Lines(Out);
        std::vector<std::string> Names;
        for (std::string Line; std::getline(Lines, Line);)
            if (Line.starts_with("== ")) Names.push_back(Line);
        return Names;
    };
    const std::vector<std::string> Full = Stages(Measured);
    for (const char* Killed : {"term", "int", "kill"}) {
        SCOPED_TRACE(Killed);
        const std::string Out = ReadFile(Root + "/" + Killed + ".out");
        ASSERT_FALSE(Out.empty());
        EXPECT_EQ(Out.back(), '\n') << Out;
        EXPECT_NE(Out.find("\nserial: \"LS10001\"\nlumoCreateDeviceEx(5, 10001): 1\n"), std::string::npos) << Out;
        const std::vector<std::string> Printed = Stages(Out);
        ASSERT_LE(Printed.size(), Full.size()) << Out;
        EXPECT_TRUE(std::equal(Printed.begin(), Printed.end(), Full.begin())) << Out;
    }
}

// A run killed while the firmware download may be under way (0.1 s after it started, or 0.1 s
// after the log shows the download begin), each in a session of its own, then a second run under
// a 45 s limit: the simulated kernel answers or fails every request of the dead run, so the second
// run is never left waiting; it downloads again and measures both. Four tries, at once. A
// sanitized run is several times slower on a loaded machine; a hang is for good, so there the
// limit is 120 s.
TEST(StationOverUsbdevfs, ARunKilledDuringTheDownloadNeverHangsTheNext) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::string Limit = "120", SessionLimit = "180";
#else
    const std::string Limit = "45", SessionLimit = "90";
#endif
    station::test::TempFolder Folder("lumo-station-usbdevfs-download");
    const std::string Root = fs::canonical(Folder.FsPath()).string();
    std::vector<std::future<ProgramRun>> Tries;
    for (int T = 0; T < 4; ++T) {
        const std::string Dir = Root + "/" + std::to_string(T);
        fs::create_directories(Dir);
        const std::string WaitForDownload =
            T % 2 == 0 ? "" : "until grep -q 'Loading Firmware' '" + Dir + "/killed/lumo_Log.txt' 2>/dev/null || ! kill -0 $p "
                              "2>/dev/null; do sleep 0.01; done; ";
        const std::string Script = "'" LUMO_STATION "' --out '" + Dir + "/killed' >/dev/null 2>&1 & p=$!; " +
                                   WaitForDownload + "sleep 0.1; kill -TERM $p; wait $p; timeout -s KILL " + Limit +
                                   " '" LUMO_STATION "' --out '" + Dir + "/next' >'" + Dir + "/next.out' 2>'" + Dir + "/next.err'; echo $?";
        Tries.push_back(std::async(std::launch::async, [Script, Dir, SessionLimit] {
            return station::test::RunProgram("timeout -s KILL " + SessionLimit + " '" USBDEVFS_RUN "' '" STATION_DEVICES
                                             "' env LUMO4_USB_BACKEND=libusb sh -c '" +
                                                 Replace(Script, "'", "'\\''") + "'",
                                             Dir + "/session.err");
        }));
    }
    for (int T = 0; T < 4; ++T) {
        const std::string Dir = Root + "/" + std::to_string(T);
        SCOPED_TRACE(Dir);
        const ProgramRun Session = Tries[T].get();
        EXPECT_EQ(Session.Status, 0) << Session.Err;
        EXPECT_EQ(Session.Out, "0\n") << ReadFile(Dir + "/next.err");
        EXPECT_EQ(Session.Err.find("IoctlClient"), std::string::npos) << Session.Err;
        for (const char* Serial : {"LS10001", "LS10002"})
            EXPECT_TRUE(fs::exists(Dir + "/next/usb-" + Serial + "_spectrum.csv")) << Serial;
    }
}

// A host that blocks SIGTERM after lumoCreateDevice and reads it from a signalfd, over libusb: no
// thread of the library takes the signal, so the host's own path ends it, each time.
TEST(StationOverUsbdevfs, AHostThatBlocksSigtermReadsItFromItsSignalfd) {
    station::test::TempFolder Folder("lumo-station-usbdevfs-signal");
    // The spectrometer that runs its firmware from power-on: no download to wait for.
    const std::string Shipped = ReadFile(STATION_DEVICES);
    station::test::WriteFile(Folder.Path() + "/one.ini", Shipped.substr(0, Shipped.find("[spectrometer 2]")));
    for (int I = 0; I < 5; ++I) {
        const ProgramRun Run = station::test::RunProgram("'" USBDEVFS_RUN "' '" + Folder.Path() +
                                                             "/one.ini' env LUMO4_USB_BACKEND=libusb '" SIGNALFD_HOST "'",
                                                         Folder.Path() + "/err");
        EXPECT_EQ(Run.Status, 0) << I << Run.Out << Run.Err;
        EXPECT_NE(Run.Out.find("SIGTERM read from the signalfd\n"), std::string::npos) << Run.Out;
    }
}

}  // namespace
