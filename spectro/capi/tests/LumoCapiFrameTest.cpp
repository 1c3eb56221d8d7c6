// The frame of the C interface: error texts and the copy rules, the error handler, the access
// switches, the version and the set conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "capi/tests/CapiTestSupport.h"
#include "rtl/Exceptions.h"

namespace lumo::test {
namespace {

using capi::DoError;
using capi::HandleException;

using Lines = std::vector<std::string>;

class CapiFrame : public CapiFixture {};

TEST_F(CapiFrame, ErrorMessagesNameEveryCode) {
    struct Case {
        int32_t Code;
        const char* Text;
    };
    for (const Case& C : {Case{-57, "Invalid parameter"}, Case{-4711, "Unknown Error (-4711)"},
                          Case{-1003, "Software: No Config File"},
                          Case{-1010, "Software: Device Not Found"}}) {
        char Buffer[100];
        EXPECT_EQ(lumoGetErrorMessageA(C.Code, Buffer, sizeof Buffer), Buffer);
        EXPECT_STREQ(Buffer, C.Text);
        EXPECT_STREQ(lumoGetErrorMessage(C.Code, Buffer, sizeof Buffer), C.Text);
    }
    char Version[10];
    EXPECT_STREQ(lumoGetDLLVersionNumberA(Version, sizeof Version), "N/A");
}

// Each row copies "Invalid parameter" (17 characters) into a buffer of Size units followed by a
// sentinel; Written is what the buffer holds afterwards ('#' untouched), the sentinel included.
TEST_F(CapiFrame, CopyRulesNeverWritePastTheBuffer) {
    struct Case {
        int32_t Size;
        std::string WrittenA;
        std::string WrittenW;
    };
    const std::string Text = "Invalid parameter";
    const std::string Nul(1, '\0');
    const Case Cases[] = {
        {0, "#", "#"},
        {1, Nul + "#", Nul + "#"},
        {3, "In" + Nul + "#", "In" + Nul + "#"},
        {4, "Inv" + Nul + "#", "Inv" + Nul + "#"},
        {18, Text + Nul + "#", Text + Nul + "#"},
        {25, Text + Nul + "#######" + "#", Text + Nul + "######" + Nul + "#"},
    };
    for (const Case& C : Cases) {
        std::vector<char> A(C.Size + 1, '#');
        EXPECT_EQ(lumoGetErrorMessageA(-57, A.data(), C.Size), A.data());
        EXPECT_EQ(std::string(A.begin(), A.end()), C.WrittenA) << C.Size;

        std::vector<uint16_t> W(C.Size + 1, '#');
        EXPECT_EQ(lumoGetErrorMessageW(-57, W.data(), C.Size), W.data());
        EXPECT_EQ(std::string(W.begin(), W.end()), C.WrittenW) << C.Size;
    }
    // Negative sizes and nil buffers write nothing and hand the buffer back.
    char A[4] = "###";
    EXPECT_EQ(lumoGetErrorMessageA(-57, A, -5), A);
    EXPECT_STREQ(A, "###");
    EXPECT_EQ(lumoGetErrorMessageA(-57, nullptr, 10), nullptr);
    EXPECT_EQ(lumoGetErrorMessageW(-57, nullptr, 10), nullptr);
    EXPECT_EQ(lumoGetDLLVersionNumberW(nullptr, 10), nullptr);
}

TEST(CapiFrameTexts, NarrowAndWidenLatin1UnitByUnit) {
    const uint16_t Wide[] = {'a', 0xB2, 0x100, 0x20AC, 'z', 0};
    EXPECT_EQ(capi::NarrowText(Wide), "a\xB2??z");
    EXPECT_EQ(capi::NarrowText(nullptr), "");
    uint16_t Out[4];
    capi::CopyTextW("\xB5\xFF", Out, 4);
    EXPECT_EQ(Out[0], 0xB5);
    EXPECT_EQ(Out[1], 0xFF);
    EXPECT_EQ(Out[2], 0);
}

// File and folder names go to UTF-8 and come back from it; a lone surrogate is refused, and a
// stored byte that is not UTF-8 (a Latin-1 name given through an A form) comes back widened.
TEST(CapiFrameTexts, FileNamesAreUtf8BothWays) {
    const struct {
        std::u16string Wide;
        std::string Name;
    } Names[] = {
        {u"run1.krd", "run1.krd"},
        {u"Pr\u00FCfstand/lat-\u00E9x\u00FC.krd", "Pr\xC3\xBC" "fstand/lat-\xC3\xA9x\xC3\xBC.krd"},
        {u"\u6E2C\u5B9A1.krd", "\xE6\xB8\xAC\xE5\xAE\x9A" "1.krd"},
        {u"\U0001F4C8", "\xF0\x9F\x93\x88"},
    };
    for (const auto& N : Names) {
        EXPECT_EQ(capi::FileNameText(reinterpret_cast<const uint16_t*>(N.Wide.c_str())), N.Name);
        uint16_t Out[64];
        capi::CopyFileNameW(N.Name, Out, 64);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(Out)), N.Wide);
    }
    EXPECT_EQ(capi::FileNameText(nullptr), "");
    for (const std::u16string Lone : {u"a\xD800", u"\xDC00z", u"\xDC00\xD800"}) {
        try {
            capi::FileNameText(reinterpret_cast<const uint16_t*>(Lone.c_str()));
            ADD_FAILURE() << "no refusal";
        } catch (const Exception& E) {
            EXPECT_EQ(E.HelpContext(), ErrorInvalidParameter);
        }
    }

