#pragma once
// Reading from descriptors, shared by the port and the exported descriptor functions.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace wirrel {

// The count that means "nothing was pending" (-1 as an unsigned 32-bit count).
constexpr uint32_t kNothingPending = 0xFFFFFFFF;

// read(2), retried when a signal interrupts it.
ssize_t readRetrying(int fd, void* buffer, std::size_t length);

}  // namespace wirrel
