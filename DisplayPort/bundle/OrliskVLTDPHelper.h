#pragma once
// The EDID comparison of the DisplayPort steps, and the error of a command the console refused.

#include "foundation/Error.h"

#include <cstdint>
#include <string>
#include <vector>

// Codes of the plug-in's own errors (framework domain).
inline constexpr int32_t kDPErrorEdidMismatch = -1000;   // the EDID read differs from the expected one
inline constexpr int32_t kDPErrorSerialNumber = 10002;   // the unit's serial number cannot be read
inline constexpr int32_t kDPErrorEdidReply = 10003;      // the get_edid reply is not a dump, or holds no checksum
inline constexpr int32_t kDPErrorNoValue = 10004;        // a console reply holds no value where a step needs one
inline constexpr int32_t kDPErrorRefused = 10005;        // the console answered a command with its error line

class OrliskVLTDPHelper {
public:
    // Compares the hexadecimal groups of dump lines 2 to 9 of the console reply (each line's
    // eight groups run together, then one blank) with the expected text, exactly. A difference
    // is error kDPErrorEdidMismatch naming the lengths or the first differing position.
    static bool matchEDID(const std::vector<std::string>& reply, const std::string& expected,
                          foundation::ErrorRef error);
    // A console command answered with an error line, or with output where it must print none:
    // error kDPErrorRefused "<message>: <line>", the line the console printed.
    static foundation::ErrorPtr refusal(const std::string& message, const std::string& line);
};
