#include "Kivo-Values/value_data.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "Kivo-Values/short_copy.h"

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

// The heap block a request of this many bytes takes: the request and the heap's 8-byte head,
// rounded up to 16 bytes, and at least 32.
constexpr std::size_t heap_block(std::size_t bytes) {
    return std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t(15));
}

// A packed text takes whole words, so it is read a word at a time within its payload; that costs
// no block of the heap a larger one.
constexpr std::size_t packed_bytes(std::size_t characters) { return (characters + 15) / 16 * 8; }

// Whether a text of this size takes a smaller block packed than as it is.
constexpr bool packs_smaller(std::size_t size) {
    return size <= value_data_atom::most_packed &&
           heap_block(sizeof(value_data_atom) + packed_bytes(size)) <
               heap_block(sizeof(value_data_atom) + size + 1);
}
static_assert(!packs_smaller(7) && packs_smaller(8) && packs_smaller(16) && !packs_smaller(23) &&
              packs_smaller(24) && packs_smaller(34) && packs_smaller(62));

// The sizes that pack smaller, a bit each.
constexpr std::uint64_t packed_sizes = [] {
    std::uint64_t sizes = 0;
    for (std::size_t size = 0; size <= value_data_atom::most_packed; ++size) {
        if (packs_smaller(size)) sizes |= std::uint64_t(1) << size;
    }
    return sizes;
}();

// The characters of a text of fewer than sixteen, padded with "0".
__m128i short_text(const char* from, std::size_t size) noexcept {
    char characters[16];
    std::memset(characters, '0', sizeof characters);
    Kivo::copy_short(characters, from, size);
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(characters));
}

__m128i bytes_of(char c) { return _mm_set1_epi8(c); }

// Packs sixteen characters into eight bytes at `to`; false when a character has no code.
[[gnu::always_inline]] inline bool pack_sixteen(__m128i characters, unsigned char* to) noexcept {
    const __m128i from_zero = _mm_sub_epi8(characters, bytes_of('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(from_zero, bytes_of(9)), from_zero);
    const __m128i small_e = _mm_cmpeq_epi8(characters, bytes_of('e'));
    const __m128i capital_e = _mm_cmpeq_epi8(characters, bytes_of('E'));
    const __m128i sign_or_point =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(characters, bytes_of('+')),
                                  _mm_cmpeq_epi8(characters, bytes_of('-'))),
                     _mm_cmpeq_epi8(characters, bytes_of('.')));
    const __m128i either_e = _mm_or_si128(small_e, capital_e);
    const __m128i coded = _mm_or_si128(_mm_or_si128(digit, sign_or_point), either_e);
    if (_mm_movemask_epi8(coded) != 0xFFFF) return false;
    const __m128i codes =
        _mm_or_si128(_mm_andnot_si128(either_e, _mm_and_si128(characters, bytes_of(0x0F))),
                     _mm_or_si128(_mm_and_si128(small_e, bytes_of(10)),
                                  _mm_and_si128(capital_e, bytes_of(12))));
    const __m128i pairs =
        _mm_or_si128(_mm_and_si128(codes, _mm_set1_epi16(0x000F)),
                     _mm_and_si128(_mm_srli_epi16(codes, 4), _mm_set1_epi16(0x00F0)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(pairs, pairs));
    return true;
}

// Packs the text into `packed` (packed_bytes of its size); false when a character has no code.
// A text of sixteen characters or more is read in place only: its last sixteen (or fifteen and
// a "0" after them, for an odd size) are packed again over the bytes they share with the
// sixteen before, with the same values.
bool pack(std::string_view text, unsigned char* packed) noexcept {
    const char* const data = text.data();
    const std::size_t size = text.size();
    if (size < 16) return pack_sixteen(short_text(data, size), packed);
    std::size_t at = 0;
    for (; at + 16 <= size; at += 16) {
        if (!pack_sixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)),
                          packed + at / 2)) {
            return false;
        }
    }
    if (at == size) return true;
    __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + size - 16));
    if (size % 2 != 0) {
        last = _mm_or_si128(_mm_srli_si128(last, 1), _mm_slli_si128(_mm_cvtsi32_si128('0'), 15));
    }
    return pack_sixteen(last, packed + (size - 16 + size % 2) / 2);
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
    // Packed only when it begins as a number does ("+" to "9"), so most other texts are told apart
    // by one byte.
    if (text.size() <= most_packed && (packed_sizes >> text.size() & 1) != 0 &&
        unsigned(static_cast<unsigned char>(text[0]) - '+') <= unsigned('9' - '+') &&
        pack(text, packed)) {
        const std::size_t bytes = packed_bytes(text.size());
        void* memory = ::operator new(sizeof(value_data_atom) + bytes);
        auto* atom = new (memory) value_data_atom(uint16_t(packed_form + text.size()));
        for (std::size_t at = 0; at < bytes; at += 8) {
            std::memcpy(atom->m_text + at, packed + at, 8);
        }
        return atom;
    }
    void* memory = ::operator new(sizeof(value_data_atom) + text.size() + 1);
    auto* atom = new (memory) value_data_atom(uint16_t(text.size()));
    if (!text.empty()) std::memcpy(atom->m_text, text.data(), text.size());
    atom->m_text[text.size()] = '\0';
    return atom;
}

std::string_view value_data_atom::unpack(unpacked_room& room) const noexcept {
    unpack_to(room.bytes);
    room.bytes[packed_size()] = '\0';
    return std::string_view(room.bytes, packed_size());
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
