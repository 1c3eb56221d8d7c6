#pragma once
// The device base class of the spectrometer library: everything a spectrometer has independent
// of its transport (parameter sets, sensor geometry, wavelengths, calibration, dark current,
// measurement, multitrack buffer, colorimetry window). Device classes derive from it, each with
// a class descriptor of its own (TLumoClass) through which the device list creates devices and
// asks the class-level questions.
//
// The class is one header with one source per topic: construction, options, device state and
// hardware base answers in Prim.cpp, parameter sets and properties in PrimParams.cpp, derived
// sensitivities and VISO factors in PrimCalibration.cpp.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/ZkFilterKrdPrim.h"
#include "base/zkClasses.h"
#include "colour/Fmc7.h"
#include "devices/CommonTypes.h"
#include "devices/ShutterState.h"
#include "rtl/Components.h"
#include "rtl/DateTime.h"
#include "rtl/Extended.h"
#include "rtl/Set.h"
#include "rtl/TypInfo.h"

namespace lumo {

class TZkDataNode;
class TZkNumNode;
class TLumoHardwarePrim;

// ---- Enumerations and sets ---------------------------------------------------------------

enum TsoOption : uint8_t {
    soShutter,                   // a shutter is fitted
    soFilter,                    // a density-filter wheel is fitted
    soGetShutter,                // the shutter position can be read back
    soGetFilter,                 // the filter position can be read back
    soGetAccessories,            // accessories (VISO probe) can be read
    soGetTemperature,            // the CCD temperature can be read (external ADC channel 0)
    soUseDarkcurrentArray,       // backgrounds come from the dark-current array
    soAutorangeMeasurement,      // measurements auto-range the integration time
    soAutorangeFilter,           // auto-ranging may move the density filter
    soCheckCalibConfigSerials,   // serial numbers of the files are checked at initialisation
    soVisoHasFieldOfViewConfig,  // the VISO probe has a field-of-view configuration
    soAutoRemeasureBackground,   // a background older than the remeasure interval is due
    soCanBoxCar,                 // capability: box-car smoothing
    soCanDCTempCorrection,       // capability: dark-current temperature correction
    soCanMultiTrack,             // capability: multitrack acquisition
    soCheckFilter,               // the filter position is checked
    soCanSwitchLEDOff,           // capability: the LED can be switched off
    soLEDOffWhileMeasuring,      // switch the LED off while measuring
};
using TsoOptions = Set<TsoOption>;
// Capabilities a device class reports by overriding GetOptions; the base never reports them.
inline constexpr TsoOptions CapabilityOptions{soCanBoxCar, soCanDCTempCorrection, soCanMultiTrack};

enum TLUMOBType : uint8_t {
    stUnknown, stPERA3UV, stPERA3, stLUMO7B, stLUMO7BNMOS, stLumo7CTInGaAs, stLUMO7C, stPERA4,
    stPERA4A, stLUMO7CTS, stLUMO5,
};
enum TVISOType : uint8_t { ttNone, ttVISO100, ttVISO200, ttVISO150 };
enum TScanMode : uint8_t { smSoftware, smMaster, smSingleShot, smContinuous, smSlave, smReserved2 };
enum TTriggerSource : uint8_t { trgSoftware, trgPuls, trgChopper, trgFlipFlop };
enum TTriggerOption : uint8_t {
    trgAcceptOnlyWhenReady, trgForEachAutoRangeTrial, trgShowBusyState, trgShowACQState,
};
using TTriggerOptions = Set<TTriggerOption>;
enum TTriggerCapability : uint8_t {
    tcCanTrigger, tcTriggerDelay, tcTriggerOnlyWhenReady, tcAutoRangeTriggering, tcShowBusyState,
    tcShowACQState, tcFlashOutput, tcFlashHardware, tcFlashForEachAverage, tcFlashDelay,
    tcFlashDelayNegative, tcFlashSoftware, tcGetFlipFlopState,
};
using TTriggerCapabilities = Set<TTriggerCapability>;
enum TFlashType : uint8_t { ftNone, ftHardware, ftSoftware };
enum TexternalState : uint8_t { esExternalError, esFilterBlink, esShutterBlink };
using TexternalStates = Set<TexternalState>;
enum TDarkCurrentRemeasurementReason : uint8_t { dcrrNeedBackground, dcrrTemperature };
using TDarkCurrentRemeasurementReasons = Set<TDarkCurrentRemeasurementReason>;

// The calibration steps a parameter set applies.
enum TCalibrationPart : uint8_t {
    cpLinearity,           // raw counts are linearised
    cpWavelength,          // pixel wavelengths come from the wavelength calibration points
    cpSensitivity,         // the spectral sensitivity enters the effective sensitivity
    cpDensityFactor,       // the selected density filter's factor enters it
    cpDensitySpectral,     // the selected density filter's spectral transmission enters it
    cpVISOApertureFactor,  // the VISO aperture factor enters it
    cpVISODistanceFactor,  // the VISO distance factor enters it
    cpTransmission,        // GetSensitivity reads the transmission-corrected sensitivity
    cpDCTemperature,       // the temperature fit corrects the amplifier offset
};
using TCalibrationParts = Set<TCalibrationPart>;
inline constexpr TCalibrationParts AllCalibrationParts{
    cpLinearity,          cpWavelength,         cpSensitivity,  cpDensityFactor, cpDensitySpectral,
    cpVISOApertureFactor, cpVISODistanceFactor, cpTransmission, cpDCTemperature};

// Density filters 0 .. 7 (TFilter) and VISO apertures 0 .. 6 (TViso100).
inline constexpr int FilterCount = 8;
inline constexpr int Viso100Count = 7;

// Type information of the published enumeration.
const TTypeInfo* TypeInfoTVISOType();

// ---- Small records -----------------------------------------------------------------------

// One entry of the dark-current array: the negated dark counts per pixel at an integration time.
struct TBackgroundRec {
    int32_t Ms = 0;             // integration time in ms
    int32_t Accumulations = 0;  // accumulations the entry was measured with
    TFloatArray Counts{};
};
using TBackgroundArray = std::vector<TBackgroundRec>;

struct TViso100DistanceEntry {
    double Distance = 0;
    double Factor = 0;
};
using TViso100DistanceFactors = std::vector<TViso100DistanceEntry>;

using TDensityFactors = std::array<double, FilterCount>;
using TViso100Factors = std::array<double, Viso100Count>;
using TVisoApertureSizes = std::array<double, Viso100Count>;

// One level of the linearity table: the count level, the correction factor there and the slope
// from the level before. Counts of MaxInt end the table.
struct TLinearityRec {
    int32_t Counts = 0;
    Extended Factor = 0;
    Extended Slope = 0;
};
inline constexpr int LinearityCount = 151;
using TRecArray = std::array<TLinearityRec, LinearityCount>;

// Pixels the device classes replace by interpolation and skip in the peak search.
using TIArray = std::array<int16_t, 9>;

// The integration times of the default dark-current array, in ms.
inline constexpr std::array<int32_t, 7> BackgroundTimes{0, 100, 400, 800, 1200, 1700, 5000};

// ---- Parameter sets ----------------------------------------------------------------------

// Which array of its own set GetSensitivity reads. A selector, not a pointer, so that copies of
// a set never refer into another set or device.
enum TSensitivitySelector : uint8_t { spSensitivity, spTransmission };

// One measurement range of a device. A plain value: assignment copies it whole. Default
// construction gives the zero set; InitializeParamSet gives a fresh range's defaults.
// The conditions a spectrum was measured with, kept with it when it is put into a set, so that
// a setting changed later (by a failed measurement at another time, say) does not change what a
// saved spectrum says of it.
struct TSpectrumConditions {
    int32_t IntegrationTime = 0;  // aligned, as the scan took it
    int32_t Accumulations = 0;
    int32_t MaxADCValue = 0;
    int16_t DensityFilter = 0;
    int16_t Viso100 = 0;
    double Viso100Distance = 0;
    double AmpOffset = 0;
    // The CCD temperature as the spectrum was kept (NaN: not read), so that a save after the
    // device left, or later, labels it with the temperature it was measured at.
    double CCDTemperature = std::numeric_limits<double>::quiet_NaN();
};

struct TLumoSet {
    double AmpOffset = 0;          // amplifier offset in counts
    int32_t IntegrationTime = 0;   // in ms as set; readers align it to the device's grid
    int32_t Accumulations = 0;     // scans summed per measurement
    int16_t CheckStart = 0;        // peak search window; 0 = first visible pixel
    int16_t CheckStop = 0;         // 0 = last visible pixel
    int32_t DelayTime = 0;         // trigger delay
    int32_t FlashDelayTime = 0;
    int32_t MaxADCValue = 0;       // highest count of the last scan and its pixel
    int16_t MaxADCPixel = 0;
    int16_t NewDensityFilter = 0;  // filter requested for this range, moved at the next scan
    int16_t Viso100 = 0;           // VISO aperture 0 .. 6
    double Viso100Distance = 0;
    TFloatArray Sensitivity{};     // effective sensitivity per pixel
    TFloatArray Transmission{};    // effective sensitivity over the device's transmission
    TFloatArray RawData{};
    TFloatArray Data{};
    TFloatArray Background{};      // negated dark signal per pixel
    bool NeedBackground = false;
    bool NeedBackgroundFromArray = false;
    TDateTime BackgroundTimeStamp = 0;
    TFMCRec FMC{};                 // colour results and the colorimetry window
    TSensitivitySelector SensitivityPtr = spSensitivity;
    TCalibrationParts CalibrationParts;
    double PulseWidth = 0;         // light pulse width in ms; limits the normalisation time
    double DCCCDTemperature = 0;   // CCD temperature at the background; NaN when not read
    // Data holds a spectrum: a scan read into the set, a test curve loaded or a track copied into
    // it, or a value written; a configuration load clears it with the data.
    bool HasSpectrum = false;
    // What the spectrum was measured with (KeepSpectrum); none for a spectrum that was not
    // measured (a test curve, values written into an empty set).
    std::optional<TSpectrumConditions> MeasuredWith;

