#pragma once
// The shared payloads behind the value handles (internal to the library).

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Kivo-Values/KivoValue.h"
#include "Kivo-Values/sptr.h"

namespace Kivo {

// Orders two texts as strcasecmp does in the C locale: ASCII letters folded to lower case, bytes
// compared unsigned, and the comparison ends at the first NUL of either text.
int caseless_compare(const char* a, const char* b) noexcept;
inline int caseless_compare(const std::string& a, const std::string& b) noexcept {
    return caseless_compare(a.c_str(), b.c_str());
}

struct caseless_less {
    bool operator()(const std::string& a, const std::string& b) const noexcept {
        return caseless_compare(a, b) < 0;
    }
};

// The text of a C string, the empty text for a null pointer.
inline std::string text_of(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace Kivo

enum value_kind : int32_t { kind_atom = 0, kind_map = 1, kind_set = 2, kind_array = 3 };

// A payload is one heap allocation: a count, a kind and its content, with no table of virtual
// functions. The last handle frees it by its kind (release_payload).
class value_data : public ref_counted_t__ {
public:
    explicit value_data(int16_t kind, uint16_t short_size = 0) noexcept
        : kind(kind), m_short_size(short_size) {}
    value_data(const value_data&) = default;
    value_data& operator=(const value_data&) = delete;

    const int16_t kind;

protected:
    ~value_data() = default;

    // An atom's text size, beside the kind so that an atom's head is 16 bytes.
    const uint16_t m_short_size;
};
static_assert(sizeof(value_data) == 8);

// Frees a payload as the payload class its kind names (sptr_t's last release).
void release_payload(value_data* payload) noexcept;

// An atom's payload holds its text after a 16-byte head, so an atom is one allocation of 17 bytes
// more than its text (a text of up to 7 bytes takes 32 bytes of the heap). A text of only digits,
// points, signs and exponent letters, such as a number, is held two characters a byte where that
// takes a smaller heap block (a character's code is four bits: a digit's its value, that of "+",
// "-" and "." their low four bits, 11, 13 and 14, "e" 10 and "E" 12; the first of two characters
// in a byte's low half): a number written with 32 digits, its sign, point and exponent takes
// 48 bytes instead of 64. A text of 65,280 bytes or more is held in a std::string from the start.
// The std::string that AsString hands out is made on its first call, once, and kept with the
// payload; the library itself reads the text in place, or unpacked into room of the caller's.
class value_data_atom : public value_data {
public:
    // The most characters an atom holds packed.
    static constexpr std::size_t most_packed = 62;
    // Where a packed text is unpacked, sixteen characters at a time.
    struct unpacked_room {
        char bytes[(most_packed + 16) / 16 * 16];
    };

    static value_data_atom* make(std::string_view text);
    // Frees an atom made by make().
    static void destroy(value_data_atom* atom) noexcept;

    // The text, in the payload or, packed, unpacked into the room; valid while both are.
    std::string_view text(unpacked_room& room) const noexcept {
        if (m_short_size < packed_form) return std::string_view(m_text, m_short_size);
        if (m_short_size == huge) {
            return std::string_view(*m_string.load(std::memory_order_relaxed));
        }
        return unpack(room);
    }
    // The text followed by a NUL.
    const char* c_str(unpacked_room& room) const noexcept {
        if (m_short_size < packed_form) return m_text;
        if (m_short_size == huge) return m_string.load(std::memory_order_relaxed)->c_str();
        return unpack(room).data();
    }

    bool packed() const noexcept { return m_short_size >= packed_form && m_short_size != huge; }
    // A packed text's size.
    std::size_t packed_size() const noexcept { return m_short_size - packed_form; }
    // Writes a packed text at `to`, and up to 15 bytes of no meaning after it: sixteen characters
    // from each eight bytes held.
    void unpack_to(char* to) const noexcept {
        const __m128i low_half = _mm_set1_epi8(0x0F);
        for (std::size_t at = 0; at < packed_size(); at += 16) {
            const __m128i pairs =
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m_text + at / 2));
            const __m128i codes = _mm_unpacklo_epi8(
                _mm_and_si128(pairs, low_half), _mm_and_si128(_mm_srli_epi16(pairs, 4), low_half));
            // A code plus "0", less 16 for codes above 9 ("+", "-" and "." come out right), and
            // "e" and "E" moved to their places.
            __m128i characters = _mm_add_epi8(codes, _mm_set1_epi8('0'));
            characters = _mm_sub_epi8(
                characters,
                _mm_and_si128(_mm_cmpgt_epi8(codes, _mm_set1_epi8(9)), _mm_set1_epi8(16)));
            characters = _mm_add_epi8(
                characters, _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(codes, _mm_set1_epi8(10)),
                                                       _mm_set1_epi8('e' - '*')),
                                         _mm_and_si128(_mm_cmpeq_epi8(codes, _mm_set1_epi8(12)),
                                                       _mm_set1_epi8('E' - ','))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), characters);
        }
    }
    // The text as a std::string, made on the first call from any thread and kept.
    const std::string& as_string() const;

