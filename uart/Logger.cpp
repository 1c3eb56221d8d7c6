#include "uart/Logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "files/Files.h"
#include "foundation/SystemLog.h"
#include "uart/WirrelClock.h"

namespace {

std::mutex g_registryMutex;
std::set<std::shared_ptr<Logger>>& registry() {
    static auto* loggers = new std::set<std::shared_ptr<Logger>>;  // lives until the process ends
    return *loggers;
}

std::mutex g_defaultFolderMutex;
std::string g_defaultFolderOverride;

// Attempts at a free name before giving up: the name, then "(0)" ... "(N-2)".
constexpr int kMaxNameAttempts = 10000;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

Logger::Logger(std::string logsDirectory) {
    configureWithDefaultOptions();
    logFilesDirectory_ = std::move(logsDirectory);
}

Logger::~Logger() = default;

std::set<std::shared_ptr<Logger>> Logger::activeLoggers() {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    return registry();
}

void Logger::addLogger(std::shared_ptr<Logger> logger) {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    if (logger) registry().insert(std::move(logger));
}

void Logger::removeLogger(const std::shared_ptr<Logger>& logger) {
    std::shared_ptr<Logger> released;  // freed outside the lock
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto found = registry().find(logger);
    if (found == registry().end()) return;
    released = *found;
    registry().erase(found);
}

void Logger::removeAllLoggers() {
    std::set<std::shared_ptr<Logger>> released;
    std::lock_guard<std::mutex> lock(g_registryMutex);
    released.swap(registry());
}

std::string Logger::defaultLogsDirectory() {
    {
        std::lock_guard<std::mutex> lock(g_defaultFolderMutex);
        if (!g_defaultFolderOverride.empty()) return g_defaultFolderOverride;
    }
    std::string folder = environment("WIRREL_LOG_DIR");
    if (!folder.empty()) return folder;
    std::string home = environment("HOME");
    if (!home.empty()) {
        folder = home + "/Library/Logs";
    } else {
        folder = environment("TMPDIR");
        if (folder.empty()) folder = "/tmp";
        folder += "/Logs";
    }
    return folder + "/" + program_invocation_short_name;
}

void Logger::setDefaultLogsDirectory(std::string folder) {
    std::lock_guard<std::mutex> lock(g_defaultFolderMutex);
    g_defaultFolderOverride = std::move(folder);
}

std::shared_ptr<Logger> Logger::sharedDefaultLogger() {
    // Never freed: other threads may still write to it while the process exits.
    static auto* logger = new std::shared_ptr<Logger>(std::make_shared<Logger>(defaultLogsDirectory()));
    return *logger;
}

void Logger::configureWithDefaultOptions() {
    logFilesDirectory_ = defaultLogsDirectory();
    rollInterval_ = 86400;
    maximumFileSize_ = 2000000;
    maximumNumberOfLogFiles_ = 7;
    forwardToSTDOUT_ = false;
}

void Logger::write(const std::string& text) {
    append(text);
    if (forwardToSTDOUT_) foundation::SystemLog(text);
}

void Logger::writeWithFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    write(text);
}

std::string Logger::nameForNewLogFile() {
    return "log-" + wirrel::UTCFileStamp(wirrel::Now()) + ".log";
}

std::string Logger::logPathForLogName(const std::string& name) const {
    std::string path = logFilesDirectory_;
    if (path.empty() || path.back() != '/') path += '/';
    return path + name;
}

int Logger::currentLogFileHandle() {
    if (!file_ && !failed_) createLogFile();
    return file_ ? file_->Descriptor() : -1;
}

void Logger::createLogFile() {
    if (const int error = station::files::MakeFolders(logFilesDirectory_); error != 0)
        foundation::SystemLog("[Logger]:Failed to create directory: " + logFilesDirectory_ + " (" +
                              station::files::ErrorText(error) + ")");

    // A new file only: a name that is taken gets the next "(n)" suffix, so no earlier log is
    // ever appended to or truncated.
    std::string name;
    const std::string first = nameForNewLogFile();
    const auto nameFor = [&](int attempt) {
        name = attempt == 0 ? first : nameForNewLogFile() + "(" + std::to_string(attempt - 1) + ")";
        return logPathForLogName(name);
    };
    const station::files::OwnFile file = station::files::CreateOwnFile(nameFor, kMaxNameAttempts, O_WRONLY, 0644);
    if (file.fd >= 0) {
        file_ = std::make_unique<station::files::AppendingFile>(file.fd, file.path, false);
        nameOfCurrentLogFile_ = name;
        pathOfCurrentLogFile_ = file.path;
        return;
    }
    // Not tried again: a file made at a later write would start in the middle of the log.
    failed_ = true;
    foundation::SystemLog("[Logger]:Failed to create log at path: " + file.path);
}

void Logger::append(const std::string& text) {
    if (!isValidFileHandle(currentLogFileHandle())) return;
    const int error = file_->Append(text);
    if (error == 0) return;
    // The unfinished line is cut off again and the file is left as it is: a later, shorter line
    // could still fit, and the file would no longer be the log's first lines.
    std::string report = "[Logger]:Failed to write log at path: " + pathOfCurrentLogFile_ + " (" +
                         std::generic_category().message(error) + ")";
    if (file_->LineCut()) report += ", its last line left incomplete";
    file_.reset();
    failed_ = true;
    foundation::SystemLog(report);
}
