#pragma once
// The process-wide device list: a table of slots owning the library's devices, where a device
// handle is a slot index, and the registry of the device classes the list creates devices of.
// The C interface reaches it through DeviceList(); the device classes register themselves
// through InternalDeviceList() at start-up.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "devices/Prim.h"

namespace lumo {

// The interface type of the demo device, which CreateDevice makes.
inline constexpr int32_t DemoInterfaceType = 3;

// Empty slots above this index are never reused: a new device is appended instead.
inline constexpr int32_t HighestReusableSlot = 32767;

// The slot a new device takes in Slots: the highest empty one, or -1 (append) when there is
// none or it lies above HighestReusableSlot.
int32_t ChooseFreeSlot(std::span<TLumoHardwarePrim* const> Slots);

class TLumoDeviceList {
public:
    TLumoDeviceList() = default;
    // Frees the devices still in the table, in slot order.
    ~TLumoDeviceList();
    TLumoDeviceList(const TLumoDeviceList&) = delete;
    TLumoDeviceList& operator=(const TLumoDeviceList&) = delete;

    // ---- Class registry ----

    // Appends Cls unless it is registered already.
    void AddClass(const TLumoClass* Cls);
    // The class registered last with interface type ID; nil when none.
    const TLumoClass* FindClassByID(int32_t ID) const;
    // As FindClassByID; none raises "InterfaceType=%d not found" (-57).
    const TLumoClass* GetLumoClass(int32_t ID) const;
    // The larger of the number of classes and the highest interface type + 1.
    int32_t GetDeviceTypes() const;
    const std::vector<const TLumoClass*>& Classes() const { return FClasses; }

    // ---- Devices ----

    int32_t Count() const { return static_cast<int32_t>(FSlots.size()); }
    // A new device of the class of InterfaceType with its device option, not in the table. No
    // class, or a hidden one, raises "CreateDevice: invalid Type %d!" (-3).
    TLumoHardwarePrim* CreateDevicePrim(int32_t InterfaceType, int32_t Option);
    // A demo device with option 0; its handle.
    int32_t CreateDevice();
    int32_t CreateDeviceEx(int32_t InterfaceType, int32_t Option);
    // Takes Device into the slot ChooseFreeSlot names, or appends it; its handle. The list owns
    // the device from here on, also when this fails (it is freed then).
    int32_t AddEx(TLumoHardwarePrim* Device);
    // The device of Handle; a handle out of range or of an empty slot raises
    // "Device Handle Error. Handle=%d" (-1010).
    TLumoHardwarePrim* GetDevice(int32_t Handle) const;
    // Stores Device (or nil) into the slot of Handle as it stands: the previous occupant is not
    // freed. A handle out of range raises -1010.
    void SetDevice(int32_t Handle, TLumoHardwarePrim* Device);
    // Empties the slot, then frees its device; a handle out of range or of an empty slot raises
    // "DestroyDevice Handle Error. Handle=%d" (-1010).
    void DestroyDevice(int32_t Handle);
    // Copies Source's state onto Dest: What 0 the hardware state, 1 the parameters, 2 both,
    // anything else nothing. Dest keeps its object when its class's interface type and its
    // option equal Source's; otherwise it is replaced by a new device of Source's type and
    // option. A failure leaves Dest's device in its slot and frees a new one.
    void AssignDevice(int32_t Source, int32_t Dest, int32_t What);
    // Replaces the device of Handle by one of InterfaceType and Option carrying its state, not
    // initialised; the same type and option change nothing. The old device is stopped first; a
    // failure leaves it in its slot and frees the new one. Handle.
    int32_t ChangeType(int32_t Handle, int32_t InterfaceType, int32_t Option);

private:
    bool ValidHandle(int32_t Handle) const { return Handle >= 0 && Handle < Count(); }

    std::vector<TLumoHardwarePrim*> FSlots;
    std::vector<const TLumoClass*> FClasses;
};

// The list, made on the first call. The device classes' registration uses this one.
TLumoDeviceList& InternalDeviceList();
// InternalDeviceList, then the access hook: the C interface's way to the list, so pending USB
// arrivals and removals are delivered at every call that reaches a device.
TLumoDeviceList& DeviceList();
// Installs the hook DeviceList calls (an empty function removes it); returns the previous one.
using TDeviceListAccessHook = std::function<void()>;
TDeviceListAccessHook SetDeviceListAccessHook(TDeviceListAccessHook Hook);

// Library start-up step: nothing at start; shut-down frees the devices left (slot order), the
// registry and the list, so the next start-up begins at handle 0.
void InitializeDeviceList();
void FinalizeDeviceList() noexcept;

}  // namespace lumo
