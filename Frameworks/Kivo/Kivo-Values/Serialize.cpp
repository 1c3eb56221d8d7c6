#include "Kivo-Values/Serialize.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Kivo-Values/parse_rlist.h"
#include "Kivo-Values/short_copy.h"
#include "Kivo-Values/value_data.h"

namespace {

// Classes of the bytes that decide between a bare word and a quoted string.
enum : unsigned char {
    blank = 1,
    other_space = 2,  // tab, carriage return, vertical tab, form feed
    line_feed = 4,
    double_quote = 8,
    starts_token = 16,  // "#", ":" and the brackets: another token when first
};

constexpr std::array<unsigned char, 256> byte_classes = [] {
    std::array<unsigned char, 256> classes{};
    classes[' '] = blank;
    for (const unsigned char c : {'\t', '\r', '\v', '\f'}) classes[c] = other_space;
    classes['\n'] = line_feed;
    classes['"'] = double_quote;
    for (const unsigned char c : {'#', ':', '{', '}', '[', ']', '(', ')'}) classes[c] = starts_token;
    return classes;
}();

// A text is quoted when it would not read back bare: empty, holding white space, or beginning
// with a byte that starts another token. A text holding a line feed or a double quote cannot be
// carried either way (strings have no escapes), so it keeps the plain rule: quoted only for a
// blank. One pass over the text.
[[gnu::noinline]] bool needs_quotes_by_class(std::string_view text) {
    unsigned seen = 0;
    for (const char c : text) seen |= byte_classes[static_cast<unsigned char>(c)];
    if (seen & (line_feed | double_quote)) return (seen & blank) != 0;
    return (seen & (blank | other_space)) != 0 ||
           (byte_classes[static_cast<unsigned char>(text.front())] & starts_token) != 0;
}

// Every byte of white space and the double quote lie below 0x23 ('#').
constexpr std::uint64_t byte_ones = 0x0101010101010101;

// Whether one of the eight bytes is below 0x23 (bytes of 0x80 and above are not).
bool holds_low_byte(std::uint64_t bytes) {
    return ((bytes - byte_ones * 0x23) & ~bytes & (byte_ones * 0x80)) != 0;
}

std::uint64_t load8(const char* at) {
    std::uint64_t bytes;
    std::memcpy(&bytes, at, 8);
    return bytes;
}

std::uint32_t load4(const char* at) {
    std::uint32_t bytes;
    std::memcpy(&bytes, at, 4);
    return bytes;
}

// The rule above, with the bytes looked at eight at a time (in words read within the text) for
// the common text that holds no byte below 0x23: only its first byte decides. Texts are mostly
// short, so a loop of a byte at a time would mostly cost its mispredicted end.
[[gnu::always_inline]] inline bool needs_quotes(std::string_view text) {
    const std::size_t size = text.size();
    if (size == 0) return true;
    const char* const at = text.data();
    bool low = false;
    if (size >= 8) {
        for (std::size_t i = 0; i + 8 <= size; i += 8) low |= holds_low_byte(load8(at + i));
        low |= holds_low_byte(load8(at + size - 8));
    } else if (size >= 4) {
        low = holds_low_byte(load4(at) | std::uint64_t(load4(at + size - 4)) << 32);
    } else {
        // One to three bytes, each at least once, the rest of the word a letter.
        const std::uint64_t bytes = (byte_ones * 'a' & ~std::uint64_t(0xFFFFFF)) |
                                    std::uint64_t(static_cast<unsigned char>(at[0])) |
                                    std::uint64_t(static_cast<unsigned char>(at[size / 2])) << 8 |
                                    std::uint64_t(static_cast<unsigned char>(at[size - 1])) << 16;
        low = holds_low_byte(bytes);
    }
    if (low) return needs_quotes_by_class(text);
    return (byte_classes[static_cast<unsigned char>(at[0])] & starts_token) != 0;
}

// A packed text is never quoted, takes no quote mark and is unpacked straight into the text:
// where fewer than the 15 bytes it may write past its end are left, by way of room of its own.
[[gnu::always_inline]] inline void put_packed(char* at, const char* end,
                                              const value_data_atom& atom) {
    const std::size_t size = atom.packed_size();
    if (std::size_t(end - at) >= size + 15) {
        atom.unpack_to(at);
    } else {
        value_data_atom::unpacked_room room;
        std::memcpy(at, atom.text(room).data(), size);
    }
}

// A text is written in one walk (bounded_put) into 16 KiB on the stack while it fits, and copied
// out at its size. A longer one stops at the entry that did not fit; from there one walk counts the
// rest (count_put) and another writes it (text_put) into a string made at that size, after the
// part written first. In a program's fresh memory each page touched first costs a fault, so the
// text is the only memory a write touches: one allocation, no regrowth and no copy, the pages of
// a long one faulted in by one request (populate_pages). The returned string's capacity is its
// size.

// Whether each text past the first part is quoted, a bit each in the order written: noted while
// counting, read while writing. The sinks keep the word in hand.
using quote_marks = std::vector<std::uint64_t>;

// The last walk: writes the rest of a long text into the string made at its counted size, each
// text quoted as its mark says.
class text_put {
public:
    static constexpr bool fills = false;