    // The array SensitivityPtr selects.
    const TFloatArray& SelectedSensitivity() const {
        return SensitivityPtr == spTransmission ? Transmission : Sensitivity;
    }
};
using PLumoSet = TLumoSet*;
// The device's sets, each allocated on its own.
using TParamList = std::vector<std::unique_ptr<TLumoSet>>;

// ---- Unit globals and routines -----------------------------------------------------------

// While set, the FIA factor is 1 and GetAmpOffset answers 0. Nothing in the library sets it.
extern bool SpecialIgnoreIAFactor;

// Value rounded to single precision; 0 when it is not finite there (NaN, an infinity or beyond
// the single range).
float SingleOrZero(Extended Value);

// The straight line through (X1, Y1) and (X2, Y2) at X.
Extended CL(Extended X, Extended X1, Extended Y1, Extended X2, Extended Y2);

// The mean of A[First .. Last], the window limited to the array; 0 when nothing is left.
Extended MeanArray(const TFloatArray& A, int32_t First, int32_t Last);

// ---- Configuration tables ----------------------------------------------------------------

class TCustomIniFile;
class TZkIniFile;

// A model text of the configuration's "Type" and the model it names.
struct TLumoBTypeDefs {
    const char* ModelText;
    TLUMOBType Model;
};
// Searched from the last row to the first, so longer texts win over their prefixes.
extern const std::array<TLumoBTypeDefs, 13> LumoBTypeDefs;
// The default "MaxCCDTemperature" per model, by TLUMOBType ordinal.
extern const std::array<int32_t, stLUMO5 + 1> LumoDefaultMaxCCDTemps;

struct TVisoTypeName {
    const char* Text;
    TVISOType VisoType;
};
extern const std::array<TVisoTypeName, 6> VisoTypeNames;
// Aperture sizes 1 .. 7 per TVISOType ordinal.
extern const std::array<TVisoApertureSizes, ttVISO150 + 1> DefaultVisoApertureSizes;

// The probe type a configuration text names (ASCII case ignored); ttNone for any other text.
TVISOType VisoStringToType(const std::string& Text);

// ---- Class descriptor --------------------------------------------------------------------

// The class reference of a device class: its Pascal name, parent and published properties, the
// factory the device list creates devices with, and the class-level operations. Each device
// class derives a descriptor of its own and overrides the answers that differ.
class TLumoClass : public TClass {
public:
    // Allocates an object of the class, not yet constructed as a device.
    using TNewInstance = TLumoHardwarePrim* (*)();

