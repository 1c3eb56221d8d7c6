#include "pty/PtyConsole.h"

#include <poll.h>
#include <unistd.h>

namespace sim {

PtyConsole::PtyConsole(ConsoleScript script) : script_(std::move(script)), thread_([this] { Serve(); }) {}

PtyConsole::~PtyConsole() {
    stop_ = true;
    thread_.join();
}

void PtyConsole::Serve() {
    std::string held;
    while (!stop_) {
        pollfd p{pty_.peerFd(), POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char chunk[512];
        const ssize_t n = ::read(pty_.peerFd(), chunk, sizeof chunk);
        if (n <= 0) continue;
        held.append(chunk, static_cast<size_t>(n));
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
