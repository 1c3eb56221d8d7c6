#pragma once
// A console that a test plays on a pseudo-terminal: it reads command lines from the code under
// test (carriage returns dropped) and answers each in turn, one at a time, as a real console
// does: a slow answer delays every later one.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pty/PtyPair.h"

namespace sim {

// What the console sends for a command line: pieces written one after another, each after its
// pause. No piece: the command is never answered.
struct ConsolePiece {
    std::string bytes;
    std::chrono::milliseconds after{0};
};
using ConsoleScript = std::function<std::vector<ConsolePiece>(const std::string& command)>;

// The script, and after each answer to a command that `when` picks (every command when it is
// empty) the line printed on the console's own, `after` the answer: a status message
// ("hdcp: session established\r\n") or a bare line end, as consoles print them between a prompt
// and the next command's echo.
ConsoleScript WithStrayLine(ConsoleScript script, std::string line, std::chrono::milliseconds after,
                            std::function<bool(const std::string& command)> when = {});

class PtyConsole {
public:
    explicit PtyConsole(ConsoleScript script);
    ~PtyConsole();  // stops after the answer under way
    PtyConsole(const PtyConsole&) = delete;
    PtyConsole& operator=(const PtyConsole&) = delete;

    // The device path the code under test opens.
    const std::string& path() const { return pty_.devicePath(); }

private:
    void Serve();

    PtyPair pty_;
    ConsoleScript script_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace sim