    TLumoClass(std::string Name, const TClass* Parent, TNewInstance NewInstance,
               std::vector<TPropInfo> OwnProps = {})
        : TClass(std::move(Name), Parent, std::move(OwnProps)), NewInstance_(NewInstance) {}

    // A device of this class without owner (AOwner is ignored): the virtual Init runs the
    // construction steps, then AfterConstruction. When either raises, the object is freed and
    // the exception passes on.
    TLumoHardwarePrim* Create(TComponentBase* AOwner = nullptr) const;

    virtual int32_t GetDeviceTypeOptions() const { return -1; }
    virtual int32_t GetDeviceTypeOption(int32_t Index) const;
    virtual int32_t GetInterfaceTypeID() const { return -1; }
    virtual std::string GetDeviceTypeOptionName(int32_t Index) const;
    virtual std::string GetDeviceTypeName() const { return "unknown"; }
    virtual bool GetInterfaceHidden() const { return false; }
    virtual int32_t DefaultRelativeSaturationMin() const { return 15; }
    virtual int32_t DefaultRelativeSaturationMax() const { return 99; }
    virtual int32_t DefaultADCBits() const { return 15; }
    virtual int32_t DefaultAccumulationsMax() const { return 65535; }
    virtual TsoOptions DefaultOptions() const { return {soShutter, soFilter}; }
    virtual TTriggerCapabilities TriggerCapabilities() const { return {}; }

private:
    TNewInstance NewInstance_;
};

// A new device of class T (T::StaticClass() creates it).
template <class T>
T* CreateDevice() {
    return static_cast<T*>(T::StaticClass()->Create());
}

// ---- The device base class ---------------------------------------------------------------

class TLumoHardwarePrim : public TComponentBase {
    friend class TLumoClass;

public:
    static const TLumoClass* StaticClass();
    const TLumoClass* ClassType() const override { return StaticClass(); }

    // Runs the destruction sequence (Destroy), then the component's. Copes with a device whose
    // construction stopped part way.
    void Free() noexcept override;

    // ---- Options, device state and the hardware's base answers ----

    virtual bool GetHardwarePresent() { return false; }
    // Integration time x (accumulations + 1) in ms, saturated to the int32 range.
    virtual int32_t GetAutoFlowTime();
    virtual int32_t GetInterfaceVersion() { return 0; }
    virtual TTriggerOptions GetTriggerOptions() { return TriggerOptions; }
    virtual void SetTriggerOptions(TTriggerOptions Value) { TriggerOptions = Value; }
    virtual TFlashType GetFlashType() { return FlashType; }
    virtual int32_t GetFlashOptions() { return FlashOptions; }
    virtual void SetFlashOptions(int32_t Value) { FlashOptions = Value; }
    virtual void SetExternalState(TexternalStates Value) { ExternalState = Value; }
    // The stored options without the capability members.
    virtual TsoOptions GetOptions() { return Options - CapabilityOptions; }
    // Stores the options; switching soUseDarkcurrentArray either way marks a background as
    // needed unless it is switched on with a measured dark-current array.
    virtual void SetOptions(TsoOptions Value);
    virtual void SetEnabled(bool Value) { Enabled = Value; }
    virtual void SetDeviceOption(int32_t Value) { DeviceOption = Value; }
    virtual uint32_t GetTriggerDelayTimeMax() { return 65535; }
    virtual double GetAccumulationsFactor(int32_t Accumulations) { return Accumulations; }
    // The base class has no digital lines: these raise "... Invalid Pin %d" with -59.
    virtual bool GetDigitalOut(int16_t Pin);
    virtual bool GetDigitalIn(int16_t Pin);
    virtual void SetDigitalOut(int16_t Pin, bool Value);
    virtual bool GetFlipFlop() { return true; }
    virtual void SetFlipFlop(bool) {}
    virtual bool GetReady() { return true; }
    virtual uint32_t GetTimer(int16_t) { return 0; }
    virtual void SetTimer(int16_t, uint32_t) {}
    virtual bool GetHasData() { return false; }
    virtual int16_t GetActualFilter() { return ActualFilter; }
    virtual void SetActualFilter(int16_t Value) { ActualFilter = Value; }
    virtual TShutterState GetShutter() { return ShutterState; }
    virtual void SetShutter(TShutterState Value) { ShutterState = Value; }
    virtual void SetScanMode(TScanMode Value) { ScanMode = Value; }
    // No external ADC in the base class: stores -52 and raises it.
    virtual double GetExternalADC(int32_t Channel);
    virtual bool GetAcqStateLinePolarity() { return AcqStateLinePolarity; }
    virtual bool GetBusyStateLinePolarity() { return BusyStateLinePolarity; }
    virtual void GetDefaultWavelengthCalibration() {}
    virtual uint8_t GetI2CControllerAddress() { return 0; }
    virtual int32_t GetCCDTemperatureUpdateTime() { return 30000; }
    virtual bool PrepareMeasurement() { return true; }
    virtual bool CheckCalibFileSerial() { return true; }
    virtual bool CheckConfigFileSerial() { return true; }
    // Starts an acquisition of the current set; the base clears AcqTime and returns 0.
    virtual int32_t StartMeasure();
    // Reads the acquired counts into the current set. Device classes provide it; the base
    // raises "Abstract Error".
    virtual void ReadData();
    // ReadData, after which the current set holds a spectrum unless Error is negative.
    void ReadSpectrum();
    // Marks the current set as holding a spectrum measured with the settings of Set (the
    // current set, or the multitrack set of a track copied) and the filter Filter, and records
    // them with it; the peak count is the current set's, the CCD temperature GetCCDTemperature
    // now (a reading above the maximum kept as read, one that fails NaN: the spectrum is there).
    void KeepSpectrum(const TLumoSet& Set, int16_t Filter);
    void KeepSpectrum() { KeepSpectrum(*CurrentSet, DensityFilter); }
    virtual int16_t Initialize(bool Force);
    // Initialises the hardware when it is not yet; raises "Failed to initialize Hardware" (-14)
    // when it still is not.
    virtual void ForceInitialized();
    virtual uint32_t StopTime(uint32_t) { return 0; }
    virtual void Stop() {}

