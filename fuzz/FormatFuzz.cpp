// Number formats come from data nodes and files: Format and the format helpers must give a
// text or the conversion error, whatever the format string holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/zkDataUtil.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumo;
    const std::string format(reinterpret_cast<const char*>(data), size);
    try {
        Format(format, {5, 2.5L, "text", static_cast<const void*>(data), -7, 1e-300, 'c', uint64_t{1} << 63});
    } catch (const EConvertError&) {
    }
    FormatAsExtended(1234.5L, "W/(sr nm)", format);
    FormatAsExtended(-0.00003L, "", format);
    ConvertStringFormatToFloatFormat(format);
    RemoveUnitsFromFormat(format);
    return 0;
}