    text_put(char* at, char* end, const quote_marks& marks, bool reads_ahead) noexcept
        : m_at(at), m_end(end), m_marks(marks.data()), m_reads_ahead(reads_ahead) {}

    [[gnu::always_inline]] void tabs(unsigned count) {
        // Most lines are indented a few tabs: one fixed copy where the text has room for it.
        static constexpr auto many_tabs = [] {
            std::array<char, 64> tabs{};
            tabs.fill('\t');
            return tabs;
        }();
        if (count <= 16 && m_end - m_at >= 16) {
            std::memcpy(m_at, many_tabs.data(), 16);
        } else if (count <= 64 && m_end - m_at >= 64) {
            std::memcpy(m_at, many_tabs.data(), 64);
        } else {
            std::memset(m_at, '\t', count);
        }
        m_at += count;
    }
    [[gnu::always_inline]] void bytes(const char* bytes, std::size_t size) {
        std::memcpy(m_at, bytes, size);
        m_at += size;
    }
    [[gnu::always_inline]] void atom(std::string_view text) {
        if (m_marks_left == 0) {
            m_word = *m_marks++;
            m_marks_left = 64;
        }
        const bool quoted = m_word & 1;
        m_word >>= 1;
        --m_marks_left;
        if (quoted) *m_at++ = '"';
        Kivo::copy_bytes(m_at, text.data(), text.size());
        m_at += text.size();
        if (quoted) *m_at++ = '"';
    }
    [[gnu::always_inline]] void packed(const value_data_atom& atom) {
        put_packed(m_at, m_end, atom);
        m_at += atom.packed_size();
    }
    const char* end() const { return m_at; }
    bool reads_ahead() const { return m_reads_ahead; }

private:
    char* m_at;
    char* m_end;
    const std::uint64_t* m_marks;
    std::uint64_t m_word = 0;
    unsigned m_marks_left = 0;
    bool m_reads_ahead;
};

// The first walk: writes the text into memory the caller has (already touched). At the first
// entry that does not fit the walk goes back to where that entry began and stops there
// (`rewind`), so the part written holds whole entries and the walk's stack the place after them.
class bounded_put {
public:
    static constexpr bool fills = true;

    bounded_put(char* at, char* end) noexcept : m_start(at), m_at(at), m_end(end) {}

