/*
 * Sends each system-log line to one of three places, chosen under mutex_: held_ at first, the file
 * once Open succeeds, the fallback stream after Release or a failed write. The constructor
 * installs Write as the sink and the destructor puts the previous one back. WriteToFile and
 * WriteToFallback take no lock, so their callers must hold mutex_.
 */
#include "velunta/SystemLogFile.h"

#include <cerrno>

#include "framework/VLTFileUtil.h"

namespace host {

// previous_ is declared last, so the other members exist before the sink can call Write.
SystemLogFile::SystemLogFile(std::ostream& fallback)
    : fallback_(fallback), previous_(foundation::SetSystemLogSink([this](std::string_view line) { Write(line); })) {}

SystemLogFile::~SystemLogFile() {
    foundation::SetSystemLogSink(std::move(previous_));
    Release();
}

void SystemLogFile::Write(std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_.IsOpen()) WriteToFile(line);
    else if (released_) WriteToFallback(line);
    else held_.emplace_back(line);
}

void SystemLogFile::WriteToFile(std::string_view line) {
    std::string text(line);
    text += '\n';
    if (const int e = file_.Append(text); e != 0) {
        writeError_ = foundation::posixError(e, file_.FailureText());
        file_.Close();
        // With the file closed, later lines would otherwise pile up in held_.
        released_ = true;
        WriteToFallback(line);
    }
}

void SystemLogFile::WriteToFallback(std::string_view line) {
    fallback_.write(line.data(), static_cast<std::streamsize>(line.size()));
    fallback_ << '\n';
    fallback_.flush();
}

bool SystemLogFile::Open(const std::string& path, foundation::ErrorRef error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second Open returns false and leaves error unset.
    if (file_.IsOpen()) return false;
    std::string created = path;
    const int fd = VLTFileUtil::createOwnFile(created, 0666);
    if (fd < 0) {
        foundation::setError(error, foundation::posixError(errno, "cannot create the system log " + path));
        return false;
    }
    path_ = created;
    file_ = station::files::AppendingFile(fd, created, false);
    std::vector<std::string> held = std::move(held_);
    held_.clear();
    // IsOpen is asked for each line because a failed WriteToFile closes the file: if the second of
    // three fails, the first is in the file, the other two go to the fallback, and Open still
    // returns true.
    for (const std::string& line : held) file_.IsOpen() ? WriteToFile(line) : WriteToFallback(line);
    return true;
}

void SystemLogFile::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_.IsOpen() || released_) return;
    for (const std::string& line : held_) WriteToFallback(line);
    held_.clear();
    released_ = true;
}

bool SystemLogFile::InFile() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return file_.IsOpen();
}

foundation::ErrorPtr SystemLogFile::writeError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeError_;
}

}  // namespace host
