// Calibration files from untrusted bytes: the tree the KRD reader makes of them goes through the
// calibration's steps, which either take it or refuse it: cut short (-66) or "No CalibFile" (-19).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "base/ZkFilterKrdPrim.h"
#include "base/zkData.h"
#include "devices/Prim.h"
#include "fuzz/QuietLibrary.h"
#include "rtl/Exceptions.h"

using namespace lumo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartLibraryOnce();
    TZkNodePtr Tree;
    TKrdReadReport Report;
    try {
        Tree.reset(ReadQuorlinFromText("fuzz.krd", std::string_view(reinterpret_cast<const char*>(data), size),
                                       nullptr, nullptr, &Report));
    } catch (const Exception&) {
        return 0;  // the reader's own refusals
    }
    try {
        TLumoHardwarePrim::RefuseCutFile("Calibration", "fuzz.krd", Report);
    } catch (const Exception& E) {
        if (E.HelpContext() != -66) std::abort();
        return 0;
    }
    if (!Tree) return 0;

    TLumoDeviceOwner<TLumoHardwarePrim> Device(CreateDevice<TLumoHardwarePrim>());
    Device->SetPixels(256);
    Device->SetVisiblePixels(256);
    for (int32_t P = 0; P < 256; ++P) Device->XArray[P] = 300.0f + 2.0f * static_cast<float>(P);
    // The probe decides where the aperture factors begin.
    Device->VISOType = static_cast<TVISOType>(size % 4);
    try {
        Device->LoadCalibrationTree(Tree.get());
    } catch (const Exception& E) {
        if (E.HelpContext() != -19) std::abort();
    }
    return 0;
}
