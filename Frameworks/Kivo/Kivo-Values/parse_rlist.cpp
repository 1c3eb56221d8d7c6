#include "Kivo-Values/parse_rlist.h"

#include <bit>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Kivo-Values/KivoArray.h"
#include "Kivo-Values/KivoAtom.h"
#include "Kivo-Values/KivoSet.h"
#include "Kivo-Values/number_text.h"
#include "Kivo-Values/rlist_tokenizer_in_place.h"
#include "Kivo-Values/value_data.h"

namespace {

// A stack of values in blocks that stay where they are as it grows (so a reference to a value
// stays valid): the first inside the stack itself, the second as large, each later one twice the
// one before. Growing to a few dozen values takes no heap block of 1 KiB or more: such a request
// first makes the heap merge every small block freed before it (glibc's malloc_consolidate), and
// a short text's tree, which would have reused those blocks as they were, is then made by slower
// paths (reading 10 kB of deep nesting in a loop took some 25 % longer with lists that grew as
// vectors). Lists that grow further ask for large blocks, as vectors do: the tree of a long text
// then comes in order out of the merged memory, and reading 1 MB of records took some 20 % longer
// with lists that never asked for one.
template <class T>
class block_stack {
public:
    block_stack() noexcept = default;
    block_stack(const block_stack&) = delete;
    block_stack& operator=(const block_stack&) = delete;
    ~block_stack() {
        shrink_to(0);
        for (T* block : m_more) ::operator delete(block);
    }

    std::size_t size() const noexcept { return m_size; }
    T& operator[](std::size_t index) noexcept {
        const std::size_t in = block_of(index);
        return block(in)[index - start_of(in)];
    }
    T& back() noexcept { return m_top[-1]; }

    template <class... Arguments>
    T& emplace_back(Arguments&&... arguments) {
        if (m_top == m_top_end) next_block();
        T* at;
        if constexpr (std::is_aggregate_v<T>) {
            at = new (m_top) T{std::forward<Arguments>(arguments)...};
        } else {
            at = new (m_top) T(std::forward<Arguments>(arguments)...);
        }
        ++m_top;
        ++m_size;
        return *at;
    }
    void pop_back() noexcept { shrink_to(m_size - 1); }
    // Destroys the values from `size` on; their blocks stay for the next ones.
    void shrink_to(std::size_t size) noexcept {
        if (size >= m_size) return;
        for (std::size_t index = size; index < m_size; ++index) (*this)[index].~T();
        m_size = size;
        // The place after the last value, at the end of a full block.
        const std::size_t last = size == 0 ? 0 : block_of(size - 1);
        m_top = block(last) + (size - start_of(last));
        m_top_end = size == 0 ? m_top : block(last) + capacity_of(last);
    }

    // The values from `first` on, in one piece when they lie in one block (null otherwise).
    T* piece_from(std::size_t first) noexcept {
        if (first == m_size) return m_top;
        return block_of(first) == block_of(m_size - 1) ? &(*this)[first] : nullptr;
    }
    // The values from `first` on, read by index from 0.
    struct from {
        block_stack& stack;
        std::size_t first;
        T& operator[](std::size_t index) const noexcept { return stack[first + index]; }
    };

private:
    // The first two blocks' values, under 1 KiB.
    static constexpr std::size_t first_size = std::bit_floor(std::size_t(960) / sizeof(T));

    static std::size_t block_of(std::size_t index) noexcept {
        return std::size_t(std::bit_width(index / first_size));
    }
    static std::size_t start_of(std::size_t block) noexcept {
        return block == 0 ? 0 : first_size << (block - 1);
    }
    static std::size_t capacity_of(std::size_t block) noexcept {
        return block == 0 ? first_size : first_size << (block - 1);
    }
    T* block(std::size_t index) noexcept {
        return index == 0 ? reinterpret_cast<T*>(m_first) : m_more[index - 1];
    }
    // Moves the top to the block after the full one it ends, made when it is new.
    void next_block() {
        const std::size_t index = block_of(m_size);
        if (index > m_more.size()) {
            void* const memory = ::operator new(capacity_of(index) * sizeof(T));
            try {
                m_more.push_back(static_cast<T*>(memory));
            } catch (...) {
                ::operator delete(memory);
                throw;
            }
        }
        m_top = block(index);
        m_top_end = m_top + capacity_of(index);
    }

