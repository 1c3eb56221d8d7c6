/*
 * Ties a spectrometer object to a USB transport chosen by its device option and sets the device up
 * from what that transport reports. GetUSBLumo binds on demand and opens the transport, while
 * SetUSBLumo keeps its lock and free notification paired. Changing the option, copying onto a
 * device or destroying it drops the binding. Initialize turns the controller record's flags into
 * accessory options, then builds the serial text that the calibration and configuration file
 * checks compare. The start-up function registers transports and device class and hooks USB
 * monitoring into device-list access.
 */
#include "devices/Lumo7CTWinUSB.h"

#include <algorithm>
#include <limits>

#include "base/zkDebug.h"
#include "base/zkIniFiles.h"
#include "devices/CommonTypes.h"
#include "devices/LumoDeviceList.h"
#include "rtl/Format.h"
#include "rtl/Text.h"
#include "usb/Lumo7IfeHardware.h"
#include "usb/zkMacUSBDevices.h"

namespace lumo {

namespace {

[[noreturn]] void RaiseNoDriver() { throw Exception("Error Get USB Driver", ErrorInterfaceNotFound); }

// Counting, naming and binding all query the registry through this one class, so the options
// offered and the transports GetUSBLumo can find come from the same selection.
const TLumoUSBHardwareClass* TransportClass() { return TLUMO7USBHardware::StaticClass(); }

}  // namespace

// ---- Class ----

int32_t TLumo7WinUSBClass::GetDeviceTypeOptions() const {
    return TransportClass()->GetDeviceCountInList(*USBDevices());
}

int32_t TLumo7WinUSBClass::GetDeviceTypeOption(int32_t Index) const {
    return TransportClass()->GetDeviceOptionFromList(*USBDevices(), Index);
}

std::string TLumo7WinUSBClass::GetDeviceTypeOptionName(int32_t Index) const {
    return TransportClass()->GetDeviceTypeOptionName(*USBDevices(), Index);
}

const TLumo7WinUSBClass* TLumo7WinUSB::StaticClass() {
    static const TLumo7WinUSBClass Class("TLumo7WinUSB", TLumoHardwarePrim::StaticClass(),
                                         &TLumo7WinUSB::NewInstance);
    return &Class;
}

// ---- Construction and binding ----

void TLumo7WinUSB::Init() {
    TLumoHardwarePrim::Init();
    SetTriggerOptions(GetTriggerOptions());
    SetIntTimeMin(40);
    SetIntTimeMax(400);
    // Starts at the lower limit, so the limits have to be set before this line.
    SetIntegrationTime(GetIntTimeMin());
    SetAccumulations(1);
}

void TLumo7WinUSB::Destroy() noexcept {
    // Goes before the base clean-up, so that lock and notification are given back while this
    // object is still whole.
    SetUSBLumo(nullptr);
    TLumoHardwarePrim::Destroy();
}

void TLumo7WinUSB::Notification(TComponentBase* AComponent, TOperation Operation) {
    TLumoHardwarePrim::Notification(AComponent, Operation);
    // The transport is going away: without this the device would keep a pointer to a destroyed
    // object.
    if (Operation == TOperation::opRemove && AComponent != nullptr && AComponent == USBLumo)
        SetUSBLumo(nullptr);
}

void TLumo7WinUSB::SetUSBLumo(TLUMO7USBHardware* Value) {
    if (Value == USBLumo) return;
    if (TLUMO7USBHardware* Old = USBLumo) {
        // Cleared before the calls on the old transport, so that a removal notice arriving during
        // them no longer matches and cannot release it twice.
        USBLumo = nullptr;
        Old->RemoveFreeNotification(this);
        Old->Unlock();
    }
    USBLumo = Value;
    if (Value) {
        Value->FreeNotification(this);
        Value->Lock();
    }
}

TLUMO7USBHardware* TLumo7WinUSB::GetUSBLumo() {
    if (!USBLumo) {
        // A serial that is not found, or an object of another type, gives null here; the raise
        // below then reports it.
        SetUSBLumo(dynamic_cast<TLUMO7USBHardware*>(
            TransportClass()->GetDeviceBySerialInteger(*USBDevices(), DeviceOption)));
        if (DebugLogLevel >= 3)
            if (TzkDebugController* C = ZkDebugController())
                C->DebugError(this, "Finding LUMO USB device with serial (%d) %s",
                              {DeviceOption, USBLumo ? "succeeded" : "failed"});
    }
    try {
        if (!USBLumo) RaiseNoDriver();
        try {
            // Runs on every call, not only after a fresh binding, so callers get a transport whose
            // Open has just succeeded.
            USBLumo->Open();
        } catch (const EPrivilege&) {
            throw;
        } catch (const std::exception&) {
            // A placeholder stays behind when the device arrives as the LUMO5 model: the
            // registry then answers the live object, which this device takes instead.
            if (!USBLumo->IsPlaceholder()) throw;
            auto* Live = dynamic_cast<TLUMO7USBHardware*>(
                TransportClass()->GetDeviceBySerialInteger(*USBDevices(), DeviceOption));
            // The same object again means no live device has replaced the placeholder, so the
            // failure of the first Open stands.
            if (!Live || Live == USBLumo) throw;
            SetUSBLumo(Live);
            USBLumo->Open();
        }
    } catch (const EPrivilege&) {
        throw;
    } catch (const std::exception&) {
        RaiseNoDriver();
    }
    return USBLumo;
}

void TLumo7WinUSB::SetDeviceOption(int32_t Value) {
    // An option two spectrometers on the bus share would drive either of them.
    TSpectrometerUSBDeviceClass::CheckSerialNotShared(*USBDevices(), Value);
    // Reached only when the check above has not raised; a refused option leaves both the stored
    // option and the binding as they were.
    TLumoHardwarePrim::SetDeviceOption(Value);
    SetUSBLumo(nullptr);
}

// ---- Options and properties ----

int32_t TLumo7WinUSB::GetAutoFlowTime() {
    // Multiplied in 64 bits: 400 ms x 10,000,000 scans is 4,000,000,000, which would overflow
    // int32 and is clamped to 2,147,483,647 below.
    int64_t T = int64_t{GetIntegrationTime()} * int64_t{GetAccumulations()};
    if (TriggerSource == trgFlipFlop) T += GetDelayTime();
    return static_cast<int32_t>(std::clamp<int64_t>(T, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

TTriggerOptions TLumo7WinUSB::GetTriggerOptions() {
    // The forced options are worked out at each read and leave the stored set alone, so the ACQ
    // display added for trgFlipFlop disappears again when the trigger source changes.
    TTriggerOptions R = TriggerOptions + TTriggerOptions{trgAcceptOnlyWhenReady};
    if (TriggerSource == trgFlipFlop) R.Include(trgShowACQState);
    return R - TTriggerOptions{trgForEachAutoRangeTrial, trgShowBusyState};
}

void TLumo7WinUSB::SetTriggerOptions(TTriggerOptions Value) {
    TLumoHardwarePrim::SetTriggerOptions(Value);
    // Asks the getter rather than Value, so that the ACQ display forced by trgFlipFlop counts too.
    // Idle is the inverse of the polarity: under trgFlipFlop the polarity is false and the line is
    // set to true.
    if (Initialized && GetTriggerOptions().Contains(trgShowACQState))
        SetDigitalOut(AcqStateLine, !GetAcqStateLinePolarity());
}

TsoOptions TLumo7WinUSB::GetOptions() {
    return TLumoHardwarePrim::GetOptions() + TsoOptions{soCanBoxCar, soCanDCTempCorrection};
}

bool TLumo7WinUSB::GetAcqStateLinePolarity() {
    return TriggerSource == trgFlipFlop ? false : AcqStateLinePolarity;
}

// ---- Initialisation, serial-number text and file checks ----

int16_t TLumo7WinUSB::Initialize(bool Force) {
    if (Force) Initialized = false;
    if (Initialized) return 0;
    const TsoOptions Accessories{soGetFilter, soGetShutter, soGetAccessories, soGetTemperature};
    try {
        TLUMO7USBHardware* T = GetUSBLumo();
        T->ForceInGaAs = Model == stLumo7CTInGaAs;
        const uint16_t Flags = T->ControllerConfig.ConfigFlags;
        // All four are cleared first, so an accessory missing from the flags is lost even if it
        // was set before. Flags of 5 give filter and accessories, without shutter or temperature.
        Options = Options - Accessories;
        if (Flags & 1) {
            Options.Include(soGetFilter);
            SetForceFilter(true);
        }
        if (Flags & 2) Options.Include(soGetShutter);
        if (Flags & 4) Options.Include(soGetAccessories);
        if (Flags & 8) Options.Include(soGetTemperature);
        if (T->FilterControllerType == ctPhilips1 && T->ControllerConfig.Version >= 0x106)
            Options.Include(soCanSwitchLEDOff);
        else
            Options.Exclude(soCanSwitchLEDOff);
    } catch (const std::exception&) {
        // A failure up to here only costs the accessory options; it is not raised.
        Options = Options - Accessories;
    }
    // Needs the transport again, outside the handler above: if none can be had, the error leaves
    // here and Initialized stays false.
    GenerateSerialNumber();
    Initialized = true;
    return 0;
}

uint16_t TLumo7WinUSB::ControllerVersion() { return GetUSBLumo()->ControllerConfig.Version; }

void TLumo7WinUSB::GenerateSerialNumber() {
    // A controller record of version 0 has no serial to offer, so the SerialNumber member takes
    // its place.
    DeviceSerial = ControllerVersion() >= 1 ? GetUSBLumo()->GetSerialNumber() : SerialNumber;
    if (GetOptions().Contains(soGetAccessories)) {
        try {
            const std::string Accessory = ReadI2CSerialNumber(1);
            DeviceSerial += ";" + Accessory;
        } catch (const std::exception&) {
            // An unreadable accessory is no error for the device: the text simply stays without
            // the ";" part.
            SetError(0);
        }
    }
    AppendVisoSerial();
}

bool TLumo7WinUSB::CheckCalibFileSerial() {
    // Passes when there is nothing to compare. Otherwise the whole DeviceSerial counts, accessory
    // part included, so GenerateSerialNumber must have run before.
    if (ControllerVersion() < 1 || CalibSerialNumber.empty()) return true;
    return SameText(CalibSerialNumber, DeviceSerial);
}

bool TLumo7WinUSB::CheckConfigFileSerial() {
    // At version 0 DeviceSerial is itself built from SerialNumber, so a comparison would prove
    // nothing.
    if (ControllerVersion() < 1 || SerialNumber.empty()) return true;
    return SameText(SerialNumber, DeviceSerial);
}

void TLumo7WinUSB::LoadConfigFromIni(TZkIniFile& Ini) {
    TLumoHardwarePrim::LoadConfigFromIni(Ini);
    OddCorrection.Offset = Ini.ReadFloat("Sensor", "Odd.Offset", Extended{0});
    OddCorrection.Factor = Ini.ReadFloat("Sensor", "Odd.Factor", Extended{1});
    EvenCorrection.Offset = Ini.ReadFloat("Sensor", "Even.Offset", Extended{0});
    EvenCorrection.Factor = Ini.ReadFloat("Sensor", "Even.Factor", Extended{1});
    ADCRef = Ini.ReadFloat("ADC", "ADC.ref", Extended{256});
    for (int32_t Channel = 0; Channel < 4; ++Channel) {
        ADCCalib[Channel].Offs = Ini.ReadFloat("ADC", Format("ADC%d.Offs", {Channel}), Extended{0});
        ADCCalib[Channel].Factor =
            Ini.ReadFloat("ADC", Format("ADC%d.Factor", {Channel}), Extended{1});
    }
}

// ---- Copying ----

void TLumo7WinUSB::AssignDevice(TPersistent* Dest) {
    auto* D = dynamic_cast<TLumo7WinUSB*>(Dest);
    if (D) {
        D->OddCorrection = OddCorrection;
        D->EvenCorrection = EvenCorrection;
        D->ADCRef = ADCRef;
        D->ADCCalib = ADCCalib;
        D->HasData = HasData;
        D->ScanSum = ScanSum;
    }
    TLumoHardwarePrim::AssignDevice(Dest);
    // The copy does not share the source's transport and gives up its own; its next use binds one
    // by its device option.
    if (D) D->SetUSBLumo(nullptr);
}

// Copies the corrections but, unlike AssignDevice, neither the scan data nor a change of binding.
void TLumo7WinUSB::AssignParameters(TPersistent* Dest) {
    TLumoHardwarePrim::AssignParameters(Dest);
    if (auto* D = dynamic_cast<TLumo7WinUSB*>(Dest)) {
        D->OddCorrection = OddCorrection;
        D->EvenCorrection = EvenCorrection;
        D->ADCRef = ADCRef;
        D->ADCCalib = ADCCalib;
    }
}

// ---- Start-up ----

void InitializeLumo7CTWinUSB() {
    RegisterLumoUSBHardware();
    InternalDeviceList().AddClass(TLumo7WinUSB::StaticClass());
    // Monitoring is started by accesses to the device list, not by this call.
    SetDeviceListAccessHook([] { USBDevices()->StartMonitoring(); });
}

// An empty hook replaces the one above, so later list accesses no longer reach the USB registry.
void FinalizeLumo7CTWinUSB() noexcept { SetDeviceListAccessHook({}); }

}  // namespace lumo
