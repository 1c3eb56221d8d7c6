/*
 * libLUMO4: the C interface of the spectrometer library.
 *
 * Plain C11 and C++. A device is named by a handle, the index of the device in the library's
 * device list; handles of freed devices are reused. Functions that can fail return 0 or a
 * negative error code; functions whose result is a value return a fixed value on failure.
 *
 * Texts. The library's texts are 8-bit (ISO 8859-1); file and folder names are the bytes the
 * system takes, UTF-8 on Linux. Every function with a text argument or result comes as an A form
 * (8-bit), a W form (UTF-16 code units as uint16_t) and an unsuffixed form, the A form under a
 * second name. A W argument is narrowed unit by unit: a unit below 256 becomes the byte of the
 * same value, every other unit "?"; a nil pointer is the empty text, as is a nil A pointer. A
 * file or folder name is converted to UTF-8 instead (the saves, the loads and the file and
 * folder parameters of lumoSetDeviceParameterStringW), so that the W and the A form of a name
 * reach one file: u"Pr\u00FCfstand/run1.krd" through a W form and "Pr\xC3\xBCfstand/run1.krd"
 * through an A form name the folder that any Linux tool made as "Pr\u00FCfstand". A name holding
 * a lone surrogate, which UTF-8 cannot carry, is refused: the W form returns or stores
 * ErrorInvalidParameter and reads or writes nothing. A W result is widened byte by byte, except a
 * name (the file and folder parameters of lumoGetDeviceParameterStringW, lumoGetDLLFileNameW),
 * whose UTF-8 is decoded to UTF-16; a byte of it that is not UTF-8 is widened.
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
 * Errors. A failure of a call is logged on standard output (and to the log file, once a host
 * names one) as "Error "<message>" (<code>) a.k.a "<text>"" when the debug level
 * (DpidDebugLogLevel, -1 by default) is 1 or more: <code> is the code the call fails with and
 * <text> its text (lumoGetErrorMessageA), "Unknown Error" for ErrorUnknown. A failure without
 * an error code of its own returns ErrorUnknown (-1) and writes "Generic exception: <message>"
 * to standard output; lumoGetErrorMessageA(-1, ...) then reads "Unknown Error", a line feed and
 * the message, once. Some functions also store their code as the device's last error
 * (lumoGetError).
 *
 * Standard output. Every message of the library goes to standard output and the log file; the
 * debug level decides only whether these are written: call failures (1), full-scale scans (2),
 * USB transfer failures and device lookups (3), parameter settings (4). Whatever the level
 * (also -1), the USB layer writes each
 * arrival and removal ("ARRIVAL of VID 0x<vid> PID 0x<pid> @ Location @<location>", "REMOVAL of
 * ..."), a download ("Loading Firmware", followed on every download by "Error opening
 * IntfInterface: returned E00002C0" as the device leaves the bus), an opening ("Loading
 * controller config"), a device it cannot open ("Error opening DevInterface: returned <code>",
 * E00002C1 when the user may not open its node), a USB backend that could not start ("ERR:
 * Couldn't create a master I/O Kit port(<code>)", the apostrophe the byte 0x92, then the
 * reason) and, once as the bus starts, the backend it runs on ("USB backend: libusb", "USB
 * backend: sim (simulated spectrometers from <devices file>)", "USB backend: none" where there
 * are no USB devices, chosen or in place of a backend that could not start); the spectrum-file reader writes what it could not read in a file, and the log writer
 * "Cannot log to file "<name>"! Error message: <reason>" (to standard output only).
 *
 * Threads. The library takes no lock: the host serialises its calls. Arrivals and removals of
 * USB devices are delivered in the caller's thread, at every call that reaches the device list.
 * With the libusb backend (real devices: LUMO4_USB_BACKEND unset or "libusb"), libusb runs one
 * thread of its own from the first such call (lumoCreateDevice among them) to the process's end:
 * it watches the system's device events and runs no code of the host. It starts with every
 * signal blocked, so a signal sent to the process reaches the host's threads only: a host that
 * blocks SIGTERM and takes it with sigwait or a signalfd gets it. The library starts no other
 * thread.
 *
 * Before a device measures. A new demo device has no pixels, no calibration and an integration
 * time of 0 ms; its lumoMeasure and lumoColorMetric return 0 all the same, with counts, x, y and
 * the peak all 0. A new USB device's lumoMeasure fails (ErrorAveragingFailed, -5) until
 * lumoInitialize has read its configuration. A device's first measurement gives values after
 * these steps, in this order:
 *  1. The configuration, an ini file that DpidConfigFileName names
 *     (lumoSetDeviceParameterStringA; a name without a folder is looked up in the host program's
 *     folder). A demo device needs at least its pixels and its wavelengths:
 *        [Spectrometer]
 *        Pixel=1024           pixels of the sensor, 0 .. 4096
 *        DeadPixel=0          pixels before the first visible one
 *        ActivePixel=1024     visible pixels
 *        [Wavelength Calibration]
 *        C0=300               nm = C0 + C1 n + C2 n^2 + C3 n^3 + C4 n^4 for pixel n - 1
 *        C1=0.5               (with C0 = 0, keys "<pixel>=<nm>" give points instead)
 *     "Shutter=1" in [Spectrometer] says a shutter is fitted (OptionShutter, which auto-ranging
 *     needs; see 4).
 *  2. The calibration, a spectrum file of the sensitivity that DpidCalibrationFileName names.
 *     lumoInitialize(handle, 0) reads both files; without the calibration it returns
 *     ErrorNoCalibrationFile (-19) with the configuration read, and without the configuration
 *     ErrorNoConfigFile (-1003). A calibration path that is there but cannot be read (a folder,
 *     a file the user may not read) fails lumoInitialize with ErrorUnknown, and
 *     lumoGetErrorMessageA(-1) names the path and the reason ("Cannot read file "<path>" (I/O
 *     error 21)" for a folder). A calibration file that is cut short (a data section holding
 *     fewer lines than it declares, or ending inside a line: a save that ended part way, a
 *     file-size limit) fails lumoInitialize with ErrorFileCutShort, and none of it is used; a
 *     transmission file (DpidTransmissionFileName) cut short fails it the same way, the
 *     device's transmission staying as it was. Every load of measured data refuses a file cut
 *     short so (lumoLoadTestData, lumoMultiTrackLoadData too). Without a calibration the
 *     sensitivity is 1.0 in every pixel:
 *     the spectrum is the counts (less the background) per millisecond of integration time, and
 *     x, y, the CCT and the peak are those of these uncalibrated counts. A first calibration:
 *     set DpidCalibrationUnit to the unit of the calibration's values, one of "W/nm",
 *     "W/(sr nm)", "W/(cm\xB2 sr nm)", "W/(m\xB2 sr nm)", "W/(cm\xB2 nm)", "W/(m\xB2 nm)" (\xB2
 *     the byte of the squared sign) or "Counts", from which the integrals take their units
 *     (lumoGetRadIntA, lumoGetPhotIntA); any other text is kept as it is, as the radiometric
 *     unit, with no photometric unit. Then lumoSaveCalibrationA writes a calibration from the
 *     device's current sensitivity (lumoGetError 0), and the next lumoInitialize reads it and
 *     returns 0, when both name the file by one path with a folder ("/var/lib/station/cal.krd"
 *     as the save's name and as DpidCalibrationFileName): the save takes a bare name in the
 *     working folder, lumoInitialize looks for a bare name in the host program's folder.
 *  3. The integration time: lumoSetMeasurementParameter(handle, MpidIntegrationTime, ms). The
 *     demo device keeps 0 ms until it is set, and a scan of 0 ms counts nothing. A USB device
 *     has a time of its own once lumoInitialize returns (MpidIntegrationTime reads it). A time
 *     beyond 32 bits fails the setting. A time below 0, or above what a USB device's interface
 *     takes (65535 ms), fails lumoMeasure with ErrorOutOfRange (-59) where the measurement
 *     takes the time as it stands; auto-ranging (4) takes it only as its first trial's time,
 *     brought within the device's minimum time and MpidAutoIntegrationTimeMax, so a negative
 *     time starts at the minimum, a longer one at that maximum, and lumoMeasure returns 0.
 *     MpidIntegrationTime then reads the time the measurement ended with. A getter returns an
 *     error code as its value too, so a time of -5 reads back as -5.0 like ErrorAveragingFailed:
 *     lumoGetError(handle) right after the getter tells them apart (0 after a value).
 *  4. Auto-ranging (OptionAutorangeMeasurement) starts from the integration time (from 1 ms
 *     when it is 0) and runs only with OptionShutter or OptionUseDarkcurrentArray on as well,
 *     measuring a background first; without either, lumoMeasure measures at the integration time
 *     as it stands. lumoInitialize sets OptionShutter from the configuration.
 * A USB device (lumoCreateDeviceEx(InterfaceTypeUSB, lumoGetDeviceTypeOption(InterfaceTypeUSB,
 * i))) needs the same files, with the sensor's pixel count.
 *
 * Listing USB spectrometers. Arrivals are delivered at the calls, so the host takes the listing
 * (lumoGetDeviceTypeOptions) again and again, with short pauses, before it creates devices. A
 * spectrometer that needs its firmware is in no listing until it runs it: the library downloads
 * the firmware at its arrival, the device leaves the bus and arrives again as a new device, about
 * 1 s later and up to 15 s later, and it is listed once opened. While it is away the listing can
 * stay unchanged without it. The library's log tells (DpidLogFileName): a spectrometer is away
 * when its last "ARRIVAL of ... @ Location <location>" was followed by "Loading Firmware", until
 * it arrives again (a device that took the download but never runs it, such as real electronics
 * given this build's stand-in images, does not even leave); the host lists until none is away
 * and the listing has not changed for a few seconds, for at most 15 s (lumo-station's manual
 * gives its bounds). The log is whole up to a point only when a line the host had the library
 * write there (a failed call names its handle: "Device Handle Error. Handle=<n>") is found: a
 * log cut short (a full disk, a file-size limit) tells nothing of what came after its cut. A
 * host that does not read the log, or finds it cut, takes the listing for the whole 15 s.
 * A spectrometer that leaves the bus (unplugged) once it is listed stays listed: its calls fail,
 * and lumoGetSerialNumberExA(handle, 3, ...) returns ErrorInterfaceNotFound (-14); the log shows
 * "REMOVAL of ... @ Location <location>" after its last arrival. One that leaves before it is
 * listed is in no listing: the log shows its arrival, a line of its opening ("Loading controller
 * config", or "Error opening ...") and its removal. The library opens a spectrometer's interface
 * (claims it) at its arrival and from lumoCreateDeviceEx to lumoDoneDevice: while another program
 * holds it, the opening fails with "Error opening IntfInterface: returned E00002C5" in the log; at
 * the arrival the spectrometer is then not listed, and a device created meanwhile answers
 * ErrorInterfaceNotFound. lumo-station names each of these.
 * USB spectrometers are told apart by the digits of their serial numbers, read as one number:
 * the type option (lumoGetDeviceTypeOptionNameA gives the serial text). It is -1 when the text has
 * no digits or they pass 2147483647. Spectrometers whose options are the same (LS10001 beside
 * QA10001; 12345678901 beside 98765432109, both -1) are listed one entry each; while two of them
 * are on the bus the library logs both serial numbers with their locations ("USB spectrometers
 * "LS10001" at @14100000 and "QA10001" at @14200000 on the bus share the serial number digits
 * 10001 ..."), and lumoCreateDeviceEx for that option returns ErrorSerialDigitsShared (-63),
 * as does a device of that option created earlier that has not yet opened its spectrometer,
 * instead of driving either of them. Once one of them has left, the option opens the other. A
 * host that must not mix them up also checks that lumoGetSerialNumberExA(handle, 3, ...) of the
 * device it created reads the listed text.
 *
 * Limits.
 *  - libLUMO4.so exports only the functions declared here and the second name of
 *    lumoUpdateCalibrations; every other symbol of the library is local.
 *  - An ini file (a configuration) over 64 MiB is refused: lumoInitialize returns ErrorUnknown
 *    and lumoGetErrorMessageA(-1) reads "Ini file "<path>" is too large".
 *  - A USB location (@<8 hex digits> in the log) is the bus number, then the hub ports from the
 *    root, one hex digit each and at most six: a port above 15 counts as 15 and ports beyond the
 *    sixth are dropped, so two devices behind such ports of one hub share a location.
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
    InterfaceTypeUSB = 5   /* a USB spectrometer; the option is the digits of its serial number */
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
    ErrorSerialDigitsShared = -63, /* lumoCreateDeviceEx: two spectrometers on the bus have the option */
    ErrorNoSpectrum = -64,    /* a spectrum save before any measurement of the parameter set */
    ErrorNoCalibration = -65, /* a calibration save before a configuration gave the pixels */
    ErrorFileCutShort = -66, /* a calibration, transmission, spectrum or multitrack file is not whole */
    ErrorCalibrationCutShort = -66, /* the same code under its earlier name */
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

