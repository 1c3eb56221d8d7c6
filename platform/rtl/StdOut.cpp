#include "rtl/StdOut.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "rtl/Exceptions.h"
#include "seam/Seam.h"

namespace lumo {

namespace {

station::Seam<StdOutSink>& SinkSeam() {
    // The spectrometer library's unload may still read or restore it at process exit.
    static station::NeverDestroyed<station::Seam<StdOutSink>> S;
    return S.Get();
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
    const StdOutSink Sink = SinkSeam().Get();
    if (Sink)
        Sink(Line);
    else
        WriteToStdOut(Line);
}

StdOutSink SetStdOutSink(StdOutSink Sink) { return SinkSeam().Set(std::move(Sink)); }

}  // namespace lumo
