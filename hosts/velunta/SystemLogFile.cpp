#include "velunta/SystemLogFile.h"

#include <unistd.h>

#include <cerrno>

#include "framework/VLTFileUtil.h"

namespace host {

SystemLogFile::SystemLogFile(std::ostream& fallback)
    : fallback_(fallback), previous_(foundation::SetSystemLogSink([this](std::string_view line) { Write(line); })) {}

SystemLogFile::~SystemLogFile() {
    foundation::SetSystemLogSink(std::move(previous_));
    Release();
    if (fd_ >= 0) ::close(fd_);
}

void SystemLogFile::Write(std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0) WriteToFile(line);
    else if (released_) WriteToFallback(line);
    else held_.emplace_back(line);
}

void SystemLogFile::WriteToFile(std::string_view line) {
    std::string text(line);
    text += '\n';
    if (const int e = lines_.Append(text); e != 0) {
        writeError_ = foundation::posixError(
            e, "unable to write file " + path_ + (lines_.LineCut() ? " (its last line is cut)" : ""));
        ::close(fd_);
        fd_ = -1;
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
    if (fd_ >= 0) return false;
    std::string created = path;
    fd_ = VLTFileUtil::createOwnFile(created, 0666);
    if (fd_ < 0) {
        foundation::setError(error, foundation::posixError(errno, "cannot create the system log " + path));
        return false;
    }
    path_ = created;
    lines_ = station::files::LineAppender(fd_, false);
    std::vector<std::string> held = std::move(held_);
    held_.clear();
    for (const std::string& line : held) fd_ >= 0 ? WriteToFile(line) : WriteToFallback(line);
    return true;
}

void SystemLogFile::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0 || released_) return;
    for (const std::string& line : held_) WriteToFallback(line);
    held_.clear();
    released_ = true;
}

bool SystemLogFile::InFile() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fd_ >= 0;
}

foundation::ErrorPtr SystemLogFile::writeError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeError_;
}

}  // namespace host