    // I2C and EEPROM access: device address, buffer, then for the EEPROM forms the start
    // address, byte count and page size. True on success; the base class has no bus.
    virtual bool WriteI2CEProm(uint8_t Address, const void* Buffer, uint16_t Start,
                               uint16_t Count, uint16_t PageSize);
    virtual bool ReadI2CEProm(uint8_t Address, void* Buffer, uint16_t Start, uint16_t Count,
                              uint16_t PageSize);
    virtual bool WriteI2C(uint8_t Address, const void* Buffer, uint16_t Count);
    virtual bool ReadI2C(uint8_t Address, void* Buffer, uint16_t Count);

    // Device information: 0 the serial number, 2 the summary line, 4 the VISO serial number,
    // anything else the empty text.
    virtual std::string GetDeviceSerialNumber(int32_t Index);
    virtual bool SetDeviceSerialNumber(int32_t Index, const std::string& Text);

    // A folder archive in the device memory that ReadI2CEProm and WriteI2CEProm reach (two
    // banks of a two-byte-address memory, devices/PrimArchive.h): DirectoryToDevice packs every
    // file of Folder, its sub-folders included, and stores the archive; DeviceToDirecotry
    // unpacks the stored archive into Folder. Failures raise with their code.
    virtual void DirectoryToDevice(const std::string& Folder);
    virtual void DeviceToDirecotry(const std::string& Folder);

    // The trigger capabilities of the device's class.
    TTriggerCapabilities GetTriggerCapabilities() const { return ClassType()->TriggerCapabilities(); }

    // Stores the error code, saturated to the 16-bit range.
    void SetError(int32_t Value);

    // ---- Configuration, start-up and calibration files ----

    // Loads configuration and calibration; a Mode below 2 initialises the hardware in between
    // (forced for Mode 1). Returns Error (0). A failure is stored in Error (16 bits, -1 for a
    // code that is not negative) and raised.
    virtual int16_t InitDevice(int16_t Mode);
    // Reads the configuration file (Error -1003 and the defaults when it does not exist), then
    // AfterLoadConfig. The file is never written.
    void LoadConfig(const std::string& FileName);
    // Device classes read keys of their own after calling this. A value that would index past
    // an array ("Pixel", "DeadPixel", "ActivePixel") or a negative time limit raises -57.
    virtual void LoadConfigFromIni(TZkIniFile& Ini);
    // Rebuilds the colour weights for the pixel wavelengths.
    virtual void AfterLoadConfig();
    // SpecialPixels from the keys "P<pixel>" of section "Spectrometer", in file order; keys
    // that name no pixel of 0 .. 4095 are skipped, a tenth and later ones overwrite entry 8.
    void LoadSpecialPixels(TCustomIniFile& Ini);
    // DeviceSerial from SerialNumber, else the configuration's file name without extension
    // followed by the probe's serial part.
    virtual void GenerateSerialNumber();
    void AppendVisoSerial();
    static TLUMOBType FindLumoModel(const std::string& Text);
    // Writes the wavelength calibration points into the configuration file FileName, first
    // copying the base sections it lacks from the device's configuration. A target that does
    // not exist raises -1003; one that is not a writable file raises EInOutError; nothing is
    // written then.
    void SaveConfiguration(const std::string& FileName);
    // A configuration or calibration name made absolute, a bare name taken from the host
    // executable's folder. The file opened is FileNameIgnoringCase of it.
    static std::string ResolveDeviceFileName(const std::string& FileName);

    // Loads CalibrationFileName: "No CalibFile" (-19) when there is no such file or it holds
    // no curve, -66 when the file is cut short (LoadData); Error stays -19 on every other
    // failure.
    virtual void LoadCalibration();
    // Raises -66 ("<Kind> file "<FileName>" is cut short: ...") when the reader found the file
    // cut short: a data section with fewer lines than it declares would give values
    // extrapolated past the cut.
    static void RefuseCutFile(const std::string& Kind, const std::string& FileName, const TKrdReadReport& Report);
    // The calibration steps on a tree read already (the caller keeps it): -19 unless Root is a
    // numeric node with a column and a row.
    void LoadCalibrationTree(TZkDataNode* Root);
    // Saves the spectral sensitivity between Lo and Hi nm, the density-filter data and
    // DeviceSerial as a calibration file. A device without pixels (no configuration read yet)
    // raises -65 before anything is written.
    virtual void SaveCalibration(const std::string& FileName, Extended Lo, Extended Hi);
    // Cell callback of the nodes SaveCalibration writes, answering by the node's tag.
    Extended GetDataValue(TZkDataNode* Node, int32_t X, int32_t Y);
    // The device's transmission from TransmissionFileName, 1.0 when there is none. A file that
    // cannot be read or is cut short (-66) raises with the transmission as it was.
    virtual void LoadTransmissionPrim();
    virtual void LoadTransmission();
    // Reads FileName, then reloads configuration and calibration and puts the file's curve into
    // the current set's data: Error 0, or -1 when the file gives no curve. A file that cannot be
    // read or is cut short (-66) raises before the reload, the device as it was.
    void LoadTestData(const std::string& FileName);
    void ClearDensityCalibration();
    void ClearSpectralCalibration();
    // Does not recompute the sensitivities; the caller does.
    void ClearViso100Factors();
    void ClearTransmission();
    // Channel -1 removes every point, another channel its point; then UpdateWLCalibration.
    void ClearWLCalibration(int32_t Channel);
    // The name of filter Filter, "Filter <n>" outside the names.
    virtual std::string GetFilterNames(int32_t Filter);
    // The colorimetry window of the current set in visible pixels, within 0 .. 4095.
    int32_t ColormetricFirstPixel();
    int32_t ColormetricLastPixel();

