// station-bus.c's reading of the library's log: which location each of this run's lines is
// credited to. The lines of an opening name no location: they are an arrival's only while they
// follow it, in the order an opening logs them; past that the log cannot say whose they are, and
// no location is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/TempFolder.h"

extern "C" {
#include "hosts/lumo-station/station-bus.h"
}

namespace {

// What the run's log says of a location: "<location> firmware opened away refusal", and
// " held-away", " away-as-opened" or " left" for one away after another program held it, after it
// left as it was opened, or that left the bus.
std::vector<std::string> Devices(const std::string& Lines) {
    station::test::TempFolder Folder("station-bus");
    const std::string Path = Folder.Path() + "/lumo_Log.txt";
    station::test::WriteFile(Path, "Log File for libLUMO4.so, Version: N/A\n" + Lines);
    RunLog Log{};
    snprintf(Log.path, sizeof Log.path, "%s", Path.c_str());
    ReadRunLog(&Log);
    std::vector<std::string> Found;
    EXPECT_TRUE(Log.readable);
    for (size_t I = 0; I < Log.count; ++I) {
        const LoggedDevice& D = Log.devices[I];
        Found.push_back(std::string(D.location) + (D.firmware ? " firmware" : "") + (D.opened ? " opened" : "") +
                        (D.away ? " away" : "") + (D.refusal[0] ? std::string(" \"") + D.refusal + "\"" : "") +
                        (AwayAfterRefusal(&D) ? (HeldAtRefusal(&D) ? " held-away" : " away-as-opened") : "") + (LeftTheBus(&D) ? " left" : ""));
    }
    FreeRunLog(&Log);
    return Found;
}

TEST(StationBus, LinesOfAnOpeningAreCreditedOnlyToTheArrivalTheyFollow) {
    const std::string At141 = "1: ARRIVAL of VID 0x1102 PID 0x0476 @ Location @14100000\n";
    const std::string At142 = "1: ARRIVAL of VID 0x1102 PID 0x0476 @ Location @14200000\n";
    const std::string Gone142 = "1: REMOVAL of VID 0x1102 PID 0x0476 @ Location @14200000\n";
    const std::string Firmware = "1: Loading Firmware\n", Config = "1: Loading controller config\n";
    const std::string InUse = "1: Error opening IntfInterface: returned E00002C5\n";
    const std::string Call = "1: Error \"Device Handle Error. Handle=2000000000\" (-1010) a.k.a \"Software: Device "
                             "Not Found\"\n";
    struct Case {
        const char* Name;
        std::string Lines;
        std::vector<std::string> Expected;
    } Cases[] = {
        {"its download, right after its arrival", At142 + Firmware, {"@14200000 firmware"}},
        {"its download, then its opening", At142 + Firmware + Config, {"@14200000 firmware opened"}},
        {"back after its download", At142 + Firmware + Gone142 + At142 + Config, {"@14200000 opened"}},
        {"another device's download after an arrival that opened", At142 + Config + At141 + Config + Firmware,
         {"@14100000 opened", "@14200000 opened"}},
        {"a download after a call's line", At141 + Config + Call + Firmware, {"@14100000 opened"}},
        {"a download after its refusal", At142 + InUse + Firmware,
         {"@14200000 \"Error opening IntfInterface: returned E00002C5\""}},
        {"a refusal after a call's line", At141 + Config + Call + InUse, {"@14100000 opened"}},
        {"a removal of a device never seen", Gone142, {}},
        {"left after it opened", At141 + Config + "1: REMOVAL of VID 0x1102 PID 0x0476 @ Location @14100000\n",
         {"@14100000 opened away left"}},
        // Another program's download sends the loader it holds off the bus: waited for, not left.
        {"away after another program held it", At142 + InUse + Gone142,
         {"@14200000 away \"Error opening IntfInterface: returned E00002C5\" held-away"}},
        // ... or sends it off as this run opens it.
        {"away after it left as it was opened",
         At142 + "1: Error opening IntfInterface: returned E00002C0\n" + Gone142,
         {"@14200000 away \"Error opening IntfInterface: returned E00002C0\" away-as-opened"}},
        {"back after it left as it was opened",
         At142 + "1: Error opening IntfInterface: returned E00002C0\n" + Gone142 + At142 + Config,
         {"@14200000 opened"}},
        {"away after a refusal of another kind",
         At142 + "1: Error opening DevInterface: returned E00002C1\n" + Gone142,
         {"@14200000 away \"Error opening DevInterface: returned E00002C1\" left"}},
        {"back after another program held it", At142 + InUse + Gone142 + At142 + Config, {"@14200000 opened"}},
    };
    for (const Case& C : Cases) EXPECT_EQ(Devices(C.Lines), C.Expected) << C.Name;
}

}  // namespace
