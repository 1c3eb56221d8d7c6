// The device's data-node view: "LumoData" with the current spectrum and "Measurement
// Conditions" with the values a saved spectrum carries. Every cell is read on demand through
// Get or GetStr, selected by the node's tag; the view has no write callbacks.

#include "devices/Prim.h"

#include "base/zkNumNode.h"
#include "base/zkStringNode.h"
#include "rtl/Format.h"
#include "rtl/Method.h"

namespace lumo {

namespace {

// Tags of the view's nodes.
enum TViewTag : int32_t {
    vtSpectrum = 0,
    vtSpectrumAlias = 1,
    vtMaxCounts = 2,
    vtRange = 3,
    vtIntegrationTime = 4,
    vtAveraging = 5,
    vtSpectrometerType = 6,
    vtVisoAperture = 7,
    vtVisoDistance = 8,
    vtDensityFilter = 9,
    vtConfiguration = 10,
    vtCalibration = 11,
    vtOffset = 12,
    vtCCDTemperature = 13,
    vtSerialNumber = 14,
    vtVisoFile = 16,
};

}  // namespace

void TLumoHardwarePrim::CreateDataNode() {
    const TZkGetNum GetNum = Method<&TLumoHardwarePrim::Get>(this);
    const TZkGetStr GetText = Method<&TLumoHardwarePrim::GetStr>(this);

    const auto CreateNum = [&](const char* Name, TZkDataNode* Owner, TZkDataType DataType,
                               int32_t Tag, const char* Units) {
        TZkNumNode* Node =
            TZkNumNode::CreateCB(Name, Owner, 1, 1, DataType, {dnaSystem}, nullptr, GetNum);
        Node->Tag = Tag;
        Node->SetDataUnit(Units);
        Node->SetStringFormat("%g");
    };
    const auto CreateStr = [&](const char* Name, TZkDataNode* Owner, int32_t Tag,
                               const char* Units) {
        TZkStringNode* Node =
            TZkStringNode::CreateCB(Name, Owner, 1, 1, {dnaSystem}, nullptr, GetText);
        Node->Tag = Tag;
        Node->SetDataUnit(Units);
    };

    DataNode = TZkNumNode::CreateCB("LumoData", nullptr, 1024, 1, dtDouble, {dnaSystem}, nullptr,
                                    GetNum);
    DataNode->Lock();
    DataNode->Tag = vtSpectrum;
    DataNode->SetStringFormat("%g");

    TZkDataNode* Conditions = TZkDataNode::Create("Measurement Conditions", DataNode, {dnaSystem});
    CreateNum("MaxCounts", Conditions, dtInteger, vtMaxCounts, "");
    CreateStr("Range", Conditions, vtRange, "nm");
    CreateNum("Integration Time", Conditions, dtInteger, vtIntegrationTime, "ms");
    CreateNum("Averaging", Conditions, dtInteger, vtAveraging, "");
    CreateStr("Spectrometer Type", Conditions, vtSpectrometerType, "");
    CreateNum("VISO100 Aperture", Conditions, dtInteger, vtVisoAperture, "");
    CreateNum("VISO100 Distance", Conditions, dtDouble, vtVisoDistance, "mm");
    CreateNum("Density Filter", Conditions, dtInteger, vtDensityFilter, "");
    CreateStr("Configuration", Conditions, vtConfiguration, "");
    CreateStr("Calibration", Conditions, vtCalibration, "");
    CreateStr("VISO100File", Conditions, vtVisoFile, "");
    CreateNum("Offset", Conditions, dtInteger, vtOffset, "");
    CreateNum("CCDTemperature", Conditions, dtSingle, vtCCDTemperature, "");
    CreateStr("SerialNumber", Conditions, vtSerialNumber, "");
}

Extended TLumoHardwarePrim::Get(TZkDataNode* Node, int32_t X, int32_t Y) {
    switch (Node->Tag) {
        case vtSpectrum:
        case vtSpectrumAlias: {
            // Columns count from the first visible pixel; beyond the arrays there is nothing.
            const int64_t Pixel = int64_t{DeadPixels} + X;
            if (Pixel < 0 || Pixel >= MaxPixels) return 0;
            return Y == -1 ? XArray[Pixel] : CurrentSet->Data[Pixel];
        }
        default: break;
    }
    // The conditions a measured spectrum was measured with, while the set holds it, the CCD
    // temperature among them (no device is asked: it may have left); else the settings as they
    // stand.
    if (CurrentSet->HasSpectrum && CurrentSet->MeasuredWith) {
        const TSpectrumConditions& C = *CurrentSet->MeasuredWith;
        switch (Node->Tag) {
            case vtMaxCounts: return C.MaxADCValue;
            case vtIntegrationTime: return C.IntegrationTime;
            case vtAveraging: return C.Accumulations;
            case vtVisoAperture: return C.Viso100;
            case vtVisoDistance: return C.Viso100Distance;
            case vtDensityFilter: return C.DensityFilter;
            case vtOffset: return C.AmpOffset;
            case vtCCDTemperature: return CheckCCDTemperature(C.CCDTemperature);
            default: break;
        }
    }
    switch (Node->Tag) {
        case vtMaxCounts: return GetMaxAdcValue();
        case vtIntegrationTime: return GetIntegrationTime();
        case vtAveraging: return GetAccumulations();
        case vtVisoAperture: return GetViso100();
        case vtVisoDistance: return GetViso100Distance();
        case vtDensityFilter: return DensityFilter;
        case vtOffset: return GetAmpOffset();
        case vtCCDTemperature: return GetCCDTemperature();
        default: return 0;
    }
}

std::string TLumoHardwarePrim::GetStr(TZkDataNode* Node, int32_t, int32_t, const std::string&) {
    // The texts only inform: one the file cannot hold as it stands (a configuration in "run=5/")
    // is written escaped rather than refusing the spectrum.
    switch (Node->Tag) {
        case vtRange: return Format("%g..%g", {GetColormetricStart(), GetColormetricStop()});
        case vtSpectrometerType: return KrdPropertyText(TypeName);
        case vtConfiguration: return KrdPropertyText(ConfigFileName);
        case vtCalibration: return KrdPropertyText(CalibrationFileName);
        case vtSerialNumber: return KrdPropertyText(DeviceSerial);
        default: return {};
    }
}

}  // namespace lumo