    // ---- CCD temperature ----

    // Reads the temperature now (NaN without soGetTemperature) and stamps the reading time.
    // A reading above MaxCCDTemperature raises "CCD Temperature %g" (-13), the reading kept.
    double GetCurrentCCDTemperature();
    // The stored reading while it is younger than GetCCDTemperatureUpdateTime, else a new one.
    double GetCCDTemperature();
    // Reading itself; one above MaxCCDTemperature raises "CCD Temperature %g" (-13).
    double CheckCCDTemperature(double Reading) const;

    // ---- Parameter sets ----

    int16_t GetParamSets() const { return static_cast<int16_t>(ParamList.size()); }
    // Resizes the list: new sets start as copies of the current one; the current index is
    // clamped and the sensitivities recomputed. A count below 1 raises "Wrong Param Set" (-32).
    virtual void SetParamSets(int16_t Count);
    // Selects a set; a bad index raises -32 with the selection unchanged.
    void SetParamSet(int16_t Index);
    // 0, or -32 for a bad index or the last remaining set.
    int32_t DeleteParamSet(int16_t Index);
    // A fresh range's defaults; nothing for nil.
    static void InitializeParamSet(TLumoSet* Set);

    // ---- Integration time, accumulations, auto-range limits ----

    // T rounded up to the integration-time grid (IntegrationTimeStep, 0 = none), saturated.
    int32_t CalcIntegrationTimeAlign(int32_t T) const;
    int32_t GetIntegrationTime() const;
    // The integration time a scan takes: a negative one raises RaiseIntegrationTimeOutOfRange.
    int32_t GetScanIntegrationTime() const;
    virtual void SetIntegrationTime(int32_t Value);
    int32_t GetIntTimeMin() const { return CalcIntegrationTimeAlign(IntTimeMin); }
    // Not negative (-57).
    void SetIntTimeMin(int32_t Value);
    // Not negative (-57); 0 means no upper bound.
    void SetIntTimeMax(int32_t Value);
    int32_t GetAccumulations() const { return CurrentSet->Accumulations; }
    // Clamped to 1 .. AccumulationsMax (never below 1).
    virtual void SetAccumulations(int32_t Value);
    void SetAutoIntegrationTimeMax(int32_t Value);
    // Clamped to 0 .. 1.
    void SetAutoIntegrationMinLevel(Extended Value);
    void SetAutoIntegrationMaxLevel(Extended Value);

    // ---- Pixels and wavelengths ----

    virtual int16_t GetPixels() { return Pixels; }
    // 0 .. 4096 (-57).
    virtual void SetPixels(int16_t Value);
    // 0 .. 4095 (-57).
    void SetDeadPixels(int16_t Value);
    // At most 4096 (-57); below 1 gives 1.
    void SetVisiblePixels(int16_t Value);
    // The first visible pixel whose wavelength is at least Nm; -1 when none.
    int16_t GetNm2Pixel(double Nm) const;
    // The wavelength of pixel P for 0 <= P < GetPixels, else 0.
    double GetPixel2Nm(int16_t Pixel);
    // 0 outside 0 .. 4095; the setter refuses such pixels (-57).
    double GetXArray(int32_t Pixel) const;
    void SetXArray(int32_t Pixel, double Nm);

    // ---- Properties of the current set ----

    double GetAmpOffset() const;
    void SetAmpOffset(double Value) { CurrentSet->AmpOffset = Value; }
    int16_t GetDelayTime() const;
    void SetDelayTime(int16_t Value) { CurrentSet->DelayTime = Value; }
    int16_t GetFlashDelayTime() const;
    void SetFlashDelayTime(int16_t Value) { CurrentSet->FlashDelayTime = Value; }
    int16_t GetCheckStart() const { return CurrentSet->CheckStart; }
    void SetCheckStart(int16_t Value) { CurrentSet->CheckStart = Value; }
    int16_t GetCheckStop() const { return CurrentSet->CheckStop; }
    void SetCheckStop(int16_t Value) { CurrentSet->CheckStop = Value; }
    int32_t GetMaxAdcValue() const { return CurrentSet->MaxADCValue; }
    void SetMaxAdcValue(int32_t Value) { CurrentSet->MaxADCValue = Value; }
    int32_t GetMaxAdcPixel() const { return CurrentSet->MaxADCPixel; }
    // Stored in 16 bits, saturated.
    void SetMaxAdcPixel(int32_t Value);
    int16_t GetNewDensityFilter() const { return CurrentSet->NewDensityFilter; }
    // -1 .. 7 (-57).
    void SetNewDensityFilter(int16_t Value);
    // -1 .. 7 (-57). Stores the request; a filter other than DensityFilter becomes it and the
    // sensitivities are recomputed.
    virtual void SetDensityFilter(int16_t Value);
    int16_t GetViso100() const { return CurrentSet->Viso100; }
    // 0 .. 6 (-57); recomputes the sensitivities.
    void SetViso100(int16_t Value);
    Extended GetViso100Distance() const { return CurrentSet->Viso100Distance; }
    // Recomputes the sensitivities.
    void SetViso100Distance(Extended Value);
    double GetPulseWidth() const { return CurrentSet->PulseWidth; }
    void SetPulseWidth(double Value) { CurrentSet->PulseWidth = Value; }
    TCalibrationParts GetCalibrationParts() const { return CurrentSet->CalibrationParts; }
    // A change of cpWavelength rebuilds the wavelengths; a change of cpSensitivity ..
    // cpTransmission recomputes the sensitivities.
    void SetCalibrationParts(TCalibrationParts Value);
    bool GetUseTransmission() const { return GetCalibrationParts().Contains(cpTransmission); }
    void SetUseTransmission(bool Value);
    double GetColormetricStart() const { return CurrentSet->FMC.ColormetricStart; }
    void SetColormetricStart(double Value) { CurrentSet->FMC.ColormetricStart = Value; }
    // 0 = up to the last visible pixel.
    double GetColormetricStop() const { return CurrentSet->FMC.ColormetricStop; }
    void SetColormetricStop(double Value) { CurrentSet->FMC.ColormetricStop = Value; }
    double GetDCCCDTemperature() const { return CurrentSet->DCCCDTemperature; }
    void SetDCCCDTemperature(double Value) { CurrentSet->DCCCDTemperature = Value; }
    TDateTime GetBackgroundTimeStamp() const { return CurrentSet->BackgroundTimeStamp; }

