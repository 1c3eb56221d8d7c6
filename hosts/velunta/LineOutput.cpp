#include "velunta/LineOutput.h"

namespace host {

LineOutput::~LineOutput() { WriteOut(true); }

LineOutput::int_type LineOutput::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char text = traits_type::to_char_type(c);
    xsputn(&text, 1);
    return c;
}

std::streamsize LineOutput::xsputn(const char* text, std::streamsize count) {
    // After a failure the text is taken and dropped: the stream stays good, so the caller goes on.
    if (error_ == 0) {
        held_.append(text, static_cast<size_t>(count));
        WriteOut(false);
    }
    return count;
}

int LineOutput::sync() {
    WriteOut(true);
    return 0;
}

void LineOutput::WriteOut(bool all) {
    const size_t end = all ? held_.size() : held_.rfind('\n') + 1;  // 0 without a line end
    if (end > 0) error_ = lines_.Append(std::string_view(held_).substr(0, end));
    held_.erase(0, error_ == 0 ? end : held_.size());
}

}  // namespace host