    [[gnu::always_inline]] void tabs(unsigned count) {
        if (!fits(count)) return;
        std::memset(m_at, '\t', count);
        m_at += count;
    }
    [[gnu::always_inline]] void bytes(const char* bytes, std::size_t size) {
        if (!fits(size)) return;
        std::memcpy(m_at, bytes, size);
        m_at += size;
    }
    [[gnu::always_inline]] void atom(std::string_view text) {
        const bool quoted = needs_quotes(text);
        if (!fits(text.size() + (quoted ? 2 : 0))) return;
        if (quoted) *m_at++ = '"';
        Kivo::copy_bytes(m_at, text.data(), text.size());
        m_at += text.size();
        if (quoted) *m_at++ = '"';
    }
    [[gnu::always_inline]] void packed(const value_data_atom& atom) {
        if (!fits(atom.packed_size())) return;
        put_packed(m_at, m_end, atom);
        m_at += atom.packed_size();
    }
    // Whether something did not fit since the last rewind.
    bool full() const { return m_full; }
    char* at() const { return m_at; }
    void rewind(char* to) { m_at = to; }
    // A tree whose text fits is small: asking for its memory ahead would cost more than its waits.
    static bool reads_ahead() { return false; }
    // The bytes of whole entries written.
    std::size_t written() const { return std::size_t(m_at - m_start); }

private:
    // Once one piece did not fit, later ones may still land in the room left: the entry is
    // rewound over them.
    bool fits(std::size_t size) {
        if (std::size_t(m_end - m_at) >= size) return true;
        m_full = true;
        return false;
    }

    char* m_start;
    char* m_at;
    char* m_end;
    bool m_full = false;
};

// Counts the rest of a text that did not fit, noting its quotes: the walk goes on from where the
// first part stopped.
class count_put {
public:
    static constexpr bool fills = false;

    count_put(std::size_t size, quote_marks& marks) noexcept : m_size(size), m_marks(&marks) {}

    [[gnu::always_inline]] void tabs(unsigned count) { m_size += count; }
    [[gnu::always_inline]] void bytes(const char*, std::size_t size) { m_size += size; }
    [[gnu::always_inline]] void atom(std::string_view text) {
        const bool quoted = needs_quotes(text);
        m_word |= std::uint64_t(quoted) << m_marked;
        if (++m_marked == 64) {
            m_marks->push_back(m_word);
            m_word = 0;
            m_marked = 0;
        }
        m_size += text.size() + (quoted ? 2 : 0);
    }
    [[gnu::always_inline]] void packed(const value_data_atom& atom) {
        m_size += atom.packed_size();
    }
    static bool reads_ahead() { return true; }
    std::size_t size() const { return m_size; }
    // Hands over the marks of a last word not filled.
    void finish() {
        if (m_marked) m_marks->push_back(m_word);
    }

private:
    std::size_t m_size;
    quote_marks* m_marks;
    std::uint64_t m_word = 0;  // the marks not yet in m_marks
    unsigned m_marked = 0;
};

// The memory of a tree mostly follows the order it is written in, or its reverse for a tree
// built from the inside out; but the walk reaches it through one pointer after another, each a
// wait for memory on a large tree. So at each container the writer asks at once for the memory
// just after it, skipping what it asked for lately (a window of recent requests): the waits
// overlap, and a small or cached tree pays few requests.
class read_ahead {
public:
    // Addresses, not pointers: the span runs past the container into whatever follows it, and a
    // prefetch never faults.
    void container_at(const value_data& container) {
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(&container);
        const std::uintptr_t end = start + span;
        if (start >= m_from && end <= m_to) return;
        const bool joins = start <= m_to && end >= m_from;
        std::uintptr_t from = start + cache_line;
        std::uintptr_t to = end;
        if (joins && start >= m_from) from = m_to;
        if (joins && end <= m_to) to = m_from;
        for (std::uintptr_t line = from; line < to; line += cache_line) {
            __builtin_prefetch(reinterpret_cast<const void*>(line));
        }
        if (!joins) {
            m_from = start;
            m_to = end;
        } else if (end > m_to) {
            m_to = end;
            m_from = std::max(std::min(m_from, start), m_to - window);
        } else {
            m_from = std::min(m_from, start);
            m_to = std::min(std::max(m_to, end), m_from + window);
        }
    }

private:
    static constexpr std::uintptr_t span = 4096, cache_line = 64, window = 64 * 1024;
    std::uintptr_t m_from = 0, m_to = 0;  // the memory asked for lately
};

// Writes one text with an explicit stack of the open arrays and maps, so no depth exhausts the
// call stack. A container nested deeper than the reader takes, and everything in it, is written
// without indentation: a tab per level would make such a text grow with the square of its depth.
bool flat(unsigned level) { return level > unsigned(rlist_max_nesting); }

using tree_iterator = decltype(value_data_map::entries)::tree_iterator;
static_assert(sizeof(tree_iterator) == sizeof(const void*) &&
              std::is_trivially_copyable_v<tree_iterator>);

// An open array or map: the place of its next entry, kept as two addresses whatever its form (a
// tree's node iterators are one pointer each), so a frame is small and pushed inline. The
// digest's walk uses entry_cursor; a frame holding one took 2 to 13 % more instructions a write.
struct frame {
    enum form : unsigned char { array, flat_map, tree_map };