    // Per-pixel values of the current set: the getters answer 0 outside 0 .. 4095, the setters
    // refuse such pixels (-57).
    double GetData(int32_t Pixel) const;
    void SetData(int32_t Pixel, double Value);
    double GetBackground(int32_t Pixel) const;
    void SetBackground(int32_t Pixel, double Value);
    double GetTransmission(int32_t Pixel) const;
    void SetTransmission(int32_t Pixel, double Value);
    // Reads the array the set's selector names; writes the set's Sensitivity.
    double GetSensitivity(int32_t Pixel) const;
    void SetSensitivity(int32_t Pixel, double Value);

    // ---- Device properties ----

    // Filters 0 .. 7: the getter answers 0 outside, the setter refuses (-57).
    double GetDensityFactors(int16_t Filter) const;
    void SetDensityFactors(int16_t Filter, double Value);
    void SetPhotoUnit(const std::string& Value) { PhotoUnit = Value; }
    void SetRadioUnit(const std::string& Value) { RadioUnit = Value; }
    void SetTimeout(uint32_t Value) { Timeout = Value; }
    void SetAcqTime(uint32_t Value) { AcqTime = Value; }
    void SetScanStartTime(uint32_t Value) { ScanStartTime = Value; }
    void SetAdcBits(int32_t Value) { AdcBits = Value; }
    void SetSkipLevel(double Value) { SkipLevel = Value; }
    void SetSkipLevelEnabled(bool Value) { SkipLevelEnabled = Value; }
    void SetAbortFlipFlop(bool Value) { AbortFlipFlop = Value; }
    void SetThreadRunning(bool Value) { ThreadRunning = Value; }
    void SetDisableLinearity(bool Value) { DisableLinearity = Value; }
    void SetTriggerSource(TTriggerSource Value) { TriggerSource = Value; }

    // ---- Background ----

    // Whether the current set needs a background; with soAutoRemeasureBackground also when its
    // background is unstamped or older than BackgroundRemeasureInterval.
    virtual bool GetNeedBackground();
    // Stores the current set's flag; nothing while there is no set.
    virtual void SetNeedBackground(bool Value);
    // The accumulations a background at the current time needs: the largest of all sets, at
    // least 50 ms worth of scans (2 at least, 1 from 30000 ms on).
    int32_t GetBackgroundAccumulations() const;
    int32_t GetBackgroundArrayDepth() const { return static_cast<int32_t>(BackgroundArray.size()); }
    // 0 .. 32767 (-59); kept entries stay, new ones are zero.
    void SetBackgroundArrayDepth(int32_t Value);
    // Seven entries at BackgroundTimes, zero counts and accumulations.
    void GenerateDefaultBackgroundArray();
    void SetForceFilter(bool Value) { ForceFilter = Value || AlwaysForceFilter; }

    // ---- Measurement pipeline ----
    // Failures are exceptions; the SmallInt results are 0 unless stated.

    // One measurement: DoMeasure.
    virtual int16_t PerformMeasurement();
    // Moves the filter to the requested one and takes the background from the dark-current
    // array when due (both skipped while MeasuringBackground), then auto-ranges (with
    // soAutorangeMeasurement and a shutter or the dark-current array) or measures at the
    // current time.
    int16_t DoMeasure();
    // StartMeasure and ReadData at the current settings; a negative Error raises ELumoError
    // with its text and code.
    int16_t DoMeasureFix();
    // At most 10 counted trials that bring the peak into the band AutoIntegrationMinLevel ..
    // AutoIntegrationMaxLevel of MaxCounts, at times up to MaxTime, moving the density filter
    // with soAutorangeFilter. Options and trigger source are restored on every exit; a band
    // never reached is no error.
    int16_t DoMeasureAutoRange(int32_t MaxTime);
    // Reads the CCD temperature into the current set, then measures the dark-current array
    // (with soUseDarkcurrentArray; a normal background after it only while one is still
    // needed) or a normal background. The shutter is left as the caller set it.
    virtual int16_t MeasureBackground();
    // Amplifier offset from two short scan series, then one dark scan at the current time
    // into the set's background. Returns Error.
    virtual int16_t MeasureBackgroundNormal();
    // A normal background, then one dark scan per dark-current array entry at its time; the
    // current set keeps the normal background. An entry changes only once its scan succeeded,
    // the stamp only once all did.
    virtual int16_t MeasureBackgroundArray();
    // The current set's background from the dark-current array at the current time (an
    // entry's counts, or the line between the two entries around it). A time the array does
    // not cover raises "Background measurement necessary!" (-18), stored as the error.
    void UpdateCurrentBackgroundFromArray();
    bool GetNeedBackgroundFromArray() const { return CurrentSet->NeedBackgroundFromArray; }
    void SetNeedBackgroundFromArray(bool Value) { CurrentSet->NeedBackgroundFromArray = Value; }
    virtual TDarkCurrentRemeasurementReasons GetDarkCurrentRemeasurementReasons();
    // Marks the dark-current array as stale when the stored options use it.
    virtual void InvalidateBackground();
    // The peak of the last scan as a percentage of full scale, both less the dark signal at
    // the peak pixel: 0 .. 100, 0 where it cannot be computed.
    Extended GetRelativeSaturation();
    bool GetNeedDensityFilterChange();
    // Entry Index of the dark-current array; an index outside the array, or a pixel outside
    // 0 .. 4095, raises -59.
    int32_t GetBackgroundArrayMs(int32_t Index) const;
    void SetBackgroundArrayMs(int32_t Index, int32_t Ms);
    Extended GetBackgroundArrayValue(int32_t Index, int32_t Pixel) const;

