// The measurement pipeline: one measurement at a fixed time or auto-ranged, the background
// measurements (normal and dark-current array) and the questions around them: when a
// background is due, how saturated the last scan was, whether the filter must move.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "devices/Prim.h"
#include "rtl/DateTime.h"

namespace lumo {

namespace {

// Limits the trials that count. A saturated scan that can still be shortened is not counted, so a
// run may take more scans than this.
constexpr int32_t AutoRangeTrials = 10;
// The most pairs of scans spent on the amplifier offset if successive estimates do not agree.
constexpr int32_t OffsetTrials = 9;
constexpr int32_t HighestAutoRangeFilter = 4;

// Times are doubled and multiplied in 64 bits; clamping before the cast keeps a large one from
// wrapping to a negative time.
int32_t SaturateInt32(int64_t Value) {
    return static_cast<int32_t>(std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Nearest integer, ties to even, of a finite value; saturated to the int32 range.
int32_t RoundToInt32(Extended Value) {
    // The clamp comes before Round, so that 1e30 becomes 2147483647 instead of overflowing in the
    // conversion to an integer.
    constexpr Extended Lo = std::numeric_limits<int32_t>::min();
    constexpr Extended Hi = std::numeric_limits<int32_t>::max();
    return SaturateInt32(Round(std::clamp(Value, Lo, Hi)));
}

// The pixels of a set that a scan fills.
int32_t PixelCount(int32_t Pixels) { return std::clamp<int32_t>(Pixels, 0, MaxPixels); }

// A dark level for storage: the negated data of a dark scan, 0 where that is not finite (a
// scan at 0 ms has an infinite FIA factor).
float DarkLevel(float Data) { return std::isfinite(Data) ? -Data : 0.0f; }

[[noreturn]] void RaiseBackgroundNecessary() {
    throw Exception("Background measurement necessary!", ErrorDarkArrayTime);
}

}  // namespace

// Both ends are inclusive and are clipped to the array, so the divisor counts just the pixels
// summed: First -5 and Last 3 average the four pixels 0 to 3. A range that is empty after clipping
// gives 0 rather than a division by 0.
Extended MeanArray(const TFloatArray& A, int32_t First, int32_t Last) {
    First = std::max(First, 0);
    Last = std::min(Last, MaxPixels - 1);
    if (First > Last) return 0;
    Extended Sum = 0;
    for (int32_t P = First; P <= Last; ++P) Sum += A[P];
    return Sum / (Last - First + 1);
}

// ---- Measurement ----

int16_t TLumoHardwarePrim::PerformMeasurement() { return DoMeasure(); }

// Sets the filter and brings the background up to date before choosing between a fixed and an
// auto-ranged scan. While a background is being measured both preparations and auto-ranging are
// skipped; otherwise a dark scan would have its freshly cleared background filled again from the
// array.
int16_t TLumoHardwarePrim::DoMeasure() {
    const bool UseArray =
        GetOptions().Contains(soUseDarkcurrentArray) && !BackgroundArray.empty();
    if (!MeasuringBackground) {
        if (GetNewDensityFilter() != DensityFilter) SetDensityFilter(GetNewDensityFilter());
        // An empty array covers no time.
        const int32_t T = GetIntegrationTime();
        // Times outside the array are left out here because UpdateCurrentBackgroundFromArray
        // raises for them. The front and back entries stand for the shortest and longest time,
        // which needs the array in ascending order.
        if (UseArray && BackgroundArray.front().Ms <= T && T <= BackgroundArray.back().Ms &&
            GetNeedBackgroundFromArray())
            UpdateCurrentBackgroundFromArray();
    }

    int32_t MaxTime = AutoIntegrationTimeMax;
    // Beyond the last entry there is nothing to interpolate a background from, so auto-ranging
    // must not go past it.
    if (UseArray) MaxTime = std::min(MaxTime, BackgroundArray.back().Ms);

    const TsoOptions O = GetOptions();
    // Auto-ranging changes the time from scan to scan and so needs a background for each, from the
    // shutter or from the array. Without either the scan stays fixed.
    if (O.Contains(soAutorangeMeasurement) &&
        (O.Contains(soShutter) || O.Contains(soUseDarkcurrentArray)) && !MeasuringBackground)
        return DoMeasureAutoRange(MaxTime);
    return DoMeasureFix();
}

// Both steps report through Error, and a negative value becomes an exception here. Callers can
// thus rely on data being present when this returns; zero or a positive code passes through.
int16_t TLumoHardwarePrim::DoMeasureFix() {
    StartMeasure();
    if (Error >= 0) ReadSpectrum();
    if (Error < 0) throw ELumoError(TranslateError(Error), Error);
    return 0;
}

// The conditions are recorded after a successful read, so that a failed one does not relabel the
// spectrum kept before.
void TLumoHardwarePrim::ReadSpectrum() {
    ReadData();
    if (Error >= 0) KeepSpectrum();
}

// Set supplies the settings and may be another set than the current one, but the highest ADC value
// is read from the current set and the record is stored there, beside the data it describes.
void TLumoHardwarePrim::KeepSpectrum(const TLumoSet& Set, int16_t Filter) {
    TSpectrumConditions C;
    C.IntegrationTime = CalcIntegrationTimeAlign(Set.IntegrationTime);
    C.Accumulations = Set.Accumulations;
    C.MaxADCValue = CurrentSet->MaxADCValue;
    C.DensityFilter = Filter;
    C.Viso100 = Set.Viso100;
    C.Viso100Distance = Set.Viso100Distance;
    C.AmpOffset = SpecialIgnoreIAFactor ? 0.0 : Set.AmpOffset;
    // A failed temperature reading must not cost the spectrum. Other errors than the one below
    // leave the temperature as TSpectrumConditions initialises it.
    try {
        C.CCDTemperature = GetCCDTemperature();
    } catch (const Exception& E) {
        // Too warm: kept as read, refused where the label is read, as a reading at the save was.
        if (E.HelpContext() == ErrorCCDTemperature) C.CCDTemperature = CCDTemperature;
    }
    CurrentSet->MeasuredWith = C;
    // SaveSpectrum refuses the set until this flag is set.
    CurrentSet->HasSpectrum = true;
}

// Repeats scans until the peak lies between the two levels or neither time nor filter can help
// further. Each pass sets the time, renews the background if one is due, scans, and derives the
// next time or filter from the peak. The last scan stays in the current set as the result.
int16_t TLumoHardwarePrim::DoMeasureAutoRange(int32_t MaxTime) {
    int32_t T = GetIntegrationTime();
    const TTriggerSource SavedTrigger = TriggerSource;
    // DoMeasure is called again below. Without this option it takes the fixed path; with it the
    // two methods would call each other without end.
    SetOptions(GetOptions() - TsoOptions{soAutorangeMeasurement});

    // Trigger and option are put back on success and on failure alike. The time and filter reached
    // are kept, as they belong to the spectrum.
    auto Restore = [&] {
        SetTriggerSource(SavedTrigger);
        SetOptions(GetOptions() + TsoOptions{soAutorangeMeasurement});
    };

    try {
        int32_t Trials = 0;
        while (Trials < AutoRangeTrials) {
            const int32_t Min = GetIntTimeMin();
            // IntTimeMax 0 is no upper bound.
            const int32_t Hi =
                std::max(IntTimeMax == 0 ? MaxTime : std::min(IntTimeMax, MaxTime), Min);
            // Hi was raised to Min where needed, since std::clamp requires bounds in order.
            T = std::clamp(T, Min, Hi);
            bool Done = false;

            SetIntegrationTime(T);
            // The dark scan has to come before the light scan, because both read into the current
            // set and it would overwrite the spectrum. The shutter is switched back on either way
            // out.
            if (GetNeedBackground()) {
                SetShutter(ssOn);
                try {
                    MeasureBackground();
                } catch (...) {
                    SetShutter(ssOff);
                    throw;
                }
                SetShutter(ssOff);
            }
            DoMeasure();
            // Only the first trial waits for the configured trigger.
            if (!GetTriggerOptions().Contains(trgForEachAutoRangeTrial))
                SetTriggerSource(trgSoftware);

            const TsoOptions O = GetOptions();
            const bool FilterMayMove = O.Contains(soAutorangeFilter);
            // One filter step is reckoned as a factor of ten in time, so a lighter filter is
            // considered when a tenth of the time still lies above the minimum. The product is
            // formed in 64 bits so that it cannot overflow.
            const int64_t TenMin = int64_t{10} * Min;
            const Extended Peak = GetMaxAdcValue();
            // The levels are fractions of full scale. Low and High exclude each other, and a peak
            // exactly at the minimum level is already in range.
            const bool Low = Peak < AutoIntegrationMinLevel * static_cast<Extended>(MaxCounts);
            const bool High =
                !Low && Peak >= AutoIntegrationMaxLevel * static_cast<Extended>(MaxCounts);

            if (Low) {
                // This is sqrt(0.95 * max * min), a little below the geometric mean of the two
                // levels, which leaves room on both sides. Levels of 0.9 and 0.4 give about 0.585.
                const Extended Target =
                    std::sqrt(95 * AutoIntegrationMaxLevel * AutoIntegrationMinLevel * 100) / 100;
                const Extended Offset = GetAmpOffset();
                const Extended Divisor = Peak - Offset;
                // A scan at 0 ms scales from 1 ms; otherwise every later trial would stay at 0.
                const Extended From = T > 0 ? T : 1;
                // Counts above the offset are taken as proportional to time. With 10 ms, offset
                // 1000, a peak of 6000 and a goal of 31000 counts, the next time is 10 * 30000 /
                // 5000 = 60 ms.
                const Extended Scaled = From * (Target * MaxCounts - Offset) / Divisor;
                // No usable peak above the offset: as far as the time can go.
                const bool Unbounded = !(Divisor > 0) || !std::isfinite(Scaled);
                // The largest integer stands for "longer than possible", which steers the choice
                // below to a lighter filter or to the longest time.
                const int32_t Next =
                    Unbounded ? std::numeric_limits<int32_t>::max() : RoundToInt32(Scaled);
                if (!Unbounded && Next <= MaxTime) {
                    T = Next;
                } else if (FilterMayMove && DensityFilter >= 1 && Next > TenMin) {
                    // The time alone cannot reach the goal, so the lighter filter takes over a
                    // factor of ten: a wanted 5000 ms becomes 500 ms.
                    SetDensityFilter(static_cast<int16_t>(DensityFilter - 1));
                    T = std::max(Next / 10, Min);
                } else {
                    // The longest time is tried before giving up; the search ends here once the
                    // scan just made already ran at it.
                    T = MaxTime;
                    Done = GetIntegrationTime() == MaxTime;
                }
            } else if (!High) {
                // The peak is good, yet a lighter filter with a tenth of the time gives a similar
                // one sooner. With a minimum of 10 ms, 200 ms becomes 20 ms and is scanned again.
                if (FilterMayMove && T > TenMin && DensityFilter >= 1) {
                    SetDensityFilter(static_cast<int16_t>(DensityFilter - 1));
                    T = std::max(T / 10, Min);
                } else {
                    Done = true;
                }
            } else if (T > Min) {
                // A peak this high may be clipped and does not tell by how much to shorten, so the
                // time is quartered: 400, 100, 25, then the minimum of 10 ms.
                T = std::max(T / 4, Min);
            } else if (FilterMayMove && DensityFilter < HighestAutoRangeFilter) {
                // The time is at its minimum, so a denser filter is what remains; T stays as it is
                // for the next pass.
                SetDensityFilter(static_cast<int16_t>(DensityFilter + 1));
            } else {
                Done = true;
            }

            if (Done) break;
            // Shortening a saturated scan is free until the minimum time is reached.
            if (!(High && T > Min)) ++Trials;
        }
    } catch (...) {
        Restore();
        throw;
    }
    Restore();
    return 0;
}

// ---- Background ----

int16_t TLumoHardwarePrim::MeasureBackground() {
    // Noted before the scans as the reference for GetDarkCurrentRemeasurementReasons. The methods
    // called below clear the background with KeepTemperature set, which preserves it.
    SetDCCCDTemperature(GetCurrentCCDTemperature());
    if (!GetOptions().Contains(soUseDarkcurrentArray)) return MeasureBackgroundNormal();
    const int16_t Result = MeasureBackgroundArray();
    // The array run may leave the current set still in need of a background, and then it gets one
    // at its own time.
    if (GetNeedBackground()) MeasureBackgroundNormal();
    return Result;
}

// First finds the amplifier offset from pairs of short scans, then makes the dark scan at the
// set's own time and stores it as background. The need for a background is raised at the start and
// withdrawn at the very end, so a failure in between leaves it standing.
int16_t TLumoHardwarePrim::MeasureBackgroundNormal() {
    SetError(0);
    Extended Prev = 0;
    MeasuringBackground = true;
    SetNeedBackground(true);
    const TTriggerSource SavedTrigger = TriggerSource;
    SetTriggerSource(trgSoftware);
    const int32_t T0 = GetIntegrationTime();
    const int32_t A0 = GetAccumulations();

    auto RestoreSettings = [&] {
        SetAccumulations(A0);
        SetTriggerSource(SavedTrigger);
    };

    try {
        // Makes DoLinearization answer no, so the offset scans run without the linearity table.
        // Both ways out of this block clear it again, before the dark scan.
        DisableLinearity = true;
        ClearBackground(true);
        try {
            // The amplifier offset: the zero-time intercept of the mean counts at two times.
            // A minimum time of 0 would make both times 0.
            const int64_t Min = GetIntTimeMin();
            int64_t T1 = std::max<int64_t>(Min, 1);
            int64_t T2 = 2 * T1;
            SetAccumulations(10);
            const int32_t Last = PixelCount(GetPixels()) - 1;
            // The hundred or so pixels around the middle: 1024 pixels give 462 to 562. With no
            // pixels Hi is -1, the range is empty and MeanArray returns 0.
            const int32_t Lo = std::clamp(GetPixels() / 2 - 50, 0, std::max(Last, 0));
            const int32_t Hi = std::min(GetPixels() / 2 + 50, Last);

            // The mean counts per accumulation of one scan at the set time.
            auto MeanCounts = [&] {
                DoMeasureFix();
                return MeanArray(CurrentSet->RawData, Lo, Hi) /
                       GetAccumulationsFactor(GetAccumulations());
            };

            for (int32_t Trial = 0; Trial < OffsetTrials;) {
                Extended M1, M2;
                try {
                    SetIntegrationTime(SaturateInt32(T1));
                    // Each trial starts from 0 and not from the last estimate, so that successive
                    // results are comparable estimates of the same offset.
                    SetAmpOffset(0);
                    M1 = MeanCounts();
                    SetIntegrationTime(SaturateInt32(T2));
                    M2 = MeanCounts();
                } catch (const ELumoError& E) {
                    // The hardware cannot average scans this short: double both times.
                    if (E.HelpContext() != ErrorAveragingFailed || T2 >= 20 * Min) throw;
                    // A retry does not use up a trial. With a minimum of 3 ms the pairs run 3/6,
                    // 6/12, 12/24, 24/48 and 48/96; a failure at the last is passed on, as 96 is
                    // not below 60.
                    T1 = T2;
                    T2 = 2 * T2;
                    continue;
                }
                // The line through both points, read at time 0. Means of 1100 at 10 ms and 1200 at
                // 20 ms give (20 * 1100 - 10 * 1200) / 10 = 1000. T2 is twice T1 and T1 at least
                // 1, so the divisor is positive.
                const Extended Offset = (T2 * M1 - T1 * M2) / (T2 - T1);
                SetAmpOffset(static_cast<double>(Offset));
                ++Trial;
                if (Offset != 0) {
                    // Two successive estimates within about ten percent end the search: 980 then
                    // 1000 gives 0.98. Prev starts at 0, so the first trial cannot end it.
                    const Extended Ratio = Prev / Offset;
                    if (Ratio >= 0.9L && Ratio <= 1.1L) break;
                }
                Prev = Offset;
            }
        } catch (...) {
            // This handler undoes what the offset search changed; the outer one then restores
            // accumulations and trigger and clears MeasuringBackground.
            DisableLinearity = false;
            SetIntegrationTime(T0);
            throw;
        }
        DisableLinearity = false;
        SetIntegrationTime(T0);

        // The dark scan.
        SetAccumulations(A0);
        // Asked with the user's accumulations back in place, not the ten used for the offset.
        BackgroundAccumulations = GetBackgroundAccumulations();
        SetAccumulations(BackgroundAccumulations);
        DoMeasureFix();
        CurrentSet->BackgroundTimeStamp = Now();
        TLumoSet& Set = *CurrentSet;
        const int32_t Count = PixelCount(GetPixels());
        // The background is kept with its sign reversed: a dark signal of 0.5 is stored as -0.5.
        // GetRelativeSaturation relies on this when it turns the sign back.
        for (int32_t P = 0; P < Count; ++P) Set.Background[P] = DarkLevel(Set.Data[P]);
    } catch (...) {
        RestoreSettings();
        MeasuringBackground = false;
        throw;
    }
    RestoreSettings();
    SetNeedBackground(false);
    MeasuringBackground = false;
    return Error;
}

// Runs a normal background first, which also finds the amplifier offset, then makes one dark scan
// at the time of each entry. The current set serves as the scan buffer, so its own background is
// saved and put back.
int16_t TLumoHardwarePrim::MeasureBackgroundArray() {
    const TTriggerSource SavedTrigger = TriggerSource;
    SetTriggerSource(trgSoftware);
    const int32_t T0 = GetIntegrationTime();
    const int32_t A0 = GetAccumulations();
    // The current set's own background, which the dark scans below clear.
    std::optional<TFloatArray> SetBackground;
    TDateTime SetStamp = 0;

    auto Restore = [&] {
        SetAccumulations(A0);
        SetIntegrationTime(T0);
        SetTriggerSource(SavedTrigger);
        // Empty if the normal background failed; then there is no saved copy to put back.
        if (SetBackground) {
            CurrentSet->Background = *SetBackground;
            CurrentSet->BackgroundTimeStamp = SetStamp;
        }
        MeasuringBackground = false;
    };

    try {
        MeasureBackgroundNormal();
        // MeasureBackgroundNormal cleared the flag on return. Without it DoMeasure could change
        // the filter, interpolate from the array being filled, or start auto-ranging.
        MeasuringBackground = true;
        SetBackground = CurrentSet->Background;
        SetStamp = CurrentSet->BackgroundTimeStamp;

        // An entry changes only once its scan succeeded: a failure part way leaves entries
        // that are each a measurement at their time, the stamp telling the oldest.
        for (size_t I = 0; I < BackgroundArray.size(); ++I) {
            SetIntegrationTime(BackgroundArray[I].Ms);
            // Undoes the accumulations of the previous entry, so that each one's figure is derived
            // from the user's setting.
            SetAccumulations(A0);
            const int32_t Accumulations = GetBackgroundAccumulations();
            SetAccumulations(Accumulations);
            // The background of the scan before must be gone, or it could enter this dark level.
            ClearBackground(true);
            DoMeasure();
            TBackgroundRec& Entry = BackgroundArray[I];
            Entry.Accumulations = Accumulations;
            // Pixels beyond the present count read as 0 instead of keeping values from an earlier,
            // longer scan.
            Entry.Counts.fill(0.0f);
            const int32_t Count = PixelCount(GetPixels());
            for (int32_t P = 0; P < Count; ++P) Entry.Counts[P] = DarkLevel(CurrentSet->Data[P]);
        }

        DarkArrayTimeStamp = Now();
        BackgroundAccumulations = 0;
        SetNeedBackground(false);
        // Each set holds a background interpolated from the old entries, if any; the flag makes
        // DoMeasure derive it anew.
        for (const auto& Set : ParamList) Set->NeedBackgroundFromArray = true;
    } catch (...) {
        Restore();
        throw;
    }
    Restore();
    return 0;
}

// Fills the current set's background for its integration time, copying an entry that matches
// exactly and interpolating linearly between neighbours otherwise. A time below the first or above
// the last entry is an error, not an extrapolation.
void TLumoHardwarePrim::UpdateCurrentBackgroundFromArray() {
    const int32_t T = GetIntegrationTime();
    const TBackgroundArray& D = BackgroundArray;
    // The highest entry at or below T; nothing to take or interpolate from without one.
    auto Below =
        std::find_if(D.rbegin(), D.rend(), [T](const TBackgroundRec& E) { return E.Ms <= T; });
    if (Below == D.rend() || (Below == D.rbegin() && Below->Ms < T)) {
        SetError(ErrorDarkArrayTime);
        RaiseBackgroundNecessary();
    }
    // Turns the reverse iterator into a forward index: in an array of four, a match on the second
    // entry is 2 away from rend, which gives 1.
    const size_t I = static_cast<size_t>(D.rend() - Below) - 1;

    TLumoSet& Set = *CurrentSet;
    const int32_t Count = PixelCount(GetPixels());
    if (D[I].Ms == T) {
        std::copy_n(D[I].Counts.begin(), Count, Set.Background.begin());
    } else {
        // Every later entry lies above T, so the span is positive.
        const TBackgroundRec& A = D[I];
        const TBackgroundRec& B = D[I + 1];
        // The share of the way from A to B. Entries at 100 and 200 ms with levels -2 and -6 give F
        // = 0.25 and a level of -3 at 125 ms.
        const Extended F = static_cast<Extended>(int64_t{T} - A.Ms) /
                           static_cast<Extended>(int64_t{B.Ms} - A.Ms);
        for (int32_t P = 0; P < Count; ++P) {
            const Extended Ca = A.Counts[P];
            Set.Background[P] = static_cast<float>(Ca + (Extended{B.Counts[P]} - Ca) * F);
        }
    }
    // The stamp is that of the dark scans, so the age of the background reflects the measurement
    // and not this calculation.
    Set.BackgroundTimeStamp = DarkArrayTimeStamp;
    Set.NeedBackground = false;
    Set.NeedBackgroundFromArray = false;
}

TDarkCurrentRemeasurementReasons TLumoHardwarePrim::GetDarkCurrentRemeasurementReasons() {
    TDarkCurrentRemeasurementReasons Reasons;
    if (GetNeedBackground()) Reasons.Include(dcrrNeedBackground);
    // A limit of 0 or less switches the temperature check off.
    if (DCMaxDeltaTemperature > 0 && GetOptions().Contains(soGetTemperature)) {
        const double Dark = GetDCCCDTemperature();
        // NaN means no dark temperature is known, as after ClearBackground without
        // KeepTemperature. It needs its own test, because a comparison with NaN is false and would
        // report no reason.
        if (std::isnan(Dark) || std::fabs(GetCCDTemperature() - Dark) > DCMaxDeltaTemperature)
            Reasons.Include(dcrrTemperature);
    }
    return Reasons;
}

void TLumoHardwarePrim::InvalidateBackground() {
    // The entries keep their times and levels; the zero stamp alone marks them as outdated.
    if (Options.Contains(soUseDarkcurrentArray)) DarkArrayTimeStamp = 0;
}

int32_t TLumoHardwarePrim::GetBackgroundArrayMs(int32_t Index) const {
    if (Index < 0 || Index >= GetBackgroundArrayDepth()) RaiseLumoError(ErrorOutOfRange);
    return BackgroundArray[static_cast<size_t>(Index)].Ms;
}

void TLumoHardwarePrim::SetBackgroundArrayMs(int32_t Index, int32_t Ms) {
    if (Index < 0 || Index >= GetBackgroundArrayDepth()) RaiseLumoError(ErrorOutOfRange);
    // The lookups need entries in ascending order, and nothing is sorted here, so callers must
    // keep it. The levels stay those of the former time until the next MeasureBackgroundArray.
    BackgroundArray[static_cast<size_t>(Index)].Ms = Ms;
}

// Returns the stored level with its reversed sign. Pixel is checked against the array size, not
// the pixel count in use.
Extended TLumoHardwarePrim::GetBackgroundArrayValue(int32_t Index, int32_t Pixel) const {
    if (Index < 0 || Index >= GetBackgroundArrayDepth() || Pixel < 0 || Pixel >= MaxPixels)
        RaiseLumoError(ErrorOutOfRange);
    return BackgroundArray[static_cast<size_t>(Index)].Counts[Pixel];
}

// ---- Figures of the last scan ----

Extended TLumoHardwarePrim::GetRelativeSaturation() {
    const int32_t Pixel = GetMaxAdcPixel();
    float Dark = 0;
    // Turns the stored sign back to a positive dark signal; a background of the other sign counts
    // as none. A pixel outside the array leaves it at 0.
    if (Pixel >= 0 && Pixel < MaxPixels) Dark = std::max(0.0f, -CurrentSet->Background[Pixel]);
    const double T = GetIntegrationTime();
    if (T <= 0) return 0;
    const double Den = (MaxCounts - GetAmpOffset()) / T - Dark;
    const double Num = GetMaxAdcValue() / T - Dark;
    // Written as a negation so that NaN is caught together with zero and negative values.
    if (!(Den > 0)) return 0;
    const double Result = 100 * Num / Den;
    if (!std::isfinite(Result)) return 0;
    return std::clamp(Result, 0.0, 100.0);
}

// A move is due when it is forced, when the requested filter differs from the one last set, or
// when the filter actually in place is not the requested one. Devices without a filter answer no
// before any of this is asked.
bool TLumoHardwarePrim::GetNeedDensityFilterChange() {
    if (!GetOptions().Contains(soFilter)) return false;
    return ForceFilter || GetNewDensityFilter() != DensityFilter ||
           GetActualFilter() != GetNewDensityFilter();
}

}  // namespace lumo
