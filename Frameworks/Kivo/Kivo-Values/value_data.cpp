#include "Kivo-Values/value_data.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace Kivo {

int caseless_compare(const char* a, const char* b) noexcept {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : int(c); };
    const auto* p = reinterpret_cast<const unsigned char*>(a);
    const auto* q = reinterpret_cast<const unsigned char*>(b);
    for (;; ++p, ++q) {
        const int difference = lower(*p) - lower(*q);
        if (difference != 0 || *p == 0) return difference;
    }
}

}  // namespace Kivo

value_data_atom* value_data_atom::make(std::string_view text) {
    if (text.size() >= huge) {
        auto string = std::make_unique<std::string>(text);
        auto* atom = new (::operator new(sizeof(value_data_atom))) value_data_atom(huge);
        atom->m_string.store(string.release(), std::memory_order_relaxed);
        return atom;
    }
    void* memory = ::operator new(sizeof(value_data_atom) + text.size() + 1);
    auto* atom = new (memory) value_data_atom(uint16_t(text.size()));
    if (!text.empty()) std::memcpy(atom->m_text, text.data(), text.size());
    atom->m_text[text.size()] = '\0';
    return atom;
}

void value_data_atom::destroy(value_data_atom* atom) noexcept {
    delete atom->m_string.load(std::memory_order_acquire);
    atom->~value_data_atom();
    ::operator delete(atom);
}

const std::string& value_data_atom::as_string() const {
    std::string* made = m_string.load(std::memory_order_acquire);
    if (made) return *made;
    auto mine = std::make_unique<std::string>(m_text, m_short_size);
    // Of threads asking at once, the first to store keeps its string; the others use that one.
    if (m_string.compare_exchange_strong(made, mine.get(), std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
        return *mine.release();
    }
    return *made;
}

namespace {

// A container may have been made with room after it (make_with_room): its allocation is freed
// whole, whatever its size.
template <class Payload>
void destroy(Payload* payload) noexcept {
    payload->~Payload();
    ::operator delete(payload);
}

}  // namespace

void release_payload(value_data* payload) noexcept {
    switch (payload->kind) {
        case kind_atom: value_data_atom::destroy(static_cast<value_data_atom*>(payload)); return;
        case kind_map: return destroy(static_cast<value_data_map*>(payload));
        case kind_set: return destroy(static_cast<value_data_set*>(payload));
        default: return destroy(static_cast<value_data_array*>(payload));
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

// The thread's freeing: how deep it is, and the outermost payload's list. One thread-local
// object, found once by each scope.
struct release_state {
    unsigned depth = 0;
    std::vector<KivoValue>* list = nullptr;
};
thread_local release_state release_on_thread;

class release_scope {
public:
    release_scope() noexcept : m_state(release_on_thread) {
        if (m_state.depth++ == 0) m_state.list = &m_deferred;
    }
    release_scope(const release_scope&) = delete;
    release_scope& operator=(const release_scope&) = delete;

    ~release_scope() {
        if (m_state.depth == 1) {
            while (!m_deferred.empty()) {
                const KivoValue child = std::move(m_deferred.back());
                m_deferred.pop_back();
            }
            m_state.list = nullptr;
        }
        --m_state.depth;
    }

    bool too_deep() const noexcept { return m_state.depth > release_depth_limit; }

    void defer(KivoValue& child) const noexcept {
        const value_data* payload = payload_of(child);
        if (!payload || payload->kind == kind_atom || payload->kind == kind_set) return;
        try {
            m_state.list->push_back(std::move(child));
        } catch (...) {
        }
    }

private:
    release_state& m_state;
    std::vector<KivoValue> m_deferred;  // used by the outermost scope
};

}  // namespace

// The children are freed inside the scope, so their own frees count one level deeper.
value_data_map::~value_data_map() {
    const release_scope scope;
    if (scope.too_deep()) {
        entries.change_each([&](Kivo::map_entry& entry) { scope.defer(entry.second); });
    }
    entries.clear();
}

value_data_array::~value_data_array() {
    const release_scope scope;
    if (scope.too_deep()) {
        for (KivoValue& item : items) scope.defer(item);
    }
    items.clear();
}