    const struct {
        std::string Name;
        int64_t Size;
        std::u16string Wide;
    } Copies[] = {
        {"caf\xE9", 8, u"caf\u00E9"},                    // not UTF-8: widened
        {"\xC3\xBC\xC3", 8, u"\u00FC\u00C3"},            // a sequence cut off
        {"\xE0\x80\x80", 8, u"\u00E0\u0080\u0080"},      // an overlong form
        {"ab\xF0\x9F\x93\x88", 4, u"ab"},                // the pair left out whole
        {"ab\xF0\x9F\x93\x88", 5, u"ab\U0001F4C8"},
    };
    for (const auto& C : Copies) {
        uint16_t Out[8];
        std::fill(std::begin(Out), std::end(Out), 0xFFFF);
        capi::CopyFileNameW(C.Name, Out, C.Size);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(Out)), C.Wide) << C.Name;
        EXPECT_EQ(Out[C.Size - 1], 0) << C.Name;
    }
}

TEST_F(CapiFrame, LibraryFileNameIsCutLikeEveryText) {
    // In-process the library's code lies in the test executable.
    char Full[4096];
    lumoGetDLLFileNameA(Full, sizeof Full);
    ASSERT_GT(strlen(Full), 4u);
    char Cut[5] = "####";
    lumoGetDLLFileNameA(Cut, 4);
    EXPECT_EQ(std::string(Cut, 3), std::string(Full, 3));
    EXPECT_EQ(Cut[3], '\0');
    EXPECT_EQ(Cut[4], '\0');  // the array's own terminator, untouched
}

// The error handler at the debug levels: what standard output holds and what the code is.
TEST_F(CapiFrame, DoErrorLogsFromLevelOneAndKeepsCodelessMessagesForOneRead) {
    DebugLogLevel = 1;
    EXPECT_EQ(DoError("Device Handle Error. Handle=999", -1010), -1010);
    EXPECT_EQ(OutBesideTheBusStart(), Lines{"Error \"Device Handle Error. Handle=999\" (-1010) a.k.a \"Software: "
                         "Device Not Found\""});

    Out.clear();
    // A failure without a code is logged with the code it returns, never as "No Error".
    EXPECT_EQ(DoError("disk on fire", 0), -1);
    EXPECT_EQ(OutBesideTheBusStart(), (Lines{"Error \"disk on fire\" (-1) a.k.a \"Unknown Error\"",
                          "Generic exception: disk on fire"}));
    char Buffer[1000];
    EXPECT_STREQ(lumoGetErrorMessageA(-1, Buffer, sizeof Buffer), "Unknown Error\ndisk on fire");
    EXPECT_STREQ(lumoGetErrorMessageA(-1, Buffer, sizeof Buffer), "Unknown Error");

    // A coded -1 neither logs nor uses up the message kept from an earlier failure: the line is
    // one line, about this failure.
    DoError("first", 0);
    Out.clear();
    DoError("coded", -1);
    EXPECT_EQ(OutBesideTheBusStart(), Lines{"Error \"coded\" (-1) a.k.a \"Unknown Error\""});
    EXPECT_STREQ(lumoGetErrorMessageA(-1, Buffer, sizeof Buffer), "Unknown Error\nfirst");

    for (int32_t Level : {-1, 0}) {
        DebugLogLevel = Level;
        Out.clear();
        EXPECT_EQ(DoError("quiet", -57), -57);
        EXPECT_EQ(DoError("codeless", 0), -1);
        EXPECT_EQ(OutBesideTheBusStart(), Lines{"Generic exception: codeless"}) << Level;
    }
}

