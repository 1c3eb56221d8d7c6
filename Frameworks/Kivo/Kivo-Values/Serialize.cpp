#include "Kivo-Values/Serialize.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "Kivo-Values/parse_rlist.h"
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
bool needs_quotes(std::string_view text) {
    if (text.empty()) return true;
    unsigned seen = 0;
    for (const char c : text) seen |= byte_classes[static_cast<unsigned char>(c)];
    if (seen & (line_feed | double_quote)) return (seen & blank) != 0;
    return (seen & (blank | other_space)) != 0 ||
           (byte_classes[static_cast<unsigned char>(text.front())] & starts_token) != 0;
}

std::string_view text_of(const value_data& atom) {
    return static_cast<const value_data_atom&>(atom).text();
}

// The text being written. Lines go straight into blocks allocated ahead of need, so a line costs
// one check for room rather than one per piece; finish() makes the string once, at its size, from
// the blocks. In a program's fresh memory each page touched first costs a fault, so no byte is
// touched that the text does not use: a string grown by doubling would zero-fill (or copy into)
// pages twice the text's size, and the user would hold its unused half.
class text_sink {
public:
    // Room for at least `size` more bytes: the caller writes there and passes its end to commit.
    char* room(std::size_t size) {
        if (std::size_t(m_end - m_at) < size) next_block(size);
        return m_at;
    }
    void commit(char* end) { m_at = end; }

    std::string finish() {
        close_block();
        std::size_t size = 0;
        for (const block& b : m_blocks) size += b.used;
        std::string text;
        text.reserve(size);
        for (const block& b : m_blocks) text.append(b.bytes.get(), b.used);
        return text;
    }

private:
    struct block {
        std::unique_ptr<char[]> bytes;
        std::size_t used;
    };

    // Blocks double from 4 KiB to 1 MiB; a line longer than the next block gets one of its own.
    [[gnu::noinline]] void next_block(std::size_t size) {
        close_block();
        m_block_size = m_blocks.empty() ? first_block : std::min(2 * m_block_size, last_block);
        const std::size_t capacity = std::max(size, m_block_size);
        m_blocks.push_back({std::unique_ptr<char[]>(new char[capacity]), 0});
        m_at = m_blocks.back().bytes.get();
        m_end = m_at + capacity;
    }

    void close_block() {
        if (!m_blocks.empty()) m_blocks.back().used = std::size_t(m_at - m_blocks.back().bytes.get());
    }

    static constexpr std::size_t first_block = 4096, last_block = 1 << 20;
    std::vector<block> m_blocks;
    std::size_t m_block_size = 0;
    char* m_at = nullptr;
    char* m_end = nullptr;
};

// The widest an atom's form can be: the text and two quotes.
std::size_t form_size(std::string_view text) { return text.size() + 2; }

char* put_tabs(char* at, unsigned count) {
    std::memset(at, '\t', count);
    return at + count;
}

char* put(char* at, const char* bytes, std::size_t size) {
    std::memcpy(at, bytes, size);
    return at + size;
}

char* put_atom_form(char* at, std::string_view text) {
    if (!needs_quotes(text)) return put(at, text.data(), text.size());
    *at++ = '"';
    at = put(at, text.data(), text.size());
    *at++ = '"';
    return at;
}

// The memory of a tree mostly follows the order it is written in, whether it was read from text
// or built in code entry by entry; but the walk reaches it through one pointer after another,
// each a wait for memory on a large tree. So at each container the writer asks at once for the
// memory just after it, skipping what it asked for already: the waits overlap.
class read_ahead {
public:
    // Addresses, not pointers: the span runs past the container into whatever follows it, and a
    // prefetch never faults.
    void container_at(const value_data& container) {
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(&container);
        const std::uintptr_t end = start + span;
        std::uintptr_t from = start + cache_line;
        if (start < m_asked_to && m_asked_to <= end) from = m_asked_to;
        for (std::uintptr_t line = from; line < end; line += cache_line) {
            __builtin_prefetch(reinterpret_cast<const void*>(line));
        }
        m_asked_to = end;
    }

private:
    static constexpr std::uintptr_t span = 4096, cache_line = 64;
    std::uintptr_t m_asked_to = 0;  // the end of the memory asked for last
};

// Writes one text with an explicit stack of the open arrays and maps, so no depth exhausts the
// call stack. A container nested deeper than the reader takes, and everything in it, is written
// without indentation: a tab per level would make such a text grow with the square of its depth.
class rlist_writer {
public:
    std::string write(const value_data* root) {
        open(root, 0, 1);
        while (!m_open.empty()) {
            frame& top = m_open.back();
            const std::string* key = nullptr;
            const value_data* child = nullptr;
            if (!top.entries.next(key, child)) {
                bracket_line(top.indent, top.closing);
                m_open.pop_back();
            } else if (!key) {
                open(child, top.inner(1), top.level + 1);
            } else if (child) {
                // An atom entry is followed by an empty line; any other entry starts on the next
                // line, two levels in. An entry whose value is invalid is left out whole: a key
                // with no value after it would cost the reader the whole map.
                const unsigned indent = top.inner(1);
                if (child->kind == kind_atom) {
                    const std::string_view text = text_of(*child);
                    char* at = m_out.room(indent + form_size(*key) + 3 + form_size(text) + 2);
                    at = put_atom_form(put_tabs(at, indent), *key);
                    at = put_atom_form(put(at, " : ", 3), text);
                    m_out.commit(put(at, "\n\n", 2));
                } else {
                    char* at = m_out.room(indent + form_size(*key) + 4);
                    at = put_atom_form(put_tabs(at, indent), *key);
                    m_out.commit(put(at, " : \n", 4));
                    open(child, top.inner(2), top.level + 1);
                }
            }
        }
        return m_out.finish();
    }

private:
    struct frame {
        entry_cursor entries;
        unsigned indent;  // of the container's bracket lines
        unsigned level;   // 1 for the outermost
        char closing;

        unsigned inner(unsigned step) const { return flat(level) ? 0 : indent + step; }
    };

    static bool flat(unsigned level) { return level > unsigned(rlist_max_nesting); }

    // Writes an atom, a set or an invalid value whole; opens an array or a map.
    void open(const value_data* value, unsigned indent, unsigned level) {
        if (!value) return;
        if (value->kind == kind_atom) {
            atom_line(indent, text_of(*value));
            return;
        }
        m_read_ahead.container_at(*value);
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
        const bool map = value->kind == kind_map;
        bracket_line(indent, map ? '{' : '[');
        m_open.push_back({entry_cursor(*value), indent, level, map ? '}' : ']'});
    }

    void atom_line(unsigned indent, std::string_view text) {
        char* at = m_out.room(indent + form_size(text) + 1);
        at = put_atom_form(put_tabs(at, indent), text);
        *at++ = '\n';
        m_out.commit(at);
    }

    void bracket_line(unsigned indent, char bracket) {
        char* at = put_tabs(m_out.room(indent + 2), indent);
        *at++ = bracket;
        *at++ = '\n';
        m_out.commit(at);
    }

    text_sink m_out;
    std::vector<frame> m_open;
    read_ahead m_read_ahead;
};

}  // namespace

std::string Serialize(KivoValue value) {
    return rlist_writer().write(payload_of(value));
}
