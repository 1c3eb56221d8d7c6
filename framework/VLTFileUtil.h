#pragma once
// Line-file helpers, and the creation of a log file of one's own.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "framework/VeluntaExport.h"

class VLT_EXPORT VLTFileUtil {
public:
    // Largest file read as lines.
    static constexpr size_t kMaxFileBytes = 16u << 20;

    // The file's lines: read as 7-bit ASCII text, split at every carriage return and every line
    // feed, each line trimmed of white space at both ends; empty lines stay. Nothing, with the
    // reader's error, when the file cannot be read, is no regular file (a FIFO is refused at once,
    // never waited at) or holds a byte above 127.
    static std::optional<std::vector<std::string>> readLines(const std::string& path, foundation::ErrorRef error);

    // The text split at every carriage return and line feed, each line trimmed.
    static std::vector<std::string> splitLines(const std::string& text);

    // The lines without the empty ones at the beginning and the end.
    static std::vector<std::string> trimEmptyLines(const std::vector<std::string>& lines);

    // The text without white space and line ends at both ends.
    static std::string trim(const std::string& text);

    // The path with a leading "~" (alone or before "/") replaced by the home folder ($HOME, else
    // the user's entry); any other path as it is.
    static std::string expandTilde(const std::string& path);

    // Creates a new file for writing (O_WRONLY | O_APPEND | O_CLOEXEC) at `path`, or, when that
    // name is taken, at the first free "<name>_<n><extension>" (n = 2, 3, ...; the extension is
    // what follows the last "." of the file name), and sets `path` to the name it created. A
    // taken name is never opened, whatever holds it (an earlier log, another user's file, a FIFO,
    // a device), so no earlier log is appended to or truncated and nothing waits for a reader.
    // With `companionOf`, a number is taken only when the companion's name of that path is free
    // too (see station::files::CreateOwnFile). Answers the descriptor, or -1 with errno set.
    static int createOwnFile(std::string& path, mode_t mode,
                             const std::function<std::string(const std::string&)>& companionOf = nullptr);

    // "<name>_<n><extension>" of a path, as createOwnFile names a file whose name was taken.
    static std::string numberedPath(const std::string& path, int number);
};
