#pragma once
// The library's own tokenizer, which its reader asks for tokens read in place when the source is
// a buffer (internal to the library).

#include <string_view>
#include <vector>

#include "Kivo-Values/rlist_buffer_input_stream.h"
#include "Kivo-Values/rlist_tokenizer.h"

// A token whose text lies in the source's bytes, valid while they are.
struct rlist_token_in_place {
    int line = 0;
    int kind = rlist_token_end;
    std::string_view text;
};

class rlist_tokenizer__implementation_t final : public rlist_tokenizer_t {
public:
    explicit rlist_tokenizer__implementation_t(rlist_input_stream_t* source) noexcept;

    rlist_token_t GetToken() override;
    void UngetToken(const rlist_token_t& token) override;

    // The next token read in place, its text in the source's bytes; false (nothing read) when
    // the tokenizer cannot read in place now: GetToken then returns the next token.
    bool next_in_place(rlist_token_in_place& token) {
        if (!m_pushed_back.empty() || !m_buffer || !m_started || !m_buffer->readable_in_place()) {
            return false;
        }
        read_in_place(*m_buffer, token);
        return true;
    }

private:
    rlist_token_t get_token_internal();
    void skip_byte_order_mark();
    // The same over a buffer source read in place, a byte at a time without a call for each. The
    // token's fields are stored one by one where the caller reads them: a token returned whole
    // was copied in wide moves that waited on the narrow stores just made (some 10 to 15 % of the
    // time of reading deep nesting).
    static void read_in_place(rlist_buffer_input_stream_t& buffer, rlist_token_in_place& token);
    static rlist_token_t get_token_in_place(rlist_buffer_input_stream_t& buffer);
    std::string read_string();
    std::string read_identifier();

    rlist_input_stream_t* m_source;
    rlist_buffer_input_stream_t* m_buffer;  // the source, when it is a buffer
    std::vector<rlist_token_t> m_pushed_back;
    bool m_started = false;  // the first byte has been asked for
};