private:
    // m_short_size: the size of a text held after the head, below packed_form; packed_form and
    // more, packed_form plus the characters of a packed text; huge, a text in m_string.
    static constexpr uint16_t huge = UINT16_MAX;
    static constexpr uint16_t packed_form = 0xFF00;

    explicit value_data_atom(uint16_t size) noexcept : value_data(kind_atom, size) {}
    ~value_data_atom() = default;

    // The packed text in the room, followed by a NUL.
    std::string_view unpack(unpacked_room& room) const noexcept;

    mutable std::atomic<std::string*> m_string{nullptr};
    char m_text[];  // m_short_size bytes and a NUL, or the packed text
};
static_assert(sizeof(value_data_atom) == 16);

namespace Kivo {

// A container's storage for its entries: the heap's, except for one request that fits the room
// made for them right after the payload, in the payload's own allocation (make_with_room), so a
// small container stored at its count, as the reader stores it, is one allocation. Storage that
// replaces the room goes to the heap; the room is freed with the payload.
template <class T>
class tail_allocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::false_type;
    using propagate_on_container_swap = std::false_type;
    using is_always_equal = std::false_type;

    // Rooms hold at most this many entries (the count shares the word with the room's address).
    static constexpr std::size_t most_in_room = alignof(T) - 1;

    tail_allocator() noexcept = default;
    tail_allocator(T* room, std::size_t size) noexcept
        : m_room(reinterpret_cast<std::uintptr_t>(room) | size) {}
    template <class U>
    explicit tail_allocator(const tail_allocator<U>&) noexcept {}
    // A copied container's entries are its own.
    tail_allocator select_on_container_copy_construction() const noexcept { return {}; }

    T* allocate(std::size_t count) {
        const std::size_t room_size = m_room & most_in_room;
        if (room_size != 0 && count <= room_size) {
            m_room -= room_size;
            return room();
        }
        return static_cast<T*>(::operator new(count * sizeof(T)));
    }
    void deallocate(T* at, std::size_t) noexcept {
        if (at != room()) ::operator delete(at);
    }
    friend bool operator==(const tail_allocator& a, const tail_allocator& b) noexcept {
        return a.room() == b.room();
    }

private:
    T* room() const noexcept { return reinterpret_cast<T*>(m_room & ~std::uintptr_t(most_in_room)); }

    // The room's address and, until it is used, the entries it holds.
    std::uintptr_t m_room = 0;
};

struct map_entry {
    std::string first;  // the key as first spelled
    KivoValue second;
};

inline const std::string& key_of(const map_entry& entry) noexcept { return entry.first; }
inline const std::string& key_of(const std::string& member) noexcept { return member; }

// The entries of a map or the members of a set in caseless key order, no two keys equal. Read
// from text or built in key order they lie in one allocation, searched by bisection; a change
// elsewhere than at the end of more than a few entries (a map built in code in an order of its own,
// a key deleted from a large map) moves them once into a tree of nodes, where each change costs
// O(log n). A copy is one allocation again, in order.
template <class Entry>
class sorted_entries {
    struct entry_less {
        using is_transparent = void;
        // Either side an entry or a key.
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept {
            return caseless_compare(key_of(a), key_of(b)) < 0;
        }
    };
    using tree_t = std::set<Entry, entry_less>;

    // Up to this many entries a change anywhere moves the later ones in place.
    static constexpr std::size_t moved_in_place = 32;

public:
    // Walks the entries in order, in either form.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry*;
        using reference = const Entry&;

