#include "StdOut.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "Exceptions.h"

namespace lumo {

namespace {

std::mutex& SinkLock() {
    static std::mutex M;
    return M;
}
StdOutSink& CurrentSink() {
    static StdOutSink Sink;
    return Sink;
}

void WriteToStdOut(std::string_view Line) {
    std::string Text(Line);
    Text += '\n';
    if (std::fwrite(Text.data(), 1, Text.size(), stdout) != Text.size() || std::fflush(stdout) != 0)
        throw EInOutError(std::string("Cannot write to standard output: ") + std::strerror(errno),
                          errno);
}

}  // namespace

void WriteStdOutLine(std::string_view Line) {
    StdOutSink Sink;
    {
        std::lock_guard Lock(SinkLock());
        Sink = CurrentSink();
    }
    if (Sink)
        Sink(Line);
    else
        WriteToStdOut(Line);
}

StdOutSink SetStdOutSink(StdOutSink Sink) {
    std::lock_guard Lock(SinkLock());
    return std::exchange(CurrentSink(), std::move(Sink));
}

}  // namespace lumo
