/*
 * Serves the caller's bytes in order, pushed-back ones first, keeping the line count in step both
 * ways.
 */
#include "Kivo-Values/rlist_buffer_input_stream.h"

rlist_input_stream_t::~rlist_input_stream_t() = default;

rlist_input_stream_t* rlist_input_stream_t::CreateWithBuffer(const char* data, unsigned long size) {
    return new rlist_buffer_input_stream_t(data, size);
}

// Null data counts as empty whatever the size, so the first read returns -1.
rlist_buffer_input_stream_t::rlist_buffer_input_stream_t(const char* data,
                                                         unsigned long size) noexcept
    : m_data(data), m_size(data ? size : 0) {}

int rlist_buffer_input_stream_t::GetCharacter() {
    int c;
    if (!m_pushed_back.empty()) {
        c = m_pushed_back.back();
        m_pushed_back.pop_back();
    } else if (m_position >= m_size) {
        return -1;
    } else {
        // Without the cast, 0xFF in a signed char would read as -1, the end.
        c = static_cast<unsigned char>(m_data[m_position++]);
    }
    if (c == '\n') ++m_line;
    return c;
}

void rlist_buffer_input_stream_t::UngetCharacter(char c) {
    // Rereading the line feed counts it again.
    if (c == '\n') --m_line;
    m_pushed_back.push_back(static_cast<unsigned char>(c));
}

int rlist_buffer_input_stream_t::LineNo() const { return m_line; }
