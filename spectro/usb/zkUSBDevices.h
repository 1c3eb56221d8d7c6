#pragma once
// The USB device registry: the device objects it owns and the device classes, in registration
// order, that it hands every arrival and removal to.

#include <cstdint>
#include <vector>

#include "rtl/Classes.h"
#include "usb/zkUSB.h"

namespace lumo {

class TzkUSBDevices : public TObject {
public:
    TzkUSBDevices() = default;
    // Frees every device object.
    ~TzkUSBDevices() override;
    TzkUSBDevices(const TzkUSBDevices&) = delete;
    TzkUSBDevices& operator=(const TzkUSBDevices&) = delete;

    // ---- The device objects, owned ----
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // Raises the list's index error outside 0 .. Count - 1.
    TzkUSBDevice* Items(int32_t Index) const;
    int32_t IndexOf(const TzkUSBDevice* Device) const;
    // Appends Device, which the registry then owns; a device in the list already stays once.
    void Add(TzkUSBDevice* Device);
    // Frees every object, the last first.
    void Clear();

    // ---- The device classes ----
    const std::vector<TzkUSBDeviceClass>& Classes() const { return FClasses; }
    // Registers a USB device class once; anything else is ignored.
    virtual void AddClass(const TClass* AClass);
    void RemoveClass(const TClass* AClass);
    // Hands Info to the classes in order until one accepts it.
    void DoArrivalOrRemoval(const TzkUSBDeviceInfo& Info, bool Arrival);

private:
    std::vector<TzkUSBDevice*> FItems;
    std::vector<TzkUSBDeviceClass> FClasses;
};

}  // namespace lumo