    // ---- Calibration and VISO factors ----

    // Recomputes the effective sensitivity of every set; the selection is restored, also on
    // failure.
    void CalculateSensitivities();
    void CalculateSensitivityActualSet();
    // Pixel wavelengths from the calibration points with cpWavelength, else the pixel index.
    void UpdateWLCalibration();
    void ClearLinearityCalibration();
    // Apertures 0 .. 6: the getter answers -1.0 outside, the setter stores nothing there.
    double GetViso100Factors(int16_t Aperture) const;
    void SetViso100Factors(int16_t Aperture, double Value);
    // The factor of the distance-factor table at Distance (1.0 with fewer than two entries).
    Extended GetProbeDistanceFactor(Extended Distance) const;

    // ---- Corrected data and the acquisition's factors ----

    // 1 / (aligned time, limited by the current set's pulse width, x accumulation factor) of
    // the current set or of Set; exactly 1 while SpecialIgnoreIAFactor is set. A time of 0
    // gives +infinity.
    Extended CalculateFIAFactor();
    Extended CalculateFIAFactor(const TLumoSet& Set);
    // Whether ReadData applies the linearity table: cpLinearity and not DisableLinearity.
    bool DoLinearization() const;
    // Data of the current set from its raw counts, the FIA factor and the sensitivity (with
    // UseTransmission the set's transmission array). A pixel whose value is not finite in
    // single precision stores 0 and leaves the error -15; otherwise the error is 0.
    void CalculateCorrectedData(bool UseTransmission);
    // Zeroes the background and its stamp in the current set; the dark-current temperature
    // becomes NaN unless KeepTemperature. The need-background flags stay.
    void ClearBackground(bool KeepTemperature);

    // ---- Copying to another device ----

    // The copy hook of Dest->Assign(this): AssignDevice, then AssignParameters.
    void AssignTo(TPersistent* Dest) override;
    // Shutter, filters, external state and three device settings, stored without moving
    // anything. A Dest that is not a device is left alone, as by AssignParameters.
    virtual void AssignDevice(TPersistent* Dest);
    // Everything configuration, calibration and parameter setting produce, all sets included;
    // Dest's sensitivities are recomputed. Not copied: the class, device option, error, scan
    // times, multitrack buffer and data view.
    virtual void AssignParameters(TPersistent* Dest);

    // ---- Data-node view ----

    // Read callbacks of the view's number and text nodes, answering by the node's tag.
    Extended Get(TZkDataNode* Node, int32_t X, int32_t Y);
    std::string GetStr(TZkDataNode* Node, int32_t X, int32_t Y, const std::string& Format);

    // ---- Spectrum files and the VISO probe ----

    // Saves the data view (the visible pixels of the current set and the measurement
    // conditions) as a KRD file; the view keeps VisiblePixels columns. 0; file errors raise, and
    // a current set that holds no spectrum (HasSpectrum) raises -64 before anything changes.
    int16_t SaveSpectrum(const std::string& FileName);
    // The tree of a KRD file of measured data (the caller frees it). False with Node nil for an
    // empty name, a missing file or a file without a tree; a file that cannot be read raises,
    // and so does one the reader found cut short (RefuseCutFile, -66: the values past the cut
    // would be made up), so no load of measured data takes part of a file as the whole. Kind
    // names the file in that message.
    static bool LoadData(const std::string& FileName, TZkDataNode*& Node, const std::string& Kind = "Spectrum");
    // Writes Node as a KRD file with values in "%1.5g".
    static void SaveData(const std::string& FileName, TZkDataNode* Node);
    // The size of aperture 0 .. 6; -1.0 for any other.
    double GetViso100ApertureSize(int32_t Aperture) const;
    // The spot at Distance (mm) through Aperture: the size itself when not positive (-1.0 for
    // a bad aperture), 0 when DistanceDenominator is 0.
    double CalculateVISOSpotSize(Extended Distance, int32_t Aperture) const;
    // The angle in degrees a spot of SpotSize spans at Distance; 0 at distance 0.
    double CalculateVISOFieldOfView(Extended Distance, Extended SpotSize) const;
    // The same for the current set's aperture and distance.
    double GetViso100SpotSize() const;
    double GetViso100FieldOfView() const;

    // ---- Multitrack ----

    // Replaces the buffer by Tracks zeroed tracks of GetPixels counts. A negative count raises
    // -57 with nothing changed; a failed allocation leaves no buffer and count 0. 0.
    int32_t MultiTrackInit(int32_t Tracks);
    // Releases the buffer (MultiTrackSize stays).
    int32_t MultiTrackDone();
    // The counts of one track; empty outside 0 .. MultiTrackCount - 1.
    std::span<uint16_t> MultiTrackRow(int32_t Track);
    // Writes the buffer, MultiTrackSet and the file names as a multitrack file, replacing any
    // previous file only once the new one is complete. 0; raises EInOutError.
    int32_t MultiTrackSaveData(const std::string& FileName);
    // Reads a multitrack file into MultiTrackSet's stored fields and the buffer; the number of
    // tracks, or -1 when the file does not begin with the identifier. A file that cannot be
    // read, or whose content is refused (-66 when it ends early), raises with the device
    // unchanged.
    int32_t MultiTrackLoadData(const std::string& FileName);
    // The base class has no multitrack acquisition: -25.
    virtual int32_t MultiTrackReadData(int32_t Track);
    virtual int32_t MultiTrackCopyData(int32_t Track);

    // ---- Fields ----

