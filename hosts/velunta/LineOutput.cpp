#include "velunta/LineOutput.h"

namespace host {

LineOutput::~LineOutput() {
    const std::lock_guard<std::mutex> lock(mutex_);
    WriteOut(true);
}

int LineOutput::error() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void LineOutput::WriteLast(std::string_view lines) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return;
    ended_ = true;
    held_.assign(lines);
    WriteOut(true);
}

LineOutput::int_type LineOutput::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char text = traits_type::to_char_type(c);
    xsputn(&text, 1);
    return c;
}

std::streamsize LineOutput::xsputn(const char* text, std::streamsize count) {
    // After a failure or the last lines the text is taken and dropped: the stream stays good, so
    // the caller goes on.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (error_ == 0 && !ended_) {
        held_.append(text, static_cast<size_t>(count));
        WriteOut(false);
    }
    return count;
}

int LineOutput::sync() {
    const std::lock_guard<std::mutex> lock(mutex_);
    WriteOut(true);
    return 0;
}

void LineOutput::WriteOut(bool all) {
    const size_t end = all ? held_.size() : held_.rfind('\n') + 1;  // 0 without a line end
    if (end > 0) error_ = lines_.Append(std::string_view(held_).substr(0, end));
    held_.erase(0, error_ == 0 ? end : held_.size());
}

}  // namespace host
