#include "Kivo-Values/value_data.h"

#include <utility>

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

namespace {

// Frees the children of payloads being destroyed in a loop instead of by recursion. The first
// map or array destroyed on a thread keeps the list; the children that are containers are moved
// to it (atoms and sets hold none), and it drops them one by one, each destructor they run adding
// its own children to the same list. A child that cannot be listed (no memory) is dropped in
// place, by recursion as before.
class release_list {
public:
    release_list() noexcept : m_outermost(active == nullptr) {
        if (m_outermost) active = &m_children;
    }
    release_list(const release_list&) = delete;
    release_list& operator=(const release_list&) = delete;

    ~release_list() {
        if (!m_outermost) return;
        while (!m_children.empty()) {
            const KivoValue child = std::move(m_children.back());
            m_children.pop_back();
        }
        active = nullptr;
    }

    static void take(KivoValue& child) noexcept {
        const value_data* payload = payload_of(child);
        if (!payload || payload->kind == kind_atom || payload->kind == kind_set) return;
        try {
            active->push_back(std::move(child));
        } catch (...) {
        }
    }

private:
    static thread_local std::vector<KivoValue>* active;

    std::vector<KivoValue> m_children;
    const bool m_outermost;
};

thread_local std::vector<KivoValue>* release_list::active = nullptr;

}  // namespace

value_data_map::~value_data_map() {
    const release_list release;
    for (auto& entry : entries) release_list::take(entry.second);
}

value_data_array::~value_data_array() {
    const release_list release;
    for (KivoValue& item : items) release_list::take(item);
}
