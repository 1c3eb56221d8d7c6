#pragma once
// Keeps the system log (the framework's progress and transport traffic) off the console: while
// an object lives, system-log lines are held until a file is named, then written to that file.
// Lines that never reach a file go to the fallback stream, so nothing of a failed run is lost:
// when a write to the file fails (a full disk), the part of that line that landed is cut off
// again, so the file ends in a whole line; that line and every later one go to the fallback, none
// to the file, and the failure is kept for writeError().

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "files/Files.h"
#include "foundation/Error.h"
#include "foundation/SystemLog.h"

namespace host {

class SystemLogFile {
public:
    explicit SystemLogFile(std::ostream& fallback);
    ~SystemLogFile();  // releases what is still held, then restores the previous sink
    SystemLogFile(const SystemLogFile&) = delete;
    SystemLogFile& operator=(const SystemLogFile&) = delete;

    // Writes the lines held so far to a new file and every later line after it: `path`, or when
    // that name is taken, the first free "<name>_<n>.log" (path() tells). An existing file is
    // never appended to or truncated. False, with the path and the reason, when the file cannot
    // be created; the lines stay held then.
    bool Open(const std::string& path, foundation::ErrorRef error = nullptr);

    // Hands the lines held so far to the fallback stream and sends later lines there too
    // (for a run that never got as far as a file). Nothing once a file is open.
    void Release();

    // Whether lines go to the file now (not held, not on the fallback stream).
    bool InFile() const;
    const std::string& path() const { return path_; }
    // The first write to the file that failed; none while every line has landed.
    foundation::ErrorPtr writeError() const;

private:
    void Write(std::string_view line);
    // Appends one line to the file; on failure closes it and sends the line to the fallback.
    void WriteToFile(std::string_view line);
    void WriteToFallback(std::string_view line);

    mutable std::mutex mutex_;
    std::vector<std::string> held_;
    station::files::AppendingFile file_;  // latches the first failed write, the file cut back to whole lines
    bool released_ = false;
    std::ostream& fallback_;
    std::string path_;
    foundation::ErrorPtr writeError_;
    foundation::SystemLogSink previous_;
};

}  // namespace host
