// Error texts and the device layer's process-wide settings.

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "spectro/LumoInit.h"
#include "devices/CommonTypes.h"

namespace lumo {
namespace {

// Every code the C interface names, by its name.
constexpr int32_t NamedCodes[] = {
    ErrorNone, ErrorUnknown, ErrorTimeoutNoData, ErrorInvalidDeviceType, ErrorAcquisitionFailed,
    ErrorAveragingFailed, ErrorSysDriver, ErrorFifoOverflow, ErrorTimeoutEndOfScan,
    ErrorCreateHandle, ErrorCCDTemperature, ErrorInterfaceNotFound, ErrorFloat,
    ErrorTriggerTimeout, ErrorAbortTrigger, ErrorDarkArrayTime, ErrorNoCalibrationFile,
    ErrorInterfaceVersion, ErrorCRI, ErrorMultitrackNotSupported, ErrorMultitrackInvalidTrack,
    ErrorDetectPixel, ErrorWrongParamSet, ErrorI2CInit, ErrorI2CBusy, ErrorI2CAddress,
    ErrorI2CRelease, ErrorI2CTimeout, ErrorI2CTransmission, ErrorI2CControllerType,
    ErrorNoExternalADC, ErrorShutter, ErrorFilterWheel, ErrorConfigSerial, ErrorCalibSerial,
    ErrorInvalidParameter, ErrorGetFilterPos, ErrorOutOfRange, ErrorDeviceChecksum, ErrorIdentKey,
    ErrorDeviceSpace, ErrorSerialDigitsShared, ErrorNoSpectrum, ErrorNoCalibration,
    ErrorFileCutShort, ErrorCalibrationCutShort, ErrorCommon, ErrorNoConfigFile,
    ErrorDriverInstall, ErrorDeviceNotFound};

// The text expected for a code without a name, built here independently of the translator.
std::string FallbackText(int32_t Code) { return "Unknown Error (" + std::to_string(Code) + ")"; }

TEST(ErrorTexts, EveryNamedCodeHasATextOfItsOwnAndNoOtherCodeHasOne) {
    std::map<std::string, int32_t> CodeOfText;
    for (const int32_t Code : NamedCodes) {
        const std::string Text = PeekTranslateError(Code);
        // ErrorUnknown is left out because its proper text begins with the very words that mark a
        // missing one.
        if (Code != ErrorUnknown) {
            EXPECT_FALSE(Text.starts_with("Unknown Error")) << Code << " has no text";
        }
        // A text already in the map keeps its first code, so New is false for a second code with
        // the same text. Comparing the codes lets a number listed twice under different names
        // pass.
        const auto [It, New] = CodeOfText.emplace(Text, Code);
        EXPECT_TRUE(New || It->second == Code) << Code << " shares \"" << Text << "\" with " << It->second;
    }
    const std::set<int32_t> Named(std::begin(NamedCodes), std::end(NamedCodes));
    std::vector<int32_t> UnnamedWithText;
    // The scan covers both signs, far past the named codes. Offenders are collected and compared
    // once, so a failure lists them together instead of stopping at the first.
    for (int32_t Code = -70000; Code <= 70000; ++Code)
        if (!Named.contains(Code) && PeekTranslateError(Code) != FallbackText(Code))
            UnnamedWithText.push_back(Code);
    EXPECT_EQ(UnnamedWithText, std::vector<int32_t>{});
}

TEST(ErrorTexts, TextsAUserReads) {
    const struct {
        int32_t Code;
        const char* Text;
    } Cases[] = {
        {ErrorNone, "No Error"},
        {ErrorInvalidParameter, "Invalid parameter"},
        {ErrorOutOfRange, "Parameter out of range"},
        {ErrorFileCutShort, "Software: Data file cut short"},
        {ErrorDeviceNotFound, "Software: Device Not Found"},
        {ErrorUnknown, "Unknown Error"},
        {-9, "Unknown Error (-9)"},
        {-67, "Unknown Error (-67)"},
        {-1011, "Unknown Error (-1011)"},
        {1, "Unknown Error (1)"},
    };
    // The unnamed entries, such as -9 and 1, show that gaps and positive numbers get the numbered
    // fallback.
    for (const auto& C : Cases) EXPECT_EQ(TranslateError(C.Code), C.Text) << C.Code;
}

TEST(ErrorTexts, UnknownErrorReportsItsDetailOnce) {
    LastUnknownErrorMessage = "abc";
    // Peeking leaves the detail in place, which the identical answer from TranslateError proves;
    // that call then clears it, so the last one returns the bare text.
    EXPECT_EQ(PeekTranslateError(-1), "Unknown Error\nabc");
    EXPECT_EQ(TranslateError(-1), "Unknown Error\nabc");
    EXPECT_EQ(LastUnknownErrorMessage, "");
    EXPECT_EQ(TranslateError(-1), "Unknown Error");
}

TEST(ErrorTexts, RaiseCarriesTextAndCode) {
    try {
        RaiseLumoError(ErrorInvalidParameter);
        // Reached only if nothing was raised; without it the test would pass silently.
        FAIL() << "no exception";
    } catch (const ELumoError& E) {
        EXPECT_EQ(E.Message(), "Invalid parameter");
        EXPECT_EQ(E.HelpContext(), ErrorInvalidParameter);
    }
}

TEST(DeviceSettings, StartUpSetsLoadValuesAndShutDownEmptiesTheDetail) {
    // The library is shut down first and the settings are spoiled afterwards, so the values
    // checked below can only come from InitializeLibrary.
    FinalizeLibrary();
    DebugLogLevel = 4;
    HidePERAXFromDeviceList = true;
    LastUnknownErrorMessage = "left over";
    InitializeLibrary();
    EXPECT_EQ(DebugLogLevel, -1);
    EXPECT_FALSE(HidePERAXFromDeviceList);
    EXPECT_EQ(LastUnknownErrorMessage, "");
    LastUnknownErrorMessage = "pending";
    FinalizeLibrary();
    EXPECT_EQ(LastUnknownErrorMessage, "");
}

TEST(AccessoryRecord, LittleEndianFieldsAndASerialCutToItsField) {
    TI2CAccessoryRecord::TBytes Bytes{};
    // Each byte holds its offset plus 1, so a field's lowest byte reveals where it starts: Start
    // ends in 0x19, which is 25, and so begins at offset 24. A swapped byte order or a shifted
    // field changes the expected number.
    for (size_t I = 0; I < Bytes.size(); ++I) Bytes[I] = static_cast<uint8_t>(I + 1);
    const TI2CAccessoryRecord R = TI2CAccessoryRecord::FromBytes(Bytes);
    EXPECT_EQ(R.RecordVersion, 0x0201);
    EXPECT_EQ(R.HeaderLength, 0x0403);
    EXPECT_EQ(R.Reserved, 0x08070605u);
    EXPECT_EQ(R.Start, 0x1C1B1A19u);
    EXPECT_EQ(R.Length, 0x201F1E1Du);
    EXPECT_EQ(R.CRC, 0x24232221u);
    EXPECT_EQ(R.ToBytes(), Bytes);
    // The 16 serial bytes are all non-zero here, so the reader must stop at the field's end by
    // itself.
    EXPECT_EQ(R.SerialText().size(), 16u);  // no NUL in the field

    TI2CAccessoryRecord S = R;
    // Twenty letters are cut to 15, because the sixteenth byte is kept for the terminating NUL.
    S.SetSerialText("ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(S.SerialText(), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(S.Serial[15], 0);
    S.SetSerialText("AB");
    EXPECT_EQ(S.SerialText(), "AB");
    // The serial starts at offset 8, so offset 10 is where the C of the longer text stood; it must
    // be cleared and not merely hidden behind the terminator.
    EXPECT_EQ(S.ToBytes()[10], 0);
}

}  // namespace
}  // namespace lumo
