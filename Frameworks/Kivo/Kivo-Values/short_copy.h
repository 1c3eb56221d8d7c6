#pragma once
// Copies of short pieces without a library call (internal to the library).

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Kivo {

// Copies a piece of sizeof(Word) to 2 * sizeof(Word) bytes as two words that may overlap.
template <class Word>
[[gnu::always_inline]] inline void copy_ends(char* to, const char* from, std::size_t size) {
    Word head, tail;
    std::memcpy(&head, from, sizeof(Word));
    std::memcpy(&tail, from + size - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + size - sizeof(Word), &tail, sizeof(Word));
}

// Copies a piece of at most 16 bytes as a few words.
[[gnu::always_inline]] inline void copy_short(char* to, const char* from, std::size_t size) {
    if (size >= 8) {
        copy_ends<std::uint64_t>(to, from, size);
    } else if (size >= 4) {
        copy_ends<std::uint32_t>(to, from, size);
    } else if (size > 0) {
        const char first = from[0], middle = from[size / 2], last = from[size - 1];
        to[0] = first;
        to[size / 2] = middle;
        to[size - 1] = last;
    }
}

// Copies a piece of text; most are short, and a short one takes no call.
[[gnu::always_inline]] inline void copy_bytes(char* to, const char* from, std::size_t size) {
    if (size > 16) {
        std::memcpy(to, from, size);
    } else {
        copy_short(to, from, size);
    }
}

}  // namespace Kivo
