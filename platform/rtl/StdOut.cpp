#include "rtl/StdOut.h"

#include <utility>

#include "files/Files.h"
#include "seam/Seam.h"

namespace lumo {

namespace {

station::Seam<StdOutSink>& SinkSeam() {
    // The spectrometer library's unload may still read or restore it at process exit.
    static station::NeverDestroyed<station::Seam<StdOutSink>> S;
    return S.Get();
}

}  // namespace

int WriteStdOutLine(std::string_view Line) {
    const StdOutSink Sink = SinkSeam().Get();
    if (!Sink) return station::files::WriteStdOutLine(Line);
    Sink(Line);
    return 0;
}

void WriteStdErrLine(std::string_view Line) {
    (void)station::files::WriteStdErrLine(Line);  // nowhere left to report to
}

StdOutSink SetStdOutSink(StdOutSink Sink) { return SinkSeam().Set(std::move(Sink)); }

}  // namespace lumo