        const_iterator() noexcept = default;
        explicit const_iterator(const Entry* at) noexcept : m_at(at) {}
        explicit const_iterator(typename tree_t::const_iterator node) noexcept
            : m_node(node), m_in_tree(true) {}

        const Entry& operator*() const noexcept { return m_in_tree ? *m_node : *m_at; }
        const Entry* operator->() const noexcept { return &**this; }
        const_iterator& operator++() noexcept {
            if (m_in_tree) {
                ++m_node;
            } else {
                ++m_at;
            }
            return *this;
        }
        bool operator==(const const_iterator& other) const noexcept {
            return m_in_tree ? m_node == other.m_node : m_at == other.m_at;
        }

    private:
        const Entry* m_at = nullptr;
        typename tree_t::const_iterator m_node{};
        bool m_in_tree = false;
    };

    sorted_entries() noexcept = default;
    explicit sorted_entries(tail_allocator<Entry> storage) noexcept : m_entries(storage) {}
    sorted_entries(const sorted_entries& other) {
        m_entries.reserve(other.size());
        for (const Entry& entry : other) m_entries.push_back(entry);
    }
    sorted_entries& operator=(const sorted_entries&) = delete;

    const_iterator begin() const noexcept {
        return m_tree ? const_iterator(m_tree->cbegin()) : const_iterator(m_entries.data());
    }
    const_iterator end() const noexcept {
        return m_tree ? const_iterator(m_tree->cend())
                      : const_iterator(m_entries.data() + m_entries.size());
    }
    std::size_t size() const noexcept { return m_tree ? m_tree->size() : m_entries.size(); }

    // The two forms, for a walk that keeps its own place.
    using tree_iterator = typename tree_t::const_iterator;
    bool in_tree() const noexcept { return m_tree != nullptr; }
    const Entry* flat_begin() const noexcept { return m_entries.data(); }
    const Entry* flat_end() const noexcept { return m_entries.data() + m_entries.size(); }
    tree_iterator tree_begin() const noexcept { return m_tree->cbegin(); }
    tree_iterator tree_end() const noexcept { return m_tree->cend(); }

    const Entry* find(const std::string& key) const noexcept {
        if (m_tree) {
            const auto at = m_tree->find(key);
            return at != m_tree->end() ? &*at : nullptr;
        }
        const auto at = lower_bound(key);
        return at != m_entries.end() && caseless_compare(key_of(*at), key) == 0 ? &*at : nullptr;
    }
    bool contains(const std::string& key) const noexcept { return find(key) != nullptr; }

    // The entry of the key, made from the arguments when there was none (true). The key of the
    // entry returned must not be changed.
    template <class... Arguments>
    std::pair<Entry*, bool> try_emplace(const std::string& key, Arguments&&... arguments) {
        if (!m_tree) {
            if (m_entries.empty() || caseless_compare(key_of(m_entries.back()), key) < 0) {
                return {&m_entries.emplace_back(Entry{key, std::forward<Arguments>(arguments)...}),
                        true};
            }
            const auto at = lower_bound(key);
            if (caseless_compare(key_of(*at), key) == 0) return {&*at, false};
            if (m_entries.size() < moved_in_place) {
                const auto index = at - m_entries.begin();
                m_entries.insert(at, Entry{key, std::forward<Arguments>(arguments)...});
                return {&m_entries[std::size_t(index)], true};
            }
            move_to_tree();
        }
        auto at = m_tree->lower_bound(key);
        if (at != m_tree->end() && caseless_compare(key_of(*at), key) == 0) {
            return {const_cast<Entry*>(&*at), false};
        }
        at = m_tree->emplace_hint(at, Entry{key, std::forward<Arguments>(arguments)...});
        return {const_cast<Entry*>(&*at), true};
    }

    void erase(const std::string& key) {
        if (!m_tree) {
            const auto at = lower_bound(key);
            if (at == m_entries.end() || caseless_compare(key_of(*at), key) != 0) return;
            if (at + 1 == m_entries.end() || m_entries.size() < moved_in_place) {
                m_entries.erase(at);
                return;
            }
            move_to_tree();
        }
        const auto at = m_tree->find(key);
        if (at != m_tree->end()) m_tree->erase(at);
    }

    // Takes the entries read in order (read[0] to read[count - 1]), at their count: of equal keys
    // the first is kept and each other one is handed to dropped(entry), in the order read. The
    // entries must be empty.
    template <class Read, class Dropped>
    void adopt(Read&& read, std::size_t count, Dropped&& dropped);

    // Hands each entry to change(entry), which must leave its key as it is (freeing a tree).
    template <class Change>
    void change_each(Change&& change) {
        if (m_tree) {
            for (const Entry& entry : *m_tree) change(const_cast<Entry&>(entry));
        } else {
            for (Entry& entry : m_entries) change(entry);
        }
    }
    void clear() noexcept {
        m_entries.clear();
        m_tree.reset();
    }

