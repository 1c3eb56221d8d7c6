#pragma once
// The buffer source of the rlist reader (internal to the library): the tokenizer reads its
// bytes in place while nothing is pushed back.

#include <vector>

#include "Kivo-Values/rlist_input_stream.h"

class rlist_buffer_input_stream_t final : public rlist_input_stream_t {
public:
    rlist_buffer_input_stream_t(const char* data, unsigned long size) noexcept;

    int GetCharacter() override;
    void UngetCharacter(char c) override;
    int LineNo() const override;

    // Reading in place: the bytes, the position of the next one and the line count, which the
    // reader advances as GetCharacter would. Only while nothing is pushed back.
    bool readable_in_place() const { return m_pushed_back.empty(); }
    const char* data() const { return m_data; }
    unsigned long size() const { return m_size; }
    unsigned long& position() { return m_position; }
    int& line() { return m_line; }

private:
    const char* m_data;
    unsigned long m_position = 0;
    unsigned long m_size;
    int m_line = 1;
    // Kept unsigned, so a pushed-back 0xFF never reads as the end of the input.
    std::vector<unsigned char> m_pushed_back;
};
