// Device lifecycle exports: creating, replacing, copying, initialising and freeing the devices
// behind the handles, and the interface types and type options the device classes offer. The
// device list does the work; these are its frames.
#include "capi/LumoCapi.h"
#include "devices/LumoDeviceList.h"

namespace lumo::capi {

// The common way from a handle to its device. The pointer is used without a null test, so
// GetDevice has to deliver a device or throw; callers rely on that and wrap the call in a try
// block. The device list keeps the object, so callers must not delete it.
TLumoHardwarePrim* FindLumoDevice(int32_t Handle, bool Clear) {
    TLumoHardwarePrim* Device = DeviceList().GetDevice(Handle);
    // With Clear set, the error left by an earlier call is wiped, so that what is stored
    // afterwards belongs to the current call.
    if (Clear) Device->SetError(0);
    return Device;
}

}  // namespace lumo::capi

using namespace lumo;
using namespace lumo::capi;

namespace {

// Given out instead of the real type and option names when a class is marked as hidden, so the
// caller sees that the type exists but not what it is called.
constexpr const char* ReservedTypeName = "<reserved interfacetype!>";

// The name texts never fail: any failure, an unknown type included, gives the empty text.
std::string TypeOptionName(int32_t Type, int32_t Index) noexcept {
    try {
        // The class is used without a null test, whereas TypeName tests the result of
        // FindClassByID. For hidden classes the index is not looked at, so any index gives the
        // reserved text.
        const TLumoClass* Cls = DeviceList().GetLumoClass(Type);
        return Cls->GetInterfaceHidden() ? ReservedTypeName : Cls->GetDeviceTypeOptionName(Index);
    } catch (...) {
        return {};
    }
}

// An unknown type leaves through the null test and other failures through the catch block; both
// give the empty text, and no error is recorded for the caller.
std::string TypeName(int32_t Type) noexcept {
    try {
        const TLumoClass* Cls = DeviceList().FindClassByID(Type);
        if (!Cls) return {};
        return Cls->GetInterfaceHidden() ? ReservedTypeName : Cls->GetDeviceTypeName();
    } catch (...) {
        return {};
    }
}

}  // namespace

