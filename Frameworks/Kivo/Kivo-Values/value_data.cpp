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

void release_payload(value_data* payload) noexcept {
    switch (payload->kind) {
        case kind_atom: delete static_cast<value_data_atom*>(payload); return;
        case kind_map: delete static_cast<value_data_map*>(payload); return;
        case kind_set: delete static_cast<value_data_set*>(payload); return;
        default: delete static_cast<value_data_array*>(payload); return;
    }
}

namespace {

// Bounds the recursion of freeing a tree. A payload frees its children in place (by recursion)
// down to release_depth_limit levels below the outermost payload being freed on the thread;
// deeper, a map or array moves its children that are containers (atoms and sets hold none) to
// the outermost one's list, which that one drains once its own recursion has returned, each
// child drained starting again near the top. So a tree of any depth is freed on a small stack,
// and a shallow one never touches the list. A child that cannot be listed (no memory) is freed in
// place.
constexpr unsigned release_depth_limit = 32;

thread_local unsigned release_depth = 0;
thread_local std::vector<KivoValue>* release_list = nullptr;

class release_scope {
public:
    release_scope() noexcept {
        if (release_depth++ == 0) release_list = &m_deferred;
    }
    release_scope(const release_scope&) = delete;
    release_scope& operator=(const release_scope&) = delete;

    ~release_scope() {
        if (release_depth == 1) {
            while (!m_deferred.empty()) {
                const KivoValue child = std::move(m_deferred.back());
                m_deferred.pop_back();
            }
            release_list = nullptr;
        }
        --release_depth;
    }

    static bool too_deep() noexcept { return release_depth > release_depth_limit; }

    static void defer(KivoValue& child) noexcept {
        const value_data* payload = payload_of(child);
        if (!payload || payload->kind == kind_atom || payload->kind == kind_set) return;
        try {
            release_list->push_back(std::move(child));
        } catch (...) {
        }
    }

private:
    std::vector<KivoValue> m_deferred;  // used by the outermost scope
};

}  // namespace

// The children are freed inside the scope, so their own frees count one level deeper.
value_data_map::~value_data_map() {
    const release_scope scope;
    if (release_scope::too_deep()) {
        entries.change_each([](Kivo::map_entry& entry) { release_scope::defer(entry.second); });
    }
    entries.clear();
}

value_data_array::~value_data_array() {
    const release_scope scope;
    if (release_scope::too_deep()) {
        for (KivoValue& item : items) release_scope::defer(item);
    }
    items.clear();
}
