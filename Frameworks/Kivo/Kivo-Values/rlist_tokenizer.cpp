#include "Kivo-Values/rlist_tokenizer.h"

#include "Kivo-Values/rlist_buffer_input_stream.h"
#include "Kivo-Values/rlist_input_stream.h"
#include "Kivo-Values/rlist_tokenizer_in_place.h"

#include <emmintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The C locale's white space, fixed: bytes of 128 and above are never white space.
bool is_white_space(int c) {
    // Blank, and tab to carriage return (9 to 13): one compare for the common bytes.
    return c == ' ' || unsigned(c - '\t') <= unsigned('\r' - '\t');
}

constexpr std::uint64_t eight_tabs = 0x0909090909090909;
// The first byte of a word loaded is its lowest.
static_assert(std::endian::native == std::endian::little);

std::uint64_t load_eight(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// A written text's indentation: a run of tabs, skipped sixteen bytes at a time, then eight, and the
// rest of the run at once (the first byte that is not a tab ends it). The position after the run,
// or before its last few bytes at the end of the text.
unsigned long skip_tabs(const char* data, unsigned long position, unsigned long size) {
    while (size - position >= 16) {
        const unsigned tabs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + position)), _mm_set1_epi8('\t'))));
        if (tabs != 0xFFFF) return position + unsigned(__builtin_ctz(~tabs));
        position += 16;
    }
    while (size - position >= 8) {
        const std::uint64_t others = load_eight(data + position) ^ eight_tabs;
        if (others != 0) return position + unsigned(__builtin_ctzll(others)) / 8;
        position += 8;
    }
    return position;
}

int punctuation_kind(int c) {
    switch (c) {
        case ':': return rlist_token_colon;
        case '{': return rlist_token_open_brace;
        case '[': return rlist_token_open_bracket;
        case '(': return rlist_token_open_parenthesis;
        case ')': return rlist_token_close_parenthesis;
        case ']': return rlist_token_close_bracket;
        case '}': return rlist_token_close_brace;
        default: return 0;
    }
}

}  // namespace

rlist_tokenizer_t::~rlist_tokenizer_t() = default;

rlist_tokenizer_t* rlist_tokenizer_t::CreateWithInputStream(rlist_input_stream_t* source) {
    return new rlist_tokenizer__implementation_t(source);
}

rlist_tokenizer__implementation_t::rlist_tokenizer__implementation_t(
    rlist_input_stream_t* source) noexcept
    : m_source(source), m_buffer(dynamic_cast<rlist_buffer_input_stream_t*>(source)) {}

rlist_token_t rlist_tokenizer__implementation_t::GetToken() {
    if (m_pushed_back.empty()) {
        // Reading a buffer in place, once started: the path of nearly every token.
        if (m_buffer && m_started && m_buffer->readable_in_place()) return get_token_in_place(*m_buffer);
        return get_token_internal();
    }
    rlist_token_t token = std::move(m_pushed_back.back());
    m_pushed_back.pop_back();
    return token;
}

void rlist_tokenizer__implementation_t::UngetToken(const rlist_token_t& token) {
    m_pushed_back.push_back(token);
}

rlist_token_t rlist_tokenizer__implementation_t::get_token_in_place(rlist_buffer_input_stream_t& buffer) {
    rlist_token_in_place read;
    read_in_place(buffer, read);
    rlist_token_t token;
    token.line = read.line;
    token.kind = read.kind;
    token.text.assign(read.text.data(), read.text.size());  // at its size
    return token;
}

