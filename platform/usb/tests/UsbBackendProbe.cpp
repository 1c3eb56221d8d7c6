// Starts the USB host layer as a host would, then prints the backend, its start result and the
// devices present, one per line; with --sleep, how far a 5 s run-time sleep moved the clock.
// Used by the backend-selection tests, each case in a process of its own.
#include <cstdio>
#include <cstring>
#include <string>

#include "rtl/DateTime.h"
#include "rtl/Format.h"
#include "rtl/Timing.h"
#include "usb/UsbHost.h"
#include "usb/UsbNotification.h"

int main(int argc, char** argv) {
    using namespace lumo::usb;
    bool Sleep = false;
    for (int I = 1; I < argc; ++I) {
        if (std::strcmp(argv[I], "--sim-library") == 0 && I + 1 < argc) SetSimulatorLibraryPath(argv[++I]);
        if (std::strcmp(argv[I], "--sleep") == 0) Sleep = true;
    }
    auto Port = UsbNotificationPort::Create();
    UsbIterator& Added = Port->AddFirstMatchNotification(nullptr, nullptr);
    const UsbBackendStatus& S = Port->BackendStatus();
    std::printf("%s\n", lumo::Format("backend %s %.8x %s", {S.Name, S.Result, S.Reason}).c_str());
    while (auto Service = Added.Next()) {
        const UsbDevicePtr& D = Service->Device();
        std::printf("%s\n", lumo::Format("device @%.8x %.4x:%.4x", {D->LocationID(), D->VendorID(), D->ProductID()}).c_str());
    }
    if (Sleep) {
        const lumo::TDateTime Before = lumo::Now();
        lumo::Sleep(5000);
        std::printf("slept %lld\n", static_cast<long long>((lumo::Now() - Before) * lumo::MSecsPerDay + 0.5));
    }
    return 0;
}
