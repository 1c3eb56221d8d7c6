/*
 * Plays the console on a thread of its own: Serve gathers bytes from the peer end, cuts them into
 * command lines and writes each piece of the script's answer after its pause. WithStrayLine wraps
 * one script in another, so both run on that thread.
 */
#include "pty/PtyConsole.h"

#include <poll.h>
#include <unistd.h>

namespace sim {

ConsoleScript WithStrayLine(ConsoleScript script, std::string line, std::chrono::milliseconds after,
                            std::function<bool(const std::string&)> when) {
    return [script = std::move(script), line = std::move(line), after, when = std::move(when)](const std::string& command) {
        std::vector<ConsolePiece> pieces = script(command);
        // A command left unanswered prints nothing after its answer either.
        if (!pieces.empty() && (!when || when(command))) pieces.push_back({line, after});
        return pieces;
    };
}

// The thread uses the pair, the script and the stop flag at once, so thread_ must stay the last
// member declared.
PtyConsole::PtyConsole(ConsoleScript script) : script_(std::move(script)), thread_([this] { Serve(); }) {}

PtyConsole::~PtyConsole() {
    stop_ = true;
    thread_.join();
}

void PtyConsole::Serve() {
    std::string held;
    while (!stop_) {
        pollfd p{pty_.peerFd(), POLLIN, 0};
        // Waking every 20 ms lets the loop see stop_ while no input comes.
        if (::poll(&p, 1, 20) <= 0) continue;
        char chunk[512];
        const ssize_t n = ::read(pty_.peerFd(), chunk, sizeof chunk);
        if (n <= 0) continue;
        held.append(chunk, static_cast<size_t>(n));
        // One read may bring several lines or part of one: "a\r\nb" answers "a" and holds "b".
        for (size_t end; !stop_ && (end = held.find('\n')) != std::string::npos;) {
            std::string command;
            for (const char c : held.substr(0, end))
                if (c != '\r') command += c;
            held.erase(0, end + 1);
            for (const ConsolePiece& piece : script_(command)) {
                std::this_thread::sleep_for(piece.after);
                pty_.write(piece.bytes);
            }
        }
    }
}

}  // namespace sim
