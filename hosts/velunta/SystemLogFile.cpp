#include "velunta/SystemLogFile.h"

namespace host {

SystemLogFile::SystemLogFile(std::ostream& fallback)
    : fallback_(fallback), previous_(foundation::SetSystemLogSink([this](std::string_view line) { Write(line); })) {}

SystemLogFile::~SystemLogFile() {
    foundation::SetSystemLogSink(std::move(previous_));
    Release();
}

void SystemLogFile::Write(std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (out_) {
        out_->write(line.data(), static_cast<std::streamsize>(line.size()));
        *out_ << '\n';
        out_->flush();
    } else {
        held_.emplace_back(line);
    }
}

bool SystemLogFile::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    file_.open(path, std::ios::out | std::ios::trunc);
    if (!file_) return false;
    for (const std::string& line : held_) file_ << line << '\n';
    file_.flush();
    held_.clear();
    out_ = &file_;
    path_ = path;
    return static_cast<bool>(file_);
}

void SystemLogFile::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (out_) return;
    for (const std::string& line : held_) fallback_ << line << '\n';
    fallback_.flush();
    held_.clear();
    out_ = &fallback_;
}

std::string SystemLogPathBeside(const std::string& csvPath) {
    const std::string suffix = ".csv";
    std::string stem = csvPath;
    if (stem.size() > suffix.size() && stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0)
        stem.resize(stem.size() - suffix.size());
    return stem + "_system.log";
}

}  // namespace host
