#pragma once
// The console record on standard output: each line goes out whole with write(2) as soon as it
// ends, so a run stopped by a signal keeps every line printed before it. When a write fails (a
// full disk, a reader that went away) printing stops there and the failure is kept; the run and
// its logs go on. The lines go through the file module's appender, which latches that first
// failure and keeps SIGPIPE from ending the process while it writes. Writes are serialised, so
// another thread (a signal's) may end the record with WriteLast.

#include <mutex>
#include <streambuf>
#include <string>

#include "files/Files.h"

namespace host {

class LineOutput : public std::streambuf {
public:
    explicit LineOutput(int fd) : lines_(fd, true) {}
    ~LineOutput() override;  // writes a last line that has no line end yet
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;

    // The errno of the first write that failed; 0 while every line has gone out.
    int error() const;

    // Writes `lines` as the record's last: an unfinished line held so far is dropped, and text
    // given later is taken and dropped too, so the record ends with them.
    void WriteLast(std::string_view lines);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    // Writes the held text up to its last line end (all of it with `all`); under mutex_.
    void WriteOut(bool all);

    mutable std::mutex mutex_;
    station::files::LineAppender lines_;
    std::string held_;
    int error_ = 0;
    bool ended_ = false;  // WriteLast ran: nothing more goes out
};

}  // namespace host