private:
    using flat_t = std::vector<Entry, tail_allocator<Entry>>;

    typename flat_t::const_iterator lower_bound(const std::string& key) const noexcept {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key, entry_less());
    }
    typename flat_t::iterator lower_bound(const std::string& key) noexcept {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key, entry_less());
    }

    void move_to_tree() {
        auto tree = std::make_unique<tree_t>();
        for (Entry& entry : m_entries) tree->emplace_hint(tree->end(), std::move(entry));
        m_entries.clear();
        m_entries.shrink_to_fit();
        m_tree = std::move(tree);
    }

    flat_t m_entries;                // while there is no tree
    std::unique_ptr<tree_t> m_tree;  // the entries once they have moved there
};

template <class Entry>
template <class Read, class Dropped>
void sorted_entries<Entry>::adopt(Read&& read, std::size_t count, Dropped&& dropped) {
    std::size_t at = 1;
    while (at < count && caseless_compare(key_of(read[at - 1]), key_of(read[at])) < 0) ++at;
    if (at >= count) {  // in order, as a written text is
        if constexpr (std::is_pointer_v<std::decay_t<Read>>) {
            m_entries.assign(std::make_move_iterator(read), std::make_move_iterator(read + count));
        } else {
            m_entries.reserve(count);
            for (std::size_t i = 0; i < count; ++i) m_entries.push_back(std::move(read[i]));
        }
        return;
    }
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return caseless_compare(key_of(read[a]), key_of(read[b])) < 0;
    });
    std::vector<bool> kept(count, false);
    std::size_t kept_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i == 0 || caseless_compare(key_of(read[order[i - 1]]), key_of(read[order[i]])) != 0) {
            kept[order[i]] = true;
            ++kept_count;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!kept[i]) dropped(read[i]);
    }
    m_entries.reserve(kept_count);
    for (const std::size_t i : order) {
        if (kept[i]) m_entries.push_back(std::move(read[i]));
    }
}

}  // namespace Kivo

// The copy constructors of the containers are shallow: entries share their children. Freeing a
// map or an array bounds the recursion of freeing its children (value_data.cpp), so a tree of any
// depth is freed on a small stack. A container made by make_with_room has room for its entries in
// its own allocation.
class value_data_map : public value_data {
public:
    using entry_type = Kivo::map_entry;

    value_data_map() noexcept : value_data(kind_map) {}
    explicit value_data_map(Kivo::tail_allocator<entry_type> room) noexcept
        : value_data(kind_map), entries(room) {}
    value_data_map(const value_data_map&) = default;
    ~value_data_map();

    Kivo::sorted_entries<Kivo::map_entry> entries;
};

class value_data_set : public value_data {
public:
    using entry_type = std::string;

    value_data_set() noexcept : value_data(kind_set) {}
    explicit value_data_set(Kivo::tail_allocator<entry_type> room) noexcept
        : value_data(kind_set), members(room) {}
    value_data_set(const value_data_set&) = default;

    Kivo::sorted_entries<std::string> members;
};

class value_data_array : public value_data {
public:
    using entry_type = KivoValue;

    value_data_array() noexcept : value_data(kind_array) {}
    explicit value_data_array(Kivo::tail_allocator<entry_type> room) noexcept
        : value_data(kind_array), items(room) {}
    value_data_array(const value_data_array&) = default;
    ~value_data_array();

    std::vector<KivoValue, Kivo::tail_allocator<KivoValue>> items;
};

// Containers whose whole takes up to this many bytes are made with room for their entries.
// The heap reuses blocks of up to 128 bytes (its head included) as they are freed; a tree of
// larger blocks is merged on freeing and, past 128 KiB, handed back to the system, so the next
// tree faults its pages in again (reading a text of deep nesting in a loop took 2.5 times as
// long when every map came in one block). A larger container keeps its entries apart.
constexpr std::size_t room_limit = 120;

