/*
 * libLUMO4: the C interface of the spectrometer library.
 *
 * Plain C11 and C++. A device is named by a handle, the index of the device in the library's
 * device list; handles of freed devices are reused. Functions that can fail return 0 or a
 * negative error code; functions whose result is a value return a fixed value on failure.
 *
 * Texts. The library's texts are 8-bit (ISO 8859-1). Every function with a text argument or
 * result comes as an A form (8-bit), a W form (UTF-16 code units as uint16_t) and an unsuffixed
 * form, the A form under a second name. A W argument is narrowed unit by unit: a unit below 256
 * becomes the byte of the same value, every other unit "?"; a nil pointer is the empty text, as
 * is a nil A pointer. So W file names reach only Latin-1 names. A W result is widened byte by
 * byte.
 *
 * Copying a text result into the caller's buffer:
 *  - A forms, buffer of `size` bytes: at most `size` bytes are written, the NUL included, that is
 *    min(length, size - 1) bytes of the text, then a NUL. Nothing is written for a nil buffer or
 *    a size of 0 or less.
 *  - W forms, buffer of `size` units: the text cut to size - 1 units is copied and followed by a
 *    NUL, and a NUL is written at index size - 1 in every case. Nothing is written for a nil
 *    buffer or a size below 1.
 *  The functions return the buffer they were given.
 *
 * Errors. A failure is logged on standard output (and to the log file, once a host names one)
 * when the debug level is 1 or more. A failure without an error code of its own returns
 * ErrorUnknown (-1) and writes "Generic exception: <message>" to standard output;
 * lumoGetErrorMessageA(-1, ...) then reads "Unknown Error", a line feed and the message, once.
 * Some functions also store their code as the device's last error (lumoGetError).
 *
 * Threads. The library starts no thread and takes no lock: the host serialises its calls.
 * Arrivals and removals of USB devices are delivered in the caller's thread, at every call that
 * reaches the device list.
 */
#ifndef LUMO4_H
#define LUMO4_H

#include <stdint.h>

#if defined(__GNUC__)
#define LUMO4_API __attribute__((visibility("default")))
#else
#define LUMO4_API
#endif

