// Standard output of the run-time: lines go through a replaceable sink, so tests can read them.
#pragma once

#include <functional>
#include <string_view>

namespace lumo {

using StdOutSink = std::function<void(std::string_view Line)>;

// Writes Line and a line end to the sink (standard output unless replaced); 0, or the errno when
// standard output could not be written, which the caller acts on.
[[nodiscard]] int WriteStdOutLine(std::string_view Line);
// Writes Line and a line end to standard error: where a message goes that standard output refused.
void WriteStdErrLine(std::string_view Line);
// Replaces the sink (an empty function restores standard output); returns the previous one.
StdOutSink SetStdOutSink(StdOutSink Sink);

}  // namespace lumo