    alignas(T) unsigned char m_first[first_size * sizeof(T)];
    std::vector<T*> m_more;                    // the blocks after the first
    T* m_top = reinterpret_cast<T*>(m_first);  // where the next value goes
    T* m_top_end = m_top;
    std::size_t m_size = 0;
};

// A token as the parser holds it, its text read in place (in the source's bytes, which outlive
// the parse) or handed over by a tokenizer (owned: in one of the parser's strings, which the
// owned tokens after it take in turn, so a token kept longer keeps a copy of its own).
struct parser_token : rlist_token_in_place {
    bool owned = false;

    // The text, kept: in the source's bytes where it was read in place, else copied to `own`.
    std::string_view kept_text(std::string& own) const {
        if (!owned) return text;
        own.assign(text);
        return own;
    }
    rlist_token_t handed_back() const { return {line, kind, std::string(text)}; }
};

// An rlist grammar run over one tokenizer: a pair is an atom, a colon and a value; a value is an
// atom, a map of pairs in braces, an array of values in square brackets or a set of atoms in
// parentheses. A failed value fails its pair and ends the list that held it.
//
// The open containers are kept on an explicit stack of levels, not the call stack, so reading
// needs the same small stack at every depth the nesting limit allows. Each level writes its lines
// where a recursive descent would: those for its own entries (duplicate keys, set members that
// are not atoms) once its list has ended, before its closing bracket is read.
//
// Wherever the parse drops input that no other line reports, one line says so: a value missing
// (a colon, a closing bracket or the end of the input in its place) and a parse that stops
// before the end of the input. The tree read is the same with or without that line.
class rlist_parser {
public:
    explicit rlist_parser(rlist_tokenizer_t& tokenizer)
        : m_tokens(tokenizer),
          m_in_place(dynamic_cast<rlist_tokenizer__implementation_t*>(&tokenizer)) {}

    KivoMap parse_rlist(std::string& errors);

private:
    // An open container: the outermost map or one opened by a bracket.
    // What a level reads is gathered on the parser's lists of entries, items and members, above
    // what the levels around it gathered, until its list ends; then its container is made with
    // room for them, in one allocation with them, they are stored in it and taken off the list.
    struct level_t {
        level_t(int container_kind, bool is_outermost, std::size_t first_read) noexcept
            : kind(container_kind), outermost(is_outermost), first(first_read) {}

        int kind;                 // the container's
        bool outermost;           // its duplicate keys are skipped silently
        std::size_t first;        // where its entries begin on the list of its kind
        // A map's: the key of the value being read, in the source's bytes or in own_key (levels
        // stay where they are), made a string once, in its entry.
        std::string_view key;
        std::string own_key;
    };

    // The lines of the innermost level, written when its list ends. Kept apart from the levels,
    // which seldom have any.
    std::string& innermost_errors() {
        const std::size_t index = m_open.size() - 1;
        if (m_held_errors.size() <= index) m_held_errors.resize(index + 1);
        return m_held_errors[index];
    }

    // Reads the lists of the open levels until the outermost one's ends.
    void read_lists();
    // Reads the next entry of the level: a pair in a map, a value in an array or a set. False
    // when its list has ended.
    bool read_entry(level_t& level);
    bool read_value(level_t& level);
    // Opens the new container as the innermost level; false (and the list around it ended)
    // past the nesting limit.
    bool open_level(level_t& around, int kind);
    // Closes the innermost level, its list ended, and stores it in the level around it; false
    // when its closing bracket is missing, which ends the list around it too.
    bool close_level();
    // Stores a value read in the level: in a map under its key (the first of equal keys wins),
    // at the end of an array; a set takes atoms only, the text of which store_atom takes.
    void store(level_t& level, KivoValue value);
    void store_atom(level_t& level, parser_token& token);
    // The container of what the level read; a map's duplicate keys get their lines.
    KivoValue fill_container(level_t& level);
    // Where a new container's entries begin.
    std::size_t first_read(int kind) const {
        return kind == kind_map ? m_entries.size() : kind == kind_set ? m_members.size() : m_items.size();
    }
    // The value being read for the level failed, which ends its list.
    bool value_failed(level_t& level);