extern "C" {

int32_t lumoGetError(int32_t handle) noexcept {
    try {
        // Clear must stay false: with true the lookup would reset the error to 0 just before it is
        // read, and this export could report nothing else for a valid handle.
        return FindLumoDevice(handle, false)->Error;
    } catch (...) {
        return HandleException();
    }
}

int32_t lumoCreateDevice(void) noexcept {
    try {
        // The return value carries both outcomes: the list's result on success, the handler's code
        // on failure.
        return DeviceList().CreateDevice();
    } catch (...) {
        return HandleException();
    }
}

int32_t lumoCreateDeviceEx(int32_t interfaceType, int32_t option) noexcept {
    try {
        return DeviceList().CreateDeviceEx(interfaceType, option);
    } catch (...) {
        return HandleException();
    }
}

int32_t lumoChangeDevice(int32_t handle, int32_t interfaceType, int32_t option) noexcept {
    try {
        // The change is made under the handle passed in, and the result comes from the list. The
        // device is not fetched first, so its stored error is not cleared here.
        return DeviceList().ChangeType(handle, interfaceType, option);
    } catch (...) {
        return HandleException();
    }
}

int32_t lumoDoneDevice(int32_t handle) noexcept {
    try {
        // After this a device pointer obtained earlier for the handle must no longer be used.
        // Success is reported as a plain 0 because the list's method is used without a result.
        DeviceList().DestroyDevice(handle);
        return 0;
    } catch (...) {
        return HandleException();
    }
}

int32_t lumoAssignDeviceEx(int32_t source, int32_t destination, int32_t what) noexcept {
    // Copying a device onto itself is refused before the list is reached. The code is returned
    // directly, without HandleException, and the handle is not checked: even two equal invalid
    // handles give ErrorInvalidParameter.
    if (source == destination) return ErrorInvalidParameter;
    try {
        DeviceList().AssignDevice(source, destination, what);
        return 0;
    } catch (...) {
        return HandleException();
    }
}

int32_t lumoAssignDevice(int32_t source, int32_t destination) noexcept {
    // Fixes the third argument at 2 and leaves the checks to lumoAssignDeviceEx, so equal handles
    // are refused here as well.
    return lumoAssignDeviceEx(source, destination, 2);
}

int32_t lumoInitialize(int32_t handle, int32_t mode) noexcept {
    try {
        TLumoHardwarePrim* Device = FindLumoDevice(handle, true);
        // Only the low 16 bits of the mode count, read as signed: 65535 becomes -1 and 65536
        // becomes 0. Going through the unsigned type keeps the masking well defined for negative
        // modes.
        return Device->InitDevice(static_cast<int16_t>(static_cast<uint32_t>(mode) & 0xFFFFu));
    } catch (...) {
        // No device is handed over, and the second argument is set, which the other exports here
        // leave at its default. Keep this when changing the error handling of the group.
        return HandleException(nullptr, true);
    }
}

int32_t lumoGetInitialized(int32_t handle) noexcept {
    TLumoHardwarePrim* Device = nullptr;
    try {
        Device = FindLumoDevice(handle, true);
        // Clears the stored error like the other getters, so lumoGetError has to be called before
        // this one to learn why an initialisation failed.
        return Device->Initialized ? 1 : 0;
    } catch (...) {
        return HandleException(Device);
    }
}

int32_t lumoGetDeviceOption(int32_t handle) noexcept {
    try {
        return FindLumoDevice(handle, true)->DeviceOption;
    } catch (...) {
        return HandleException();
    }
}

int32_t lumoGetDeviceType(int32_t handle) noexcept {
    try {
        // The ID is asked of the device's class, so it follows the device's actual type, for
        // instance after lumoChangeDevice.
        return FindLumoDevice(handle, true)->ClassType()->GetInterfaceTypeID();
    } catch (...) {
        return HandleException();
    }
}

int32_t lumoGetDeviceTypes(void) noexcept {
    try {
        return DeviceList().GetDeviceTypes();
    } catch (...) {
        // No frame of its own: the count of what is registered, without the arrivals' delivery.
        return InternalDeviceList().GetDeviceTypes();
    }
}

int32_t lumoGetDeviceTypeOptions(int32_t interfaceType) noexcept {
    try {
        // Works on the class, not on a device: no handle is needed and no device error is cleared.
        return DeviceList().GetLumoClass(interfaceType)->GetDeviceTypeOptions();
    } catch (...) {
        return HandleException();
    }
}

int32_t lumoGetDeviceTypeOption(int32_t interfaceType, int32_t index) noexcept {
    try {
        return DeviceList().GetLumoClass(interfaceType)->GetDeviceTypeOption(index);
    } catch (...) {
        return HandleException();
    }
}

char* lumoGetDeviceTypeOptionNameA(int32_t interfaceType, int32_t index, char* buffer, uint16_t size) noexcept {
    if (!buffer) return nullptr;
    // An empty text, given for an unknown type or index that fails, is still passed to CopyTextA;
    // nullptr is returned here directly only for a missing buffer.
    return CopyTextA(TypeOptionName(interfaceType, index), buffer, size);
}

uint16_t* lumoGetDeviceTypeOptionNameW(int32_t interfaceType, int32_t index, uint16_t* buffer,
                                       uint16_t size) noexcept {
    if (!buffer) return nullptr;
    return CopyTextW(TypeOptionName(interfaceType, index), buffer, size);
}

char* lumoGetDeviceTypeOptionName(int32_t interfaceType, int32_t index, char* buffer, uint16_t size) noexcept
    __attribute__((alias("lumoGetDeviceTypeOptionNameA")));

char* lumoGetDeviceTypeNameA(int32_t interfaceType, char* buffer, uint16_t size) noexcept {
    if (!buffer) return nullptr;
    return CopyTextA(TypeName(interfaceType), buffer, size);
}

uint16_t* lumoGetDeviceTypeNameW(int32_t interfaceType, uint16_t* buffer, uint16_t size) noexcept {
    if (!buffer) return nullptr;
    // TypeName catches its own failures, which lets this function go without a try block.
    return CopyTextW(TypeName(interfaceType), buffer, size);
}

char* lumoGetDeviceTypeName(int32_t interfaceType, char* buffer, uint16_t size) noexcept
    __attribute__((alias("lumoGetDeviceTypeNameA")));

}  // extern "C"
