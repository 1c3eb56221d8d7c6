// The device's data-node view: its shape, and the values its callbacks read from the device.

#include <cmath>
#include <string>

#include "devices/tests/DeviceTestSupport.h"
#include "base/zkNumNode.h"
#include "base/zkStringNode.h"

namespace lumo::test {
namespace {

// Checks the tree of data nodes that shows a device to a viewer: a numeric root for the spectrum
// and, below it, a node holding the measurement conditions. The tests change the device through
// its setters and fields and then read the nodes, which proves that a node fetches its value when
// it is read and keeps no copy. The helpers find nodes by name, and Condition needs the conditions
// node to exist, which the shape test asserts. Further tests cover the shift from spectrum column
// to pixel, columns outside the arrays and writes to cells.
class DataView : public WithDevice {
protected:
    TZkDataNode* Conditions() const { return Device->DataNode->FindChild("Measurement Conditions"); }
    TZkDataNode* Condition(const char* Name) const { return Conditions()->FindChild(Name); }
};

TEST_F(DataView, RootAndConditionsHaveTheirShape) {
    TZkNumNode* Root = Device->DataNode;
    ASSERT_NE(Root, nullptr);
    EXPECT_EQ(Root->GetName(), "LumoData");
    EXPECT_EQ(Root->GetOwner(), nullptr);
    EXPECT_TRUE(Root->GetLocked());
    EXPECT_TRUE(Root->IsCallback());
    EXPECT_EQ(Root->GetXDim(), 1024);
    EXPECT_EQ(Root->GetYDim(), 1);
    EXPECT_EQ(Root->GetDataType(), dtDouble);
    EXPECT_EQ(Root->Tag, 0);
    EXPECT_EQ(Root->GetAttribute(), TZkDataNodeAttributes{dnaSystem});
    ASSERT_EQ(Root->GetNodeCount(), 1);

    TZkDataNode* MC = Conditions();
    ASSERT_NE(MC, nullptr);
    EXPECT_EQ(MC->ClassType(), TZkDataNode::StaticClass());
    EXPECT_EQ(MC->Tag, 0);
    EXPECT_EQ(MC->GetAttribute(), TZkDataNodeAttributes{dnaSystem});

    struct Child {
        const char* Name;
        bool Numeric;
        TZkDataType Type;
        int32_t Tag;
        const char* Units;
    };
    // The rows stand in node order, which is not tag order: VISO100File carries tag 16 but sits
    // between tags 11 and 12, so a tag cannot serve as an index. For text nodes Type is just a
    // filler, since the loop compares the data type of numeric nodes alone.
    const Child Expected[] = {
        {"MaxCounts", true, dtInteger, 2, ""},
        {"Range", false, dtUnknown, 3, "nm"},
        {"Integration Time", true, dtInteger, 4, "ms"},
        {"Averaging", true, dtInteger, 5, ""},
        {"Spectrometer Type", false, dtUnknown, 6, ""},
        {"VISO100 Aperture", true, dtInteger, 7, ""},
        {"VISO100 Distance", true, dtDouble, 8, "mm"},
        {"Density Filter", true, dtInteger, 9, ""},
        {"Configuration", false, dtUnknown, 10, ""},
        {"Calibration", false, dtUnknown, 11, ""},
        {"VISO100File", false, dtUnknown, 16, ""},
        {"Offset", true, dtInteger, 12, ""},
        {"CCDTemperature", true, dtSingle, 13, ""},
        {"SerialNumber", false, dtUnknown, 14, ""},
    };
    // This has to be an assertion, because the loop runs to the node count and uses it to index
    // Expected: a fifteenth node would read past the fourteen rows.
    ASSERT_EQ(MC->GetNodeCount(), static_cast<int32_t>(std::size(Expected)));
    for (int32_t I = 0; I < MC->GetNodeCount(); ++I) {
        const Child& E = Expected[I];
        TZkDataNode* Node = MC->GetNode(I);
        SCOPED_TRACE(E.Name);
        EXPECT_EQ(Node->GetName(), E.Name);
        EXPECT_EQ(Node->ClassType(),
                  E.Numeric ? TZkNumNode::StaticClass() : TZkStringNode::StaticClass());
        if (E.Numeric) {
            EXPECT_EQ(Node->GetDataType(), E.Type);
            EXPECT_EQ(Node->GetStringFormat(), "%g");
        }
        EXPECT_EQ(Node->Tag, E.Tag);
        EXPECT_EQ(Node->GetUnits(3), E.Units);
        EXPECT_EQ(Node->GetXDim(), 1);
        EXPECT_EQ(Node->GetYDim(), 1);
        EXPECT_TRUE(Node->IsCallback());
        EXPECT_EQ(Node->GetAttribute(), TZkDataNodeAttributes{dnaSystem});
    }
}

TEST_F(DataView, ConditionsReadTheDeviceWhenRead) {
    // Set 1 of two is made current before the values are stored, so set 0 keeps its integration
    // time of 0. The switch at the end of the test relies on that difference.
    Device->SetParamSets(2);
    Device->SetParamSet(1);
    Device->SetIntegrationTime(250);
    Device->SetAccumulations(3);
    Device->SetMaxAdcValue(12345);
    Device->SetViso100(4);
    Device->SetViso100Distance(120.5);
    Device->SetDensityFilter(2);
    Device->SetAmpOffset(512.25);
    Device->TypeName = "Model X";
    Device->ConfigFileName = "dev.ini";
    Device->CalibrationFileName = "dev.krd";
    Device->DeviceSerial = "S1";

    struct NumCase {
        const char* Name;
        Extended Value;
    };
    for (const NumCase& C : {NumCase{"MaxCounts", 12345}, NumCase{"Integration Time", 250},
                             NumCase{"Averaging", 3}, NumCase{"VISO100 Aperture", 4},
                             NumCase{"VISO100 Distance", 120.5}, NumCase{"Density Filter", 2},
                             NumCase{"Offset", 512.25}}) {
        SCOPED_TRACE(C.Name);
        // Exact comparison works here because 120.5 and 512.25 have exact binary forms; a value
        // such as 0.1 could differ after passing through a narrower type.
        EXPECT_EQ(Condition(C.Name)->GetExtended(0, 0), C.Value);
    }
    // Without soGetTemperature the CCD reads NaN.
    EXPECT_TRUE(std::isnan(Condition("CCDTemperature")->GetExtended(0, 0)));

    struct TextCase {
        const char* Name;
        const char* Text;
    };
    // The test sets no range itself: 380..780 is what the device starts with, joined from the
    // start and stop wavelengths at the time of reading.
    for (const TextCase& C : {TextCase{"Range", "380..780"}, TextCase{"Spectrometer Type", "Model X"},
                              TextCase{"Configuration", "dev.ini"},
                              TextCase{"Calibration", "dev.krd"}, TextCase{"SerialNumber", "S1"},
                              TextCase{"VISO100File", ""}}) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Condition(C.Name)->GetString(0, 0, ""), C.Text);
    }