    void generate_error(const parser_token& token, int expected_kind);
    void write_error_line(const parser_token& token, const char* expected);
    // Writes the line for a missing value noted in the list just ended, if any.
    void report_missing_value();
    // Writes a line when a token is left where the input should end.
    void expect_end(const char* expected);

    // Opens one more level of nesting; past the limit it reports the fault once and stops the
    // parse, so the open levels all fail without reading further.
    bool enter_level();
    void leave_level() { --m_depth; }
    // Reads the token that must close a container; any other token is consumed and reported.
    bool expect_closing(int kind);

    // The next token, the one put back first; read in place where the tokenizer can.
    // One object returned on every path, so the tokenizer stores the token's fields straight in
    // the caller's: copied after those narrow stores, it is loaded in wide moves that wait on them.
    parser_token next_token() {
        parser_token token;
        if (m_has_ahead) {
            m_has_ahead = false;
            token = m_ahead;
        } else if (!m_in_place || !m_in_place->next_in_place(token)) {
            rlist_token_t given = m_tokens.GetToken();
            std::string& text = m_owned_texts[m_next_owned++ % owned_texts];
            text = std::move(given.text);
            token.line = given.line;
            token.kind = given.kind;
            token.text = text;
            token.owned = true;
        }
        return token;
    }
    // The parser's own look-ahead of one token, handed to the tokenizer only when another is put
    // back after it.
    void put_back(const parser_token& token) {
        if (m_has_ahead) m_tokens.UngetToken(m_ahead.handed_back());
        m_ahead = token;
        m_has_ahead = true;
    }
    // Notes where a value was missing, the token's text kept with it.
    void note_missing_value(const parser_token& token) {
        m_missing_value = token;
        m_missing_value->text = token.kept_text(m_missing_text);
    }