/* Measurement-parameter identifiers (lumoGetMeasurementParameter, lumoSetMeasurementParameter).
 * Values of the current parameter set unless noted; times in ms. Integer values are rounded to
 * nearest, ties to even; a value with no 64-bit integer (NaN, an infinity) is ErrorInvalidParameter. */
enum {
    MpidIntegrationTime = 1,
    MpidAccumulations = 2,            /* set: within 1 .. DpidAccumulationsMax */
    MpidDelayTime = 3,                /* set: low 16 bits, signed */
    MpidTimeout = 4,                  /* device */
    MpidCheckStart = 5,               /* peak search window, pixels; low 16 bits */
    MpidCheckStop = 6,
    MpidColormetricStart = 7,         /* nm */
    MpidColormetricStop = 8,
    MpidAcqTime = 10,                 /* read only */
    MpidMaxAdcValue = 11,             /* read only: the highest count of the last scan */
    MpidMaxAdcPixel = 12,             /* read only */
    MpidScanMode = 13,                /* set: within 0 .. 5 */
    MpidTriggerSource = 14,           /* set: within 0 .. 3 */
    MpidAmpOffset = 15,
    MpidSkipLevel = 16,
    MpidSkipLevelEnabled = 17,
    MpidScanStartTime = 18,           /* read only */
    MpidAutoIntegrationTimeMax = 19,
    MpidAutoIntegrationMinLevel = 20, /* percent of full scale, within 0 .. 100 */
    MpidDensityFilter = 21,           /* -1 without a filter wheel */
    MpidActualFilter = 22,            /* read only; -1 without a filter wheel */
    MpidNewDensityFilter = 23,        /* -1 without a filter wheel */
    MpidBackgroundAge = 24,           /* read only: ms since the background, -1 without one */
    MpidRelativeSaturation = 25,      /* read only: percent */
    MpidBoxCarCount = 26,
    MpidPulseWidth = 27,
    MpidBackgroundRemeasureInterval = 28,
    MpidFlashDelayTime = 29,
    MpidViso100 = 30,                 /* VISO aperture 0 .. 6 */
    MpidViso100Distance = 31,
    MpidViso100SpotSize = 32,         /* read only */
    MpidTriggerOptions = 33,          /* Trigger... bits */
    MpidForceFilter = 34,
    MpidFlashType = 35,               /* set: within 0 .. 2 */
    MpidFlashOptions = 36,
    MpidAcqStateLine = 37,
    MpidAcqStateLinePolarity = 38,
    MpidBusyStateLine = 39,
    MpidBusyStateLinePolarity = 40,
    MpidAutoFlowTime = 41,            /* read only */
    MpidCRIMode = 42,                 /* process-wide: 0 or 1 */
    MpidObserver = 43,                /* process-wide: 0 (2 degrees) or 1 (10 degrees) */
    MpidViso100FieldOfView = 44,      /* read only: degrees */
    MpidCalibrationParts = 45,        /* CalibrationPart... bits */
    MpidCurrentCCDTemperature = 46,   /* read only: read from the sensor now */
    MpidCCDTemperature = 47,          /* read only: the stored reading, refreshed when old */
    MpidDCCCDTemperature = 48,        /* read only: the reading of the current background */
    MpidAutoIntegrationMaxLevel = 49  /* percent of full scale, within 0 .. 100 */
};

