/*
 * Makes received bytes fit for the log. VLTLogDiscardedInput drops blank input, cuts the rest to a
 * limit and passes it to VLTValidUtf8, which copies well-formed UTF-8 and puts U+FFFD in place of
 * the rest, as WellFormedLength judges each start.
 */
#include "framework/VLTAsciiReadWriteDevice.h"

#include "foundation/SystemLog.h"

VLTAsciiReadWriteDevice::~VLTAsciiReadWriteDevice() = default;

namespace {

// The length of the well-formed sequence at the start of `bytes`, or 0 with `bad` set to the
// length of its ill-formed start (at least 1).
size_t WellFormedLength(std::string_view bytes, size_t& bad) {
    // No bounds check here: `bytes` must not be empty, which the loop in VLTValidUtf8 ensures.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    bad = 1;
    if (lead < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) return 0;
        const unsigned char b = byte(i);
        if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
        // Counts the bytes accepted so far. E2 82 41 fails at 41 with bad = 2, so one U+FFFD
        // replaces E2 82 and the "A" is kept.
        bad = i + 1;
    }
    return length;
}

bool OnlyBlanks(std::string_view bytes) {
    // The length 7 is given because the set ends in a NUL, which a plain literal would lose. Empty
    // input counts as blank.
    return bytes.find_first_not_of(std::string_view(" \t\r\n\v\f\0", 7)) == std::string_view::npos;
}

}  // namespace

std::string VLTValidUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        size_t bad = 0;
        const size_t good = WellFormedLength(bytes, bad);
        if (good) {
            text.append(bytes.substr(0, good));
            bytes.remove_prefix(good);
        } else {
            text.append("\xEF\xBF\xBD");
            bytes.remove_prefix(bad);
        }
    }
    return text;
}

void VLTLogDiscardedInput(const std::string& tag, const std::string& where, std::string_view bytes) {
    if (OnlyBlanks(bytes)) return;
    // Cut before the conversion, so the limit counts raw bytes and a sequence split by the cut
    // shows as U+FFFD.
    std::string shown = VLTValidUtf8(bytes.substr(0, kVLTDiscardLogLimit));
    // NUL is well-formed UTF-8 and passes the conversion, so it is removed here.
    std::erase(shown, '\0');
    std::string line = "{" + tag + " " + where + "}: " + shown;
    if (bytes.size() > kVLTDiscardLogLimit) line += " ... (" + std::to_string(bytes.size()) + " bytes)";
    foundation::SystemLog(line);
}
