#pragma once
// The shared payloads behind the value handles (internal to the library).

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Kivo-Values/KivoValue.h"
#include "Kivo-Values/sptr.h"
#include "Kivo-Values/tree_memory.h"

namespace Kivo {

// Orders two texts as strcasecmp does in the C locale: ASCII letters folded to lower case, bytes
// compared unsigned, and the comparison ends at the first NUL of either text.
int caseless_compare(const std::string& a, const std::string& b) noexcept;

struct caseless_less {
    bool operator()(const std::string& a, const std::string& b) const noexcept {
        return caseless_compare(a, b) < 0;
    }
};

// The text of a C string, the empty text for a null pointer.
inline std::string text_of(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace Kivo

enum value_kind : int32_t { kind_atom = 0, kind_map = 1, kind_set = 2, kind_array = 3 };

class value_data : public ref_counted_t {
public:
    explicit value_data(int32_t kind) noexcept : kind(kind) {}
    value_data(const value_data&) = default;
    value_data& operator=(const value_data&) = delete;
    virtual ~value_data();

    // Payloads live in tree memory (tree_memory.h): a parse arena's while the reader builds them.
    static void* operator new(std::size_t size) { return Kivo::tree_allocate(size); }
    static void operator delete(void* memory, std::size_t size) noexcept { Kivo::tree_free(memory, size); }

    const int32_t kind;
};

class value_data_atom : public value_data {
public:
    explicit value_data_atom(std::string value) : value_data(kind_atom), text(std::move(value)) {}

    const std::string text;
};

// The copy constructors of the containers are shallow: entries share their children. The
// destructors of maps and arrays bound the recursion of freeing their children (value_data.cpp),
// so a tree of any depth is freed on a small stack.
class value_data_map : public value_data {
public:
    value_data_map() : value_data(kind_map) {}
    value_data_map(const value_data_map&) = default;
    ~value_data_map() override;

    std::map<std::string, KivoValue, Kivo::caseless_less,
             Kivo::tree_allocator<std::pair<const std::string, KivoValue>>>
        entries;
};

class value_data_set : public value_data {
public:
    value_data_set() : value_data(kind_set) {}
    value_data_set(const value_data_set&) = default;

    std::set<std::string, Kivo::caseless_less, Kivo::tree_allocator<std::string>> members;
};

class value_data_array : public value_data {
public:
    value_data_array() : value_data(kind_array) {}
    value_data_array(const value_data_array&) = default;
    ~value_data_array() override;

    std::vector<KivoValue, Kivo::tree_allocator<KivoValue>> items;
};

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
};
inline value_data* payload_of(const KivoValue& value) noexcept { return payload_access::of(value); }

// The entries of an array or a map payload in order: each child's payload (null for an invalid
// value) and, in a map, its key. Trees are walked with a stack of these instead of recursion, so
// no depth exhausts the call stack.
class entry_cursor {
public:
    explicit entry_cursor(const value_data& container) noexcept
        : m_container(&container),
          m_entry(container.kind == kind_map
                      ? static_cast<const value_data_map&>(container).entries.begin()
                      : map_iterator()) {}

    // The next entry; false after the last. The key is null in an array.
    bool next(const std::string*& key, const value_data*& child) noexcept {
        if (m_container->kind == kind_array) {
            const auto& items = static_cast<const value_data_array*>(m_container)->items;
            if (m_index == items.size()) return false;
            key = nullptr;
            child = payload_of(items[m_index++]);
            return true;
        }
        if (m_entry == static_cast<const value_data_map*>(m_container)->entries.end()) return false;
        key = &m_entry->first;
        child = payload_of(m_entry->second);
        ++m_entry;
        return true;
    }

private:
    using map_iterator = decltype(value_data_map::entries)::const_iterator;

    const value_data* m_container;
    std::size_t m_index = 0;
    map_iterator m_entry;
};

// Gives the handle a payload of its own before a change: a payload that other handles share is
// replaced by a shallow copy; one this handle alone holds is changed in place.
template <class Payload>
void copy_payload_on_write(sptr_t<value_data>& payload) {
    if (payload->m_refcnt.load(std::memory_order_acquire) <= 1) return;
    payload = sptr_t<value_data>(new Payload(payload_as<Payload>(payload)));
}