/* Device-parameter identifiers. Numbers: lumoGetDeviceParameter, lumoSetDeviceParameter; texts
 * (marked "text"): lumoGetDeviceParameterStringA, lumoSetDeviceParameterStringA. The logging
 * identifiers 204 .. 207 are process-wide and work with any handle. */
enum {
    DpidIntTimeMin = 101,
    DpidIntTimeMax = 102,             /* 0: no upper bound */
    DpidDeadPixels = 103,             /* 0 .. 4095 */
    DpidVisiblePixels = 104,          /* at most 4096 */
    DpidPixels = 105,                 /* 0 .. 4096 */
    DpidParamSets = 106,              /* at least 1 */
    DpidParamSetIndex = 107,          /* the current parameter set */
    DpidMaxCounts = 108,              /* ADC full scale */
    DpidAdcBits = 109,
    DpidDeviceSerial = 110,           /* text */
    DpidViso200Serial = 111,          /* text; reads empty unless a VISO200 is fitted */
    DpidTransmissionFileName = 112,   /* text */
    DpidConfigFileName = 113,         /* text; read at the next lumoInitialize */
    DpidCalibrationFileName = 114,    /* text; read at the next lumoInitialize */
    DpidCalibrationUnit = 115,        /* text */
    DpidAccessorySerial = 116,        /* text, read only */
    DpidAlwaysForceFilter = 117,
    DpidTriggerCapabilities = 118,    /* read only: TriggerCan... bits */
    DpidAccumulationsMax = 119,       /* at least 1 */
    DpidFilterFitted = 120,
    DpidShutterFitted = 121,
    DpidAdcShift = 122,
    DpidRelativeSaturationMin = 123,  /* percent, within 0 .. 99 */
    DpidRelativeSaturationMax = 124,  /* percent, within 1 .. 100 */
    DpidInterfaceVersion = 125,       /* read only */
    DpidTriggerDelayTimeMax = 126,    /* read only */
    DpidTypeName = 127,               /* text, read only */
    DpidNeedBackground = 130,
    DpidNeedDensityFilterChange = 131, /* read only */
    DpidModel = 132,                  /* read only */
    DpidFlipFlop = 133,               /* read only */
    DpidTimer = 134,                  /* read only: timer 1, ms */
    DpidInterfaceType = 135,          /* read only: InterfaceType... */
    DpidDeviceOption = 136,           /* read only */
    DpidInitialized = 137,            /* read only */
    DpidBackgroundReasons = 138,      /* read only: 1 background needed, 2 temperature drift */
    DpidIntegrationTimeStep = 139,
    DpidAbortFlipFlop = 140,
    DpidDirectoryToDevice = 141,      /* text, write only: stores a folder in device memory */
    DpidDeviceToDirectory = 142,      /* text, write only: restores it into a folder. The folder
                                         is kept as a zip archive of deflated entries on one disk;
                                         an entry of another kind (stored, zip64, encrypted, with a
                                         data descriptor) is not unpacked, and no folder is created
                                         (an entry whose sub-folder is missing is not written): such
                                         entries are skipped and the setting fails. */
    DpidVisoType = 143,               /* read only: 0 none, 1 VISO100, 2 VISO200, 3 VISO150 */
    DpidVisoSerial = 144,             /* text, read only */
    DpidI2CControllerAddress = 200,   /* read only */
    DpidFilterRetries = 201,          /* failed filter-position checks of the last move */
    DpidShutterRetries = 202,         /* failed shutter-position checks of the last move */
    DpidSpareState = 203,             /* read only */
    DpidLogFileName = 204,            /* text: a name switches the log file on, "" off */
    DpidDebugLogLevel = 205,          /* 1 failures, 2 saturation, 3 transport, 4 settings; -1 (the
                                         default) none of these ("Standard output" above) */
    DpidMaxLogFileSize = 206,         /* bytes, at least 100000; setting it checks the size */
    DpidBakFileMode = 207             /* 0 none, 1 one ".bak", 2 time-stamped backups */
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
/* Frees the device; 0, or ErrorDeviceNotFound for a handle that names no device (one freed
 * already included). */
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

/* ---- Measuring ---- */

/* Actions of lumoPerformAction. */
enum {
    ActionPrepareMeasurement = 1,  /* readies the hardware: 0, or -1 when it cannot */
    ActionHardwarePresent = 2,     /* 1 when the hardware answers, else 0 */
    ActionLoadCalibration = 3,     /* reads the calibration file again: 0 */
    ActionValidateFiles = 4        /* configuration and calibration belong to the device: 0,
                                      ErrorConfigSerial or ErrorCalibSerial (two tries) */
};

/* A whole measurement (background, density filter, fixed time or auto-ranging) into the
 * current parameter set; 0 or an error code, stored as the last error. From debug level 2 a
 * scan that reached full scale is logged. */
LUMO4_API int32_t lumoMeasure(int32_t handle) LUMO4_NOEXCEPT;
/* A dark-current measurement; the host closes the shutter first. Stored as lumoMeasure. */
LUMO4_API int32_t lumoMeasureDarkCurrent(int32_t handle) LUMO4_NOEXCEPT;
/* One of the Action... values; any other gives ErrorInvalidParameter. */
LUMO4_API int32_t lumoPerformAction(int32_t handle, int32_t action) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoValidateConfigAndCalibFile(int32_t handle) LUMO4_NOEXCEPT;
/* The split acquisition: lumoStart, lumoFIFOHasData until it gives 1, then lumoGetFIFOData
 * (which returns 0 whatever it read). lumoStart's code is stored as the last error. */
LUMO4_API int32_t lumoStart(int32_t handle) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoFIFOHasData(int32_t handle) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoGetFIFOData(int32_t handle) LUMO4_NOEXCEPT;
/* Removes a parameter set (index cut to 16 bits): 0, or ErrorWrongParamSet. */
LUMO4_API int32_t lumoDeleteParamSet(int32_t handle, int32_t index) LUMO4_NOEXCEPT;
/* Reloads configuration and calibration, then puts the curve of a spectrum file into the
 * current set's data. Failures are stored as the last error (-1: the file gives no curve). A
 * file that cannot be read or is cut short (ErrorFileCutShort) is refused before the reload,
 * and the device keeps its data and settings. A nil name does nothing. */
LUMO4_API void lumoLoadTestDataA(int32_t handle, const char* fileName) LUMO4_NOEXCEPT;
LUMO4_API void lumoLoadTestDataW(int32_t handle, const uint16_t* fileName) LUMO4_NOEXCEPT;
LUMO4_API void lumoLoadTestData(int32_t handle, const char* fileName) LUMO4_NOEXCEPT;

/* ---- Spectrum data ----
 * Per pixel, of the current parameter set. Values are stored in single precision. The arrays
 * hold pixels 0 .. 4095: a getter answers 0.0 for a pixel outside, a setter writes nothing
 * there (ErrorInvalidParameter, logged, not stored). The wavelength functions take the pixel's
 * low 16 bits, read as signed. None of these functions stores a failure; the setters do nothing
 * while writing is switched off (lumoSetAdvOptions). */

LUMO4_API double lumoGetXArray(int32_t handle, int32_t pixel) LUMO4_NOEXCEPT;
LUMO4_API void lumoSetXArray(int32_t handle, int32_t pixel, double nm) LUMO4_NOEXCEPT;
LUMO4_API double lumoGetData(int32_t handle, int32_t pixel) LUMO4_NOEXCEPT;
LUMO4_API void lumoSetData(int32_t handle, int32_t pixel, double value) LUMO4_NOEXCEPT;
/* The dark current (background) of a pixel. */
LUMO4_API double lumoGetDarkCurrent(int32_t handle, int32_t pixel) LUMO4_NOEXCEPT;
/* Zeroes the dark current; 0. */
LUMO4_API int32_t lumoClearDarkCurrent(int32_t handle) LUMO4_NOEXCEPT;
/* The first visible pixel at or above the wavelength; -1 when none. */
LUMO4_API int32_t lumoNmToPixel(int32_t handle, double nm) LUMO4_NOEXCEPT;
/* The wavelength of a pixel; 0.0 outside the sensor's pixels. */
LUMO4_API double lumoPixelToNm(int32_t handle, int32_t pixel) LUMO4_NOEXCEPT;

/* ---- Colour ----
 * Of the current parameter set's data over the visible pixels. lumoColorMetric first, then
 * lumoGetCCT, then lumoCalculateCRI. */

/* What of lumoGetExtendedColorValues. */
enum {
    ColorValueReserved = 1,       /* 0.0 after every colorimetry */
    ColorValueYByVIS = 2,         /* 100 * Y / VIS */
    ColorValueUVA = 3,            /* band sums: 315-380, 280-315, 250-280, 380-780 nm */
    ColorValueUVB = 4,
    ColorValueUVC = 5,
    ColorValueVIS = 6,
    ColorValueCRIRefTemperature = 7,
    ColorValueGamut = 8,          /* gamut area of test colours 1-8 */
    ColorValuePlanckDistance = 9, /* 0.0 until lumoGetCCT */
    ColorValueCalibrationStart = 10,
    ColorValueCalibrationStop = 11,
    ColorValueScotopic = 12,
    /* Groups of 17 (entry 0 the general index, 1-16 the test colours): add the entry. */
    ColorValueCRI = 100,          /* colour-rendering index */
    ColorValueTestX = 120,        /* tristimulus values under the measured source */
    ColorValueTestY = 140,
    ColorValueTestZ = 160,
    ColorValueRef1 = 180,         /* colour differences (DIN 6169) or tristimulus values under */
    ColorValueRef2 = 200,         /* the reference illuminant (CIE 13.3) */
    ColorValueRef3 = 220
};

/* What of lumoGetWidthEx, at half maximum within the colorimetry window. */
enum {
    WidthInner = 0,        /* computes and stores the innermost crossings; the width */
    WidthInnerLeft = 1,    /* stored crossings: left, midpoint, right */
    WidthInnerCenter = 2,
    WidthInnerRight = 3,
    WidthOuter = 4,        /* outermost crossings, not stored: width, left, midpoint, right */
    WidthOuterLeft = 5,
    WidthOuterCenter = 6,
    WidthOuterRight = 7
};

/* Computes the colour results; 0 or an error code, stored as the last error. ErrorOutOfRange
 * when the colorimetry window (MpidColormetricStart .. MpidColormetricStop, stop 0 the last
 * visible pixel) holds no visible pixel, reversed (780 .. 380) or beside the sensor's
 * wavelengths; the colour values are 0 then. */
LUMO4_API int32_t lumoColorMetric(int32_t handle) LUMO4_NOEXCEPT;
/* The correlated colour temperature in K (0.0 off the locus' table). */
LUMO4_API double lumoGetCCT(int32_t handle) LUMO4_NOEXCEPT;
/* The colour-rendering indices: 0, or ErrorCRI (a CCT outside 1800 .. 25000 K among others). */
LUMO4_API int32_t lumoCalculateCRI(int32_t handle) LUMO4_NOEXCEPT;
/* Index 0 .. 16 of the colour-rendering indices; 0.0 for any other. */
LUMO4_API double lumoGetCRI(int32_t handle, int32_t index) LUMO4_NOEXCEPT;
/* A ColorValue...; -57.0 for any other What. */
LUMO4_API double lumoGetExtendedColorValues(int32_t handle, int32_t what) LUMO4_NOEXCEPT;
/* A Width...; -57.0 for any other What, stored as the last error. */
LUMO4_API double lumoGetWidthEx(int32_t handle, int32_t what) LUMO4_NOEXCEPT;
LUMO4_API double lumoGetWidth(int32_t handle) LUMO4_NOEXCEPT;
/* Out values; nil pointers are skipped, and nothing is written on a failure. */
LUMO4_API void lumoGetColorCoordinates(int32_t handle, double* x, double* y, double* z, double* u,
                                       double* vPrime1976, double* v1960) LUMO4_NOEXCEPT;
LUMO4_API void lumoGetTriStimulus(int32_t handle, double* X, double* Y, double* Z) LUMO4_NOEXCEPT;
LUMO4_API void lumoGetPeak(int32_t handle, double* wavelength, double* value) LUMO4_NOEXCEPT;
/* The centroid wavelength (-1.0 for an empty spectrum). */
LUMO4_API double lumoGetCentroid(int32_t handle) LUMO4_NOEXCEPT;
/* The radiometric (photometric) integral and its unit. On a failure, stored as the last error,
 * the value is not written and the unit is empty. */
LUMO4_API char* lumoGetRadIntA(int32_t handle, double* value, char* buffer, int32_t size) LUMO4_NOEXCEPT;
LUMO4_API uint16_t* lumoGetRadIntW(int32_t handle, double* value, uint16_t* buffer, int32_t size) LUMO4_NOEXCEPT;
LUMO4_API char* lumoGetRadInt(int32_t handle, double* value, char* buffer, int32_t size) LUMO4_NOEXCEPT;
LUMO4_API char* lumoGetPhotIntA(int32_t handle, double* value, char* buffer, int32_t size) LUMO4_NOEXCEPT;
LUMO4_API uint16_t* lumoGetPhotIntW(int32_t handle, double* value, uint16_t* buffer, int32_t size) LUMO4_NOEXCEPT;
LUMO4_API char* lumoGetPhotInt(int32_t handle, double* value, char* buffer, int32_t size) LUMO4_NOEXCEPT;
/* The dominant wavelength in nm of (x, y) about a white point (a coordinate of 0 counts as
 * 1/3), negative for the complementary wavelength of a purple, and the excitation purity
 * 0 .. 1; 0. Nil pointers are skipped. */
LUMO4_API int32_t cmXYToDominantWavelength(double x, double y, double whiteX, double whiteY, double* wavelength,
                                           double* purity) LUMO4_NOEXCEPT;

/* ---- Hardware I/O ---- */

/* Shutter states: lumoSetShutter closes the shutter (dark measurements) for any nonzero state
 * and opens it for 0; lumoGetShutter answers ShutterUnknown without a shutter (OptionShutter) or
 * when the position is not known. */
enum {
    ShutterUnknown = -1,
    ShutterOpen = 0,
    ShutterClosed = 1
};

/* Bits of lumoSetStatusLED; higher bits are ignored. */
enum {
    StatusLEDExternalError = 0x1,
    StatusLEDFilterBlink = 0x2,
    StatusLEDShutterBlink = 0x4
};

/* Nonzero closes the shutter, 0 opens it. */
LUMO4_API void lumoSetShutter(int32_t handle, int32_t state) LUMO4_NOEXCEPT;
/* ShutterOpen, ShutterClosed or ShutterUnknown; an error code for a bad handle. */
LUMO4_API int32_t lumoGetShutter(int32_t handle) LUMO4_NOEXCEPT;
/* Digital lines; the outputs' failures are stored as the last error. Pins count in 16 bits. */
LUMO4_API void lumoSetDigitalOut(int32_t handle, int32_t pin, int32_t on) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoGetDigitalOut(int32_t handle, int32_t pin) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoGetDigitalIn(int32_t handle, int32_t pin) LUMO4_NOEXCEPT;
/* Moves the density filter wheel to filter 0..7 (the filter counts in 16 bits); a filter the
 * device refuses is logged and changes nothing. */
LUMO4_API void lumoSetFilter(int32_t handle, int32_t filter) LUMO4_NOEXCEPT;
/* The filter last requested, or -1 without a filter wheel (OptionFilter). */
LUMO4_API int32_t lumoGetFilter(int32_t handle) LUMO4_NOEXCEPT;
/* The name of a filter (the filter counts in 8 bits; "Filter <n>" when none is configured). The
 * A form returns nil and leaves the buffer alone for an empty name or a failure (stored as the
 * last error); the W form writes an empty text then. A nil buffer gives nil. */
LUMO4_API char* lumoGetFilterNameA(int32_t handle, int32_t filter, char* buffer, int32_t size) LUMO4_NOEXCEPT;
LUMO4_API uint16_t* lumoGetFilterNameW(int32_t handle, int32_t filter, uint16_t* buffer,
                                       int32_t size) LUMO4_NOEXCEPT;
LUMO4_API char* lumoGetFilterName(int32_t handle, int32_t filter, char* buffer, int32_t size) LUMO4_NOEXCEPT;
/* A channel of the external ADC (channel 0: the sensor temperature); 0.0 on failure. */
LUMO4_API double lumoGetExternalADCValue(int32_t handle, int32_t channel) LUMO4_NOEXCEPT;
/* I2C: 1 on success, else 0. The EEPROM forms transfer count bytes from or to the memory
 * address in chunks of 128 bytes. A nil buffer with a count above 0 gives 0 without a
 * transfer. */
LUMO4_API int32_t lumoReadI2CEProm(int32_t handle, uint8_t device, void* buffer, uint16_t address,
                                   uint16_t count) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoWriteI2CEProm(int32_t handle, uint8_t device, const void* buffer, uint16_t address,
                                    uint16_t count) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoReadI2C(int32_t handle, uint8_t device, void* buffer, uint16_t count) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoWriteI2C(int32_t handle, uint8_t device, const void* buffer, uint16_t count) LUMO4_NOEXCEPT;
/* The status line states (StatusLED...). */
LUMO4_API void lumoSetStatusLED(int32_t handle, int32_t bits) LUMO4_NOEXCEPT;
/* Hardware timer 1 and the time elapsed since a timer value, in their low 16 bits; 0 on
 * failure. */
LUMO4_API uint16_t lumoReadWatch(int32_t handle) LUMO4_NOEXCEPT;
LUMO4_API uint16_t lumoStopTime(int32_t handle, uint16_t time) LUMO4_NOEXCEPT;

/* ---- Calibration and files ---- */

/* Selectors (What) of lumoGetCalibrationFactors and lumoSetCalibrationFactors, with their Index
 * and Extra:
 *  DensitySpectral     Index pixel, Extra filter 0..7: a filter's spectral transmission
 *  SpectralSensitivity Index pixel
 *  Transmission        Index pixel
 *  DensityFactors      Index filter 0..7
 *  Viso100Factors      Index aperture 0..6
 *  DistanceFactors     Index entry, Extra 1 distance or 2 factor; Index -1: the number of
 *                      entries (set: resizes to the rounded Value, 1..65536)
 *  WavelengthChannels  Index point: its pixel; Index -1: the number of points (set: Extra 1
 *                      deletes the point of pixel Index, Extra 2 every point)
 *  Wavelengths         Index point: its wavelength (set: Index pixel, the point of that pixel)
 *  SaveConfiguration   set only: writes the wavelength points into the configuration file
 *  BackgroundArray     Extra -1: the depth; Extra -2: the time (ms) of entry Index; Extra an
 *                      entry: its value at pixel Index. Refusals give ErrorOutOfRange and are
 *                      stored, for the setter too.
 *  Viso                Extra 0: the size of aperture Index; Extra 1 distance denominator, 2
 *                      distance offset (get only)
 *  Linearity           Index 0..150, Extra 0 counts or 1 factor (set: counts Extra, factor
 *                      Value)
 *  Tolerances          Extra 0 photometric, 1 colour tolerance (get only)
 * The getter answers ErrorOutOfRange or ErrorInvalidParameter (as doubles, stored) for an index
 * or selector outside these; the setter ignores them. */
enum {
    CalibrationDensitySpectral = 0,
    CalibrationSpectralSensitivity = 1,
    CalibrationTransmission = 2,
    CalibrationDensityFactors = 3,
    CalibrationViso100Factors = 4,
    CalibrationDistanceFactors = 5,
    CalibrationWavelengthChannels = 6,
    CalibrationWavelengths = 7,
    CalibrationSaveConfiguration = 8,
    CalibrationBackgroundArray = 9,
    CalibrationViso = 11,
    CalibrationLinearity = 12,
    CalibrationTolerances = 13
};

LUMO4_API double lumoGetCalibrationFactors(int32_t handle, int32_t what, int32_t index,
                                           int32_t extra) LUMO4_NOEXCEPT;
LUMO4_API void lumoSetCalibrationFactors(int32_t handle, int32_t what, int32_t index, int32_t extra,
                                         double value) LUMO4_NOEXCEPT;
/* Resets a table (What 0, 1, 2, 4, 5, 6 or 12) to no calibration; other selectors do nothing. */
LUMO4_API void lumoClearCalibration(int32_t handle, int32_t what) LUMO4_NOEXCEPT;
/* Recomputes the sensitivities after the tables changed. The library also exports this function
 * as "P$LUMO4_LUMOUPDATECALIBRATIONS$LONGINT". */
LUMO4_API void lumoUpdateCalibrations(int32_t handle) LUMO4_NOEXCEPT;
/* Saves the calibration (sensitivity between the bounds in nm, density filters, serial number)
 * at the name as given (a bare name in the working folder; see "Before a device measures" for
 * where lumoInitialize looks); failures are stored as the last error: ErrorNoCalibration,
 * nothing written, before
 * lumoInitialize has read a configuration (no pixels, so no calibration in memory). The last
 * argument is not read. The unsuffixed lumoSaveCalibrationEx takes its bounds as long double;
 * lumoSaveCalibration saves everything.
 * Every file the library replaces (calibrations, spectra, multitrack files, the configuration that
 * CalibrationSaveConfiguration writes, the files DpidDeviceToDirectory restores) is written
 * beside the path and renamed over the path once whole: after a failure the previous file is as
 * it was. Calibration and spectrum saves keep the previous file with the extension ".bak"
 * ("cal.krd" as "cal.bak"). A save ended by a signal leaves at most two files
 * "<name>.tmp-<pid>-XXXXXX.station" beside the path (the new version and a second link to the
 * previous one; a long name is shortened there and ends in a hash of it), which the next save of
 * that path deletes once the process <pid> has ended; no other file is deleted. A name whose
 * ".bak" would pass 255 bytes, or a path of more than 4095 bytes or whose folder leaves no room
 * for the temporary name, is refused with nothing changed ("File name too long" and the limits
 * in the error's text). A file system that keeps no modes (fchmod refused) saves all the same.
 * A save to the process's standard output follows what the host printed before it. Where the folder takes no new file or
 * refuses the rename (a folder the process may not write, another user's file in a sticky
 * folder) the file is overwritten in place, without a backup, and written back after a failure
 * (when that fails too, a calibration or spectrum save's error ends with "the previous file could
 * not be restored: "<path>" (I/O error <n>)"); a process that ends during such an overwrite
 * leaves the file cut. A device, FIFO, socket or descriptor of the process (/dev/stdout) is
 * written where it stands.
 * The library's writers report a write past a file-size limit (ulimit -f) as EFBIG only in a
 * process that ignores SIGXFSZ, whose default ends the process mid-file: a host that writes
 * files ignores it, as it ignores SIGPIPE (signal(SIGXFSZ, SIG_IGN)). */
LUMO4_API void lumoSaveCalibrationExA(int32_t handle, const char* fileName, double lower, double upper,
                                      int32_t reserved) LUMO4_NOEXCEPT;
LUMO4_API void lumoSaveCalibrationExW(int32_t handle, const uint16_t* fileName, double lower, double upper,
                                      int32_t reserved) LUMO4_NOEXCEPT;
LUMO4_API void lumoSaveCalibrationEx(int32_t handle, const char* fileName, long double lower,
                                     long double upper, int32_t reserved) LUMO4_NOEXCEPT;
LUMO4_API void lumoSaveCalibrationA(int32_t handle, const char* fileName) LUMO4_NOEXCEPT;
LUMO4_API void lumoSaveCalibrationW(int32_t handle, const uint16_t* fileName) LUMO4_NOEXCEPT;
LUMO4_API void lumoSaveCalibration(int32_t handle, const char* fileName) LUMO4_NOEXCEPT;
/* Saves the current spectrum and its measurement conditions; 0 or an error code (stored). The
 * conditions are those the spectrum was measured with (integration time, averaging, peak count,
 * density filter, VISO aperture and distance, offset, CCD temperature), whatever was set after
 * it: a failed measurement leaves the spectrum and its conditions as they were, and a spectrum
 * measured before its USB spectrometer left the bus saves after it left. A spectrum that was not
 * measured (lumoLoadTestData, lumoSetData into an empty set) carries the settings at the save.
 * Texts among them
 * (configuration and calibration names, type, serial number) that hold "=", CR or LF are
 * written with "%", "=", CR and LF as "%25", "%3D", "%0D" and "%0A".
 * ErrorNoSpectrum, nothing written, while the current parameter set holds no spectrum: before a
 * measurement of it succeeded (lumoMeasure, or lumoStart and lumoGetFIFOData), a test curve
 * (lumoLoadTestData), a track (lumoMultiTrackCopyData) or a value (lumoSetData) was put into
 * it, and again after lumoInitialize. */
LUMO4_API int32_t lumoSaveSpectrumA(int32_t handle, const char* fileName) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoSaveSpectrumW(int32_t handle, const uint16_t* fileName) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoSaveSpectrum(int32_t handle, const char* fileName) LUMO4_NOEXCEPT;
/* Device texts by index: 0 the serial number, 2 the device information line, 4 the probe's
 * serial number (USB devices add more: 3 the serial number of the USB device behind the handle,
 * as the listing names it). 0 and the text in the buffer, or an error code (stored)
 * and the buffer untouched. */
LUMO4_API int32_t lumoGetSerialNumberExA(int32_t handle, int32_t index, char* buffer, int32_t size) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoGetSerialNumberExW(int32_t handle, int32_t index, uint16_t* buffer,
                                         int32_t size) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoGetSerialNumberEx(int32_t handle, int32_t index, char* buffer, int32_t size) LUMO4_NOEXCEPT;
/* The serial number; nil and the buffer untouched on failure. */
LUMO4_API char* lumoGetSerialNumberA(int32_t handle, char* buffer, uint16_t size) LUMO4_NOEXCEPT;
LUMO4_API uint16_t* lumoGetSerialNumberW(int32_t handle, uint16_t* buffer, uint16_t size) LUMO4_NOEXCEPT;
LUMO4_API char* lumoGetSerialNumber(int32_t handle, char* buffer, uint16_t size) LUMO4_NOEXCEPT;
/* Writes a serial number kept in the device (USB devices: 0 and 3 the controller's, 1 the
 * accessory's); failures are stored. */
LUMO4_API void lumoSetSerialNumberA(int32_t handle, int32_t index, const char* text) LUMO4_NOEXCEPT;
LUMO4_API void lumoSetSerialNumberW(int32_t handle, int32_t index, const uint16_t* text) LUMO4_NOEXCEPT;
LUMO4_API void lumoSetSerialNumber(int32_t handle, int32_t index, const char* text) LUMO4_NOEXCEPT;

/* ---- Multitrack ---- */

/* A buffer of count zeroed tracks of the device's pixels (0: none); 0, ErrorInvalidParameter for
 * a count above 2147483647 (the buffer stays), ErrorUnknown when the memory is not there (no
 * buffer then). */
LUMO4_API int32_t lumoMultiTrackInit(int32_t handle, uint32_t count) LUMO4_NOEXCEPT;
/* Frees the buffer; 0. */
LUMO4_API int32_t lumoMultiTrackDone(int32_t handle) LUMO4_NOEXCEPT;
/* Acquires one track into the buffer; 0, ErrorMultitrackInvalidTrack for a track outside the
 * buffer, ErrorMultitrackNotSupported for a device without multitrack acquisition. */
LUMO4_API int32_t lumoMultiTrackReadData(int32_t handle, uint32_t track) LUMO4_NOEXCEPT;
/* Copies one track into the current parameter set's raw counts and data; codes as above. */
LUMO4_API int32_t lumoMultiTrackCopyData(int32_t handle, uint32_t track) LUMO4_NOEXCEPT;
/* The number of tracks (an error code, as an unsigned value, for a bad handle). */
LUMO4_API uint32_t lumoMultiTrackCount(int32_t handle) LUMO4_NOEXCEPT;
/* Takes the current parameter set, with the filter last requested, as the tracks' set. */
LUMO4_API void lumoMultiTrackCopySet(int32_t handle) LUMO4_NOEXCEPT;
/* Writes the tracks and their set as a multitrack file ("MultitrackData 1.0"), replacing an
 * older file only once the new one is complete; 0 or an error code (stored). */
LUMO4_API int32_t lumoMultiTrackSaveDataA(int32_t handle, const char* fileName) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoMultiTrackSaveDataW(int32_t handle, const uint16_t* fileName) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoMultiTrackSaveData(int32_t handle, const char* fileName) LUMO4_NOEXCEPT;
/* Reads a multitrack file into the buffer and the tracks' set: the number of tracks, -1 for a
 * file of another kind, or an error code (stored: ErrorFileCutShort for a file that ends
 * early); the buffer changes only when the whole file was read. */
LUMO4_API int32_t lumoMultiTrackLoadDataA(int32_t handle, const char* fileName) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoMultiTrackLoadDataW(int32_t handle, const uint16_t* fileName) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoMultiTrackLoadData(int32_t handle, const char* fileName) LUMO4_NOEXCEPT;

/* ---- Parameters ---- */
/* Failures of these are also stored as the device's last error. */

/* A measurement parameter (Mpid...), or the error code as a double. */
LUMO4_API double lumoGetMeasurementParameter(int32_t handle, int32_t mpid) LUMO4_NOEXCEPT;
/* Sets a measurement parameter; 0 or an error code. */
LUMO4_API int32_t lumoSetMeasurementParameter(int32_t handle, int32_t mpid, double value) LUMO4_NOEXCEPT;
/* A numeric device parameter (Dpid...), or the error code as a double. */
LUMO4_API double lumoGetDeviceParameter(int32_t handle, int32_t dpid) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoSetDeviceParameter(int32_t handle, int32_t dpid, double value) LUMO4_NOEXCEPT;
/* A text device parameter; 0 or an error code. The buffer is written only on success. */
LUMO4_API int32_t lumoGetDeviceParameterStringA(int32_t handle, int32_t dpid, char* buffer,
                                                int32_t size) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoGetDeviceParameterStringW(int32_t handle, int32_t dpid, uint16_t* buffer,
                                                int32_t size) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoGetDeviceParameterString(int32_t handle, int32_t dpid, char* buffer,
                                               int32_t size) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoSetDeviceParameterStringA(int32_t handle, int32_t dpid, const char* text) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoSetDeviceParameterStringW(int32_t handle, int32_t dpid, const uint16_t* text) LUMO4_NOEXCEPT;
LUMO4_API int32_t lumoSetDeviceParameterString(int32_t handle, int32_t dpid, const char* text) LUMO4_NOEXCEPT;
/* The spot size (mm) and field of view (degrees) of VISO aperture `aperture` (low 8 bits) at
 * `distance` mm; a spot of -1 names no aperture. Nil out pointers are skipped. 0 or an error
 * code. */
LUMO4_API int32_t lumoCalculateVISOParameter(int32_t handle, int32_t aperture, double distance,
                                             double* spotSize, double* fieldOfView) LUMO4_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* LUMO4_H */
