#include "Kivo-Values/value_data.h"

namespace Kivo {

int caseless_compare(const std::string& a, const std::string& b) noexcept {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : int(c); };
    const auto* p = reinterpret_cast<const unsigned char*>(a.c_str());
    const auto* q = reinterpret_cast<const unsigned char*>(b.c_str());
    for (;; ++p, ++q) {
        const int difference = lower(*p) - lower(*q);
        if (difference != 0 || *p == 0) return difference;
    }
}

}  // namespace Kivo

value_data::~value_data() = default;
