#pragma once
// The memory of payloads and of the maps', sets' and arrays' entries (internal to the library).
//
// A program meets a parse in fresh memory, where every page touched first costs a fault, and a
// tree read from text touches several times the text's size. So while the reader builds a tree
// its memory comes from blocks of a parse arena, each mapped and populated in one call; elsewhere
// it comes from the heap. A block goes back to the system when the last object in it is freed,
// on whatever thread. Memory freed inside a block is not used again before then: a value kept
// from a tree keeps its block (at most 1 MiB). The sanitized builds use the heap alone, so the
// sanitizers check each object.

#include <cstddef>
#include <new>

namespace Kivo {

// What tree memory is aligned for: the payloads and entries hold pointers and integers.
constexpr std::size_t tree_alignment = alignof(void*);

// Memory for one object: from the thread's open parse arena when there is one and the object is
// small, else from the heap (std::bad_alloc when it has none).
void* tree_allocate(std::size_t size);
// Frees what tree_allocate gave, on any thread.
void tree_free(void* memory, std::size_t size) noexcept;

// Asks the system to back the whole huge pages (2 MiB, aligned) inside the bytes with huge pages
// when they are first touched: one fault each instead of 512. A hint, for large buffers about to
// be filled; the sanitized builds skip it too.
void prefer_huge_pages(void* start, std::size_t bytes) noexcept;

// While it lives, the tree memory that its thread allocates comes from a parse arena of its own.
// Scopes nest: an inner one leaves the outer one's arena in place.
class parse_arena_scope {
public:
    parse_arena_scope() noexcept;
    ~parse_arena_scope();
    parse_arena_scope(const parse_arena_scope&) = delete;
    parse_arena_scope& operator=(const parse_arena_scope&) = delete;

private:
    bool m_opened;
};

// The allocator of the containers in payloads.
template <class T>
struct tree_allocator {
    using value_type = T;
    tree_allocator() noexcept = default;
    template <class U>
    tree_allocator(const tree_allocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        static_assert(alignof(T) <= tree_alignment, "tree memory is aligned for pointers only");
        return static_cast<T*>(tree_allocate(count * sizeof(T)));
    }
    void deallocate(T* memory, std::size_t count) noexcept { tree_free(memory, count * sizeof(T)); }

    template <class U>
    bool operator==(const tree_allocator<U>&) const noexcept {
        return true;  // any one frees what another gave
    }
};

}  // namespace Kivo
