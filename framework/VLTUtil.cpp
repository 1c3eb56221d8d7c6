/*
 * Makes the framework's error objects and converts between numbers and their text forms. New
 * errors pass through one function that logs them, whereas wrapping an existing error builds the
 * new one directly and so adds no second log entry.
 */
#include "framework/VLTUtil.h"

#include "foundation/SystemLog.h"
#include "foundation/TextFormat.h"
#include "foundation/Value.h"

const char* const VLTFrameworkErrorDomain = "Velunta Framework Error Domain";
const char* const VLTSerialErrorDomain = "VLTSerial Error Domain";

foundation::ErrorPtr VLTUtil::handleErrorWithMessage(int32_t code, const std::string& message) {
    return handleError(code, VLTFrameworkErrorDomain, message);
}

foundation::ErrorPtr VLTUtil::handleError(int32_t code, const std::string& domain, const std::string& message) {
    foundation::SystemLog("error number is: " + message + " (" + std::to_string(code) + ")\n");
    return foundation::Error::make(domain, code, message);
}

foundation::ErrorPtr VLTUtil::handleErrorExtraMessage(const foundation::ErrorPtr& error, const std::string& extra) {
    // Without an inner error there is no domain or code to carry over, so the framework domain and
    // code 0 are used.
    if (!error) return foundation::Error::make(VLTFrameworkErrorDomain, 0, extra + ". Details: (null)");
    return foundation::Error::make(error->domain(), error->code(), extra + ". Details: " + error->description(), error);
}

std::string VLTUtil::arrayToString(const std::vector<std::string>& items, const std::string& delineator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += delineator;
        out += items[i];
    }
    return out;
}

int32_t VLTUtil::hex2int(const std::string& text) { return foundation::Value(text).intValue(); }

std::string VLTUtil::int2hex(int32_t value, int32_t width) { return foundation::formatHex(value, width); }

int32_t VLTUtil::bin2int(const std::string& text) {
    uint32_t bits = 0;
    for (char c : text) {
        if (c != '0' && c != '1') break;
        // Shifts earlier digits up and adds the new one: "1012" goes 1, 2, 5 and stops at the "2",
        // giving 5.
        bits = (bits << 1) | static_cast<uint32_t>(c - '0');
    }
    return static_cast<int32_t>(bits);
}

std::string VLTUtil::int2bin(int32_t value, int32_t width) {
    // Unsigned, so the right shift brings in zeros and the loop ends for negative values too; -1
    // gives 32 ones.
    uint32_t bits = static_cast<uint32_t>(value);
    std::string out;
    // The body runs before the test so that 0 still produces one digit.
    do {
        out.insert(out.begin(), static_cast<char>('0' + (bits & 1u)));
        bits >>= 1;
    } while (bits != 0);
    // Widths are capped like every other padding of the framework's texts.
    int32_t target = width > 4096 ? 4096 : width;
    // Pads but never shortens: 5 with width 8 gives "00000101", with width 2 "101".
    if (target > 0 && out.size() < static_cast<size_t>(target))
        out.insert(0, static_cast<size_t>(target) - out.size(), '0');
    return out;
}
