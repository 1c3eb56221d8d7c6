#pragma once
// Turns raw bytes into loggable ASCII text.

#include <cstddef>
#include <string>

struct StringifyBuffer {
    // The byte itself; "@" for a zero byte, "\xNN" for a byte above 0x7F.
    static std::string escapeCharacter(signed char byte);
    static std::string printableStringWithBuffer(const void* bytes, std::size_t length);
};
