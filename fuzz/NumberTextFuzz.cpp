// Number texts from files and configuration: every reader must give a value or a clean
// failure, never read past the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/zkDataUtil.h"
#include "base/zkSysUtils.h"
#include "rtl/Exceptions.h"
#include "rtl/NumberText.h"
#include "rtl/Variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumo;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Extended x;
    int32_t i;
    int64_t i64;
    TextToFloat(text, x, '.');
    TextToFloat(text, x, ',');
    StrFloat(text, x);
    StrFloatTrim(text, x);
    TryStrToInt(text, i);
    TryStrToInt64(text, i64);
    try {
        Str2Float(text);
    } catch (const EConvertError&) {
    }
    try {
        Variant(text).AsInteger();
    } catch (const EConvertError&) {
    }
    try {
        IncName(text, 1);
    } catch (const EConvertError&) {
    }
    return 0;
}
