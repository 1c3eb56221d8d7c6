#pragma once
// A pseudo-terminal pair that stands in for a serial device in tests.
//
// The code under test opens devicePath() like a serial port; the test plays the device through
// the peer end: what it writes arrives as the port's input, what the port writes is read back
// here. Both ends start in raw mode, so no byte is echoed or translated. The pair keeps a
// descriptor of its own on the device side, so the code under test can open and close the port
// without the peer seeing a hang-up.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace sim {

class PtyPair {
public:
    // Opens the pair; throws std::system_error when the system has no pseudo-terminals left.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // The device path the code under test opens ("/dev/pts/N").
    const std::string& devicePath() const { return devicePath_; }

    // The descriptors of the two ends; -1 once that end is closed.
    int peerFd() const { return peerFd_; }
    int deviceFd() const { return deviceFd_; }

    // Sends bytes to the code under test; throws std::system_error when the peer end is closed
    // or the write fails.
    void write(std::string_view bytes);

    // Reads what the code under test wrote: returns once `count` bytes have arrived or the
    // deadline has passed, with whatever arrived until then.
    std::string read(std::size_t count, std::chrono::milliseconds deadline);

    // Reads whatever arrives until nothing more comes for `quiet`.
    std::string readUntilQuiet(std::chrono::milliseconds quiet);

    // Waits until input is pending on the device side (bytes written by the peer have crossed
    // the pair); false when the deadline passes first.
    bool waitDeviceReadable(std::chrono::milliseconds deadline) const;
    // Waits until at least `count` bytes of input are pending on the device side; false when the
    // deadline passes first.
    bool waitDeviceHolds(std::size_t count, std::chrono::milliseconds deadline) const;
    // Waits until no input is pending on the device side: the code under test read every byte
    // the peer wrote.
    bool waitDeviceTaken(std::chrono::milliseconds deadline) const;

    // Closes one end: closing the peer is the device going away (the port reads end of file or
    // an error); closing the device side drops the pair's own hold on it.
    void closePeer();
    void closeDevice();

private:
    int peerFd_ = -1;
    int deviceFd_ = -1;
    std::string devicePath_;
};

// Waits until `fd` is readable (or reports a hang-up or error); false when the deadline passes.
bool WaitReadable(int fd, std::chrono::milliseconds deadline);

}  // namespace sim
