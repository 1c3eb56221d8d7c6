// The USB spectrometer model's acquisition: the configuration sent before a measurement, the
// acquisition of GetAccumulations scans in blocks on bulk pipe 2 with the ACQ line, LED and
// pipe time-out restored afterwards, and the scan decoder that checks and sums the blocks.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <span>

#include "devices/CommonTypes.h"
#include "devices/Lumo7CTWinUSB.h"
#include "devices/Lumo7CTWinUSBScans.h"
#include "rtl/DateTime.h"
#include "rtl/Format.h"
#include "rtl/Timing.h"
#include "usb/Lumo7IfeHardware.h"
#include "usb/UsbResult.h"

namespace lumo {

static_assert(std::endian::native == std::endian::little, "scan words are read in place");

namespace {

constexpr int32_t ScanPipe = 2;
constexpr uint32_t MaxBlockScans = 65536;
// One request reads at most 1 MiB, a multiple of the 512-byte packet; the last asks for the
// rest. Linux caps a single transfer at 16 MiB by default, and a block can be 512 MiB.
constexpr uint64_t MaxRequestBytes = uint64_t{1} << 20;
constexpr uint32_t FirstBlockTimeout = 1000;

uint32_t SaturateUInt32(int64_t Value) {
    return static_cast<uint32_t>(std::clamp<int64_t>(Value, 0, std::numeric_limits<uint32_t>::max()));
}

uint32_t PixelCount(int32_t Pixels) { return static_cast<uint32_t>(std::clamp(Pixels, 0, USBMaxPixels)); }

// A count rounded half to even into a multitrack word.
uint16_t RoundWord(double Value) {
    if (!(Value > 0)) return 0;
    return static_cast<uint16_t>(Round(std::min<Extended>(Value, 65535)));
}

constexpr uint32_t EmptyReadPause = 1;

[[noreturn]] void RaisePipeTimeout() {
    throw EzkUSBException(Format("Error reading Pipe %d! Returned %4x", {ScanPipe, usb::kUsbTransactionTimeout}));
}

// Reads that bring nothing (zero-length packets, which arrive at once) make no progress: the
// pipe is read again after a pause, each time with what is left of the block's time-out, until
// that time-out has passed since the first of them was asked. It then raises as the transport
// does when the time-out expires.
class TEmptyReads {
public:
    TEmptyReads(TLUMO7USBHardware& Transport, uint32_t Timeout) : Transport(Transport), Timeout(Timeout) {}

