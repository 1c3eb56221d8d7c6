#include "uart/Logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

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

Logger::~Logger() {
    if (currentLogFileHandle_ >= 0) ::close(currentLogFileHandle_);
}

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
    if (!isValidFileHandle(currentLogFileHandle_)) createLogFile();
    return currentLogFileHandle_;
}

void Logger::createLogFile() {
    std::error_code error;
    std::filesystem::create_directories(logFilesDirectory_, error);
    if (error)
        foundation::SystemLog("[Logger]:Failed to create directory: " + logFilesDirectory_ + " (" +
                              error.message() + ")");

    // A new file only: a name that is taken gets the next "(n)" suffix, so no earlier log is
    // ever appended to or truncated.
    std::string name = nameForNewLogFile();
    std::string path = logPathForLogName(name);
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            currentLogFileHandle_ = fd;
            nameOfCurrentLogFile_ = name;
            return;
        }
        if (errno != EEXIST) break;
        name = nameForNewLogFile() + "(" + std::to_string(attempt) + ")";
        path = logPathForLogName(name);
    }
    foundation::SystemLog("[Logger]:Failed to create log at path: " + path);
}

void Logger::append(const std::string& text) {
    int fd = currentLogFileHandle();
    if (!isValidFileHandle(fd)) return;
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}
