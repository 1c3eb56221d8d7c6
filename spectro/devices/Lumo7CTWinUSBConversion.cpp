// The USB spectrometer model's scan conversion: the mean scan of an acquisition (or a track of
// the multitrack buffer) into the current set's raw counts and data, with dead pixels, box-car,
// odd/even correction, the temperature-corrected offset, the largest count and linearity; the
// background bookkeeping of that offset and the external ADC.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "base/zkNumNode.h"
#include "devices/CommonTypes.h"
#include "devices/LargestCount.h"
#include "devices/Lumo7CTWinUSB.h"
#include "usb/Lumo7IfeHardware.h"

namespace lumo {

namespace {

// The dead pixels: the non-zero entries of the list, ascending, each once. Pixel 0 is never
// dead (an empty entry is 0).
class TDeadPixels {
public:
    explicit TDeadPixels(const TIArray& List) {
        for (const int16_t P : List)
            if (P > 0) Pixels[Count++] = P;
        std::sort(Pixels.begin(), Pixels.begin() + Count);
        Count = static_cast<size_t>(std::unique(Pixels.begin(), Pixels.begin() + Count) - Pixels.begin());
    }
    std::span<const int16_t> All() const { return {Pixels.data(), Count}; }

private:
    TIArray Pixels{};
    size_t Count = 0;
};

// Each run of adjacent dead pixels becomes the straight line between its living neighbours;
// runs touching either end of the sensor are left alone.
void InterpolateDeadPixels(TUSBDoubleArray& Scan, const TDeadPixels& Dead, int32_t Pixels) {
    const std::span<const int16_t> D = Dead.All();
    for (size_t I = 0; I < D.size();) {
        const int32_t First = D[I];
        int32_t N = 1;
        while (I + N < D.size() && D[I + N] == First + N) ++N;
        if (First >= 1 && First <= Pixels - N - 1) {
            const Extended Left = Scan[First - 1];
            const Extended Right = Scan[First + N];
            const Extended Step = (Right - Left) / (N + 1);
            for (int32_t K = 0; K < N; ++K) Scan[First + K] = static_cast<double>(Left + Step * (K + 1));
        }
        I += static_cast<size_t>(N);
    }
}

// The linearity correction of X, the table position L carried from one value to the next.
Extended Linearize(const TRecArray& Table, Extended X, int32_t& L) {
    while (L > 0 && X < Table[L - 1].Counts) --L;
    while (X > Table[L].Counts && L < LinearityCount - 1) ++L;
    if (L == 0) return X * Table[0].Factor;
    return X * (Table[L - 1].Factor + (X - Table[L - 1].Counts) * Table[L].Slope);
}

// The mean of Count values, summed in extended precision; the first value for a count of 0.
Extended BoxCar(const double* Values, uint32_t Count) {
    if (Count == 0) return Values[0];
    Extended Sum = 0;
    for (uint32_t I = 0; I < Count; ++I) Sum += Values[I];
    return Sum / Count;
}

int32_t PixelCount(int32_t Pixels) { return std::clamp(Pixels, 0, USBMaxPixels); }

// A value as stored in a set's array: 0 when it is not finite in single precision (as
// SingleOrZero, inline: the conversion runs twice per pixel).
template <class T>
float Stored(T Value) {
    const auto F = static_cast<float>(Value);
    return std::isfinite(F) ? F : 0.0f;
}

}  // namespace

// ---- Scan conversion ----

void TLumo7WinUSB::ReadData() {
    SetMaxAdcValue(0);
    SetMaxAdcPixel(0);
    const auto FIA = static_cast<double>(CalculateFIAFactor());
    const int32_t CheckFirst = GetCheckStart() != 0 ? GetCheckStart() : DeadPixels;
    const int32_t CheckLast = GetCheckStop() != 0 ? GetCheckStop() : DeadPixels + VisiblePixels - 1;
    const int32_t Pixels = PixelCount(GetPixels());
    // Box-car pixels: B <= p < Pixels - B, so a window never leaves the scan.
    const int32_t B = BoxCarCount;
    const auto Window = static_cast<uint32_t>(2 * int64_t{B} + 1);
    const int32_t BoxFirst = B > 0 ? B : Pixels;
    const int32_t BoxEnd = B > 0 ? Pixels - B : Pixels;

    Extended Offset = GetAmpOffset();
    if (TemperatureFit && TemperatureFit->GetXDim() > 0 &&
        GetCalibrationParts().Contains(cpDCTemperature) && !MeasuringBackground) {
        const double T = GetCCDTemperature();
        if (!std::isnan(T)) Offset += TemperatureFit->ResampleXPrim(T, 0);
    }

    const TDeadPixels Dead(SpecialPixels);
    InterpolateDeadPixels(ScanSum, Dead, Pixels);
    const std::span<const int16_t> DeadList = Dead.All();
    size_t NextDead = 0;

    TLumoSet& Set = *CurrentSet;
    const TFloatArray& Sensitivity = Set.SelectedSensitivity();
    const bool Linear = DoLinearization();
    const bool Background = MeasuringBackground;
    TLargestCount Largest;
    int32_t L = 0;
    for (int32_t P = 0; P < Pixels; ++P) {
        Extended Raw, V;
        if (P >= BoxFirst && P < BoxEnd) {
            Raw = BoxCar(&ScanSum[P - B], Window);
            V = Raw - Offset;
        } else {
            Raw = ScanSum[P];
            const TOECorrection& C = (P & 1) ? OddCorrection : EvenCorrection;
            V = C.Offset + C.Factor * (Raw - Offset);
        }
        if (P >= CheckFirst && P <= CheckLast) {
            while (NextDead < DeadList.size() && DeadList[NextDead] < P) ++NextDead;
            if (NextDead == DeadList.size() || DeadList[NextDead] != P) Largest.Offer(Raw, P);
        }
        if (Linear) V = Linearize(Linearity, V, L);
        const float RawCounts = Stored(V);
        Set.RawData[P] = RawCounts;
        const double Counts = static_cast<double>(RawCounts) * FIA;
        Set.Data[P] = Background ? Stored(Counts)
                                 : Stored(static_cast<double>(Sensitivity[P]) *
                                          (static_cast<double>(Set.Background[P]) + Counts));
    }
    Largest.Store(*this);
}

int16_t TLumo7WinUSB::MeasureBackground() {
    const int16_t Result = TLumoHardwarePrim::MeasureBackground();
    if (GetCalibrationParts().Contains(cpDCTemperature) && TemperatureFit && TemperatureFit->GetXDim() > 0) {
        const double Dark = GetDCCCDTemperature();
        if (std::isnan(Dark)) {
            // The offset just stored lacks its temperature correction: never use it silently.
            SetNeedBackground(true);
            throw Exception("DCCCDTemperature is NAN in MeasureBackground");
        }
        SetAmpOffset(static_cast<double>(GetAmpOffset() - TemperatureFit->ResampleXPrim(Dark, 0)));
    }
    PrepareMeasurement();
    return Result;
}

int32_t TLumo7WinUSB::MultiTrackCopyData(int32_t Track) {
    if (Track < 0 || Track >= MultiTrackCount) {
        SetError(ErrorMultitrackInvalidTrack);
        RaiseLumoError(ErrorMultitrackInvalidTrack);
    }
    const auto FIA = static_cast<double>(CalculateFIAFactor(MultiTrackSet));
    SetError(0);
    try {
        SetMaxAdcValue(0);
        SetMaxAdcPixel(0);
        const int32_t CheckFirst = GetCheckStart() != 0 ? GetCheckStart() : DeadPixels;
        const int32_t CheckLast = GetCheckStop() != 0 ? GetCheckStop() : DeadPixels + VisiblePixels - 1;
        const int32_t Pixels = PixelCount(GetPixels());
        const std::span<const uint16_t> Row = MultiTrackRow(Track);
        const double Offset = MultiTrackSet.AmpOffset;
        const bool Linear = DoLinearization();
        TLumoSet& Set = *CurrentSet;
        int32_t L = 0;
        int32_t Largest = 0;
        for (int32_t P = 0; P < Pixels; ++P) {
            if (static_cast<size_t>(P) >= Row.size()) {
                Set.RawData[P] = 0;
                Set.Data[P] = 0;
                continue;
            }
            const uint16_t C = Row[static_cast<size_t>(P)];
            Extended X = C - Offset;
            if (Linear) X = Linearize(Linearity, X, L);
            Set.RawData[P] = Stored(X);
            if (C > Largest && P >= CheckFirst && P <= CheckLast) {
                Largest = C;
                SetMaxAdcValue(C);
                SetMaxAdcPixel(P);
            }
            Set.Data[P] = Stored(GetSensitivity(P) * (static_cast<double>(MultiTrackSet.Background[P]) +
                                                    static_cast<double>(Set.RawData[P]) * FIA));
        }
        for (const int16_t D : SpecialPixels) {
            if (D <= 0 || D >= Pixels - 1) continue;
            Set.RawData[D] = static_cast<float>((static_cast<double>(Set.RawData[D - 1]) + Set.RawData[D + 1]) / 2);
            Set.Data[D] = static_cast<float>((static_cast<double>(Set.Data[D - 1]) + Set.Data[D + 1]) / 2);
        }
        KeepSpectrum(MultiTrackSet, MultiTrackSet.NewDensityFilter);
    } catch (const Exception& E) {
        SetError(E.HelpContext() != 0 ? E.HelpContext() : ErrorUnknown);
    } catch (const std::exception&) {
        SetError(ErrorUnknown);
    }
    return Error;
}

// ---- External ADC ----

double TLumo7WinUSB::GetExternalADC(int32_t Channel) {
    // The LUMO5 transport reads its one ADC whatever the channel; the calibration has four.
    if (Channel < 0 || Channel > 3) throw ELumoError("GetADCValue", ErrorOutOfRange);
    const Extended Reading = GetUSBLumo()->GetADCValue(Channel);
    const TAdcCalib& C = ADCCalib[static_cast<size_t>(Channel)];
    return static_cast<double>(Reading * ADCRef / 256 * C.Factor + C.Offs);
}

}  // namespace lumo
