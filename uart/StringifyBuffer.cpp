/*
 * Builds log text byte by byte; control characters below 0x80 other than zero, such as a line
 * feed, pass through unchanged.
 */
#include "uart/StringifyBuffer.h"

std::string StringifyBuffer::escapeCharacter(signed char byte) {
    // As a signed char, bytes from 0x80 up are negative and would fail the range test.
    auto value = static_cast<unsigned char>(byte);
    if (value == 0) return "@";
    if (value > 0x7F) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        // High half first: 0x9A gives digits 9 and A, so "\x9A".
        return {'\\', 'x', kHex[value >> 4], kHex[value & 0x0F]};
    }
    return std::string(1, static_cast<char>(value));
}

std::string StringifyBuffer::printableStringWithBuffer(const void* bytes, std::size_t length) {
    const auto* data = static_cast<const signed char*>(bytes);
    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < length; ++i) text += escapeCharacter(data[i]);
    return text;
}
