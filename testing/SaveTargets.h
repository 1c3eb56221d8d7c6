#pragma once
// What the tests of file writers share: a listing of what stands in a folder, the read end of a
// FIFO, a bound socket, and a child process that gives up root or meets a file-size limit.

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/TempFolder.h"

namespace station::test {

// The names under Dir, each with what it is ("l -> target", "p (fifo)", "s (socket)",
// "n (device)", "d/", "f = content"), sorted; compared before and after a save.
std::vector<std::string> Listing(const std::string& Dir);

// The read end of a FIFO, opened without waiting for a writer; Drain reads what was written
// until the last writer has gone. A write end held meanwhile keeps the reader from seeing the
// end before the save has opened the FIFO.
class FifoReader {
public:
    explicit FifoReader(const std::string& Path);
    ~FifoReader() { Drain(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    bool Opened() const { return FRead >= 0 && FHold >= 0; }
    const std::string& Drain();

private:
    int FRead = -1;
    int FHold = -1;
    std::thread FThread;
    std::string FData;
};

// A Unix socket bound at Path, closed again with the object (the socket file stays).
class BoundSocket {
public:
    explicit BoundSocket(const std::string& Path);
    ~BoundSocket();
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    bool Bound() const { return FBound; }

private:
    int FFd = -1;
    bool FBound = false;
};

// The unprivileged user that tests running as root take on.
constexpr uid_t Nobody = 65534;
// Takes on User, with the group of the same number, for good.
bool Become(uid_t User);
// Whether User may search Folder, asked in a child that takes on the user.
bool SearchableBy(uid_t User, const std::string& Folder);
// A folder User can reach: Preferred when it can, else a fresh one under the system's default
// temporary folder, kept in Held (a temporary folder under /root, say, is out of its reach).
// "" when neither is.
std::string ReachableBy(uid_t User, const std::string& Preferred,
                        std::optional<TempFolder>& Held);

// A new folder Name with Mode (0755: one User may not write; 01777: a sticky one) in a folder User
// can reach (ReachableBy, made searchable); "" when there is none.
std::string FolderReachableBy(uid_t User, const std::string& Preferred, std::optional<TempFolder>& Held,
                              const std::string& Name, mode_t Mode);

// Runs Action in a forked child and returns the text it returns: the child takes on User
// first when one is given, and with a FileSizeLimit ignores SIGXFSZ, so that a write past the
// limit fails with EFBIG. "(ended by signal N)" when a signal ended the child, "(child failed)"
// when it could not do so or did not end well otherwise.
std::string InChild(const std::function<std::string()>& Action, std::optional<uid_t> User = {},
                    rlim_t FileSizeLimit = RLIM_INFINITY);

// How a program that holds a device ends without letting go of it itself.
enum class HolderEnd { Killed, ExitsWithoutClosing };

// Runs Hold in a forked child that then ends as End says: killed with SIGKILL once Hold has
// returned, or leaving through std::exit with what it holds still open (and not counted as a
// leak by the sanitized build's check at exit). Returns once the child
// is gone: "held" when Hold answered true, "not held" when false, "(child failed)" otherwise.
std::string HoldInEndedChild(const std::function<bool()>& Hold, HolderEnd End);

}  // namespace station::test
