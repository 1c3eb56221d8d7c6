#pragma once
// Test access to the payload behind a handle; checks that run out of memory on purpose.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "Kivo-Values/KivoValue.h"
#include "Kivo-Values/value_data.h"

namespace kivo_test {

inline value_data* payload(const KivoValue& value) { return payload_of(value); }

inline int32_t refcount(const KivoValue& value) {
    return payload(value) ? payload(value)->m_refcnt.load() : 0;
}

// The sanitizers' allocators stop the process when an allocation fails instead of throwing
// std::bad_alloc (and ThreadSanitizer's shadow memory cannot live under an address-space limit),
// so checks of what a failed allocation does run in the plain build only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool allocation_failure_stops_the_process = true;
#else
constexpr bool allocation_failure_stops_the_process = false;
#endif

// Runs the check in a child process whose address space may grow by at most the given bytes
// beyond what it maps, so a larger allocation fails (as under `ulimit -v`) instead of taking the
// machine's memory. The check passes when it returns true and nothing escapes it.
inline void expect_in_child_with_memory_limit(std::size_t headroom,
                                              const std::function<bool()>& check) {
    const auto limited = [headroom] {
        std::size_t pages = 0;
        if (!(std::ifstream("/proc/self/statm") >> pages)) return false;
        const rlim_t limit = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + headroom;
        const rlimit address_space{limit, limit};
        return setrlimit(RLIMIT_AS, &address_space) == 0;
    };
    EXPECT_EXIT(std::exit(limited() && check() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace kivo_test
