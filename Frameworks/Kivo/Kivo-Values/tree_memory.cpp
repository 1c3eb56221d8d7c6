#include "Kivo-Values/tree_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Kivo {
namespace {

// The sanitizers check heap objects one by one; blocks of our own would hide them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool arena_in_use = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool arena_in_use = false;
#else
constexpr bool arena_in_use = true;
#endif
#else
constexpr bool arena_in_use = true;
#endif

// Blocks lie in one reserved stretch of address space, a slot of 2 MiB each, so that a free tells
// arena memory from heap memory by its address alone. A parse's first block is small, for the
// many small texts, and each next one twice the size, up to a whole slot, which is aligned to and
// sized as a huge page: the system may then give it in one fault instead of 512, which is most of
// the cost of a large tree in fresh memory. Where it gives none, the block has small pages.
constexpr std::size_t slot_bytes = std::size_t(2) << 20;
constexpr std::size_t first_block_bytes = std::size_t(16) << 10;
constexpr std::size_t largest_region_bytes = std::size_t(16) << 30;
constexpr std::size_t smallest_region_bytes = std::size_t(256) << 20;
// Larger objects (the items of a long array) come from the heap.
constexpr std::size_t largest_arena_object = slot_bytes / 16;

// While an arena fills a block its count carries this bias, so frees meanwhile never bring it to
// zero; the arena trades the bias for the objects it gave when it moves on.
constexpr std::int64_t filling_bias = std::int64_t(1) << 62;

struct block_header {
    std::atomic<std::int64_t> live;  // objects given and not freed (plus the bias while filled)
    std::size_t bytes;               // mapped
};
constexpr std::size_t header_bytes = (sizeof(block_header) + tree_alignment - 1) & ~(tree_alignment - 1);

// Written once: the start first, then the size, which readers load first.
std::atomic<std::uintptr_t> region_start{0};
std::atomic<std::size_t> region_bytes{0};

struct slot_list {
    std::mutex lock;
    std::vector<std::size_t> free;  // slots whose blocks went back to the system
    std::size_t never_used_from = 0;
    std::size_t count = 0;
};
// Never freed: a tree may be freed while the process exits.
slot_list& slots() {
    static slot_list* const list = new slot_list;
    return *list;
}

// Address space only (no memory), its slots aligned to their size; a process whose address space
// is limited gets a smaller stretch, or none and the heap alone.
void reserve_region() {
    for (std::size_t bytes = largest_region_bytes; bytes >= smallest_region_bytes; bytes /= 2) {
        void* const mapped = ::mmap(nullptr, bytes + slot_bytes, PROT_NONE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED) continue;
        const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(mapped) + slot_bytes - 1) & ~(slot_bytes - 1);
        slots().count = bytes / slot_bytes;
        region_start.store(start, std::memory_order_release);
        region_bytes.store(bytes, std::memory_order_release);
        return;
    }
}

char* slot_address(std::size_t slot) {
    return reinterpret_cast<char*>(region_start.load(std::memory_order_relaxed) + slot * slot_bytes);
}

bool take_slot(std::size_t& slot) {
    slot_list& list = slots();
    const std::lock_guard<std::mutex> lock(list.lock);
    if (!list.free.empty()) {
        slot = list.free.back();
        list.free.pop_back();
        return true;
    }
    if (list.never_used_from == list.count) return false;
    slot = list.never_used_from++;
    return true;
}

void give_back_slot(std::size_t slot) noexcept {
    slot_list& list = slots();
    const std::lock_guard<std::mutex> lock(list.lock);
    try {
        list.free.push_back(slot);
    } catch (...) {
        // Without room to list it the slot stays unused; its memory went back all the same.
    }
}

// The block's memory goes back to the system and its slot to the list.
void release_block(block_header* block) noexcept {
    char* const start = reinterpret_cast<char*>(block);
    const std::size_t bytes = block->bytes;
    if (::mmap(start, bytes, PROT_NONE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) ==
        MAP_FAILED) {
        ::madvise(start, bytes, MADV_DONTNEED);  // the pages go back; the slot stays readable
    }
    give_back_slot(static_cast<std::size_t>(start - slot_address(0)) / slot_bytes);
}

block_header* block_of(const void* memory) noexcept {
    const std::size_t bytes = region_bytes.load(std::memory_order_acquire);
    if (bytes == 0) return nullptr;
    const std::uintptr_t offset =
        reinterpret_cast<std::uintptr_t>(memory) - region_start.load(std::memory_order_relaxed);
    if (offset >= bytes) return nullptr;
    return reinterpret_cast<block_header*>(slot_address(offset / slot_bytes));
}

// The block a thread's parse fills.
struct parse_arena {
    bool open = false;
    bool out_of_blocks = false;
    block_header* block = nullptr;
    char* next = nullptr;
    char* end = nullptr;
    std::int64_t given = 0;  // objects given from the block
    std::size_t next_block_bytes = first_block_bytes;

    void leave_block() noexcept {
        if (!block) return;
        const std::int64_t change = given - filling_bias;
        if (block->live.fetch_add(change, std::memory_order_acq_rel) + change == 0) release_block(block);
        block = nullptr;
        next = end = nullptr;
        given = 0;
    }

    bool enter_new_block(std::size_t size) noexcept {
        leave_block();
        std::size_t slot = 0;
        if (out_of_blocks || !take_slot(slot)) {
            out_of_blocks = true;
            return false;
        }
        const std::size_t bytes = std::max(next_block_bytes, header_bytes + size);
        next_block_bytes = std::min(bytes * 2, slot_bytes);
        char* const start = slot_address(slot);
        if (::mmap(start, bytes, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) ==
            MAP_FAILED) {
            give_back_slot(slot);
            out_of_blocks = true;
            return false;
        }
        if (bytes == slot_bytes) ::madvise(start, bytes, MADV_HUGEPAGE);  // a hint; refused is fine
        block = new (start) block_header{{filling_bias}, bytes};
        next = start + header_bytes;
        end = start + bytes;
        return true;
    }

    void* allocate(std::size_t size) noexcept {
        size = (size + tree_alignment - 1) & ~(tree_alignment - 1);
        if (size > largest_arena_object) return nullptr;
        if (static_cast<std::size_t>(end - next) < size && !enter_new_block(size)) return nullptr;
        void* const memory = next;
        next += size;
        ++given;
        return memory;
    }
};

thread_local parse_arena this_thread_arena;

}  // namespace

void prefer_huge_pages(void* start, std::size_t bytes) noexcept {
    if (!arena_in_use) return;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(start) + slot_bytes - 1) & ~(slot_bytes - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(slot_bytes - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void* tree_allocate(std::size_t size) {
    parse_arena& arena = this_thread_arena;
    if (arena.open) {
        if (void* memory = arena.allocate(size)) return memory;
    }
    return ::operator new(size);
}

void tree_free(void* memory, std::size_t) noexcept {
    if (block_header* block = block_of(memory)) {
        if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1) release_block(block);
        return;
    }
    ::operator delete(memory);
}

parse_arena_scope::parse_arena_scope() noexcept : m_opened(arena_in_use && !this_thread_arena.open) {
    if (!m_opened) return;
    static const bool reserved = (reserve_region(), true);  // once, by the first parse
    (void)reserved;
    parse_arena& arena = this_thread_arena;
    arena = parse_arena();
    arena.open = region_bytes.load(std::memory_order_acquire) != 0;
    m_opened = arena.open;
}

parse_arena_scope::~parse_arena_scope() {
    if (!m_opened) return;
    this_thread_arena.leave_block();
    this_thread_arena.open = false;
}

}  // namespace Kivo