void rlist_tokenizer__implementation_t::read_in_place(rlist_buffer_input_stream_t& buffer,
                                                      rlist_token_in_place& token) {
    token.kind = rlist_token_end;
    token.text = {};
    const char* const data = buffer.data();
    const unsigned long size = buffer.size();
    // Worked on in locals and stored once: written through the references, they would be stored
    // on every byte, as the compiler cannot tell them apart from the text.
    unsigned long position = buffer.position();
    int line = buffer.line();
    auto byte = [&](unsigned long at) { return static_cast<unsigned char>(data[at]); };
    for (;;) {
        while (position < size && is_white_space(byte(position))) {
            if (data[position] == '\n') ++line;
            ++position;
            position = skip_tabs(data, position, size);
        }
        token.line = line;
        if (position >= size) break;
        const int c = byte(position++);
        if (c == '#') {
            while (position < size && data[position] != '\n') ++position;
            if (position < size) {
                ++position;
                ++line;
            }
            continue;
        }
        if (const int kind = punctuation_kind(c)) {
            token.kind = kind;
            token.text = std::string_view(data + position - 1, 1);
        } else if (c == '"') {
            token.kind = rlist_token_string;
            const unsigned long start = position;
            while (position < size && data[position] != '"' && data[position] != '\n') ++position;
            token.text = std::string_view(data + start, position - start);
            if (position < size) {
                if (data[position] == '\n') ++line;
                ++position;  // the closing byte is consumed
            }
        } else {
            token.kind = rlist_token_identifier;
            const unsigned long start = position - 1;
            while (position < size && !is_white_space(byte(position))) ++position;
            token.text = std::string_view(data + start, position - start);
            if (position < size) {
                if (data[position] == '\n') ++line;
                ++position;  // the white space after a word is consumed
            }
        }
        break;
    }
    buffer.position() = position;
    buffer.line() = line;
}

// Editors may begin a UTF-8 text file with a byte-order mark, which is no part of the text: it is
// skipped where the tokenizer begins reading, so a first key read bare keeps its name. Only one
// mark, only there; bytes that merely begin one are pushed back as data.
void rlist_tokenizer__implementation_t::skip_byte_order_mark() {
    static constexpr int mark[] = {0xEF, 0xBB, 0xBF};
    int read[3];
    int count = 0;
    while (count < 3 && (read[count] = m_source->GetCharacter()) == mark[count]) ++count;
    if (count == 3) return;
    if (read[count] != -1) m_source->UngetCharacter(static_cast<char>(read[count]));
    while (count > 0) m_source->UngetCharacter(static_cast<char>(read[--count]));
}

rlist_token_t rlist_tokenizer__implementation_t::get_token_internal() {
    if (!m_started && m_source) {
        m_started = true;
        skip_byte_order_mark();
    }
    if (m_buffer && m_buffer->readable_in_place()) return get_token_in_place(*m_buffer);
    rlist_token_t token;
    if (!m_source) return token;
    for (;;) {
        int c = m_source->GetCharacter();
        while (is_white_space(c)) c = m_source->GetCharacter();
        token.line = m_source->LineNo();
        if (c == '#') {
            while (c != '\n' && c != -1) c = m_source->GetCharacter();
            continue;
        }
        if (c == -1) return token;
        if (const int kind = punctuation_kind(c)) {
            token.kind = kind;
            token.text.assign(1, static_cast<char>(c));
        } else if (c == '"') {
            m_source->UngetCharacter(static_cast<char>(c));
            token.kind = rlist_token_string;
            token.text = read_string();
        } else {
            m_source->UngetCharacter(static_cast<char>(c));
            token.kind = rlist_token_identifier;
            token.text = read_identifier();
        }
        return token;
    }
}

// No escapes: the text ends at the closing double quote, the line end or the end of the input,
// whichever comes first; that byte is consumed.
std::string rlist_tokenizer__implementation_t::read_string() {
    std::string text;
    if (m_source->GetCharacter() != '"') return text;
    for (int c = m_source->GetCharacter(); c != '"' && c != '\n' && c != -1;
         c = m_source->GetCharacter()) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// A word runs to white space (consumed) or the end of the input; punctuation, "#" and double
// quotes inside it are part of it.
std::string rlist_tokenizer__implementation_t::read_identifier() {
    std::string text;
    for (int c = m_source->GetCharacter(); c != -1 && !is_white_space(c);
         c = m_source->GetCharacter()) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}
