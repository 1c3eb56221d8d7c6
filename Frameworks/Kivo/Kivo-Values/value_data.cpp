#include "Kivo-Values/value_data.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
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

namespace {

// The characters a packed text holds, a code of 1 to 15 each.
constexpr char packed_characters[] = "0123456789.+-eE";
static_assert(sizeof packed_characters == 16);

constexpr std::array<unsigned char, 256> packed_codes = [] {
    std::array<unsigned char, 256> codes{};
    for (unsigned code = 1; code < 16; ++code) {
        codes[static_cast<unsigned char>(packed_characters[code - 1])] =
            static_cast<unsigned char>(code);
    }
    return codes;
}();

// The two characters of a packed byte, the first in the low half, as they lie in memory.
constexpr std::array<std::uint16_t, 256> unpacked_pairs = [] {
    std::array<std::uint16_t, 256> pairs{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const unsigned first = byte & 15, second = byte >> 4;
        const auto character = [](unsigned code) {
            return code ? static_cast<unsigned char>(packed_characters[code - 1]) : 0u;
        };
        pairs[byte] = static_cast<std::uint16_t>(character(first) | character(second) << 8);
    }
    return pairs;
}();
static_assert(std::endian::native == std::endian::little);

// The heap block a request of this many bytes takes: the request and the heap's 8-byte head,
// rounded up to 16 bytes, and at least 32.
constexpr std::size_t heap_block(std::size_t bytes) {
    return std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t(15));
}

constexpr std::size_t packed_bytes(std::size_t characters) { return (characters + 1) / 2; }

// Whether a text of this size takes a smaller block packed than as it is.
constexpr bool packs_smaller(std::size_t size) {
    return size <= value_data_atom::most_packed &&
           heap_block(sizeof(value_data_atom) + packed_bytes(size)) <
               heap_block(sizeof(value_data_atom) + size + 1);
}
static_assert(!packs_smaller(7) && packs_smaller(8) && packs_smaller(16) && !packs_smaller(23) &&
              packs_smaller(34));

// Packs the text into `packed`; false at its first character that has no code.
bool pack(std::string_view text, unsigned char* packed) noexcept {
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const unsigned first = packed_codes[static_cast<unsigned char>(text[i])];
        const unsigned second =
            i + 1 < text.size() ? packed_codes[static_cast<unsigned char>(text[i + 1])] : 1;
        if (first == 0 || second == 0) return false;
        packed[i / 2] = static_cast<unsigned char>(first | second << 4);
    }
    return true;
}

}  // namespace

value_data_atom* value_data_atom::make(std::string_view text) {
    if (text.size() >= packed_form) {
        auto string = std::make_unique<std::string>(text);
        auto* atom = new (::operator new(sizeof(value_data_atom))) value_data_atom(huge);
        atom->m_string.store(string.release(), std::memory_order_relaxed);
        return atom;
    }
    unsigned char packed[packed_bytes(most_packed)];
    if (packs_smaller(text.size()) && pack(text, packed)) {
        const std::size_t bytes = packed_bytes(text.size());
        void* memory = ::operator new(sizeof(value_data_atom) + bytes);
        auto* atom = new (memory) value_data_atom(uint16_t(packed_form + text.size()));
        std::memcpy(atom->m_text, packed, bytes);
        return atom;
    }
    void* memory = ::operator new(sizeof(value_data_atom) + text.size() + 1);
    auto* atom = new (memory) value_data_atom(uint16_t(text.size()));
    if (!text.empty()) std::memcpy(atom->m_text, text.data(), text.size());
    atom->m_text[text.size()] = '\0';
    return atom;
}

std::string_view value_data_atom::unpack(unpacked_room& room) const noexcept {
    const std::size_t size = m_short_size - packed_form;
    for (std::size_t i = 0; i < packed_bytes(size); ++i) {
        const std::uint16_t pair = unpacked_pairs[static_cast<unsigned char>(m_text[i])];
        std::memcpy(room.bytes + 2 * i, &pair, 2);
    }
    room.bytes[size] = '\0';
    return std::string_view(room.bytes, size);
}

void value_data_atom::destroy(value_data_atom* atom) noexcept {
    delete atom->m_string.load(std::memory_order_acquire);
    atom->~value_data_atom();
    ::operator delete(atom);
}

const std::string& value_data_atom::as_string() const {
    std::string* made = m_string.load(std::memory_order_acquire);
    if (made) return *made;
    unpacked_room room;
    auto mine = std::make_unique<std::string>(text(room));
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