    const void* at;
    const void* end;
    unsigned indent;  // of the container's bracket lines
    unsigned level;   // 1 for the outermost
    form kind;
    char closing;

    unsigned inner(unsigned step) const { return flat(level) ? 0 : indent + step; }
};

// The open containers, shared by the walks of one write (empty between them). Its memory is one
// small allocation, made before the text's. A walk works on a copy of its place, which stays in
// registers: the text's bytes are written through a char pointer, which could point at anything
// in memory.
class frame_stack {
    // 1 KiB, at least a short text's size: in memory just handed back to the system
    // (malloc_trim), a smaller first block leaves a text of about 1 kB to grow the heap for
    // itself and fault its page, at every write.
    static constexpr std::size_t initial_frames = 32;

public:
    struct place {
        frame* base;
        frame* top;
        frame* last;
    };

    frame_stack() : m_place{allocate(initial_frames), nullptr, nullptr} {
        m_place.top = m_place.base;
        m_place.last = m_place.base + initial_frames;
    }
    ~frame_stack() { std::free(m_place.base); }
    frame_stack(const frame_stack&) = delete;
    frame_stack& operator=(const frame_stack&) = delete;

    place get() const { return m_place; }
    bool empty() const { return m_place.top == m_place.base; }

    // The open frames, to walk on again from the same place.
    std::vector<frame> saved() const { return {m_place.base, m_place.top}; }
    // Back to frames saved from this stack, which has room for them: it never shrinks.
    void restore(const std::vector<frame>& frames) {
        if (!frames.empty()) {
            std::memcpy(static_cast<void*>(m_place.base), frames.data(),
                        frames.size() * sizeof(frame));
        }
        m_place.top = m_place.base + frames.size();
    }
    void set(const place& at) { m_place = at; }

    // The stack at `at`, which is full, moved to twice the room.
    [[gnu::noinline]] place grow(place at) {
        const std::size_t count = std::size_t(at.last - at.base);
        frame* const frames = allocate(count * 2);
        std::memcpy(static_cast<void*>(frames), at.base, count * sizeof(frame));
        std::free(at.base);
        m_place = {frames, frames + count, frames + count * 2};
        return m_place;
    }

private:
    static frame* allocate(std::size_t count) {
        auto* frames = static_cast<frame*>(std::malloc(count * sizeof(frame)));
        if (!frames) throw std::bad_alloc();
        return frames;
    }

    place m_place;
};

// Walks the tree from `start` while the stack holds open containers. A sink that can fill
// (`full()`) stops the walk after the entry that filled it; the stack keeps the walk's place, so
// another sink goes on from there (`resume`).
template <class Sink>
class rlist_writer {
public:
    rlist_writer(const Sink& out, frame_stack& stack) noexcept
        : m_out(out), m_stack(&stack), m_open(stack.get()) {}

    const Sink& out() const { return m_out; }
    frame_stack::place open_place() const { return m_open; }

