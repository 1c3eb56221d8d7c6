// The USB spectrometer model's acquisition on the simulated bus: the configuration block, the
// blocks of scans with their time-outs and trigger modes, the ACQ line and the LED around them,
// the mean the scans leave, failures and what they leave behind, and the multitrack read.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/tests/Lumo7CTWinUSBScanTestSupport.h"

namespace lumo::test {
namespace {

using sim::usb::SimLumoDevice;
using sim::usb::SimRecord;
using sim::usb::SimRecordFilter;
using sim::usb::SimRecordKind;

// Four bytes of buffer are just enough for a later byte: a space, two digits and the terminating
// zero. The first byte goes without the space, so {0x35} gives "35" and {0x35, 0x36} gives "35
// 36".
std::string Hex(const std::vector<uint8_t>& Bytes) {
    std::string Text;
    for (const uint8_t B : Bytes) {
        char Buf[4];
        std::snprintf(Buf, sizeof Buf, Text.empty() ? "%02X" : " %02X", B);
        Text += Buf;
    }
    return Text;
}

// Reads the low byte first: bytes A0 86 give 0x86A0, which is 34464. The shift binds tighter than
// the bitwise or, so only the high byte moves. A block that is too short throws from at() and
// fails the test instead of reading past the end.
uint16_t Word(const std::vector<uint8_t>& Bytes, size_t At) {
    return static_cast<uint16_t>(Bytes.at(At) | Bytes.at(At + 1) << 8);
}

class Acquisition : public ScanFixture {
protected:
    // The completion time-outs and the bytes asked of the scan pipe, per block: a block ends
    // where its bytes are complete.
    struct Reads {
        std::vector<uint32_t> Timeouts;
        std::vector<uint64_t> Bytes;
    };
    // Rebuilds the blocks from the recorded pipe reads by adding up the bytes done until a block
    // is complete. BytesPerScan is 2 * (pixels + 2), so 36 for 16 pixels. It reads the recorder as
    // it stands, so call Clear() just before the measurement of interest.
    Reads BlockReads(uint64_t BytesPerScan) const {
        Reads R;
        uint64_t Sum = 0;
        for (const SimRecord& Rec : Bus->Recorder().Select(SimRecordFilter::Of(SimRecordKind::PipeRead))) {
            // No single read may ask for more than 1 MiB; a larger block has to come in several.
            EXPECT_LE(Rec.Asked, 1u << 20);
            // A sum of zero means that a new block starts here. Its first read supplies the
            // time-out, and the later reads of the same block have to carry the same one.
            if (Sum == 0) R.Timeouts.push_back(Rec.CompletionTimeout);
            EXPECT_EQ(Rec.CompletionTimeout, R.Timeouts.back());
            Sum += Rec.Done;
            // A full-size read counts as a middle piece even if it ends on a scan boundary, so the
            // closing read of a block must ask for less than 1 MiB. For 65536 scans of 36 bytes
            // the reads are 1048576, 1048576 and 262144 bytes, and the third one closes the block.
            if (Sum % BytesPerScan == 0 && Rec.Asked == Rec.Done && Rec.Asked < (1u << 20)) {
                R.Bytes.push_back(Sum);
                Sum = 0;
            }
        }
        return R;
    }
};

TEST_F(Acquisition, PrepareSendsTheConfigurationOfOneScan) {
    TLumo7WinUSB& D = Ready();
    D.SetIntegrationTime(100);
    D.Timeout = 5000;
    EXPECT_TRUE(D.PrepareMeasurement());
    const std::vector<SimRecord> C = Controls();
    ASSERT_EQ(C.size(), 2u);
    EXPECT_EQ(C[0].Setup.Request, 0xD1);
    EXPECT_EQ(C[0].Setup.Value, 1);
    EXPECT_EQ(C[0].Setup.Index, 120);
    EXPECT_EQ(Hex(C[0].Data),
              "CB 0B 09 00 40 1F 9C FF D8 FF 01 00 00 00 00 00 01 00 01 00 01 00 00 08 B8 01 00 00 "
              "88 13 00 00 0B 17 00 00");
    EXPECT_EQ(C[1].Setup.Request, 0xDB);

    // A refused block is a missing handle; a time the block cannot carry passes as it is.
    Electronics->Faults().FailControl(0xD1, false, 1, usb::kUsbPipeStalled);
    EXPECT_EQ(MessageOf([&] { D.PrepareMeasurement(); }), "Error Init USB Handle");
    EXPECT_EQ(CodeOf([&] { D.PrepareMeasurement(); }), 0);
    // 70000 does not fit in 16 bits. Unlike the refused block above, this error keeps its own
    // code, -59.
    D.SetIntegrationTime(70000);
    EXPECT_EQ(CodeOf([&] { D.PrepareMeasurement(); }), -59);
}

TEST_F(Acquisition, OneAccumulationIsOneBlockOfOneScan) {
    TLumo7WinUSB& D = Ready();
    D.SetIntegrationTime(100);
    TLUMO7USBHardware* T = D.GetUSBLumo();
    // 777 is a value the acquisition would not choose itself, so finding it again at the end shows
    // that the pipe's own time-out was put back after the block's 1200 ms.
    T->SetTimeout(777, 2);
    Clear();
    EXPECT_EQ(D.StartMeasure(), 0);
    EXPECT_TRUE(D.GetHasData());
    EXPECT_EQ(Access::ScanCount(D), 1u);
    const std::vector<SimRecord> Config = Controls(0xD1);
    ASSERT_EQ(Config.size(), 1u);
    EXPECT_EQ(Word(Config[0].Data, 2), 1);   // mode: no trigger
    EXPECT_EQ(Word(Config[0].Data, 10), 1);  // scans
    EXPECT_EQ(Config[0].Data[12], 0);
    EXPECT_EQ(Controls(0xD2).size(), 1u);
    const Reads R = BlockReads(2 * (2048 + 2));
    // The time-out is twice the integration time for each scan plus 1000 ms: 2 x 100 x 1 + 1000 =
    // 1200.
    EXPECT_EQ(R.Timeouts, std::vector<uint32_t>{1200});
    EXPECT_EQ(R.Bytes, std::vector<uint64_t>{2 * (2048 + 2)});
    EXPECT_EQ(T->GetTimeout(2), 777u);

    D.FlashType = ftHardware;
    Clear();
    D.StartMeasure();
    const std::vector<uint8_t> Block = Controls(0xD1).at(0).Data;
    // Byte 12 follows the flash type: it was 0 in the first measurement and is 1 with the hardware
    // flash.
    EXPECT_EQ(Block[12], 1);
    EXPECT_EQ(Block[13], 0);
}

TEST_F(Acquisition, ManyAccumulationsComeInBlocksOf65536) {
    // The limit on accumulations has to be raised in the configuration for 100000 to be usable.
    // With 16 pixels a scan is only 36 bytes, which keeps this many scans quick.
    TLumo7WinUSB& D = Ready("AccumulationsMax=100000\n", 16);
    D.SetIntegrationTime(10);
    D.SetAccumulations(100000);
    Clear();
    D.StartMeasure();
    EXPECT_EQ(Access::ScanCount(D), 100000u);
    const std::vector<SimRecord> Config = Controls(0xD1);
    ASSERT_EQ(Config.size(), 2u);
    // The scan count is a 16-bit word, so a full block of 65536 wraps to 0. The rest, 100000 -
    // 65536 = 34464, is written as it is.
    EXPECT_EQ(Word(Config[0].Data, 10), 0);  // 65536
    EXPECT_EQ(Word(Config[1].Data, 10), 34464);
    EXPECT_EQ(Word(Config[0].Data, 2), 1);
    const Reads R = BlockReads(2 * 18);
    // Each block gets a time-out for its own scans: 2 x 10 x 65536 + 1000 = 1311720 and 2 x 10 x
    // 34464 + 1000 = 690280.
    EXPECT_EQ(R.Timeouts, (std::vector<uint32_t>{1311720, 690280}));
    EXPECT_EQ(R.Bytes, (std::vector<uint64_t>{36 * 65536, 36 * 34464}));
}

TEST_F(Acquisition, OnlyTheFirstBlockWaitsForTheTrigger) {
    TLumo7WinUSB& D = Ready("AccumulationsMax=100000\n", 16);
    D.SetIntegrationTime(10);
    D.SetAccumulations(70000);
    D.SetDelayTime(16);
    D.Timeout = 5000;
    D.TriggerSource = trgPuls;
    // More pulses are queued than needed, so a second block that waited for a trigger would find
    // one and show up in the count of triggers taken.
    Electronics->QueueTriggerPulses(5);
    Clear();
    D.StartMeasure();
    EXPECT_TRUE(D.GetHasData());
    const std::vector<SimRecord> Config = Controls(0xD1);
    ASSERT_EQ(Config.size(), 2u);
    EXPECT_EQ(Word(Config[0].Data, 2), 9);
    EXPECT_EQ(Word(Config[1].Data, 2), 1);
    // Both blocks add the trigger time-out of 5000 and the delay of 16, although only the first
    // waits: 1310720 + 1000 + 5000 + 16 = 1316736, and for the remaining 4464 scans 89280 + 1000 +
    // 5000 + 16 = 95296.
    EXPECT_EQ(BlockReads(36).Timeouts, (std::vector<uint32_t>{1316736, 95296}));
    EXPECT_EQ(Electronics->TriggersTaken(), 1u);
}

TEST_F(Acquisition, PipeTimeoutsSaturate) {
    TLumo7WinUSB& D = Ready("", 16);
    // 2 x 40000 x 65535 alone is 5242800000, already above the 32-bit maximum of 4294967295, so
    // the product has to be formed in a wider type before it is limited.
    D.SetIntegrationTime(40000);
    D.SetAccumulations(65535);
    D.TriggerSource = trgPuls;
    D.Timeout = 0xFFFFFF00u;
    Electronics->QueueTriggerPulses(1);
    Clear();
    D.StartMeasure();
    // 2 x 40000 x 65535 + 1000 + time-out is far above 32 bits: it saturates instead of wrapping.
    EXPECT_EQ(BlockReads(36).Timeouts, std::vector<uint32_t>{0xFFFFFFFFu});
}

TEST_F(Acquisition, AcqLineAndLedFrameTheAcquisition) {
    TLumo7WinUSB& D = Ready();
    D.AcqStateLinePolarity = true;
    D.TriggerOptions = {trgShowACQState};
    D.Options.Include(soLEDOffWhileMeasuring);
    Clear();
    D.StartMeasure();
    const std::vector<SimRecord> Acq = Controls(0xD3);
    ASSERT_EQ(Acq.size(), 2u);
    // With polarity True the line is driven to 2 for the acquisition and back to 0 afterwards. The
    // flip-flop test below has the opposite polarity and finds 2 as the idle level.
    EXPECT_EQ(Acq[0].Setup.Index, 2);
    EXPECT_EQ(Acq[1].Setup.Index, 0);
    const std::vector<SimRecord> Led = Controls(0xD8);
    ASSERT_EQ(Led.size(), 2u);
    EXPECT_EQ(Hex(Led[0].Data), "35");
    EXPECT_EQ(Hex(Led[1].Data), "36");
    // Line and LED change before the first block is configured and after the last is read.
    const std::vector<SimRecord> All = Controls();
    EXPECT_EQ(All.front().Setup.Request, 0xD3);
    // The LED command is not the very last transfer: a 0xDB request follows it, just as one
    // follows the configuration block in the first test.
    EXPECT_EQ(All.back().Setup.Request, 0xDB);
    EXPECT_EQ(All[All.size() - 2].Setup.Request, 0xD8);
}

TEST_F(Acquisition, FlipFlopDrivesTheLineOnlyOnFailure) {
    TLumo7WinUSB& D = Ready();
    D.TriggerSource = trgFlipFlop;
    Electronics->QueueTriggerPulses(2);
    Clear();
    D.StartMeasure();
    EXPECT_TRUE(Controls(0xD3).empty());

    // The first argument counts scans from 1, while the error text counts tracks from 0. So 1
    // spoils the first scan, which is reported as track 0.
    Electronics->WrongEndMarker(1, 0);
    Clear();
    EXPECT_EQ(CodeOf([&] { D.StartMeasure(); }), -5);
    const std::vector<SimRecord> Acq = Controls(0xD3);
    ASSERT_EQ(Acq.size(), 1u);
    EXPECT_EQ(Acq[0].Setup.Index, 2);  // polarity False: the idle level sets the line
}

TEST_F(Acquisition, ScanSumIsTheMeanOfTheSensorsScans) {
    Plug(32);
    Electronics->Sensor().SetLight({sim::usb::SimLight::Flat, 7.5, 0});
    Electronics->Sensor().SetNoise(30);
    TLumo7WinUSB& D = Ready("ADC_SHIFT=3\n", 32, false);
    // ADC_SHIFT is an exponent: 3 gives an offset of 2 to the power 3, or 8 counts, which the
    // expected mean below adds to every pixel value.
    ASSERT_EQ(D.AdcShift, 8);
    D.SetIntegrationTime(50);
    D.SetAccumulations(7);

    // A second sensor with the same pixels, light, noise and seed yields the same scans as the one
    // in the device. The two stay in step only while both produce the same number of scans.
    sim::usb::SimSensor Model;
    Model.SetPixels(32);
    Model.SetLight({sim::usb::SimLight::Flat, 7.5, 0});
    Model.SetNoise(30);
    Model.SetSeed(1);
    // Draws seven fresh scans from the model at each call, so it must be called exactly once for
    // each measurement and in the same order. A further call would move the model's noise ahead of
    // the device's.
    const auto ExpectedMean = [&] {
        std::vector<double> Sum(32, 0.0);
        std::vector<uint8_t> Scan(Model.ScanBytes());
        for (int K = 0; K < 7; ++K) {
            // Pixel data starts at the second word of a scan, hence the offset 2 + 2 * P in the
            // sum.
            Model.FillScan(Scan.data(), 50, 0);
            for (size_t P = 0; P < 32; ++P)
                Sum[P] += static_cast<double>(Word(Scan, 2 + 2 * P) + 8);
        }
        const double F = 1.0 / 7;
        // The comparison below is exact, so the arithmetic has to match to the last bit: multiply
        // by the double 1/7 in extended precision, then round to double once. Dividing by 7 could
        // give a different last bit.
        for (double& S : Sum) S = static_cast<double>(static_cast<Extended>(S) * F);
        return Sum;
    };

    D.StartMeasure();
    std::vector<double> Expected = ExpectedMean();
    for (size_t P = 0; P < 32; ++P) EXPECT_EQ(Access::ScanSum(D)[P], Expected[P]) << P;

    // Reads cut anywhere, inside a word too, join into the same scans.
    Electronics->Faults().SplitReads(0x82, 37);
    // 37 is odd, so the pieces of a 68-byte scan end in the middle of a 16-bit word. 0x82 is the
    // IN address of endpoint 2, the scan pipe.
    D.StartMeasure();
    Expected = ExpectedMean();
    for (size_t P = 0; P < 32; ++P) EXPECT_EQ(Access::ScanSum(D)[P], Expected[P]) << P;
    EXPECT_EQ(Access::ScanCount(D), 7u);
}

// One row of the failure table. Arrange sets up the fault just before the measurement and gets
// both the fixture and the device, since some faults lie in the electronics and one in the
// device's own settings.
struct FailureCase {
    const char* Name;
    int32_t Accumulations;
    std::function<void(ScanFixture&, TLumo7WinUSB&)> Arrange;
    std::string Message;
    int32_t Code;
    size_t Reads = 0;  // pipe reads made, when it matters
};

TEST_F(Acquisition, FailuresRestoreLineLedAndTimeout) {
    // In the second case 65546 scans make blocks of 65536 and 10. Marker 65536 + 4 is the fourth
    // scan of the second block, reported as track 3, so tracks are numbered within a block. Status
    // 7 comes back as -2007, the status taken from -2000.
    const FailureCase Cases[] = {
        {"end marker in scan 0", 1, [](auto& F, auto&) { F.Electronics->WrongEndMarker(1, 0); },
         "Buffer Check at Track 0 0", -5},
        {"end marker in scan 3 of block 2", 65546,
         [](auto& F, auto&) { F.Electronics->WrongEndMarker(65536 + 4, 0); }, "Buffer Check at Track 3 0", -5},
        {"status 0x66", 1, [](auto& F, auto&) { F.Electronics->FailStatusAfter(0xD1, 1, 0x66); },
         "USB-LUMO Error DACQERROR_TIMEOUT_RWS_NODATA", -2},
        {"status 0x71", 1, [](auto& F, auto&) { F.Electronics->FailStatusAfter(0xD1, 1, 0x71); },
         "USB-LUMO Error DACQERROR_TIMEOUT_EXT_TRIGG", -16},
        {"status 7", 1, [](auto& F, auto&) { F.Electronics->FailStatusAfter(0xD1, 1, 7); }, "USB-LUMO Error -2007",
         -2007},
        {"start stalled", 1,
         [](auto& F, auto&) { F.Electronics->Faults().FailControl(0xD2, false, 1, usb::kUsbPipeStalled); },
         "Error sending DeviceReqest D2! Returned E000404F", -1},
        {"no trigger", 1, [](auto&, auto& D) { D.TriggerSource = trgPuls; }, "Error reading Pipe 2! Returned E0004051",
         -1},
        {"LED-off refused", 1,
         [](auto& F, auto&) { F.Electronics->Faults().FailControl(0xD8, false, 1, usb::kUsbPipeStalled); },
         "Error sending DeviceReqest D8! Returned E000404F", -1},
    };
    TLumo7WinUSB& D = Ready("AccumulationsMax=100000\n", 16);
    D.SetIntegrationTime(10);
    D.AcqStateLinePolarity = true;
    D.TriggerOptions = {trgShowACQState};
    D.Options.Include(soLEDOffWhileMeasuring);
    TLUMO7USBHardware* T = D.GetUSBLumo();
    T->SetTimeout(777, 2);
    for (const FailureCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Undoes the trigger source that the "no trigger" case sets, so that each case starts from
        // the same settings whatever its place in the table.
        D.TriggerSource = trgSoftware;
        D.SetAccumulations(C.Accumulations);
        C.Arrange(*this, D);
        Clear();
        // Message and code start out as empty and 0, so a measurement that does not throw fails
        // the comparison with the table.
        std::string Message;
        int32_t Code = 0;
        try {
            D.StartMeasure();
        } catch (const Exception& E) {
            Message = E.Message();
            // A help context of 0 means that the exception carries no code. It is turned into -1
            // here to tell it apart from the 0 that stands for no exception at all.
            Code = E.HelpContext() ? E.HelpContext() : -1;
        }
        EXPECT_EQ(Message, C.Message);
        EXPECT_EQ(Code, C.Code);
        EXPECT_FALSE(D.GetHasData());
        EXPECT_EQ(T->GetTimeout(2), 777u);
        // The idle level is 0 with the polarity set above, so this shows the line back at idle.
        EXPECT_EQ(Electronics->Outputs(), 0);
        EXPECT_TRUE(Electronics->I2C().Controller().LEDOn());
        // Proves that the line was driven in this case; otherwise the check for outputs at 0 would
        // pass without any restoring. It holds even when the LED command is refused, because the
        // line is switched before the LED.
        EXPECT_FALSE(Controls(0xD3).empty());
        if (C.Reads != 0) {
            EXPECT_EQ(Bus->Recorder().Count(SimRecordFilter::Of(SimRecordKind::PipeRead)), C.Reads);
        }
        // A failure armed on the bus must not reach the next case.
        Electronics->Faults().Clear();
    }
}

TEST_F(Acquisition, ZeroLengthPacketsAreReadPastUntilThePipeTimeout) {
    TLumo7WinUSB& D = Ready();
    D.SetIntegrationTime(100);  // the block's time-out: 1200 ms
    TLUMO7USBHardware* T = D.GetUSBLumo();
    T->SetTimeout(777, 2);
    // The pauses between reads run on virtual time, so they can be measured to the millisecond and
    // the 1200 ms below need no real waiting.
    VirtualTime Clock;
    const auto Reads = [&] { return Bus->Recorder().Select(SimRecordFilter::Of(SimRecordKind::PipeRead)); };

    // A few, then the scan: each is read again after a pause, with what is left of the time-out.
    Electronics->Faults().ZeroLengthReads(0x82, 1, 3);
    Clear();
    EXPECT_EQ(D.StartMeasure(), 0);
    EXPECT_TRUE(D.GetHasData());
    std::vector<uint32_t> Timeouts;
    for (const SimRecord& R : Reads()) Timeouts.push_back(R.CompletionTimeout);
    // Three empty reads and the one that brings the scan make four. Each pause uses up 1 ms, and
    // the next read gets only the remainder, so the total wait stays within the original 1200 ms.
    EXPECT_EQ(Timeouts, (std::vector<uint32_t>{1200, 1199, 1198, 1197}));
    EXPECT_EQ(T->GetTimeout(2), 777u);

    // For ever: the pipe's time-out, once it passed, and not sooner.
    Electronics->Faults().ZeroLengthReads(0x82, 1, UINT32_MAX);
    Clear();
    const TDateTime Start = Clock.Now();
    EXPECT_EQ(MessageOf([&] { D.StartMeasure(); }), "Error reading Pipe 2! Returned E0004051");
    EXPECT_EQ(MillisecondsBetween(Clock.Now(), Start), 1200);
    // The reads get 1200, 1199 and so on down to 1 ms. After the pause that follows the 1200th
    // nothing is left, and the time-out is reported.
    EXPECT_EQ(Reads().size(), 1200u);
    EXPECT_FALSE(D.GetHasData());
    EXPECT_EQ(T->GetTimeout(2), 777u);
}

TEST_F(Acquisition, AFailingCleanUpAfterSuccessStillRunsEveryAction) {
    TLumo7WinUSB& D = Ready();
    D.AcqStateLinePolarity = true;
    D.TriggerOptions = {trgShowACQState};
    D.Options.Include(soLEDOffWhileMeasuring);
    TLUMO7USBHardware* T = D.GetUSBLumo();
    T->SetTimeout(777, 2);
    // 2 selects the second 0xD3 request. The first one, which marks the start, goes through, so
    // the measurement itself succeeds and only the clean-up fails.
    Electronics->Faults().FailControl(0xD3, false, 2, usb::kUsbPipeStalled);  // the line back idle
    Clear();
    EXPECT_EQ(MessageOf([&] { D.StartMeasure(); }), "Error sending DeviceReqest D3! Returned E000404F");
    // The scans were complete before the clean-up failed, so the data stays valid although
    // StartMeasure throws.
    EXPECT_TRUE(D.GetHasData());
    EXPECT_EQ(T->GetTimeout(2), 777u);
    EXPECT_TRUE(Electronics->I2C().Controller().LEDOn());
    // The LED is switched back on after the line, so this command shows that the failed line
    // request did not end the clean-up.
    EXPECT_EQ(Hex(Controls(0xD8).back().Data), "36");
}

TEST_F(Acquisition, UnpluggedMidBlockAndBackAgain) {
    TLumo7WinUSB& D = Ready("", 16);
    D.SetAccumulations(10);
    D.AcqStateLinePolarity = true;
    D.TriggerOptions = {trgShowACQState};
    // 72 bytes are two scans of 36, so the block of ten scans arrives in five reads and can be
    // interrupted between them.
    Electronics->Faults().SplitReads(0x82, 2 * 36);
    Clear();
    // A rehearsal without a fault: its record tells how many transfers lead up to the second read,
    // so the test does not depend on a fixed number of control requests.
    D.StartMeasure();
    // The transfers up to the second read of the block.
    size_t Transfers = 0, ReadsSeen = 0;
    for (const SimRecord& R : Bus->Recorder().Records()) {
        if (R.Kind != SimRecordKind::Control && R.Kind != SimRecordKind::PipeRead) continue;
        ++Transfers;
        if (R.Kind == SimRecordKind::PipeRead && ++ReadsSeen == 2) break;
    }
    // The second measurement repeats the same sequence of transfers, so the device vanishes after
    // its second read and the third one fails. Two reads of two scans leave the count at 4.
    Electronics->Faults().DisconnectAfter(static_cast<uint32_t>(Transfers));
    EXPECT_EQ(MessageOf([&] { D.StartMeasure(); }), "Error reading Pipe 2! Returned E00002C0");
    EXPECT_FALSE(D.GetHasData());
    EXPECT_EQ(Access::ScanCount(D), 4u);  // the partial sums stay

    // Lifts both the disconnection and the split reads; the device then has to be plugged in again
    // and found by the monitoring before it can measure.
    Electronics->Faults().Clear();
    Bus->Plug(Electronics, L1);
    USBDevices()->StartMonitoring();
    D.StartMeasure();
    EXPECT_TRUE(D.GetHasData());
    // The count is 10 and not 14: a new measurement starts from zero and drops the partial sums.
    // The same device object is used throughout.
    EXPECT_EQ(Access::ScanCount(D), 10u);
}

TEST_F(Acquisition, AbsentDeviceSendsNothing) {
    UsbDevicePtr D = New(4711);
    Clear();
    // Nothing is plugged in for this object, so both calls fail with -14 before any control
    // request is sent.
    EXPECT_EQ(CodeOf([&] { D->StartMeasure(); }), -14);
    EXPECT_EQ(CodeOf([&] { D->PrepareMeasurement(); }), -14);
    EXPECT_FALSE(D->GetHasData());
    EXPECT_TRUE(Controls().empty());
}

TEST_F(Acquisition, PerformMeasurementAutoRangesOnFlatLight) {
    Plug(64, 2);
    sim::usb::SimSensor& S = Electronics->Sensor();
    S.SetLight({sim::usb::SimLight::Flat, 20, 0});
    S.SetNoise(3);
    TLumo7WinUSB& D = Ready("Shutter=1\n", 64, false);
    D.SetOptions(D.GetOptions() + TsoOptions{soAutorangeMeasurement});
    // The levels are fractions of MaxCounts. The peak has to end up from half of the range to just
    // below nine tenths of it.
    D.SetAutoIntegrationMinLevel(0.5);
    D.SetAutoIntegrationMaxLevel(0.9);
    D.SetAutoIntegrationTimeMax(5000);
    EXPECT_EQ(D.PerformMeasurement(), 0);
    EXPECT_FALSE(D.GetNeedBackground());
    const double Peak = D.GetMaxAdcValue();
    EXPECT_GE(Peak, 0.5 * D.MaxCounts);
    EXPECT_LT(Peak, 0.9 * D.MaxCounts);
    // The result is the light level of 20 itself, independent of the integration time the search
    // settled on. The tolerance of 0.05 leaves room for the noise.
    for (int32_t P = 0; P < 64; ++P) EXPECT_NEAR(D.GetData(P), 20.0, 0.05) << P;
}

// ---- Multitrack ----

TEST_F(Acquisition, MultiTrackReadStoresTheRoundedMean) {
    Plug(16);
    Electronics->Sensor().SetNoise(10);
    TLumo7WinUSB& D = Ready("", 16, false);
    D.SetAccumulations(4);
    ASSERT_EQ(D.MultiTrackInit(3), 0);
    EXPECT_EQ(D.MultiTrackReadData(1), 0);
    const std::span<uint16_t> Row = D.MultiTrackRow(1);
    for (size_t P = 0; P < 16; ++P)
        EXPECT_EQ(Row[P], static_cast<uint16_t>(std::nearbyint(Access::ScanSum(D)[P]))) << P;
    // Reading track 1 leaves its neighbour at the initial zero.
    EXPECT_EQ(D.MultiTrackRow(0)[0], 0);

    Clear();
    // MultiTrackInit(3) made rows 0 to 2, so 3 is the first index past the end. Bad indexes are
    // returned as -26, not thrown, and no request goes out to the device.
    EXPECT_EQ(D.MultiTrackReadData(3), -26);
    EXPECT_EQ(D.MultiTrackReadData(-1), -26);
    EXPECT_TRUE(Controls().empty());

    // Rows keep the length they were made with.
    Electronics->Sensor().SetPixels(32);
    // Sensor and device must agree on 32 pixels for the scans to be read properly. The row made
    // for 16 pixels then takes only as many values as it has room for, and index 15 is its last.
    D.SetPixels(32);
    EXPECT_EQ(D.MultiTrackReadData(2), 0);
    EXPECT_NE(D.MultiTrackRow(2)[15], 0);
}

}  // namespace
}  // namespace lumo::test
