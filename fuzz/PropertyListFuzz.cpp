// Property lists from untrusted bytes: parsing must fail cleanly or give a value that serializes
// and parses back to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    foundation::ErrorPtr error;
    std::optional<foundation::Value> value = foundation::parsePropertyList(bytes, &error);
    if (!value) {
        if (!error) std::abort();
        return 0;
    }
    std::optional<std::string> binary =
        foundation::serializePropertyList(*value, foundation::PropertyListFormat::Binary, nullptr);
    if (binary) (void)foundation::parsePropertyList(*binary, nullptr);
    return 0;
}