    [[gnu::always_inline]] void write(const value_data* root) {
        if constexpr (Sink::fills) {
            char* const start = m_out.at();
            open(root, 0, 1);
            if (m_out.full()) {
                // The root alone does not fit (a long atom or set): the rest is all of it.
                m_out.rewind(start);
                m_open.top = m_open.base;
                return;
            }
        } else {
            open(root, 0, 1);
        }
        resume();
    }

    [[gnu::always_inline]] void resume() {
        while (m_open.top != m_open.base) {
            frame& top = m_open.top[-1];
            if constexpr (Sink::fills) {
                // An entry that does not fit is taken back whole: its frame's place, the frame it
                // closed or opened, and its bytes.
                const std::size_t depth = std::size_t(m_open.top - m_open.base);
                const void* const at = top.at;
                char* const start = m_out.at();
                entry(top);
                if (m_out.full()) {
                    m_open.top = m_open.base + depth;
                    m_open.top[-1].at = at;
                    m_out.rewind(start);
                    return;
                }
            } else {
                entry(top);
            }
        }
    }

private:
    // Writes the next entry of the innermost open container, or closes it after the last.
    [[gnu::always_inline]] void entry(frame& top) {
        if (top.at == top.end) {
            bracket_line(top.indent, top.closing);
            --m_open.top;
            return;
        }
        switch (top.kind) {
            case frame::array: {
                const auto* item = static_cast<const KivoValue*>(top.at);
                top.at = item + 1;
                open(payload_of(*item), top.inner(1), top.level + 1);
                break;
            }
            case frame::flat_map: {
                const auto* pair = static_cast<const Kivo::map_entry*>(top.at);
                top.at = pair + 1;
                map_entry(top, *pair);
                break;
            }
            case frame::tree_map: {
                auto node = std::bit_cast<tree_iterator>(top.at);
                const Kivo::map_entry& pair = *node;
                top.at = std::bit_cast<const void*>(++node);
                map_entry(top, pair);
                break;
            }
        }
    }

    // An atom entry is followed by an empty line; any other entry starts on the next line, two
    // levels in. An entry whose value is invalid is left out whole: a key with no value after it
    // would cost the reader the whole map. `top` may move when a container is opened.
    [[gnu::always_inline]] void map_entry(const frame& top, const Kivo::map_entry& entry) {
        const value_data* const child = payload_of(entry.second);
        if (!child) return;
        m_out.tabs(top.inner(1));
        m_out.atom(entry.first);
        if (child->kind == kind_atom) {
            m_out.bytes(" : ", 3);
            put_atom(*child);
            m_out.bytes("\n\n", 2);
        } else {
            m_out.bytes(" : \n", 4);
            open(child, top.inner(2), top.level + 1);
        }
    }

    // Writes an atom, a set or an invalid value whole; opens an array or a map.
    [[gnu::always_inline]] void open(const value_data* value, unsigned indent, unsigned level) {
        if (!value) return;
        if (value->kind == kind_atom) {
            m_out.tabs(indent);
            put_atom(*value);
            m_out.bytes("\n", 1);
            return;
        }
        if (m_out.reads_ahead()) m_read_ahead.container_at(*value);
        if (flat(level)) indent = 0;
        if (value->kind == kind_set) {
            bracket_line(indent, '(');
            const unsigned inner = flat(level) ? 0 : indent + 1;
            for (const std::string& member : static_cast<const value_data_set*>(value)->members) {
                atom_line(inner, member);
            }
            bracket_line(indent, ')');
            return;
        }
        if (value->kind == kind_array) {
            const auto& items = static_cast<const value_data_array*>(value)->items;
            bracket_line(indent, '[');
            push({items.data(), items.data() + items.size(), indent, level, frame::array,
                         ']'});
            return;
        }
        const auto& entries = static_cast<const value_data_map*>(value)->entries;
        bracket_line(indent, '{');
        if (entries.in_tree()) {
            push({std::bit_cast<const void*>(entries.tree_begin()),
                         std::bit_cast<const void*>(entries.tree_end()), indent, level,
                         frame::tree_map, '}'});
        } else {
            push({entries.flat_begin(), entries.flat_end(), indent, level, frame::flat_map,
                         '}'});
        }
    }

