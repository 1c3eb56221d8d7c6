#include "usb/zkUSBSpectrometer.h"

#include <limits>
#include <vector>

#include "base/zkDebug.h"
#include "devices/CommonTypes.h"
#include "rtl/Format.h"
#include "rtl/Text.h"
#include "usb/zkUSBDevices.h"

namespace lumo {

// --- TSpectrometerUSBDeviceClass ------------------------------------------------------------

namespace {

// `"<serial>" at <location>` of each object in a list: "a and b", "a, b and c".
std::string SerialsAndLocations(const std::vector<TSpectrometerUSBDevice*>& Objects) {
    std::string Text;
    for (size_t I = 0; I < Objects.size(); ++I) {
        if (I > 0) Text += I + 1 == Objects.size() ? " and " : ", ";
        Text += "\"" + Objects[I]->GetSerialNumber() + "\" at " + Objects[I]->DevicePath();
    }
    return Text;
}

std::string SharedDigitsText(const std::vector<TSpectrometerUSBDevice*>& Objects, int32_t Serial) {
    return Format("USB spectrometers %s on the bus share the serial number digits %d (option %d): "
                  "none of them is opened by that option while they are on the bus together",
                  {SerialsAndLocations(Objects), Serial, Serial});
}

}  // namespace

void TSpectrometerUSBDeviceClass::CheckSerialNotShared(const TzkUSBDevices& Devices,
                                                       int32_t Serial) {
    if (Serial == 0) return;
    std::vector<TSpectrometerUSBDevice*> OnBus;
    for (int32_t I = 0; I < Devices.Count(); ++I) {
        auto* D = dynamic_cast<TSpectrometerUSBDevice*>(Devices.Items(I));
        if (D && D->GetSerialInteger() == Serial && D->OnTheBus()) OnBus.push_back(D);
    }
    if (OnBus.size() > 1) throw ELumoError(SharedDigitsText(OnBus, Serial), ErrorSerialDigitsShared);
}

TSpectrometerUSBDevice* TSpectrometerUSBDeviceClass::GetDeviceBySerialInteger(
    TzkUSBDevices& Devices, int32_t Serial) const {
    if (Serial == 0) return nullptr;
    CheckSerialNotShared(Devices, Serial);
    // A live object wins over a placeholder that stands for the same serial (a placeholder of
    // a parent class beside the object of a subclass that the device arrived as), and one on the
    // bus over one whose device left (another device of the same digits that was there too).
    TSpectrometerUSBDevice* Live = nullptr;
    TSpectrometerUSBDevice* Placeholder = nullptr;
    for (int32_t I = 0; I < Devices.Count(); ++I) {
        auto* D = dynamic_cast<TSpectrometerUSBDevice*>(Devices.Items(I));
        if (!D || D->GetSerialInteger() != Serial) continue;
        if (!D->IsPlaceholder() && D->OnTheBus()) return D;
        if (!D->IsPlaceholder() && !Live) Live = D;
        if (D->IsPlaceholder() && !Placeholder) Placeholder = D;
    }
    if (Live) return Live;
    if (Placeholder) return Placeholder;

    TzkUSBDevice* Made = Create();
    auto* New = dynamic_cast<TSpectrometerUSBDevice*>(Made);
    if (!New) {
        Made->Free();
        throw EzkUSBException(ClassName() + " is no spectrometer USB device class");
    }
    New->SetSerialNumber(Format("%d??", {Serial}));
    New->SetSerialInteger(Serial);
    New->Lock();
    Devices.Add(New);
    return New;
}

TSpectrometerUSBDevice* TSpectrometerUSBDeviceClass::Nth(const TzkUSBDevices& Devices,
                                                         int32_t Index) const {
    if (Index < 0) return nullptr;
    for (int32_t I = 0; I < Devices.Count(); ++I) {
        TzkUSBDevice* D = Devices.Items(I);
        if (D->InheritsFrom(this) && Index-- == 0) return dynamic_cast<TSpectrometerUSBDevice*>(D);
    }
    return nullptr;
}

int32_t TSpectrometerUSBDeviceClass::GetDeviceCountInList(const TzkUSBDevices& Devices) const {
    int32_t Count = 0;
    for (int32_t I = 0; I < Devices.Count(); ++I)
        if (Devices.Items(I)->InheritsFrom(this)) ++Count;
    return Count;
}

int32_t TSpectrometerUSBDeviceClass::GetDeviceOptionFromList(const TzkUSBDevices& Devices,
                                                             int32_t Index) const {
    const TSpectrometerUSBDevice* D = Nth(Devices, Index);
    return D ? D->GetSerialInteger() : -1;
}

std::string TSpectrometerUSBDeviceClass::GetDeviceTypeOptionName(const TzkUSBDevices& Devices,
                                                                 int32_t Index) const {
    const TSpectrometerUSBDevice* D = Nth(Devices, Index);
    return D ? D->GetSerialNumber() : "N/A";
}

// --- TSpectrometerUSBDevice -----------------------------------------------------------------

const TSpectrometerUSBDeviceClass* TSpectrometerUSBDevice::StaticClass() {
    static const TSpectrometerUSBDeviceClass Class("TSpectrometerUSBDevice",
                                                   TFXWinUSBDevice::StaticClass(),
                                                   NewUSBDevice<TSpectrometerUSBDevice>);
    return &Class;
}

void TSpectrometerUSBDevice::SetSerialNumber(const std::string& S) {
    FSerialNumber = S;
    int64_t Value = 0;
    bool Digits = false;
    for (char C : S) {
        if (C < '0' || C > '9') continue;
        Digits = true;
        Value = Value * 10 + (C - '0');
        if (Value > std::numeric_limits<int32_t>::max()) break;
    }
    FSerialInteger = Digits && Value <= std::numeric_limits<int32_t>::max()
                         ? static_cast<int32_t>(Value)
                         : -1;
}

bool TSpectrometerUSBDevice::IsPlaceholder() const {
    return FSerialNumber.size() >= 2 &&
           FSerialNumber.compare(FSerialNumber.size() - 2, 2, "??") == 0;
}

void TSpectrometerUSBDevice::Close() {
    TFXWinUSBDevice::Close();
    // A serial of -1 would read back as 1 from "-1??" and take over a real device 1.
    if (!DriverDestroying() && GetIsLocked() && !GetIsOpen() && FSerialInteger > 0)
        SetSerialNumber(Format("%d??", {FSerialInteger}));
}

bool TSpectrometerUSBDevice::OnTheBus() {
    // An object in the registry is closed while no device object holds it, but keeps its device.
    return DeviceInterface() && DeviceInterface()->Attached();
}

bool TSpectrometerUSBDevice::ReuseThisDevice(TzkUSBDevice* Device) {
    auto* D = dynamic_cast<TSpectrometerUSBDevice*>(Device);
    if (!D || D == this) return false;
    if (FSerialInteger != 0 && FSerialInteger == D->FSerialInteger && OnTheBus()) {
        // Two devices: the one this object holds has not left.
        if (TzkDebugController* C = ZkDebugController())
            C->Debug(this, SharedDigitsText({this, D}, FSerialInteger), dmtError);
        return false;
    }
    const bool SameSerial = FSerialInteger > 0 && FSerialInteger == D->FSerialInteger;
    // Devices without a readable serial are told apart by their place on the bus.
    const bool SamePlace = FSerialInteger == -1 && D->FSerialInteger == -1 && !GetIsOpen() &&
                           SameText(DevicePath(), D->DevicePath());
    if (!SameSerial && !SamePlace) return false;
    if (DebugLogLevel > 2 && ZkDebugController())
        ZkDebugController()->DebugError(this, "Reusing LUMO USB device with serial %d",
                                        {FSerialInteger});
    SetDevicePath(D->DevicePath());
    TakeOverDevice(D);
    try {
        Open();
    } catch (const std::exception&) {
        // The object keeps the device's interfaces and opens at its next use.
    }
    return true;
}

}  // namespace lumo
