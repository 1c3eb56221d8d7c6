#pragma once
// What the port and the exported descriptor functions share about reads (the reads themselves
// are in posix/RawPort.h).

#include <cstdint>

namespace wirrel {

// The count that means "nothing was pending" (-1 as an unsigned 32-bit count).
constexpr uint32_t kNothingPending = 0xFFFFFFFF;

}  // namespace wirrel