    // Device and sensor.
    TLUMOBType Model = stUnknown;
    int32_t DeviceOption = 0;
    std::string TypeName;
    int16_t FilterFitted = 0;
    int16_t ShutterFitted = 0;
    int32_t AdcBits = 0;
    int32_t AdcShift = 0;
    int32_t MaxCounts = 0;
    int16_t Pixels = 0;
    int16_t DeadPixels = 0;
    int16_t VisiblePixels = 0;
    int32_t BoxCarCount = 0;
    TIArray SpecialPixels{};
    bool Initialized = false;
    bool Enabled = false;
    int16_t Error = 0;
    TsoOptions Options;

    // Parameter sets.
    TParamList ParamList;
    TLumoSet* CurrentSet = nullptr;
    int16_t ParamSetIndex = 0;

    // Files, serial numbers, units.
    std::string ConfigFileName;
    std::string CalibrationFileName;
    std::string TransmissionFileName;
    std::string SerialNumber;
    std::string CalibSerialNumber;
    std::string DeviceSerial;
    std::string VisoSerial;
    std::string RadioUnit;
    std::string PhotoUnit;
    std::string CalibrationUnit;

    // Acquisition and trigger.
    uint32_t Timeout = 0;
    uint32_t AcqTime = 0;
    uint32_t ScanStartTime = 0;
    TScanMode ScanMode = smSoftware;
    TTriggerSource TriggerSource = trgSoftware;
    TTriggerOptions TriggerOptions;
    TFlashType FlashType = ftNone;
    int32_t FlashOptions = 0;
    bool AbortFlipFlop = false;
    bool ThreadRunning = false;
    uint8_t AcqStateLine = 0;
    uint8_t BusyStateLine = 0;
    bool AcqStateLinePolarity = false;
    bool BusyStateLinePolarity = false;

    // Integration time, accumulations and auto-ranging.
    int32_t IntTimeMin = 0;
    int32_t IntTimeMax = 0;  // 0 = no upper bound
    int32_t IntegrationTimeStep = 0;
    int32_t AccumulationsMax = 0;
    uint8_t RelativeSaturationMin = 0;
    uint8_t RelativeSaturationMax = 0;
    int32_t AutoIntegrationTimeMax = 0;
    Extended AutoIntegrationMinLevel = 0;
    Extended AutoIntegrationMaxLevel = 0;

    // Accessories: shutter, density filter, external state.
    TShutterState ShutterState = ssInvalid;
    int16_t DensityFilter = 0;  // last requested; -1 = none yet
    int16_t ActualFilter = 0;   // in the beam
    bool ForceFilter = false;
    bool AlwaysForceFilter = false;
    int32_t FilterRetries = 0;
    int32_t ShutterRetries = 0;
    TexternalStates ExternalState;
    uint8_t SpareState = 0;
    std::vector<std::string> FilterNames;

    // Dark current and CCD temperature.
    TBackgroundArray BackgroundArray;
    TDateTime DarkArrayTimeStamp = 0;  // 0 = stale
    int32_t BackgroundAccumulations = 0;
    uint32_t BackgroundRemeasureInterval = 0;
    bool MeasuringBackground = false;
    double CCDTemperature = 0;
    TDateTime CCDTemperatureTime = 0;
    int32_t MaxCCDTemperature = 0;
    double DCMaxDeltaTemperature = 0;  // 0 = off
    TZkNumNode* TemperatureFit = nullptr;
    int32_t StrayLightInt = 0;
    int32_t StrayLightIntDiff = 0;
    bool StrayLightCorrection = false;

    // Colorimetry threshold and weights.
    double SkipLevel = 0;
    bool SkipLevelEnabled = false;
    TCIE CIEWeights{};
    TScotopicVLambda ScotopicVLambda{};

    // Calibration.
    std::array<Extended, 5> WLCoefficients{};
    TZkCalibration WLCalibration;
    TFloatArray XArray{};
    std::array<TFloatArray, FilterCount> DensitySpectral{};
    TFloatArray SpectralSensitivity{};
    TFloatArray Transmission{};
    TDensityFactors DensityFactors{};
    TRecArray Linearity{};
    bool DisableLinearity = false;
    Extended CalibrationRangeStart = 0;
    Extended CalibrationRangeStop = 0;
    Extended PhotIntTolerance = 0;
    Extended ColorTolerance = 0;

    // VISO probe.
    TVISOType VISOType = ttNone;
    TViso100Factors Viso100Factors{};
    TVisoApertureSizes VisoApertureSizes{};
    TViso100DistanceFactors Viso100DistanceFactors;
    Extended DistanceDenominator = 0;
    Extended DistanceOffset = 0;

    // Data-node view of the current spectrum.
    TZkNumNode* DataNode = nullptr;

    // Multitrack buffer: MultiTrackCount tracks of MultiTrackSize bytes of 16-bit counts.
    std::vector<uint16_t> MultiTrackData;
    int32_t MultiTrackCount = 0;
    int32_t MultiTrackSize = 0;
    TLumoSet MultiTrackSet;

protected:
    TLumoHardwarePrim() : TComponentBase(nullptr) {}
    ~TLumoHardwarePrim() override = default;
    static TLumoHardwarePrim* NewInstance() { return new TLumoHardwarePrim; }

    // The construction steps, run once on a new object. A subclass calls its parent's first.
    virtual void Init();
    // The destruction steps. A subclass releases its own parts, then calls its parent's. Must
    // cope with steps Init did not reach, and must not throw.
    virtual void Destroy() noexcept;
    // Builds the data-node view: the locked root "LumoData" and its measurement conditions.
    void CreateDataNode();

private:
    // Frees every set, leaving none current (destruction only).
    void ClearParamSets() noexcept;
    bool Destroyed = false;
};

// Frees a device with Free(), the only way a device goes.
struct TLumoDeviceFree {
    void operator()(TLumoHardwarePrim* Device) const noexcept { Device->Free(); }
};
// An owning pointer to a device (or a device of a derived class) that frees it with Free().
template <class T = TLumoHardwarePrim>
using TLumoDeviceOwner = std::unique_ptr<T, TLumoDeviceFree>;

}  // namespace lumo