TEST_F(CapiFrame, DoErrorRaisesOnRequestAndStoresNothingThen) {
    EXPECT_EQ(SetExceptionHandling(1), 0);
    try {
        DoError("boom", -59);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "boom");
        EXPECT_EQ(E.HelpContext(), -59);
    }
    EXPECT_TRUE(Out.empty());
    EXPECT_EQ(SetExceptionHandling(0), 1);
    EXPECT_EQ(SetExceptionHandling(0), 0);
}

// Every kind of exception the library may meet, as the boundary counts it.
TEST_F(CapiFrame, ExceptionsOfEveryKindBecomeCodes) {
    struct Case {
        const char* Name;
        void (*Raise)();
        bool Privilege;
        int32_t Code;
        const char* Line;  // besides the log, nil for none
    };
    const Case Cases[] = {
        {"coded", [] { throw ELumoError("Shutter stuck", -53); }, false, -53, nullptr},
        {"codeless", [] { throw Exception("no code"); }, false, -1, "Generic exception: no code"},
        {"std", [] { throw std::runtime_error("runtime"); }, false, -1, "Generic exception: runtime"},
        {"memory", [] { throw std::bad_alloc(); }, false, -1, "Generic exception: std::bad_alloc"},
        {"int", [] { throw 42; }, false, -1, "Generic exception: unknown exception"},
        {"privilege", [] { throw EPrivilege("not privileged"); }, true, -6, nullptr},
        {"privilege kept", [] { throw EPrivilege("not privileged"); }, false, -1,
         "Generic exception: not privileged"},
    };
    for (const Case& C : Cases) {
        Out.clear();
        int32_t Code = 0;
        try {
            C.Raise();
        } catch (...) {
            Code = HandleException(nullptr, C.Privilege);
        }
        EXPECT_EQ(Code, C.Code) << C.Name;
        EXPECT_EQ(OutBesideTheBusStart(), C.Line ? Lines{C.Line} : Lines{}) << C.Name;
    }
}

TEST_F(CapiFrame, AccessCodesSwitchTheirFeatureOnly) {
    const char* Write = "{5e3a9c17-2b84-4d6f-a1c0-7f92b4e8d536}";
    const char* Load = "{C48D1F62-9A35-4B70-8E2D-3B6A5F0C91E7}";
    lumoSetAdvOptions(Write, 0);
    EXPECT_FALSE(capi::AllowWriteData);
    EXPECT_TRUE(capi::AllowLoadTestData);
    for (const char* Other : {"", static_cast<const char*>(nullptr), "{5E3A9C17}", Load + 1}) {
        lumoSetAdvOptions(Other, 5);
        EXPECT_FALSE(capi::AllowWriteData);
        EXPECT_TRUE(capi::AllowLoadTestData);
    }
    lumoSetAdvOptions(Write, 5);
    EXPECT_TRUE(capi::AllowWriteData);
    lumoSetAdvOptions(Load, 0);
    EXPECT_FALSE(capi::AllowLoadTestData);
    EXPECT_TRUE(capi::AllowWriteData);
}

TEST(CapiOptionSets, ConversionsKeepTheirMembersOnly) {
    EXPECT_EQ(capi::IntToTriggerOptions(0xFF),
              (TTriggerOptions{trgAcceptOnlyWhenReady, trgForEachAutoRangeTrial, trgShowBusyState,
                               trgShowACQState}));
    EXPECT_EQ(capi::IntToCalibrationParts(0x3FF), AllCalibrationParts);
    EXPECT_EQ(capi::CalibrationPartsToInt(TCalibrationParts{cpTransmission}), 0x80);
    EXPECT_EQ(capi::TriggerOptionsToInt(TTriggerOptions{trgShowACQState}), TriggerShowACQState);
    EXPECT_EQ(capi::TriggerCapabilitiesToInt(TTriggerCapabilities{tcGetFlipFlopState}),
              TriggerGetFlipFlopState);
}

}  // namespace
}  // namespace lumo::test
