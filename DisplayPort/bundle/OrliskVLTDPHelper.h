#pragma once
// The EDID comparison of the DisplayPort steps.

#include "foundation/Error.h"

#include <string>
#include <vector>

class OrliskVLTDPHelper {
public:
    // Compares the hexadecimal groups of dump lines 2 to 9 of the console reply (each line's
    // eight groups run together, then one blank) with the expected text, exactly. A difference
    // is error -1000 naming the lengths or the first differing position.
    static bool matchEDID(const std::vector<std::string>& reply, const std::string& expected,
                          foundation::ErrorRef error);
};
