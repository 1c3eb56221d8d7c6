// Device configuration and start-up: the configuration file on the read and the write side, the
// start-up sequence, the serial-number text, the model and probe tables.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "files/Files.h"
#include "base/zkIniFiles.h"
#include "base/zkNumNode.h"
#include "base/zkSysUtils.h"
#include "devices/Prim.h"
#include "rtl/FileNames.h"
#include "rtl/Format.h"
#include "rtl/HostPath.h"
#include "rtl/NumberText.h"
#include "rtl/Text.h"

namespace lumo {

// FindLumoModel searches from the last row upwards for a text contained in the type name, and the
// first hit wins. "LUMO7CT INGAAS" therefore stands below "LUMO7CT", which it contains. Texts must
// be upper case to match, because the name is converted before the search.
const std::array<TLumoBTypeDefs, 13> LumoBTypeDefs{{
    {"unknown", stUnknown},
    {"PERAX", stPERA4},
    {"PERA3-UV", stPERA3UV},
    {"PERA3", stPERA3},
    {"PERA4", stPERA4},
    {"PERA4A", stPERA4A},
    {"LUMO7B", stLUMO7B},
    {"LUMO7B NMOS", stLUMO7BNMOS},
    {"LUMO7B N-MOS", stLUMO7BNMOS},
    {"LUMO7CT", stLUMO7C},
    {"LUMO7CT INGAAS", stLumo7CTInGaAs},
    {"LUMO7CTS", stLUMO7CTS},
    {"LUMO5", stLUMO5},
}};

// Indexed by the model's enum value, so a model added to the enum needs its entry at the same
// position. The configuration key MaxCCDTemperature overrides it.
const std::array<int32_t, stLUMO5 + 1> LumoDefaultMaxCCDTemps{99, 99, 99, 99, 99, -5,
                                                              -5, 99, 50, -5, 50};

// Each probe is listed with and without the space. The whole text must match, upper and lower case
// being equal.
const std::array<TVisoTypeName, 6> VisoTypeNames{{
    {"VISO100", ttVISO100},
    {"VISO 100", ttVISO100},
    {"VISO150", ttVISO150},
    {"VISO 150", ttVISO150},
    {"VISO200", ttVISO200},
    {"VISO 200", ttVISO200},
}};

// Indexed by probe type. The sizes serve as defaults for the ApertureSize keys, and positions
// without an aperture hold 0.
const std::array<TVisoApertureSizes, ttVISO150 + 1> DefaultVisoApertureSizes{{
    {0, 0, 0, 0, 0, 0, 0},
    {0.25, 0.5, 1.0, 1.5, 3.0, 0, 0},
    {0.125, 0.25, 0.5, 1.0, 1.5, 3.0, 0},
    {0.8, 0, 0, 0, 0, 0, 0},
}};

// A text not in the table gives ttNone, on which LoadConfigFromIni goes on to look for a probe
// serial in the Spectrometer section.
TVISOType VisoStringToType(const std::string& Text) {
    for (const TVisoTypeName& Row : VisoTypeNames)
        if (SameText(Text, Row.Text)) return Row.VisoType;
    return ttNone;
}

namespace {

const std::string Spectrometer = "Spectrometer";
const std::string WavelengthCalibration = "Wavelength Calibration";

// Values that size or index per-pixel arrays are refused as read, before any narrowing.
void CheckConfigValue(bool Valid) {
    // The test has to precede the cast: 70000 pixels would narrow to 4464 and look valid. Raising
    // from here ends the load, and InitDevice records the error.
    if (!Valid) RaiseLumoError(ErrorInvalidParameter);
}

// Saturation keeps a nonzero value nonzero. A plain cast would turn 65536 into 0, and the Filter
// and Shutter entries are tested against 0 to decide whether the accessory is fitted.
int16_t SaturateInt16(int32_t Value) {
    return static_cast<int16_t>(std::clamp<int32_t>(Value, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

int32_t SaturateInt32(int64_t Value) {
    return static_cast<int32_t>(std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The key without its first character as an integer; False when it is none.
bool KeyNumber(const std::string& Key, int32_t& Value) {
    // "C1000" gives 1000. The test for an empty key comes first because substr(1) of an empty text
    // throws.
    return !Key.empty() && TryStrToInt(std::string_view(Key).substr(1), Value);
}

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

[[noreturn]] void RaiseConfigNotFound(const std::string& Resolved) {
    throw Exception(Format("Config File \"%s\" not found", {Resolved}), ErrorNoConfigFile);
}

}  // namespace

// A bare name such as "prim.ini" is looked up beside the host's executable, while a name with a
// folder part, absolute or relative, is expanded as it stands.
std::string TLumoHardwarePrim::ResolveDeviceFileName(const std::string& FileName) {
    if (ExtractFilePath(FileName).empty()) return ExpandFileName(HostExecutableFolder() + FileName);
    return ExpandFileName(FileName);
}

// ---- Start-up ----

int16_t TLumoHardwarePrim::InitDevice(int16_t Mode) {
    // Mode 0 calls Initialize(false), mode 1 Initialize(true), and from 2 on the files are loaded
    // without it. The configuration comes first because the calibration is resampled to its
    // pixels. Failures leave as exceptions with Error set, so a normal return follows a completed
    // load.
    SetError(0);
    try {
        const std::string Resolved = ResolveDeviceFileName(ConfigFileName);
        Initialized = false;
        const std::string Name = FileNameIgnoringCase(Resolved);
        // Tested here because LoadConfig by itself records a file it cannot find as -1003 and
        // carries on.
        if (!FileExists(Name)) RaiseConfigNotFound(Resolved);
        LoadConfig(Name);
        if (Mode < 2) Initialize(Mode == 1);
        // The configuration's serial is compared after Initialize has had its turn and before the
        // calibration file is opened; the calibration's serial can be compared once that file is
        // read.
        if (GetOptions().Contains(soCheckCalibConfigSerials) && !CheckConfigFileSerial())
            throw Exception(TranslateError(ErrorConfigSerial), ErrorConfigSerial);
        LoadCalibration();
        // A load that reports its failure through Error alone is turned into an exception here, so
        // callers have one way to learn of it.
        if (Error != 0) throw Exception(TranslateError(Error), Error);
        if (GetOptions().Contains(soCheckCalibConfigSerials) && !CheckCalibFileSerial())
            throw Exception(TranslateError(ErrorCalibSerial), ErrorCalibSerial);
    } catch (const Exception& E) {
        SetError(E.HelpContext());
        // Error codes are negative. An exception that carries 0 or a positive number would look
        // like success, so it is recorded as ErrorUnknown.
        if (Error >= 0) SetError(ErrorUnknown);
        throw;
    } catch (...) {
        SetError(ErrorUnknown);
        throw;
    }
    return Error;
}

// The ini object lives in its own block and is gone before AfterLoadConfig runs. That step comes
// last because it resamples the colour weights at the wavelengths the file has just defined.
void TLumoHardwarePrim::LoadConfig(const std::string& FileName) {
    SetError(FileExists(FileName) ? 0 : -1003);
    {
        TZkIniFile Ini(FileName);
        Ini.SetReadOnly(true);
        LoadConfigFromIni(Ini);
    }
    AfterLoadConfig();
}

void TLumoHardwarePrim::AfterLoadConfig() {
    ResampleXYZ(XArray, CIEWeights, ScotopicVLambda, GetPixels());
}

// ---- The configuration file ----

void TLumoHardwarePrim::LoadConfigFromIni(TZkIniFile& Ini) {
    // The class supplies defaults for keys the file leaves out, so each device type can have its
    // own ADC width, accumulation limit and saturation range.
    const TLumoClass* Class = ClassType();
    Initialized = false;

    // Model and ADC.
    TypeName = Ini.ReadString(Spectrometer, "Type", "");
    Model = FindLumoModel(TypeName);
    SetAdcBits(Ini.ReadInteger(Spectrometer, "ADC_BITS", Class->DefaultADCBits()));
    // Up to 16 the value is a number of bits and 95 % of full scale is the limit: 16 bits give
    // 0.95 * 65536, rounded to 62259. A larger value is taken as the count limit itself.
    if (AdcBits <= 16)
        MaxCounts = SaturateInt32(Round(std::ldexp(0.95L, AdcBits)));
    else
        MaxCounts = AdcBits;
    AdcShift = Ini.ReadInteger(Spectrometer, "ADC_SHIFT", 0);
    // A shift of 3 is stored as the power of two 8. Zero and magnitudes above 16 stay as read. The
    // magnitude is taken in 64 bits because the smallest int32 has no positive counterpart.
    if (AdcShift != 0 && std::abs(int64_t{AdcShift}) <= 16)
        AdcShift = static_cast<int32_t>(Round(std::ldexp(1.0L, AdcShift)));

    // Serial numbers and the VISO probe.
    SerialNumber = Ini.ReadString(Spectrometer, "SerialNumber", "");
    VISOType = VisoStringToType(Ini.ReadString("VISO", "Type", ""));
    // Without a recognized probe type, a probe serial in the Spectrometer section is enough to
    // make the probe a VISO200.
    if (VISOType == ttNone) {
        VisoSerial = Ini.ReadString(Spectrometer, "VISOSerial", "");
        if (!VisoSerial.empty()) VISOType = ttVISO200;
    } else {
        VisoSerial = Ini.ReadString("VISO", "SerialNumber", "");
    }
    // Needs SerialNumber, VISOType and VisoSerial, and so follows the lines that read them.
    GenerateSerialNumber();

    // Geometry and limits.
    const int32_t PixelCount = Ini.ReadInteger(Spectrometer, "Pixel", GetPixels());
    // The count bounds the loops over the fixed per-pixel arrays, so anything above MaxPixels is
    // refused. It is stored before ActivePixel is read, whose default it is.
    CheckConfigValue(PixelCount >= 0 && PixelCount <= MaxPixels);
    SetPixels(static_cast<int16_t>(PixelCount));
    SetIntTimeMin(Ini.ReadInteger(Spectrometer, "IntTimeMin", GetIntTimeMin()));
    SetIntTimeMax(Ini.ReadInteger(Spectrometer, "IntTimeMax", 65535));
    AccumulationsMax = Ini.ReadInteger(Spectrometer, "AccumulationsMax", Class->DefaultAccumulationsMax());
    const int32_t Dead = Ini.ReadInteger(Spectrometer, "DeadPixel", 0);
    CheckConfigValue(Dead >= 0 && Dead < MaxPixels);
    SetDeadPixels(static_cast<int16_t>(Dead));
    const int32_t Visible = Ini.ReadInteger(Spectrometer, "ActivePixel", GetPixels());
    CheckConfigValue(Visible <= MaxPixels);
    // Zero or a negative number of visible pixels becomes 1, so the visible range is not empty.
    SetVisiblePixels(static_cast<int16_t>(std::max(Visible, 1)));
    FilterFitted = SaturateInt16(Ini.ReadInteger(Spectrometer, "Filter", 0));
    ShutterFitted = SaturateInt16(Ini.ReadInteger(Spectrometer, "Shutter", 0));
    // Limited before the narrowing to eight bits: 300 becomes 100, where a plain cast would give
    // 44.
    RelativeSaturationMin = static_cast<uint8_t>(std::clamp(
        Ini.ReadInteger(Spectrometer, "RelativeSaturationMin", Class->DefaultRelativeSaturationMin()), 0, 100));
    RelativeSaturationMax = static_cast<uint8_t>(std::clamp(
        Ini.ReadInteger(Spectrometer, "RelativeSaturationMax", Class->DefaultRelativeSaturationMax()), 0, 100));

    // Options of the fitted accessories.
    TsoOptions Opts = GetOptions();
    if (FilterFitted != 0) Opts.Include(soFilter); else Opts.Exclude(soFilter);
    SetOptions(Opts);
    // Read back so that the shutter change builds on what SetOptions stored for the filter.
    Opts = GetOptions();
    if (ShutterFitted != 0) Opts.Include(soShutter); else Opts.Exclude(soShutter);
    SetOptions(Opts);

    BoxCarCount = Ini.ReadInteger(Spectrometer, "BoxCarCount", 0);
    MaxCCDTemperature = Ini.ReadInteger(Spectrometer, "MaxCCDTemperature", LumoDefaultMaxCCDTemps[Model]);
    DCMaxDeltaTemperature = Ini.ReadFloat(Spectrometer, "DCMaxDeltaTemperature", 0.0);

    // The current set starts afresh.
    SetNeedBackground(true);
    DarkArrayTimeStamp = 0;
    // The new file may have raised the minimum, so the time in use is lifted to it; an
    // accumulation count below 1 becomes 1.
    SetIntegrationTime(std::max(GetIntTimeMin(), GetIntegrationTime()));
    SetAccumulations(std::max(1, GetAccumulations()));
    SetMaxAdcValue(0);
    SetMaxAdcPixel(0);
    const int32_t Pixels = std::min<int32_t>(GetPixels(), MaxPixels);
    // Neutral values for the current set until the calibration is loaded. The pixel numbers in
    // XArray are replaced further down by the polynomial or by the calibration points.
    for (int32_t P = 0; P < Pixels; ++P) {
        CurrentSet->Sensitivity[P] = 1.0f;
        CurrentSet->Transmission[P] = 1.0f;
        XArray[P] = static_cast<float>(P);
        CurrentSet->Data[P] = 0.0f;
        CurrentSet->Background[P] = 0.0f;
    }
    CurrentSet->HasSpectrum = false;
    CurrentSet->MeasuredWith.reset();

    LoadSpecialPixels(Ini);

    // Wavelengths: a polynomial over the 1-based pixel number, or the calibration points.
    WLCoefficients = {0, 1, 0, 0, 0};
    for (int I = 0; I < 5; ++I)
        WLCoefficients[I] = Ini.ReadFloat(WavelengthCalibration, Format("C%d", {I}),
                                          static_cast<double>(WLCoefficients[I]));
    // C0 decides between the two sources: with a nonzero C0 the calibration points are not read at
    // all.
    if (WLCoefficients[0] != 0) {
        const auto& C = WLCoefficients;
        for (int32_t I = 1; I <= Pixels; ++I) {
            const float I1 = static_cast<float>(I);
            const float I2 = I1 * I1;
            const float I3 = I2 * I1;
            const float I4 = I3 * I1;
            XArray[I - 1] = static_cast<float>(C[0] + C[1] * I + C[2] * I2 + C[3] * I3 + C[4] * I4);
        }
    } else {
        WLCalibration.Clear();
        TStrings Keys;
        Ini.ReadSection(WavelengthCalibration, Keys);
        for (const std::string& Key : Keys) {
            int32_t Pixel;
            // The section holds the coefficients as well as the points. Just keys that start with
            // a digit and are whole numbers are pixels, which leaves out "C0" to "C4".
            if (Key.empty() || !IsDigit(Key[0]) || !TryStrToInt(Key, Pixel)) continue;
            WLCalibration.SetCalibPoint(Pixel, Ini.ReadFloat(WavelengthCalibration, Key, 0.0));
        }
        for (int32_t P = 0; P < Pixels; ++P) {
            XArray[P] = static_cast<float>(WLCalibration.GetCalibrated(P));
            // The data array receives the wavelengths too, while HasSpectrum stays false, so it
            // does not count as a measured spectrum.
            CurrentSet->Data[P] = XArray[P];
        }
        // Removes the default slope of 1, which describes no wavelengths once the points are in
        // use.
        WLCoefficients[1] = 0;
    }

    // Linearity: one entry per "C<counts>" key, as far as the table reaches.
    ClearLinearityCalibration();
    {
        TStrings Keys;
        Ini.ReadSection("Linearity", Keys);
        size_t K = 0;
        for (const std::string& Key : Keys) {
            // K counts accepted entries, not keys, so skipped keys leave no gaps, and keys beyond
            // the table's size are dropped.
            if (K >= Linearity.size()) break;
            if (Key.empty() || (Key[0] != 'C' && Key[0] != 'c')) continue;
            TLinearityRec& Entry = Linearity[K];
            int32_t Counts;
            // A key with no number after the "C" gets the largest count.
            Entry.Counts = KeyNumber(Key, Counts) ? Counts : std::numeric_limits<int32_t>::max();
            Entry.Factor = Ini.ReadFloat("Linearity", Key, 0.0);
            Entry.Slope = 0;
            if (K > 0) {
                const TLinearityRec& Before = Linearity[K - 1];
                // The slope leads from the entry before to this one, in the order of the file:
                // C1000 = 1.0 followed by C3000 = 1.02 gives 0.02 / 2000 = 0.00001. Counts are
                // subtracted in floating point, where the difference cannot overflow. The first
                // entry keeps slope 0.
                const Extended Slope = (Entry.Factor - Before.Factor) /
                                       (static_cast<Extended>(Entry.Counts) - Before.Counts);
                // Equal counts define no slope.
                Entry.Slope = std::isfinite(Slope) ? Slope : 0;
            }
            ++K;
        }
    }

    // Temperature fit: X the CCD temperature, row 0 the offset correction.
    {
        TStrings Keys;
        Ini.ReadSection("TemperatureFit", Keys);
        // One column per key, so columns of a fit loaded earlier do not remain. The key's text is
        // the temperature and its value the correction: "25=3" puts 3 at X = 25.
        TemperatureFit->SetXDim(static_cast<int32_t>(Keys.size()));
        for (size_t I = 0; I < Keys.size(); ++I) {
            Extended X;
            StrFloat(Keys[I], X);
            const auto Column = static_cast<int32_t>(I);
            TemperatureFit->PutX(Column, X);
            TemperatureFit->PutExtended(Column, 0, Ini.ReadFloat("TemperatureFit", Keys[I], 0.0));
        }
    }

    // The list ends up with one name per filter. The default for a name not configured is the text
    // GetFilterNames gives for an index outside the list.
    FilterNames.clear();
    for (int I = 0; I < FilterCount; ++I)
        FilterNames.push_back(Ini.ReadString("DensityFilter", Format("%d", {I}), Format("Filter %d", {I})));

    // Dark-current array: the configured times, kept within the integration-time limits.
    {
        TStrings Keys;
        Ini.ReadSection("BackgroundArray", Keys);
        if (Keys.empty()) {
            GenerateDefaultBackgroundArray();
        } else {
            SetBackgroundArrayDepth(static_cast<int32_t>(std::min<size_t>(Keys.size(), INT32_MAX)));
            // The default applies to an entry without a usable number: with a minimum time of 10,
            // entry 3 gets 10 * 3 + 1 = 31. The product is formed in 64 bits and saturated, so it
            // cannot wrap around.
            for (size_t I = 0; I < BackgroundArray.size(); ++I)
                BackgroundArray[I].Ms = Ini.ReadInteger(
                    "BackgroundArray", Keys[I], SaturateInt32(int64_t{GetIntTimeMin()} * static_cast<int64_t>(I) + 1));
        }
        const int32_t Lo = GetIntTimeMin();
        // A maximum of 0 stands for no upper limit.
        const int32_t Hi = IntTimeMax == 0 ? std::numeric_limits<int32_t>::max() : IntTimeMax;
        // Written as min over max because std::clamp requires Lo <= Hi, which a file can violate.
        // In that case the upper limit wins.
        for (TBackgroundRec& Entry : BackgroundArray) Entry.Ms = std::min(std::max(Entry.Ms, Lo), Hi);
        // Assigning the limit to itself passes it through its setter again, which checks it
        // against the array just built.
        SetAutoIntegrationTimeMax(AutoIntegrationTimeMax);
    }

    // VISO probe geometry.
    DistanceDenominator = Ini.ReadFloat("VISO", "DistanceDenominator", 1.0);
    DistanceOffset = Ini.ReadFloat("VISO", "DistanceOffset", 0.0);
    Opts = GetOptions();
    // A denominator of 1 with an offset of 0 is the default geometry and counts as no
    // field-of-view configuration. The denominator has a tolerance, so 1.00005 still counts as 1.
    if (std::fabs(static_cast<float>(DistanceDenominator) - 1.0) <= 0.0001 && std::fabs(DistanceOffset) <= 1e-16)
        Opts.Exclude(soVisoHasFieldOfViewConfig);
    else
        Opts.Include(soVisoHasFieldOfViewConfig);
    SetOptions(Opts);
    const TVisoApertureSizes& Defaults = DefaultVisoApertureSizes[VISOType == ttVISO200 ? ttVISO200 : ttVISO100];
    for (int I = 0; I < Viso100Count; ++I)
        VisoApertureSizes[I] = Ini.ReadFloat("VISO", Format("ApertureSize%d", {I + 1}), Defaults[I]);

    StrayLightCorrection = Ini.ReadBool("StrayLight", "StrayLightCorrection", false);
    StrayLightInt = Ini.ReadInteger("StrayLight", "StrayLightInt", GetIntTimeMin());
    StrayLightIntDiff = Ini.ReadInteger("StrayLight", "StrayLightIntDiff", 0);
    PhotIntTolerance = Ini.ReadFloat("CalibrationTolerance", "PhotIntTolerance", 5.0);
    ColorTolerance = Ini.ReadFloat("CalibrationTolerance", "ColorTolerance", 0.003);
}

// The special pixels are in the key names, and the values are not read: "P17" marks pixel 17. The
// digit test keeps keys such as "Pixel" out, and numbers outside the pixel arrays are skipped.
void TLumoHardwarePrim::LoadSpecialPixels(TCustomIniFile& Ini) {
    SpecialPixels.fill(0);
    TStrings Keys;
    Ini.ReadSection(Spectrometer, Keys);
    size_t Index = 0;
    for (const std::string& Key : Keys) {
        if (Key.size() < 2 || (Key[0] != 'P' && Key[0] != 'p') || !IsDigit(Key[1])) continue;
        int32_t Pixel;
        if (!KeyNumber(Key, Pixel) || Pixel < 0 || Pixel >= MaxPixels) continue;
        SpecialPixels[Index] = static_cast<int16_t>(Pixel);
        // The index stops at the last slot, so a long list cannot write past the array; each
        // further pixel then replaces the one in that slot.
        if (Index < SpecialPixels.size() - 1) ++Index;
    }
}

// ---- Serial numbers and names ----

void TLumoHardwarePrim::GenerateSerialNumber() {
    // Without a configured serial the configuration file's name serves: "cfg/P100.ini" gives
    // "P100", and a VISO200 with serial V7 makes it "P100;V7". A configured serial is taken as it
    // is, without the probe's part.
    DeviceSerial = !SerialNumber.empty() ? SerialNumber : ChangeFileExt(ExtractFileName(ConfigFileName), "");
    if (!VisoSerial.empty() && SerialNumber.empty()) AppendVisoSerial();
}

// Adds to DeviceSerial on each call, so GenerateSerialNumber assigns the base text first. Probe
// types other than VISO200 and VISO150 add nothing.
void TLumoHardwarePrim::AppendVisoSerial() {
    std::string Part;
    if (VISOType == ttVISO200)
        Part = VisoSerial;
    else if (VISOType == ttVISO150)
        Part = LeftStringOnly(VisoSerial, ';');
    if (!Part.empty()) DeviceSerial += ";" + Part;
}

// The model text may stand anywhere in Text. An empty or unfamiliar text gives stUnknown; the
// lower-case "unknown" row cannot match an upper-case text, but the result is the same.
TLUMOBType TLumoHardwarePrim::FindLumoModel(const std::string& Text) {
    const std::string Upper = UpperCase(Text);
    for (auto Row = LumoBTypeDefs.rbegin(); Row != LumoBTypeDefs.rend(); ++Row)
        if (Upper.find(Row->ModelText) != std::string::npos) return Row->Model;
    return stUnknown;
}

// ---- Writing the configuration ----

void TLumoHardwarePrim::SaveConfiguration(const std::string& FileName) {
    // Updates an existing file and creates none. The changes are collected in the ini object and
    // reach the disk with UpdateFile, so an exception on the way leaves the target as it was.
    const std::string Resolved = ResolveDeviceFileName(FileName);
    const std::string Target = FileNameIgnoringCase(Resolved);
    if (!FileExists(Target)) RaiseConfigNotFound(Resolved);
    // Refused before anything is written. (A folder is no file above.)
    if (const int Err = station::files::MayReplace(Target); Err == station::files::kNotRegular)
        throw EInOutError(Format("Cannot write file \"%s\" (not a regular file)", {Target}), EINVAL);
    else if (Err != 0)
        throw EInOutError(Format("Cannot write file \"%s\" (I/O error %d)", {Target, Err}), Err);

    // Written explicitly at the end, so that nothing is written after a failure and a failed
    // write reaches the caller.
    TZkIniFile Ini(Target);
    Ini.SetReadOnly(true);
    // A section the target lacks is copied whole from the device's own configuration file. One
    // that has any key is left as it stands, without merging.
    for (const char* Section : {"Spectrometer", "Information", "DensityFilter", "Linearity"}) {
        TStrings Keys;
        Ini.ReadSection(Section, Keys);
        if (!Keys.empty()) continue;
        TZkIniFile Source(FileNameIgnoringCase(ResolveDeviceFileName(ConfigFileName)));
        Source.SetReadOnly(true);
        Source.ReadSection(Section, Keys);
        for (const std::string& Key : Keys) Ini.WriteString(Section, Key, Source.ReadString(Section, Key, ""));
    }

    TStrings Keys;
    Ini.ReadSection(WavelengthCalibration, Keys);
    for (const std::string& Key : Keys) {
        int32_t Pixel;
        // The old points are removed first, since a point deleted from the calibration would
        // otherwise return with the next load. The coefficient keys are not numbers and stay, and
        // LoadConfigFromIni uses the points just when C0 reads 0.
        if (TryStrToInt(Key, Pixel)) Ini.DeleteKey(WavelengthCalibration, Key);
    }
    for (int32_t I = 0; I < WLCalibration.Count(); ++I) {
        const TCalibRec Point = WLCalibration.GetCalibRec(I);
        std::string Value = Format("%g", {Point.Value});
        // The number may be formatted with a decimal comma; the file gets a point whatever the
        // separator in use.
        if (const size_t Comma = Value.find(','); Comma != std::string::npos) Value[Comma] = '.';
        Ini.WriteString(WavelengthCalibration, Format("%d", {Point.Channel}), Value);
    }

    Ini.UpdateFile();
}

}  // namespace lumo
