// Configuration files from untrusted bytes: loading one into a base device either succeeds or
// is refused with the invalid-parameter error (a size or time limit that would index past the
// per-pixel arrays) or the dark-current depth error; the device's geometry always stays within
// its arrays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/zkIniFiles.h"
#include "devices/Prim.h"
#include "fuzz/QuietLibrary.h"

namespace {

using namespace lumo;

// A read-only ini over a text instead of a file.
class TTextIni : public TZkIniFile {
public:
    explicit TTextIni(const std::string& Text) : TZkIniFile("") {
        SetReadOnly(true);
        LoadText(Text);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartLibraryOnce();
    TTextIni Ini(std::string(reinterpret_cast<const char*>(data), size));
    TLumoDeviceOwner<TLumoHardwarePrim> Device(CreateDevice<TLumoHardwarePrim>());
    Device->ConfigFileName = "fuzz.ini";
    try {
        Device->LoadConfigFromIni(Ini);
        Device->AfterLoadConfig();
    } catch (const ELumoError& E) {
        if (E.HelpContext() != -57 && E.HelpContext() != -59) std::abort();
    }
    if (Device->Pixels < 0 || Device->Pixels > MaxPixels || Device->DeadPixels < 0 ||
        Device->DeadPixels >= MaxPixels || Device->VisiblePixels < 1 || Device->VisiblePixels > MaxPixels)
        std::abort();
    for (int16_t Pixel : Device->SpecialPixels)
        if (Pixel < 0 || Pixel >= MaxPixels) std::abort();
    const int32_t First = Device->ColormetricFirstPixel();
    const int32_t Last = Device->ColormetricLastPixel();
    if (First < 0 || First >= MaxPixels || Last < 0 || Last >= MaxPixels) std::abort();
    return 0;
}