    // The view follows the set current at the moment of reading.
    Device->SetParamSet(0);
    EXPECT_EQ(Condition("Integration Time")->GetFormattedString(0, 0), "0");
    Device->SetColormetricStop(0);
    EXPECT_EQ(Condition("Range")->GetString(0, 0, ""), "380..0");
}

TEST_F(DataView, SpectrumColumnsStartAtTheFirstVisiblePixel) {
    Device->SetPixels(1024);
    Device->SetDeadPixels(10);
    Device->SetVisiblePixels(1000);
    Device->SetXArray(10, 401.5);
    Device->SetData(10, 7.25);
    // Pixel 0 is a dead pixel. Its 99 would turn up in column 0 if the shift by DeadPixels were
    // lost.
    Device->SetData(0, 99);
    TZkNumNode* Root = Device->DataNode;
    EXPECT_EQ(Root->GetExtended(0, 0), 7.25);
    EXPECT_EQ(Root->GetX(0), 401.5);
    // The last column is shifted as well: 1023 + 10 = 1033. That lies beyond the 1024 pixels set
    // above but still inside the data array, so the node has to agree with GetData there.
    EXPECT_EQ(Root->GetExtended(1023, 0), Device->GetData(1033));
}

TEST_F(DataView, ColumnsBeyondTheArraysReadZero) {
    Device->SetDeadPixels(4000);
    // Neighbouring memory holds nonzero values too, so a read past an array shows.
    Device->CurrentSet->RawData.fill(5);
    Device->CurrentSet->Data.fill(5);
    Device->CurrentSet->Background.fill(5);
    Device->XArray.fill(5);
    TZkNumNode* Root = Device->DataNode;
    // With 4000 dead pixels, column 95 is index 4095, the last one in the arrays. Column 96 is
    // index 4096 and must read 0, and column -4001 is index -1, which tests the lower bound.
    EXPECT_EQ(Root->GetExtended(95, 0), 5);
    EXPECT_EQ(Root->GetExtended(96, 0), 0);
    EXPECT_EQ(Root->GetExtended(200, 0), 0);
    EXPECT_EQ(Root->GetX(200), 0);
    EXPECT_EQ(Root->GetExtended(-4001, 0), 0);
}

TEST_F(DataView, WritingACellChangesNothing) {
    Device->SetIntegrationTime(100);
    Device->SetData(0, 3);
    // Each written value differs from the stored one (42 against 3, 500 against 100), so a write
    // that got through would show in the checks below.
    Device->DataNode->PutExtended(0, 0, 42);
    Condition("Integration Time")->PutExtended(0, 0, 500);
    Condition("Range")->PutString(0, 0, "1..2");
    Condition("SerialNumber")->PutString(0, 0, "X");
    EXPECT_EQ(Device->GetData(0), 3);
    EXPECT_EQ(Device->GetIntegrationTime(), 100);
    EXPECT_EQ(Condition("Range")->GetString(0, 0, ""), "380..780");
    EXPECT_EQ(Device->DeviceSerial, "");
}

}  // namespace
}  // namespace lumo::test
