#pragma once
// Replies of the simulated station: what a simulated console and a simulated network fixture
// answer to the DisplayPort suite's commands. Keys are the exact command texts, terminator
// included; values are the complete reply texts.

#include <string>
#include <utility>
#include <vector>

namespace dp {

using ResponseTable = std::vector<std::pair<std::string, std::string>>;

// The fixture's map (installed on the simulated socket).
const ResponseTable& FixtureResponses();

// The console's map (installed on the simulated serial port, so a simulated serial fixture
// shares it).
const ResponseTable& ConsoleResponses();

// The console's reply to "device --execute get_edid": an echo line, the eight dump lines of a
// 128-byte EDID base block and the prompt.
extern const char* const kSampleEDIDDump;

// The dump's 32-digit runs separated by single blanks: the EDID sub-test's expected text.
extern const char* const kSampleEDIDExpected;

}  // namespace dp