#ifdef __cplusplus
#define LUMO4_NOEXCEPT noexcept
extern "C" {
#else
#define LUMO4_NOEXCEPT
#endif

/* Interface types: the device classes lumoCreateDeviceEx creates. */
enum {
    InterfaceTypeDemo = 3, /* the simulated demo spectrometer; the option is ignored */
    InterfaceTypeUSB = 5   /* a USB spectrometer; the option is its serial number */
};

/* Error codes; lumoGetErrorMessageA gives each one's text. */
enum {
    ErrorNone = 0,
    ErrorUnknown = -1, /* a failure without a code of its own */
    ErrorTimeoutNoData = -2,
    ErrorInvalidDeviceType = -3,
    ErrorAcquisitionFailed = -4,
    ErrorAveragingFailed = -5,
    ErrorSysDriver = -6,
    ErrorFifoOverflow = -7,
    ErrorTimeoutEndOfScan = -8,
    ErrorCreateHandle = -12,
    ErrorCCDTemperature = -13,
    ErrorInterfaceNotFound = -14,
    ErrorFloat = -15,
    ErrorTriggerTimeout = -16,
    ErrorAbortTrigger = -17,
    ErrorDarkArrayTime = -18,
    ErrorNoCalibrationFile = -19,
    ErrorInterfaceVersion = -20,
    ErrorCRI = -21,
    ErrorMultitrackNotSupported = -25,
    ErrorMultitrackInvalidTrack = -26,
    ErrorDetectPixel = -31,
    ErrorWrongParamSet = -32,
    ErrorI2CInit = -35,
    ErrorI2CBusy = -36,
    ErrorI2CAddress = -37,
    ErrorI2CRelease = -38,
    ErrorI2CTimeout = -39,
    ErrorI2CTransmission = -40,
    ErrorI2CControllerType = -41,
    ErrorNoExternalADC = -52,
    ErrorShutter = -53,
    ErrorFilterWheel = -54,
    ErrorConfigSerial = -55,
    ErrorCalibSerial = -56,
    ErrorInvalidParameter = -57,
    ErrorGetFilterPos = -58,
    ErrorOutOfRange = -59,
    ErrorDeviceChecksum = -60,
    ErrorIdentKey = -61,
    ErrorDeviceSpace = -62,
    ErrorCommon = -1000,
    ErrorNoConfigFile = -1003,
    ErrorDriverInstall = -1006,
    ErrorDeviceNotFound = -1010
};

/* Device options (lumoGetOptions, lumoSetOptions). The three capabilities are reported by the
 * device class and never written. */
enum {
    OptionShutter = 0x1,
    OptionFilter = 0x2,
    OptionGetShutter = 0x4,
    OptionGetFilter = 0x8,
    OptionGetAccessories = 0x10,
    OptionGetTemperature = 0x20,
    OptionUseDarkcurrentArray = 0x40,
    OptionUseTransmission = 0x80,
    OptionAutorangeMeasurement = 0x100,
    OptionAutorangeFilter = 0x200,
    OptionCheckCalibConfigSerials = 0x400,
    OptionVisoHasFieldOfViewConfig = 0x800,
    OptionAutoRemeasureBackground = 0x1000,
    OptionCanBoxCar = 0x2000,          /* capability */
    OptionCanDCTempCorrection = 0x4000, /* capability */
    OptionCanMultiTrack = 0x8000,      /* capability */
    OptionCanSwitchLEDOff = 0x10000,
    OptionLEDOffWhileMeasuring = 0x20000
};

/* Trigger options. */
enum {
    TriggerAcceptOnlyWhenReady = 0x1,
    TriggerForEachAutoRangeTrial = 0x2,
    TriggerShowBusyState = 0x4,
    TriggerShowACQState = 0x8
};

/* Trigger capabilities (read only). */
enum {
    TriggerCanTrigger = 0x1,
    TriggerDelay = 0x2,
    TriggerOnlyWhenReady = 0x4,
    TriggerAutoRangeTriggering = 0x8,
    TriggerCanShowBusyState = 0x10,
    TriggerCanShowACQState = 0x20,
    TriggerFlashOutput = 0x40,
    TriggerFlashHardware = 0x80,
    TriggerFlashForEachAverage = 0x100,
    TriggerFlashDelay = 0x200,
    TriggerFlashDelayNegative = 0x400,
    TriggerFlashSoftware = 0x800,
    TriggerGetFlipFlopState = 0x1000
};

/* Calibration parts a parameter set applies. */
enum {
    CalibrationPartLinearity = 0x1,
    CalibrationPartWavelength = 0x2,
    CalibrationPartSensitivity = 0x4,
    CalibrationPartDensityFactor = 0x8,
    CalibrationPartDensitySpectral = 0x10,
    CalibrationPartVISOApertureFactor = 0x20,
    CalibrationPartVISODistanceFactor = 0x40,
    CalibrationPartTransmission = 0x80,
    CalibrationPartDCTemperature = 0x100
};

/* ---- Errors, switches and the library file ---- */

/* The device's last error; ErrorDeviceNotFound for a bad handle. */
LUMO4_API int32_t lumoGetError(int32_t handle) LUMO4_NOEXCEPT;
/* The text of an error code. */
LUMO4_API char* lumoGetErrorMessageA(int32_t code, char* buffer, int32_t size) LUMO4_NOEXCEPT;
LUMO4_API uint16_t* lumoGetErrorMessageW(int32_t code, uint16_t* buffer, int32_t size) LUMO4_NOEXCEPT;
LUMO4_API char* lumoGetErrorMessage(int32_t code, char* buffer, int32_t size) LUMO4_NOEXCEPT;
/* Switches a feature off (on = 0) or on again by its access code. */
LUMO4_API void lumoSetAdvOptions(const char* key, int32_t on) LUMO4_NOEXCEPT;
/* The library's version text ("N/A"). */
LUMO4_API char* lumoGetDLLVersionNumberA(char* buffer, uint16_t size) LUMO4_NOEXCEPT;
LUMO4_API uint16_t* lumoGetDLLVersionNumberW(uint16_t* buffer, uint16_t size) LUMO4_NOEXCEPT;
LUMO4_API char* lumoGetDLLVersionNumber(char* buffer, uint16_t size) LUMO4_NOEXCEPT;
/* The path of the library file (a symbolic link resolved). */
LUMO4_API char* lumoGetDLLFileNameA(char* buffer, uint16_t size) LUMO4_NOEXCEPT;
LUMO4_API uint16_t* lumoGetDLLFileNameW(uint16_t* buffer, uint16_t size) LUMO4_NOEXCEPT;
LUMO4_API char* lumoGetDLLFileName(char* buffer, uint16_t size) LUMO4_NOEXCEPT;

/* ---- Devices ---- */

/* A new demo device; its handle or an error code. */
LUMO4_API int32_t lumoCreateDevice(void) LUMO4_NOEXCEPT;
/* A new device of an interface type with its option; its handle or an error code. */
LUMO4_API int32_t lumoCreateDeviceEx(int32_t interfaceType, int32_t option) LUMO4_NOEXCEPT;
/* Replaces the device by one of another type or option, keeping its settings, not initialised;
 * the handle stays. The same type and option change nothing. */
LUMO4_API int32_t lumoChangeDevice(int32_t handle, int32_t interfaceType, int32_t option) LUMO4_NOEXCEPT;
/* Frees the device; 0. */
LUMO4_API int32_t lumoDoneDevice(int32_t handle) LUMO4_NOEXCEPT;
/* Copies the source's device settings (what 0), measurement parameters (1) or both (2) onto the
 * destination, which is replaced by a device of the source's type and option when it differs. */
LUMO4_API int32_t lumoAssignDeviceEx(int32_t source, int32_t destination, int32_t what) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoAssignDevice(int32_t source, int32_t destination) LUMO4_NOEXCEPT;
/* Loads configuration and calibration; mode 0 or 1 (forced) also initialises the hardware, 2 or
 * more leaves it alone. Only the low 16 bits of mode count. */
LUMO4_API int32_t lumoInitialize(int32_t handle, int32_t mode) LUMO4_NOEXCEPT;
/* The number of interface types (some below it may have no class). */
LUMO4_API int32_t lumoGetDeviceTypes(void) LUMO4_NOEXCEPT;
/* The connected devices (type options) an interface type offers, and each one's option value. */
LUMO4_API int32_t lumoGetDeviceTypeOptions(int32_t interfaceType) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoGetDeviceTypeOption(int32_t interfaceType, int32_t index) LUMO4_NOEXCEPT;
/* The name of a type option and of an interface type; empty for a type without a class. A nil
 * buffer gives nil. */
LUMO4_API char* lumoGetDeviceTypeOptionNameA(int32_t interfaceType, int32_t index, char* buffer,
                                             uint16_t size) LUMO4_NOEXCEPT;
LUMO4_API uint16_t* lumoGetDeviceTypeOptionNameW(int32_t interfaceType, int32_t index, uint16_t* buffer,
                                                 uint16_t size) LUMO4_NOEXCEPT;
LUMO4_API char* lumoGetDeviceTypeOptionName(int32_t interfaceType, int32_t index, char* buffer,
                                            uint16_t size) LUMO4_NOEXCEPT;
LUMO4_API char* lumoGetDeviceTypeNameA(int32_t interfaceType, char* buffer, uint16_t size) LUMO4_NOEXCEPT;
LUMO4_API uint16_t* lumoGetDeviceTypeNameW(int32_t interfaceType, uint16_t* buffer, uint16_t size) LUMO4_NOEXCEPT;
LUMO4_API char* lumoGetDeviceTypeName(int32_t interfaceType, char* buffer, uint16_t size) LUMO4_NOEXCEPT;

/* ---- Options ---- */

/* The device's options (Option...), or an error code. */
LUMO4_API int32_t lumoGetOptions(int32_t handle) LUMO4_NOEXCEPT;
/* Sets every writable option to its bit in `bits`; capabilities are not written. */
LUMO4_API void lumoSetOptions(int32_t handle, int32_t bits) LUMO4_NOEXCEPT;
/* Switches the options of `mask` on (on nonzero) or off. */
LUMO4_API void lumoSetOptionsOnOff(int32_t handle, int32_t mask, int32_t on) LUMO4_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* LUMO4_H */