    [[gnu::always_inline]] void atom_line(unsigned indent, std::string_view text) {
        m_out.tabs(indent);
        m_out.atom(text);
        m_out.bytes("\n", 1);
    }

    [[gnu::always_inline]] void put_atom(const value_data& value) {
        const auto& atom = static_cast<const value_data_atom&>(value);
        if (atom.packed()) {
            m_out.packed(atom);
        } else {
            m_out.atom(atom.text(m_room));  // in place: the room stays unused
        }
    }

    [[gnu::always_inline]] void bracket_line(unsigned indent, char bracket) {
        m_out.tabs(indent);
        const char line[2] = {bracket, '\n'};
        m_out.bytes(line, 2);
    }

    [[gnu::always_inline]] void push(const frame& container) {
        if (m_open.top == m_open.last) m_open = m_stack->grow(m_open);
        *m_open.top++ = container;
    }

    Sink m_out;
    frame_stack* m_stack;
    frame_stack::place m_open;
    read_ahead m_read_ahead;
    value_data_atom::unpacked_room m_room;
};

// One walk, from the root or (`root` left out) on from the stack's place. The walk's state is a
// local copy, handed back at the end.
template <class Sink>
[[gnu::noinline]] void walk(Sink& out, frame_stack& stack, bool from_root,
                            const value_data* root = nullptr) {
    rlist_writer<Sink> writer(out, stack);
    if (from_root) {
        writer.write(root);
    } else {
        writer.resume();
    }
    out = writer.out();
    stack.set(writer.open_place());
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Faults in the whole pages of a text about to be written, in one call: in fresh memory a fault
// taken on each page as the walk reaches it costs about twice as much. Only pages the text alone
// covers are asked for, and their contents stay as they are; a system without the request
// faults them in as they are written.
// On pages already there the request costs a few microseconds, most of it the call itself (some
// 2.5 us for a 10 kB text): a text of less than two pages would pay more than it saves.
constexpr std::size_t populated_from = 8 * 1024;

void populate_pages(char* data, std::size_t size) noexcept {
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (to <= from) return;
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

// The writing walk finds the tree the counting walk just read in the caches near the core, unless
// the tree is large: asking for its memory ahead again pays only for a tree whose text is this long.
constexpr std::size_t read_ahead_again_from = 512 << 10;

}  // namespace

std::string Serialize(KivoValue value) {
    // The handle keeps the tree as it is: a change through any other handle copies first.
    const value_data* const root = payload_of(value);
    frame_stack stack;
    // A short text is written in one walk, in a buffer on the stack, and copied out at its size
    // (into pages faulted in by one request, for one of two pages or more).
    char buffer[16384];
    bounded_put first(buffer, buffer + sizeof buffer);
    walk(first, stack, true, root);
    if (!first.full()) {
        if (first.written() < populated_from) return std::string(buffer, first.written());
        std::string text;
        text.reserve(first.written());
        populate_pages(text.data(), first.written());
        text.append(buffer, first.written());
        return text;
    }
    // The rest is walked twice from where the first part stopped: counted, then written.
    const bool from_root = stack.empty();  // the root alone did not fit
    const std::vector<frame> stopped_at = stack.saved();
    quote_marks marks;
    count_put rest(first.written(), marks);
    walk(rest, stack, from_root, root);
    rest.finish();
    std::string text;
    text.reserve(rest.size());
    if (rest.size() >= populated_from) populate_pages(text.data(), rest.size());
    text.resize(rest.size());
    std::memcpy(text.data(), buffer, first.written());
    stack.restore(stopped_at);
    text_put out(text.data() + first.written(), text.data() + text.size(), marks,
                 rest.size() >= read_ahead_again_from);
    walk(out, stack, from_root, root);
    if (out.end() != text.data() + text.size()) std::abort();  // the walks differ: a defect
    return text;
}