// A new container with room for `count` entries after it, in one allocation, when the whole is
// small; its first storage of at most that many entries takes the room. Freed by
// release_payload, like every payload.
template <class Payload>
Payload* make_with_room(std::size_t count) {
    using entry_type = typename Payload::entry_type;
    static_assert(sizeof(Payload) % alignof(entry_type) == 0);
    static_assert((room_limit - sizeof(Payload)) / sizeof(entry_type) <=
                  Kivo::tail_allocator<entry_type>::most_in_room);
    if (count == 0 || sizeof(Payload) + count * sizeof(entry_type) > room_limit) {
        return new Payload;
    }
    void* memory = ::operator new(sizeof(Payload) + count * sizeof(entry_type));
    auto* room = reinterpret_cast<entry_type*>(static_cast<char*>(memory) + sizeof(Payload));
    return new (memory) Payload(Kivo::tail_allocator<entry_type>(room, count));
}

// The payload of a handle whose kind the caller has checked.
template <class Payload>
Payload& payload_as(const sptr_t<value_data>& payload) noexcept {
    return static_cast<Payload&>(*payload);
}

// The payload a handle holds, null for an invalid value, read without counting: valid while the
// caller keeps a handle on the tree it belongs to.
struct payload_access : KivoValue {
    static value_data* of(const KivoValue& value) noexcept {
        return (value.*(&payload_access::m_payload)).get();
    }
    static KivoValue holding(value_data* payload) noexcept {
        KivoValue value;
        value.*(&payload_access::m_payload) = sptr_t<value_data>::adopt_new(payload);
        return value;
    }
};
inline value_data* payload_of(const KivoValue& value) noexcept { return payload_access::of(value); }

// A handle on a payload just made, which the handle counts once (no other pointer holds it yet).
inline KivoValue handle_of(value_data* payload) noexcept { return payload_access::holding(payload); }

// The entries of an array or a map payload in order: each child's payload (null for an invalid
// value) and, in a map, its key. Trees are walked with a stack of these instead of recursion, so
// no depth exhausts the call stack. The cursor keeps the bounds of the entries itself, so a walk
// reads the container once, when it opens it (another thread may be changing the count that
// shares its cache line).
class entry_cursor {
public:
    explicit entry_cursor(const value_data& container) noexcept {
        if (container.kind == kind_array) {
            const auto& items = static_cast<const value_data_array&>(container).items;
            m_form = form::array;
            m_at = items.data();
            m_end = items.data() + items.size();
            return;
        }
        const auto& entries = static_cast<const value_data_map&>(container).entries;
        if (entries.in_tree()) {
            m_form = form::tree;
            m_node = entries.tree_begin();
            m_node_end = entries.tree_end();
        } else {
            m_form = form::flat;
            m_at = entries.flat_begin();
            m_end = entries.flat_end();
        }
    }

    // The next entry; false after the last. The key is null in an array.
    bool next(const std::string*& key, const value_data*& child) noexcept {
        switch (m_form) {
            case form::array: {
                if (m_at == m_end) return false;
                const auto* item = static_cast<const KivoValue*>(m_at);
                m_at = item + 1;
                key = nullptr;
                child = payload_of(*item);
                return true;
            }
            case form::flat: {
                if (m_at == m_end) return false;
                const auto* entry = static_cast<const Kivo::map_entry*>(m_at);
                m_at = entry + 1;
                key = &entry->first;
                child = payload_of(entry->second);
                return true;
            }
            default:
                if (m_node == m_node_end) return false;
                key = &m_node->first;
                child = payload_of(m_node->second);
                ++m_node;
                return true;
        }
    }

private:
    using tree_iterator = decltype(value_data_map::entries)::tree_iterator;
    enum class form : unsigned char { array, flat, tree };

    const void* m_at = nullptr;  // the next item or entry, in an array or a flat map
    const void* m_end = nullptr;
    tree_iterator m_node{}, m_node_end{};
    form m_form;
};

// Gives the handle a payload of its own before a change: a payload that other handles share is
// replaced by a shallow copy; one this handle alone holds is changed in place.
template <class Payload>
void copy_payload_on_write(sptr_t<value_data>& payload) {
    if (payload->m_refcnt.load(std::memory_order_acquire) <= 1) return;
    payload = sptr_t<value_data>(new Payload(payload_as<Payload>(payload)));
}
