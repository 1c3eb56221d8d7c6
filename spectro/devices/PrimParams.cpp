// Parameter sets and the device's properties: the set list and its selection, integration time,
// accumulations and auto-range limits, pixels and wavelengths, per-set and per-pixel values, and
// the background bookkeeping the setters rely on.

#include <algorithm>
#include <cmath>
#include <limits>

#include "devices/Prim.h"
#include "rtl/DateTime.h"

namespace lumo {

namespace {

// Values that index arrays are refused where they are set.
void CheckParameter(bool Valid) {
    if (!Valid) RaiseLumoError(ErrorInvalidParameter);
}

// Every per-pixel array here is sized by MaxPixels, so this tests the array bound and not the
// device's own pixel count, which may be smaller.
bool ValidPixel(int32_t Pixel) { return Pixel >= 0 && Pixel < MaxPixels; }

int32_t SaturateInt32(int64_t Value) {
    return static_cast<int32_t>(std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// A plain cast would wrap 40000 to a negative number; clamping first gives 32767.
int16_t SaturateInt16(int32_t Value) {
    return static_cast<int16_t>(std::clamp<int32_t>(Value, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

}  // namespace

// ---- Parameter sets ----

void TLumoHardwarePrim::InitializeParamSet(TLumoSet* Set) {
    // A null set is ignored. Otherwise the whole set is cleared first, so fields not named below
    // end at their defaults whatever the set held before.
    if (!Set) return;
    *Set = TLumoSet{};
    Set->IntegrationTime = 25;
    Set->Accumulations = 1;
    Set->NewDensityFilter = -1;
    // Factors of 1 are neutral in a product, whereas the zeros left by the clearing would wipe out
    // a spectrum multiplied by them.
    Set->Sensitivity.fill(1.0f);
    Set->Transmission.fill(1.0f);
    // A fresh set holds no measured background, so it starts by asking for one.
    Set->NeedBackground = true;
    Set->CalibrationParts = AllCalibrationParts;
}

void TLumoHardwarePrim::SetParamSet(int16_t Index) {
    // An equal index is not enough to return early: when the first set is added, ParamSetIndex may
    // already be 0 while CurrentSet is still null, and the selection must go through. Both checks
    // below throw before anything is assigned, so a refused index leaves the old selection in
    // place.
    if (Index == ParamSetIndex && CurrentSet) return;
    if (Index < 0 || Index >= GetParamSets())
        throw ELumoError("Error in selecting param set (invalid index)", ErrorWrongParamSet);
    TLumoSet* Set = ParamList[static_cast<size_t>(Index)].get();
    if (!Set) throw ELumoError("Error in selecting param set", ErrorWrongParamSet);
    CurrentSet = Set;
    ParamSetIndex = Index;
}

void TLumoHardwarePrim::SetParamSets(int16_t Count) {
    // A device in use never loses its last set; only destruction empties the list.
    if (Count < 1) RaiseLumoError(ErrorWrongParamSet);
    if (Count == GetParamSets()) return;
    // Sets are dropped from the end. With four sets, index 3 selected and Count 2, sets 3 and 2
    // go, CurrentSet becomes null, and the clamp below turns index 3 into 1 and selects that set.
    while (GetParamSets() > Count) {
        // The pointer does not own the set, so it is cleared before the set it points to is
        // destroyed.
        if (ParamList.back().get() == CurrentSet) CurrentSet = nullptr;
        ParamList.pop_back();
    }
    while (GetParamSets() < Count) {
        auto Set = std::make_unique<TLumoSet>();
        InitializeParamSet(Set.get());
        // Growing clones the entire current set, spectrum, background and flags included; the
        // defaults only survive when no set is selected yet. The sets are allocated one by one, so
        // CurrentSet stays valid when the list itself moves.
        if (CurrentSet) *Set = *CurrentSet;
        ParamList.push_back(std::move(Set));
    }
    SetParamSet(std::clamp<int16_t>(ParamSetIndex, 0, static_cast<int16_t>(GetParamSets() - 1)));
    CalculateSensitivities();
}

int32_t TLumoHardwarePrim::DeleteParamSet(int16_t Index) {
    // Unlike SetParamSets, a refusal is returned as a code and not raised. The last remaining set
    // cannot be deleted.
    if (Index < 0 || Index >= GetParamSets() || GetParamSets() <= 1) return ErrorWrongParamSet;
    // The comparison has to come before the erase, after which CurrentSet may point to a destroyed
    // set.
    const bool WasCurrent = ParamList[static_cast<size_t>(Index)].get() == CurrentSet;
    ParamList.erase(ParamList.begin() + Index);
    if (WasCurrent) {
        CurrentSet = ParamList.front().get();
        ParamSetIndex = 0;
    } else if (Index < ParamSetIndex) {
        // The selected set moved down one place. With index 3 selected and set 1 deleted, the same
        // set is now number 2; CurrentSet needs no change.
        --ParamSetIndex;
    }
    return 0;
}

// ---- Integration time, accumulations, auto-range limits ----

int32_t TLumoHardwarePrim::CalcIntegrationTimeAlign(int32_t T) const {
    // Rounds up to a whole number of steps: 25 with a step of 10 gives 2.5, then 3 steps, then 30.
    // A step of 0 or less turns alignment off.
    if (IntegrationTimeStep <= 0) return T;
    const int64_t Steps = Ceil(static_cast<Extended>(T) / IntegrationTimeStep);
    // The product is formed in 64 bits because rounding up a time close to the 32-bit limit can
    // pass it; the result then stays at the limit.
    return SaturateInt32(Steps * IntegrationTimeStep);
}

int32_t TLumoHardwarePrim::GetIntegrationTime() const {
    // The set keeps the time as requested and it is aligned on each read, so a later change of the
    // step takes effect without setting the time again.
    return CalcIntegrationTimeAlign(CurrentSet->IntegrationTime);
}

int32_t TLumoHardwarePrim::GetScanIntegrationTime() const {
    const int32_t T = GetIntegrationTime();
    // Zero passes here; only a negative time is refused.
    if (T < 0) RaiseIntegrationTimeOutOfRange(T);
    return T;
}

void TLumoHardwarePrim::SetIntegrationTime(int32_t Value) {
    const int32_t Aligned = CalcIntegrationTimeAlign(Value);
    // Aligned times are compared, and before the new value is stored. With a step of 10, going
    // from 21 to 29 is no change, as both mean 30, and the background stays usable.
    const bool Changes = GetIntegrationTime() != Aligned;
    if (GetOptions().Contains(soUseDarkcurrentArray) && !BackgroundArray.empty() &&
        Aligned <= BackgroundArray.back().Ms) {
        // The dark-current array reaches this time, so the background can come from it and no new
        // measurement is requested. A request already pending is kept even if this call changes
        // nothing.
        CurrentSet->NeedBackgroundFromArray = CurrentSet->NeedBackgroundFromArray || Changes;
    } else if (!GetNeedBackground() && Changes) {
        SetNeedBackground(true);
    }
    CurrentSet->IntegrationTime = Value;
}

void TLumoHardwarePrim::SetIntTimeMin(int32_t Value) {
    // A negative minimum would keep auto-ranging from ever reaching it.
    CheckParameter(Value >= 0);
    IntTimeMin = Value;
}

void TLumoHardwarePrim::SetIntTimeMax(int32_t Value) {
    // Zero is allowed and means no upper limit, as SetAutoIntegrationTimeMax reads it.
    CheckParameter(Value >= 0);
    IntTimeMax = Value;
}

void TLumoHardwarePrim::SetAccumulations(int32_t Value) {
    // The lower bound is applied last, so the result is at least 1 even if AccumulationsMax is
    // smaller.
    const int32_t A = std::max(std::min(Value, AccumulationsMax), 1);
    if (A == CurrentSet->Accumulations) return;
    CurrentSet->Accumulations = A;
    // This must follow the assignment, since GetBackgroundAccumulations reads the count from the
    // set. At 200 ms with a single set, going from 1 to 2 leaves the required background count at
    // 2, but 3 raises it to 3 and outdates a background taken with 2.
    if (!GetNeedBackground() && !MeasuringBackground &&
        GetBackgroundAccumulations() != BackgroundAccumulations)
        SetNeedBackground(true);
}

void TLumoHardwarePrim::SetAutoIntegrationTimeMax(int32_t Value) {
    const int32_t Min = GetIntTimeMin();
    int32_t Lo = Min;
    int32_t Hi = IntTimeMax == 0 ? std::numeric_limits<int32_t>::max() : IntTimeMax;
    if (GetOptions().Contains(soUseDarkcurrentArray) && !BackgroundArray.empty()) {
        // Auto-ranging has to stay within the times the array covers. With entries from 10 to
        // 1000, a minimum of 0 and a maximum of 500, a value of 2000 becomes 500 and a value of 5
        // becomes 10.
        Lo = std::max(BackgroundArray.front().Ms, Min);
        Hi = IntTimeMax == 0 ? BackgroundArray.back().Ms
                             : std::min(BackgroundArray.back().Ms, IntTimeMax);
    }
    // Lo can exceed Hi when the limits contradict each other, which std::clamp does not permit; in
    // this order Hi wins.
    AutoIntegrationTimeMax = std::min(std::max(Value, Lo), Hi);
}

void TLumoHardwarePrim::SetAutoIntegrationMinLevel(Extended Value) {
    AutoIntegrationMinLevel = std::clamp<Extended>(Value, 0, 1);
}

void TLumoHardwarePrim::SetAutoIntegrationMaxLevel(Extended Value) {
    AutoIntegrationMaxLevel = std::clamp<Extended>(Value, 0, 1);
}

// ---- Pixels and wavelengths ----

void TLumoHardwarePrim::SetPixels(int16_t Value) {
    // This is a count, so MaxPixels itself is valid, while SetDeadPixels takes the index of the
    // first visible pixel and must stay below it.
    CheckParameter(Value >= 0 && Value <= MaxPixels);
    Pixels = Value;
}

void TLumoHardwarePrim::SetDeadPixels(int16_t Value) {
    CheckParameter(ValidPixel(Value));
    DeadPixels = Value;
}

void TLumoHardwarePrim::SetVisiblePixels(int16_t Value) {
    CheckParameter(Value <= MaxPixels);
    VisiblePixels = std::max<int16_t>(Value, 1);
}

int16_t TLumoHardwarePrim::GetNm2Pixel(double Nm) const {
    // The sum of the two 16-bit members is an int, so it cannot wrap, and the end is held inside
    // the array.
    const int32_t Last = std::min<int32_t>(DeadPixels + VisiblePixels - 1, MaxPixels - 1);
    for (int32_t P = std::max<int32_t>(DeadPixels, 0); P <= Last; ++P)
        if (Nm <= XArray[P]) return static_cast<int16_t>(P);
    return -1;
}

double TLumoHardwarePrim::GetPixel2Nm(int16_t Pixel) {
    // Stricter than GetXArray: a pixel past the device's pixel count reads 0 even where the array
    // has an entry.
    if (Pixel < 0 || Pixel >= GetPixels() || !ValidPixel(Pixel)) return 0;
    return XArray[Pixel];
}

double TLumoHardwarePrim::GetXArray(int32_t Pixel) const {
    return ValidPixel(Pixel) ? XArray[Pixel] : 0;
}

void TLumoHardwarePrim::SetXArray(int32_t Pixel, double Nm) {
    CheckParameter(ValidPixel(Pixel));
    XArray[Pixel] = static_cast<float>(Nm);
}

// ---- Properties of the current set ----

double TLumoHardwarePrim::GetAmpOffset() const {
    // The stored offset is only masked, so it reappears once the flag is cleared.
    return SpecialIgnoreIAFactor ? 0.0 : CurrentSet->AmpOffset;
}

int16_t TLumoHardwarePrim::GetDelayTime() const { return SaturateInt16(CurrentSet->DelayTime); }

int16_t TLumoHardwarePrim::GetFlashDelayTime() const {
    return SaturateInt16(CurrentSet->FlashDelayTime);
}

void TLumoHardwarePrim::SetMaxAdcPixel(int32_t Value) {
    CurrentSet->MaxADCPixel = SaturateInt16(Value);
}

void TLumoHardwarePrim::SetNewDensityFilter(int16_t Value) {
    // Here the filter is only noted in the set, with -1 accepted as well; SetDensityFilter also
    // makes it the device's filter and recalculates the sensitivities.
    CheckParameter(Value >= -1 && Value < FilterCount);
    CurrentSet->NewDensityFilter = Value;
}

void TLumoHardwarePrim::SetDensityFilter(int16_t Value) {
    CheckParameter(Value >= -1 && Value < FilterCount);
    CurrentSet->NewDensityFilter = Value;
    // NewDensityFilter belongs to the set but DensityFilter to the device, so the recalculation
    // depends on the device's value changing.
    if (Value != DensityFilter) {
        DensityFilter = Value;
        CalculateSensitivities();
    }
}

void TLumoHardwarePrim::SetViso100(int16_t Value) {
    CheckParameter(Value >= 0 && Value < Viso100Count);
    CurrentSet->Viso100 = Value;
    CalculateSensitivities();
}

void TLumoHardwarePrim::SetViso100Distance(Extended Value) {
    CurrentSet->Viso100Distance = static_cast<double>(Value);
    CalculateSensitivities();
}

void TLumoHardwarePrim::SetCalibrationParts(TCalibrationParts Value) {
    // The exclusive or leaves just the parts that were switched. Going from wavelength and
    // sensitivity to sensitivity and transmission yields wavelength and transmission, so both
    // updates below run.
    const TCalibrationParts Changed =
        TCalibrationParts::FromBits(CurrentSet->CalibrationParts.Bits() ^ Value.Bits());
    CurrentSet->CalibrationParts = Value;
    if (Changed.Contains(cpWavelength)) UpdateWLCalibration();
    constexpr TCalibrationParts SensitivityParts{cpSensitivity,        cpDensityFactor,
                                                 cpDensitySpectral,    cpVISOApertureFactor,
                                                 cpVISODistanceFactor, cpTransmission};
    if (!(Changed * SensitivityParts).Empty()) CalculateSensitivities();
}

void TLumoHardwarePrim::SetUseTransmission(bool Value) {
    TCalibrationParts Parts = GetCalibrationParts();
    if (Value)
        Parts.Include(cpTransmission);
    else
        Parts.Exclude(cpTransmission);
    // Going through the setter brings the recalculation with it, and only if the flag really
    // changed.
    SetCalibrationParts(Parts);
}

double TLumoHardwarePrim::GetData(int32_t Pixel) const {
    // The per-pixel getters answer 0 outside the array, while the matching setters raise an error.
    return ValidPixel(Pixel) ? CurrentSet->Data[Pixel] : 0;
}

void TLumoHardwarePrim::SetData(int32_t Pixel, double Value) {
    CheckParameter(ValidPixel(Pixel));
    CurrentSet->Data[Pixel] = static_cast<float>(Value);
    // A value written into a measured spectrum leaves its conditions as they were.
    CurrentSet->HasSpectrum = true;
}

double TLumoHardwarePrim::GetBackground(int32_t Pixel) const {
    return ValidPixel(Pixel) ? CurrentSet->Background[Pixel] : 0;
}

void TLumoHardwarePrim::SetBackground(int32_t Pixel, double Value) {
    CheckParameter(ValidPixel(Pixel));
    CurrentSet->Background[Pixel] = static_cast<float>(Value);
}

double TLumoHardwarePrim::GetTransmission(int32_t Pixel) const {
    return ValidPixel(Pixel) ? CurrentSet->Transmission[Pixel] : 0;
}

void TLumoHardwarePrim::SetTransmission(int32_t Pixel, double Value) {
    CheckParameter(ValidPixel(Pixel));
    CurrentSet->Transmission[Pixel] = static_cast<float>(Value);
}

double TLumoHardwarePrim::GetSensitivity(int32_t Pixel) const {
    // The read goes through SelectedSensitivity(), whereas SetSensitivity writes the Sensitivity
    // array directly.
    return ValidPixel(Pixel) ? CurrentSet->SelectedSensitivity()[Pixel] : 0;
}

void TLumoHardwarePrim::SetSensitivity(int32_t Pixel, double Value) {
    CheckParameter(ValidPixel(Pixel));
    CurrentSet->Sensitivity[Pixel] = static_cast<float>(Value);
}

// ---- Device properties ----

double TLumoHardwarePrim::GetDensityFactors(int16_t Filter) const {
    return Filter >= 0 && Filter < FilterCount ? DensityFactors[Filter] : 0;
}

void TLumoHardwarePrim::SetDensityFactors(int16_t Filter, double Value) {
    CheckParameter(Filter >= 0 && Filter < FilterCount);
    DensityFactors[Filter] = Value;
}

// ---- Background ----

bool TLumoHardwarePrim::GetNeedBackground() {
    if (!CurrentSet) return true;
    if (GetOptions().Contains(soAutoRemeasureBackground) && BackgroundRemeasureInterval != 0) {
        const TDateTime Stamp = CurrentSet->BackgroundTimeStamp;
        // A stamp of 0 counts as no background taken. With an interval of 60000 ms, an age of
        // exactly 60000 is still accepted and 60001 is not; the set's own flag asks for a
        // background regardless of age.
        return Stamp == 0 || MillisecondsBetween(Now(), Stamp) > BackgroundRemeasureInterval ||
               CurrentSet->NeedBackground;
    }
    return CurrentSet->NeedBackground;
}

void TLumoHardwarePrim::SetNeedBackground(bool Value) {
    if (CurrentSet) CurrentSet->NeedBackground = Value;
}

int32_t TLumoHardwarePrim::GetBackgroundAccumulations() const {
    int32_t A = 1;
    // The largest count over all sets is used, not just the current one's, but the time below is
    // that of the current set.
    for (const auto& Set : ParamList) A = std::max(A, Set->Accumulations);
    const int32_t Time = GetIntegrationTime();
    // Short times get more averaging: 10 ms gives 5, 200 ms gives the floor of 2, and 0 is treated
    // as 1 ms and gives 50. From 30000 ms on, one scan is enough unless a set asks for more.
    int32_t N = std::max(50 / std::max(Time, 1), 2);
    if (Time >= 30000) N = 1;
    return std::max(A, N);
}

void TLumoHardwarePrim::SetBackgroundArrayDepth(int32_t Value) {
    if (Value < 0 || Value > std::numeric_limits<int16_t>::max()) RaiseLumoError(ErrorOutOfRange);
    // Resizing keeps the leading entries, so a depth change alone does not discard what they hold.
    if (Value != GetBackgroundArrayDepth()) BackgroundArray.resize(static_cast<size_t>(Value));
}

void TLumoHardwarePrim::GenerateDefaultBackgroundArray() {
    SetBackgroundArrayDepth(static_cast<int32_t>(BackgroundTimes.size()));
    for (size_t I = 0; I < BackgroundTimes.size(); ++I) {
        TBackgroundRec& Entry = BackgroundArray[I];
        // The times need to ascend: SetIntegrationTime takes the last entry as the longest time
        // covered and SetAutoIntegrationTimeMax the first as the shortest. Entries kept from
        // before are overwritten completely.
        Entry.Ms = BackgroundTimes[I];
        Entry.Accumulations = 0;
        Entry.Counts.fill(0.0f);
    }
}

}  // namespace lumo