    // Before a read: when it was asked.
    void Asking() {
        if (!Waiting) Asked = Now();
    }
    // A read brought data: the next one has the whole time-out again.
    void Progress() {
        if (Waiting) Transport.SetTimeout(Timeout, ScanPipe);
        Waiting = false;
    }
    // A read brought nothing.
    void Nothing() {
        Waiting = true;
        const int64_t Passed = MillisecondsBetween(Now(), Asked);
        if (Passed >= int64_t{Timeout}) RaisePipeTimeout();
        Sleep(static_cast<uint32_t>(std::min<int64_t>(EmptyReadPause, Timeout - Passed)));
        const int64_t Left = int64_t{Timeout} - MillisecondsBetween(Now(), Asked);
        if (Left <= 0) RaisePipeTimeout();
        Transport.SetTimeout(static_cast<uint32_t>(Left), ScanPipe);
    }

private:
    TLUMO7USBHardware& Transport;
    const uint32_t Timeout;
    TDateTime Asked = 0;
    bool Waiting = false;
};

// Runs Action; a failure is kept as the first one unless one was kept already.
template <class F>
void RunKeepingFirst(std::exception_ptr& First, F&& Action) {
    try {
        Action();
    } catch (...) {
        if (!First) First = std::current_exception();
    }
}

}  // namespace

// ---- Scan decoder ----

TUSBScanDecoder::TUSBScanDecoder(int32_t Pixels, uint32_t Scans, int32_t AdcShift,
                                 TUSBDoubleArray& Sum, uint32_t& Count)
    : Pixels(PixelCount(Pixels)),
      ScanBytes(2 * (uint64_t{PixelCount(Pixels)} + 2)),
      Scans(Scans),
      Shift(AdcShift),
      Sum(Sum),
      Count(Count) {}

void TUSBScanDecoder::Feed(const uint8_t* Data, size_t Size) {
    Size = static_cast<size_t>(std::min<uint64_t>(Size, BytesLeft()));
    Received += Size;
    if (PartialSize > 0) {
        const size_t N = std::min<size_t>(Size, ScanBytes - PartialSize);
        std::memcpy(Partial.data() + PartialSize, Data, N);
        PartialSize += N;
        Data += N;
        Size -= N;
        if (PartialSize < ScanBytes) return;
        Scan(Partial.data());
        PartialSize = 0;
    }
    for (; Size >= ScanBytes; Data += ScanBytes, Size -= ScanBytes) Scan(Data);
    if (Size > 0) {
        std::memcpy(Partial.data(), Data, Size);
        PartialSize = Size;
    }
}

void TUSBScanDecoder::Scan(const uint8_t* Bytes) {
    const uint32_t Index = ScansDone++;
    if (FFailed) return;
    uint16_t Marker;
    std::memcpy(&Marker, Bytes + ScanBytes - 2, 2);
    if (Marker != USBScanEndMarker) {
        FFailed = true;
        FailedScan = Index;
        FailedWord = Marker;
        return;
    }
    ++Count;
    const uint8_t* Counts = Bytes + 2;
    double* S = Sum.data();
    // count + shift is an integer below 2^53, so adding the two doubles is exact.
    for (uint32_t P = 0; P < Pixels; ++P) {
        uint16_t C;
        std::memcpy(&C, Counts + 2 * P, 2);
        S[P] += static_cast<double>(C) + Shift;
    }
}

void TUSBScanDecoder::RaiseIfFailed() const {
    if (FFailed)
        throw Exception(Format("Buffer Check at Track %d %d", {int64_t{FailedScan}, int32_t{FailedWord}}),
                        ErrorAveragingFailed);
}

// ---- Configuration before a measurement ----

bool TLumo7WinUSB::PrepareMeasurement() {
    TLumoHardwarePrim::PrepareMeasurement();
    try {
        ForceInitialized();
        // The trigger flag reads as it always has: set for a software start.
        GetUSBLumo()->UpdateConfigurationData(
            TriggerSource == trgSoftware, 1, static_cast<uint32_t>(std::max(GetIntTimeMin(), 0)),
            static_cast<uint32_t>(GetScanIntegrationTime()), 0, Timeout);
    } catch (const EPrivilege&) {
        throw;
    } catch (const Exception& E) {
        // A time the block cannot carry is the caller's to fix, not a missing device.
        if (E.HelpContext() == ErrorOutOfRange) throw;
        throw Exception("Error Init USB Handle", ErrorInterfaceNotFound);
    } catch (const std::exception&) {
        throw Exception("Error Init USB Handle", ErrorInterfaceNotFound);
    }
    return true;
}

// ---- Acquisition ----

int32_t TLumo7WinUSB::StartMeasure() {
    const int32_t Result = TLumoHardwarePrim::StartMeasure();
    HasData = false;
    SetError(0);
    TLUMO7USBHardware* T = GetUSBLumo();
    if (GetFlashType() == ftHardware) {
        T->ConfigData.FlashEnable = 1;
        T->ConfigData.FlashMode = 0;
    } else {
        T->ConfigData.FlashEnable = 0;
    }
    ScanCount = 0;
    ScanSum.fill(0);

    const bool ShowAcq = TriggerSource != trgFlipFlop && GetTriggerOptions().Contains(trgShowACQState);
    bool TimeoutSaved = false;
    uint32_t SavedTimeout = 0;
    try {
        if (ShowAcq) SetDigitalOut(AcqStateLine, GetAcqStateLinePolarity());
        SetStatusLEDOnOff(false);
        SavedTimeout = T->SetTimeout(FirstBlockTimeout, ScanPipe);
        TimeoutSaved = true;
        SetScanStartTime(GetTimer(1));
        TTriggerSource BlockTrigger = TriggerSource;

        try {
            const uint32_t Pixels = PixelCount(GetPixels());
            const int64_t IntTime = GetScanIntegrationTime();
            const auto IntTimeMin = static_cast<uint32_t>(std::max(GetIntTimeMin(), 0));
            const auto DelayCounts = static_cast<uint16_t>(int64_t{GetDelayTime()} * 4000);
            // An accumulation count below 1 counts as 1, so the mean never divides by 0.
            uint64_t Remaining = static_cast<uint64_t>(std::max(GetAccumulations(), 1));
            uint64_t Block = std::min<uint64_t>(Remaining, MaxBlockScans);
            while (Block != 0) {
                int64_t PipeTimeout = 2 * IntTime * static_cast<int64_t>(Block) + 1000;
                if (TriggerSource != trgSoftware) PipeTimeout += int64_t{Timeout} + GetDelayTime();
                const uint32_t BlockTimeout = SaturateUInt32(PipeTimeout);
                T->SetTimeout(BlockTimeout, ScanPipe);
                T->UpdateConfigurationData(BlockTrigger != trgSoftware, static_cast<uint16_t>(Block),
                                           IntTimeMin, static_cast<uint32_t>(IntTime), DelayCounts,
                                           Timeout);
                // Only the first block waits for an external trigger.
                BlockTrigger = trgSoftware;
                T->CheckError();
                T->VendorOrClassRequest(0xD2, 0, 0, kUSBOut, kUSBVendor, 0, nullptr, 0, kUSBDevice);

                TUSBScanDecoder Decoder(static_cast<int32_t>(Pixels), static_cast<uint32_t>(Block),
                                        AdcShift, ScanSum, ScanCount);
                TEmptyReads Empty(*T, BlockTimeout);
                while (Decoder.BytesLeft() > 0) {
                    const auto Ask = static_cast<int32_t>(std::min(Decoder.BytesLeft(), MaxRequestBytes));
                    if (ScanBuffer.size() < static_cast<size_t>(Ask)) ScanBuffer.resize(static_cast<size_t>(Ask));
                    Empty.Asking();
                    const int32_t Got = T->BulkRead(ScanPipe, ScanBuffer.data(), Ask);
                    if (Got <= 0) {
                        Empty.Nothing();
                        continue;
                    }
                    Empty.Progress();
                    Decoder.Feed(ScanBuffer.data(), static_cast<size_t>(std::min(Got, Ask)));
                }
                // The block was read whole, so none of its scans waits for the next start.
                Decoder.RaiseIfFailed();

                Remaining -= Block;
                Block = std::min<uint64_t>(Remaining, MaxBlockScans);
                T->CheckError();
            }
            SetAcqTime(StopTime(ScanStartTime));
        } catch (...) {
            if (TriggerSource == trgFlipFlop) {
                std::exception_ptr Ignored;
                RunKeepingFirst(Ignored, [&] { SetDigitalOut(AcqStateLine, !GetAcqStateLinePolarity()); });
            }
            throw;
        }

        const double F = 1.0 / ScanCount;
        const uint32_t Pixels = PixelCount(GetPixels());
        for (uint32_t P = 0; P < Pixels; ++P)
            ScanSum[P] = static_cast<double>(static_cast<Extended>(ScanSum[P]) * F);
        HasData = true;
    } catch (...) {
        EndAcquisition(T, TimeoutSaved, SavedTimeout, false);
        throw;
    }
    EndAcquisition(T, TimeoutSaved, SavedTimeout, true);
    return Result;
}

void TLumo7WinUSB::EndAcquisition(TLUMO7USBHardware* Transport, bool TimeoutSaved,
                                  uint32_t Timeout, bool Propagate) {
    std::exception_ptr First;
    // The transport is still the one used unless it was freed meanwhile (then none is held).
    if (TimeoutSaved && USBLumo == Transport)
        RunKeepingFirst(First, [&] { Transport->SetTimeout(Timeout, ScanPipe); });
    if (TriggerSource != trgFlipFlop && GetTriggerOptions().Contains(trgShowACQState))
        RunKeepingFirst(First, [&] { SetDigitalOut(AcqStateLine, !GetAcqStateLinePolarity()); });
    RunKeepingFirst(First, [&] { SetStatusLEDOnOff(true); });
    if (First && Propagate) std::rethrow_exception(First);
}

// ---- Multitrack ----

int32_t TLumo7WinUSB::MultiTrackReadData(int32_t Track) {
    if (Track < 0 || Track >= MultiTrackCount) return ErrorMultitrackInvalidTrack;
    StartMeasure();
    const std::span<uint16_t> Row = MultiTrackRow(Track);
    const size_t N = std::min<size_t>(PixelCount(GetPixels()), Row.size());
    for (size_t P = 0; P < N; ++P) Row[P] = RoundWord(ScanSum[P]);
    return 0;
}

}  // namespace lumo
