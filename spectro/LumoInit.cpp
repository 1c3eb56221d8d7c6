#include "spectro/LumoInit.h"

#include <cstddef>

#include "base/zkAliasNode.h"
#include "base/zkData.h"
#include "base/zkDebug.h"
#include "base/zkDebugLogger.h"
#include "base/zkNumNode.h"
#include "base/zkStringNode.h"
#include "colour/Fmc7.h"
#include "devices/CommonTypes.h"
#include "devices/Lumo7CTWinUSB.h"
#include "devices/LumoDeviceList.h"
#include "devices/LumoTest.h"
#include "usb/zkMacUSBDevices.h"

namespace lumo {

namespace {

struct Step {
    void (*Initialize)();
    void (*Finalize)() noexcept;
};

// The start-up order: data-node classes (base, numeric, string, alias) and MainRoot,
// colour-table nodes, debug controller, the device layer's settings, the USB registry, the device list, device classes (the demo
// device, then the two USB hardware classes and the USB spectrometer model), log-file writer.
constexpr Step Steps[] = {
    {InitializeZkData, FinalizeZkData},
    {InitializeZkNumNode, FinalizeZkNumNode},
    {InitializeZkStringNode, FinalizeZkStringNode},
    {InitializeZkAliasNode, FinalizeZkAliasNode},
    {InitializeMainRoot, FinalizeMainRoot},
    {InitializeFmc7, FinalizeFmc7},
    {InitializeZkDebug, FinalizeZkDebug},
    {InitializeCommonTypes, FinalizeCommonTypes},
    {InitializeZkMacUSBDevices, FinalizeZkMacUSBDevices},
    {InitializeDeviceList, FinalizeDeviceList},
    {InitializeLumoTest, FinalizeLumoTest},
    {InitializeLumo7CTWinUSB, FinalizeLumo7CTWinUSB},
    {InitializeZkDebugLogger, FinalizeZkDebugLogger},
};
constexpr size_t StepCount = sizeof Steps / sizeof Steps[0];

// Number of steps whose initialisation has run.
size_t StepsDone = 0;
bool Initialized = false;

}  // namespace

void InitializeLibrary() {
    if (Initialized) return;
    try {
        for (; StepsDone < StepCount; ++StepsDone) Steps[StepsDone].Initialize();
    } catch (...) {
        FinalizeLibrary();
        throw;
    }
    Initialized = true;
}

void FinalizeLibrary() noexcept {
    while (StepsDone > 0) Steps[--StepsDone].Finalize();
    Initialized = false;
}

bool LibraryInitialized() { return Initialized; }

}  // namespace lumo
