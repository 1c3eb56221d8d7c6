#pragma once
// Keeps the system log (the framework's progress and transport traffic) off the console: while
// an object lives, system-log lines are held until a file is named, then written to that file.
// Lines that never reach a file go to the fallback stream, so nothing of a failed run is lost.

#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/SystemLog.h"

namespace host {

class SystemLogFile {
public:
    explicit SystemLogFile(std::ostream& fallback);
    ~SystemLogFile();  // releases what is still held, then restores the previous sink
    SystemLogFile(const SystemLogFile&) = delete;
    SystemLogFile& operator=(const SystemLogFile&) = delete;

    // Writes the lines held so far to `path` (created or truncated) and every later line after
    // them. False when the file cannot be written; the lines stay held then.
    bool Open(const std::string& path);

    // Hands the lines held so far to the fallback stream and sends later lines there too
    // (for a run that never got as far as a file). Nothing once a file is open.
    void Release();

    const std::string& path() const { return path_; }

private:
    void Write(std::string_view line);

    std::mutex mutex_;
    std::vector<std::string> held_;
    std::ofstream file_;
    std::ostream& fallback_;
    std::ostream* out_ = nullptr;
    std::string path_;
    foundation::SystemLogSink previous_;
};

// The system log's file beside a CSV log: "<name>_system.log" for "<name>.csv".
std::string SystemLogPathBeside(const std::string& csvPath);

}  // namespace host
