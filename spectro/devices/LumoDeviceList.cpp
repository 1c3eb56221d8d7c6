/*
 * Holds the devices in numbered slots, the slot index being the handle callers use, and builds
 * them from a registry of classes found by interface type ID. A new device is held by a scoped
 * owner until a slot takes it over, so a failure on the way frees it; from then on the list frees
 * it. Emptied slots stay in place, which keeps the other handles valid. Classes must be registered
 * before devices of their type can be created. One list serves the process, made on first use and
 * reached through an optional access hook.
 */
#include "devices/LumoDeviceList.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/LumoLogTexts.h"
#include "seam/Seam.h"
#include "rtl/Format.h"

namespace lumo {

namespace {

TLumoDeviceList* FDeviceList = nullptr;
station::Seam<TDeviceListAccessHook> AccessHook;

[[noreturn]] void RaiseHandleError(const char* Text, int32_t Handle) {
    throw ELumoError(Format(Text, {Handle}), ErrorDeviceNotFound);
}

// A device not (yet) in a slot; freed when the scope ends unless released.
using TOwnedDevice = TLumoDeviceOwner<>;

bool SameTypeAndOption(TLumoHardwarePrim* Device, int32_t InterfaceType, int32_t Option) {
    return Device->ClassType()->GetInterfaceTypeID() == InterfaceType &&
           Device->DeviceOption == Option;
}

}  // namespace

// The search runs from the top down, and the first empty slot it meets decides alone: with slots 0
// and 2 of four empty the answer is 2, or -1 if 2 is above HighestReusableSlot. On -1 AddEx
// appends a slot.
int32_t ChooseFreeSlot(std::span<TLumoHardwarePrim* const> Slots) {
    for (size_t I = Slots.size(); I-- > 0;) {
        if (Slots[I] == nullptr) return I > HighestReusableSlot ? -1 : static_cast<int32_t>(I);
    }
    return -1;
}

TLumoDeviceList::~TLumoDeviceList() {
    for (TLumoHardwarePrim*& Slot : FSlots) {
        // The slot is emptied before Free, so code run by the device's teardown no longer finds it
        // in the list.
        if (TLumoHardwarePrim* Device = std::exchange(Slot, nullptr)) Device->Free();
    }
}

// ---- Class registry ----

void TLumoDeviceList::AddClass(const TLumoClass* Cls) {
    if (std::find(FClasses.begin(), FClasses.end(), Cls) == FClasses.end()) FClasses.push_back(Cls);
}

const TLumoClass* TLumoDeviceList::FindClassByID(int32_t ID) const {
    // Searched from the back, so of two classes with the same ID the one registered last wins.
    for (auto It = FClasses.rbegin(); It != FClasses.rend(); ++It) {
        if ((*It)->GetInterfaceTypeID() == ID) return *It;
    }
    return nullptr;
}

const TLumoClass* TLumoDeviceList::GetLumoClass(int32_t ID) const {
    const TLumoClass* Cls = FindClassByID(ID);
    if (!Cls) throw Exception(Format("InterfaceType=%d not found", {ID}), ErrorInvalidParameter);
    return Cls;
}

// The larger of the class count and the highest ID plus one: IDs 0, 1 and 7 give 8, not 3. The sum
// is 64-bit so that an ID of INT32_MAX cannot overflow before the clamp.
int32_t TLumoDeviceList::GetDeviceTypes() const {
    int64_t Result = static_cast<int64_t>(FClasses.size());
    for (const TLumoClass* Cls : FClasses)
        Result = std::max<int64_t>(Result, int64_t{Cls->GetInterfaceTypeID()} + 1);
    return static_cast<int32_t>(std::min<int64_t>(Result, INT32_MAX));
}

// ---- Devices ----

TLumoHardwarePrim* TLumoDeviceList::CreateDevicePrim(int32_t InterfaceType, int32_t Option) {
    const TLumoClass* Cls = FindClassByID(InterfaceType);
    if (!Cls || Cls->GetInterfaceHidden())
        throw Exception(Format("CreateDevice: invalid Type %d!", {InterfaceType}), ErrorInvalidDeviceType);
    TOwnedDevice Device(Cls->Create());
    Device->SetDeviceOption(Option);
    return Device.release();
}

int32_t TLumoDeviceList::CreateDevice() { return CreateDeviceEx(DemoInterfaceType, 0); }

int32_t TLumoDeviceList::CreateDeviceEx(int32_t InterfaceType, int32_t Option) {
    return AddEx(CreateDevicePrim(InterfaceType, Option));
}

int32_t TLumoDeviceList::AddEx(TLumoHardwarePrim* Device) {
    TOwnedDevice Owned(Device);
    int32_t Slot = ChooseFreeSlot(FSlots);
    if (Slot >= 0) {
        FSlots[Slot] = Owned.release();
    } else {
        // push_back can throw while growing, so ownership is given up only after it has succeeded.
        FSlots.push_back(Device);
        Owned.release();
        Slot = Count() - 1;
    }
    return Slot;
}

TLumoHardwarePrim* TLumoDeviceList::GetDevice(int32_t Handle) const {
    if (!ValidHandle(Handle) || !FSlots[Handle]) RaiseHandleError(LUMO_DEVICE_HANDLE_ERROR_FORMAT, Handle);
    return FSlots[Handle];
}

void TLumoDeviceList::SetDevice(int32_t Handle, TLumoHardwarePrim* Device) {
    if (!ValidHandle(Handle)) RaiseHandleError(LUMO_DEVICE_HANDLE_ERROR_FORMAT, Handle);
    // The previous device is only overwritten, not freed; unlike GetDevice, this accepts an empty
    // slot.
    FSlots[Handle] = Device;
}

void TLumoDeviceList::DestroyDevice(int32_t Handle) {
    if (!ValidHandle(Handle) || !FSlots[Handle])
        RaiseHandleError(LUMO_DESTROY_HANDLE_ERROR_FORMAT, Handle);
    std::exchange(FSlots[Handle], nullptr)->Free();
}

void TLumoDeviceList::AssignDevice(int32_t Source, int32_t Dest, int32_t What) {
    TLumoHardwarePrim* Src = GetDevice(Source);
    TLumoHardwarePrim* Dst = GetDevice(Dest);
    if (Src == Dst) return;

    const int32_t SrcType = Src->ClassType()->GetInterfaceTypeID();
    // Filled only when type or option differ. Copying goes into this new device first, so if it
    // throws, Dest keeps its old one.
    TOwnedDevice Created;
    if (!SameTypeAndOption(Dst, SrcType, Src->DeviceOption))
        Created.reset(CreateDevicePrim(SrcType, Src->DeviceOption));
    TLumoHardwarePrim* Target = Created ? Created.get() : Dst;

    switch (What) {
        case 0: Src->AssignDevice(Target); break;
        case 1: Src->AssignParameters(Target); break;
        case 2: Target->Assign(Src); break;
        default: break;
    }
    if (Created) {
        FSlots[Dest] = Created.release();
        Dst->Free();
    }
}

int32_t TLumoDeviceList::ChangeType(int32_t Handle, int32_t InterfaceType, int32_t Option) {
    TLumoHardwarePrim* Old = GetDevice(Handle);
    if (SameTypeAndOption(Old, InterfaceType, Option)) return Handle;
    // The old device is stopped before its successor is created; if creation or copying throws, it
    // stays in its slot, stopped.
    Old->Stop();
    TOwnedDevice New(CreateDevicePrim(InterfaceType, Option));
    New->Assign(Old);
    // Set after Assign, so the new device starts uninitialized whatever was copied.
    New->Initialized = false;
    FSlots[Handle] = New.release();
    Old->Free();
    return Handle;
}

// ---- The list ----

TLumoDeviceList& InternalDeviceList() {
    if (!FDeviceList) FDeviceList = new TLumoDeviceList;
    return *FDeviceList;
}

TLumoDeviceList& DeviceList() {
    TLumoDeviceList& List = InternalDeviceList();
    // Runs on every call; a hook that needs the list should use InternalDeviceList, as DeviceList
    // would run the hook again.
    if (TDeviceListAccessHook Hook = AccessHook.Get()) Hook();
    return List;
}

TDeviceListAccessHook SetDeviceListAccessHook(TDeviceListAccessHook Hook) {
    return AccessHook.Set(std::move(Hook));
}

void InitializeDeviceList() {}

void FinalizeDeviceList() noexcept {
    delete FDeviceList;
    // Cleared so that a later access builds a fresh list and a second call deletes nothing.
    FDeviceList = nullptr;
}

}  // namespace lumo