    rlist_tokenizer_t& m_tokens;
    rlist_tokenizer__implementation_t* const m_in_place;  // the library's own tokenizer, if it is
    // The texts of the last owned tokens: a token is done with before four more are read.
    static constexpr unsigned owned_texts = 4;
    std::string m_owned_texts[owned_texts];
    unsigned m_next_owned = 0;
    parser_token m_ahead;
    bool m_has_ahead = false;
    block_stack<level_t> m_open;
    std::vector<std::string> m_held_errors;  // by the index of the level in m_open
    block_stack<Kivo::map_entry> m_entries;
    block_stack<KivoValue> m_items;
    block_stack<std::string> m_members;
    std::string m_errors;
    int m_depth = 1;  // the outermost level
    bool m_stopped = false;
    // Where a value was missing, when no line reports it yet: the container that held the list
    // writes it once its closing bracket is read, or drops it when that bracket is missing (which
    // has a line of its own).
    std::optional<parser_token> m_missing_value;
    std::string m_missing_text;  // its text, when it was owned
    bool m_no_key = false;  // the last pair read had no key
};

void rlist_parser::read_lists() {
    for (;;) {
        if (read_entry(m_open.back())) continue;
        do {
            if (m_open.size() == 1) return;
        } while (!close_level());
    }
}

bool rlist_parser::read_entry(level_t& level) {
    if (level.kind != kind_map) return read_value(level);
    parser_token key = next_token();
    m_no_key = key.kind != rlist_token_identifier && key.kind != rlist_token_string;
    if (m_no_key) {
        put_back(key);
        return false;
    }
    parser_token colon = next_token();
    if (colon.kind != rlist_token_colon) {
        generate_error(colon, rlist_token_colon);
        put_back(colon);
        return false;
    }
    level.key = key.kept_text(level.own_key);
    return read_value(level);
}

bool rlist_parser::read_value(level_t& level) {
    parser_token token = next_token();
    switch (token.kind) {
        case rlist_token_identifier:
        case rlist_token_string:
            store_atom(level, token);
            return true;
        case rlist_token_open_brace:
            return open_level(level, kind_map);
        case rlist_token_open_bracket:
            return open_level(level, kind_array);
        case rlist_token_open_parenthesis:
            return open_level(level, kind_set);
        case rlist_token_close_parenthesis:
        case rlist_token_close_bracket:
        case rlist_token_close_brace:
            // Only in a map is it a value missing; it ends a list of values.
            if (level.kind == kind_map) {
                note_missing_value(token);
            } else {
                m_missing_value.reset();
            }
            put_back(token);
            return value_failed(level);
        default:  // a colon or the end of the input stays consumed
            note_missing_value(token);
            return value_failed(level);
    }
}

// A container that cannot be entered (past the nesting limit) leaves its opening token read;
// the parse has stopped then and reads nothing more.
bool rlist_parser::open_level(level_t& around, int kind) {
    if (!enter_level()) return value_failed(around);
    m_open.emplace_back(kind, false, first_read(kind));
    return true;
}

bool rlist_parser::close_level() {
    level_t& level = m_open.back();
    KivoValue container = fill_container(level);
    const std::size_t index = m_open.size() - 1;
    if (index < m_held_errors.size() && !m_held_errors[index].empty()) {
        m_errors += m_held_errors[index];
        m_held_errors[index].clear();
    }
    const int kind = level.kind;
    m_open.pop_back();
    leave_level();
    const int closing = kind == kind_map   ? rlist_token_close_brace
                        : kind == kind_set ? rlist_token_close_parenthesis
                                           : rlist_token_close_bracket;
    if (!expect_closing(closing)) return value_failed(m_open.back());
    store(m_open.back(), std::move(container));
    return true;
}

// The level is the innermost.
void rlist_parser::store(level_t& level, KivoValue value) {
    if (level.kind == kind_map) {
        m_no_key = false;  // the lists inside the value set it for their own pairs
        m_entries.emplace_back(std::string(level.key), std::move(value));
    } else if (level.kind == kind_array) {
        m_items.emplace_back(std::move(value));
    } else {
        innermost_errors() += "Error: Set contains non-simple value\n";
    }
}

void rlist_parser::store_atom(level_t& level, parser_token& token) {
    if (level.kind == kind_set) {
        m_members.emplace_back(token.text);
    } else {
        store(level, handle_of(value_data_atom::make(token.text)));
    }
}

// Of equal keys the first read is kept, as a map or a set filled one entry at a time keeps it;
// each other key of a map has its line, in the order read.
KivoValue rlist_parser::fill_container(level_t& level) {
    const std::size_t first = level.first;
    if (level.kind == kind_map) {
        auto* map = make_with_room<value_data_map>(m_entries.size() - first);
        KivoValue container = handle_of(map);
        const auto dropped = [&](const Kivo::map_entry& entry) {
            if (!level.outermost) {
                innermost_errors() +=
                    "Error: Map contains duplicated key \"" + entry.first + "\"\n";
            }
        };
        const std::size_t count = m_entries.size() - first;
        if (Kivo::map_entry* const piece = m_entries.piece_from(first)) {
            map->entries.adopt(piece, count, dropped);
        } else {
            map->entries.adopt(block_stack<Kivo::map_entry>::from{m_entries, first}, count,
                               dropped);
        }
        m_entries.shrink_to(first);
        return container;
    }
    if (level.kind == kind_set) {
        auto* set = make_with_room<value_data_set>(m_members.size() - first);
        KivoValue container = handle_of(set);
        const std::size_t count = m_members.size() - first;
        if (std::string* const piece = m_members.piece_from(first)) {
            set->members.adopt(piece, count, [](const std::string&) {});
        } else {
            set->members.adopt(block_stack<std::string>::from{m_members, first}, count,
                               [](const std::string&) {});
        }
        m_members.shrink_to(first);
        return container;
    }
    const std::size_t count = m_items.size() - first;
    auto* array = make_with_room<value_data_array>(count);
    KivoValue container = handle_of(array);
    if (KivoValue* const piece = m_items.piece_from(first)) {
        array->items.assign(std::make_move_iterator(piece), std::make_move_iterator(piece + count));
    } else {
        array->items.reserve(count);
        for (std::size_t i = first; i < m_items.size(); ++i) {
            array->items.push_back(std::move(m_items[i]));
        }
    }
    m_items.shrink_to(first);
    return container;
}

bool rlist_parser::value_failed(level_t& level) {
    if (level.kind == kind_map) {
        m_no_key = false;
    } else if (m_missing_value && m_missing_value->kind != rlist_token_colon) {
        // A closing bracket or the end of the input ends a list of values; only a colon is a
        // value missing.
        m_missing_value.reset();
    }
    return false;
}

bool rlist_parser::enter_level() {
    if (m_stopped) return false;
    if (m_depth >= rlist_max_nesting) {
        m_errors += "Error: Nesting deeper than " + Kivo::int_text(rlist_max_nesting) + " levels\n";
        m_stopped = true;
        return false;
    }
    ++m_depth;
    return true;
}

bool rlist_parser::expect_closing(int kind) {
    if (m_stopped) {
        m_missing_value.reset();
        return false;
    }
    const parser_token token = next_token();
    if (token.kind == kind) {
        report_missing_value();
        return true;
    }
    m_missing_value.reset();
    generate_error(token, kind);
    return false;
}

void rlist_parser::report_missing_value() {
    if (!m_missing_value) return;
    write_error_line(*m_missing_value, "\"(value)\"");
    m_missing_value.reset();
}

void rlist_parser::expect_end(const char* expected) {
    parser_token token = next_token();
    if (token.kind != rlist_token_end) write_error_line(token, expected);
    put_back(token);
}

void rlist_parser::generate_error(const parser_token& token, int expected_kind) {
    static const char* const expected_texts[] = {
        "\"(identifier)\"", "\":\"", "\"(string)\"", "\"{\"", "\"[\"",
        "\"(\"",            "\")\"", "\"]\"",        "\"}\"",
    };
    const bool known = expected_kind >= rlist_token_identifier &&
                       expected_kind <= rlist_token_close_brace;
    write_error_line(token,
                     known ? expected_texts[expected_kind - rlist_token_identifier] : "(miracle)");
}

void rlist_parser::write_error_line(const parser_token& token, const char* expected) {
    m_errors += "Error:" + Kivo::int_text(token.line) + ": unexpected token \"";
    m_errors += token.text;
    m_errors += "\"... expected ";
    m_errors += expected;
    m_errors += '\n';
}

// The outermost level is a list of pairs, in braces or bare. Its duplicate keys are skipped
// silently (the first value wins); a braced level keeps its pairs only when its closing brace
// follows them. A token left after the pairs is reported and pushed back, nothing more is read.
KivoMap rlist_parser::parse_rlist(std::string& errors) {
    parser_token first = next_token();
    const bool braced = first.kind == rlist_token_open_brace;
    if (!braced) put_back(first);
    m_open.emplace_back(kind_map, true, 0);
    read_lists();
    KivoMap root = fill_container(m_open.back()).AsMap();
    m_open.shrink_to(0);
    if (braced) {
        if (!expect_closing(rlist_token_close_brace)) {
            root = KivoMap();
        } else {
            expect_end("\"(end of input)\"");
        }
    } else if (m_missing_value) {
        report_missing_value();
    } else if (m_no_key) {
        expect_end("\"(identifier)\"");
    }
    // A token read ahead stays the tokenizer's next.
    if (m_has_ahead) m_tokens.UngetToken(m_ahead.handed_back());
    errors = std::move(m_errors);
    return root;
}

}  // namespace

KivoMap parse_rlist(rlist_tokenizer_t* tokenizer, std::string& errors) {
    if (!tokenizer) {
        errors.clear();
        return KivoMap();
    }
    return rlist_parser(*tokenizer).parse_rlist(errors);
}

KivoMap parse_rlist(rlist_input_stream_t* source, std::string& errors) {
    errors.clear();
    const std::unique_ptr<rlist_tokenizer_t> tokenizer(
        rlist_tokenizer_t::CreateWithInputStream(source));
    return parse_rlist(tokenizer.get(), errors);
}

KivoMap parse_rlist(const char* data, unsigned long size, std::string& errors) {
    errors.clear();
    const std::unique_ptr<rlist_input_stream_t> source(
        rlist_input_stream_t::CreateWithBuffer(data, size));
    return parse_rlist(source.get(), errors);
}
