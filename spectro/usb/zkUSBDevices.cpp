#include "usb/zkUSBDevices.h"

#include <algorithm>

#include "rtl/List.h"

namespace lumo {

TzkUSBDevices::~TzkUSBDevices() { Clear(); }

TzkUSBDevice* TzkUSBDevices::Items(int32_t Index) const {
    if (Index < 0 || Index >= Count()) TList::Error(Index);
    return FItems[static_cast<size_t>(Index)];
}

int32_t TzkUSBDevices::IndexOf(const TzkUSBDevice* Device) const {
    auto It = std::find(FItems.begin(), FItems.end(), Device);
    return It == FItems.end() ? -1 : static_cast<int32_t>(It - FItems.begin());
}

void TzkUSBDevices::Add(TzkUSBDevice* Device) {
    if (Device && IndexOf(Device) < 0) FItems.push_back(Device);
}

void TzkUSBDevices::Clear() {
    // Each object leaves the list before it is freed, so whoever hears of its freeing sees a
    // list of live objects.
    while (!FItems.empty()) {
        TzkUSBDevice* Device = FItems.back();
        FItems.pop_back();
        Device->Free();
    }
}

void TzkUSBDevices::AddClass(const TClass* AClass) {
    auto* Class = dynamic_cast<TzkUSBDeviceClass>(AClass);
    if (!Class || !Class->InheritsFrom(TzkUSBDevice::StaticClass())) return;
    if (std::find(FClasses.begin(), FClasses.end(), Class) == FClasses.end())
        FClasses.push_back(Class);
}

void TzkUSBDevices::RemoveClass(const TClass* AClass) {
    auto It = std::find(FClasses.begin(), FClasses.end(), AClass);
    if (It != FClasses.end()) FClasses.erase(It);
}

void TzkUSBDevices::DoArrivalOrRemoval(const TzkUSBDeviceInfo& Info, bool Arrival) {
    // A class may be registered while a device is handed on: walk the classes by index.
    for (size_t I = 0; I < FClasses.size(); ++I)
        if (FClasses[I]->ArrivalOrRemoval(Info, *this, Arrival)) return;
}

// --- TzkUSBDeviceClassInfo: the default arrival and removal, defined with the registry it walks

bool TzkUSBDeviceClassInfo::ArrivalOrRemoval(const TzkUSBDeviceInfo& Info,
                                             TzkUSBDevices& Devices, bool Arrival) const {
    if (!IsCorrectDeviceType(Info)) return false;
    if (!Arrival) {
        for (int32_t I = 0; I < Devices.Count(); ++I) {
            TzkUSBDevice* D = Devices.Items(I);
            if (D->InheritsFrom(this) && D->IsThisDevice(Info)) D->Close();
        }
        return true;
    }

    TzkUSBDevice* Dev = Create();
    bool Owned = false;
    try {
        Dev->SetDeviceInfo(Info);
        Dev->Lock();
        try {
            Dev->Open();
        } catch (const std::exception&) {
            // A device that cannot be opened is offered again only when it arrives again.
        }
        if (Dev->GetIsOpen()) {
            bool Taken = false;
            for (int32_t I = 0; I < Devices.Count() && !Taken; ++I) {
                TzkUSBDevice* D = Devices.Items(I);
                Taken = D->InheritsFrom(this) && D->ReuseThisDevice(Dev);
            }
            if (!Taken) {
                Dev->Unlock();
                Devices.Add(Dev);
                Owned = true;
            }
        }
    } catch (...) {
        Dev->Free();
        throw;
    }
    if (!Owned) {
        Dev->Unlock();
        Dev->Free();
    }
    return true;
}

}  // namespace lumo
