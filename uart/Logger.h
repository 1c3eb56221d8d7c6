#pragma once
// A writer of one log file: the file is created in its folder at the first write, named after
// the UTC time, and written for the rest of the logger's life. Roll interval, size limit and file
// count are settings it stores and reports; it never rolls or prunes files.
//
// After a failed write (a full disk) the file holds only whole lines: what landed of the
// unfinished line is cut off again, the failure goes once to the system log, and nothing more is
// written to that file, not even once there is room again. A file that cannot be created is
// reported once, and the logger writes nowhere after that.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "uart/WirrelExport.h"

namespace station::files {
class AppendingFile;
}

class WIRREL_EXPORT Logger {
public:
    // A logger that writes into `logsDirectory` (created with its parents when needed).
    explicit Logger(std::string logsDirectory);
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The registry of loggers a program keeps track of.
    static std::set<std::shared_ptr<Logger>> activeLoggers();
    static void addLogger(std::shared_ptr<Logger> logger);
    static void removeLogger(const std::shared_ptr<Logger>& logger);
    static void removeAllLoggers();

    // "$HOME/Library/Logs/<process name>" ("<temporary folder>/Logs/<process name>" without
    // HOME), unless WIRREL_LOG_DIR or setDefaultLogsDirectory() names another folder.
    static std::string defaultLogsDirectory();
    // Overrides the default folder for this process; "" goes back to the environment and HOME.
    static void setDefaultLogsDirectory(std::string folder);

    // The process-wide logger on defaultLogsDirectory(), made at the first call.
    static std::shared_ptr<Logger> sharedDefaultLogger();

    // Settings back to their defaults, folder included.
    void configureWithDefaultOptions();

    // Appends the text unchanged (it is never taken as a format). Text is whole once a line end
    // follows it: a failure cuts the file back to the last line end written.
    void write(const std::string& text);
    // Appends the printf-formatted text; also sends it to the system log with forwardToSTDOUT.
    void writeWithFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The name of the file the first write creates: "log-yyyyMMdd-HHmmss.log" (UTC).
    virtual std::string nameForNewLogFile();
    // The folder, a "/" unless it ends in one, and the name.
    std::string logPathForLogName(const std::string& name) const;

    static bool isValidFileHandle(int handle) { return handle >= 0; }
    // The open file's descriptor, creating the file first when there is none; -1 when it cannot
    // be created (reported to the system log) or a write to it has failed.
    int currentLogFileHandle();

    // The file name of the current file; "" until one has been created.
    const std::string& nameOfCurrentLogFile() const { return nameOfCurrentLogFile_; }

    const std::string& logFilesDirectory() const { return logFilesDirectory_; }
    void setLogFilesDirectory(std::string folder) { logFilesDirectory_ = std::move(folder); }
    double rollInterval() const { return rollInterval_; }
    void setRollInterval(double seconds) { rollInterval_ = seconds; }
    uint64_t maximumFileSize() const { return maximumFileSize_; }
    void setMaximumFileSize(uint64_t bytes) { maximumFileSize_ = bytes; }
    uint64_t maximumNumberOfLogFiles() const { return maximumNumberOfLogFiles_; }
    void setMaximumNumberOfLogFiles(uint64_t count) { maximumNumberOfLogFiles_ = count; }
    bool forwardToSTDOUT() const { return forwardToSTDOUT_; }
    void setForwardToSTDOUT(bool forward) { forwardToSTDOUT_ = forward; }

protected:
    // Creating or writing the file failed: the logger writes nothing more.
    bool hasFailed() const { return failed_; }

private:
    void append(const std::string& text);
    void createLogFile();

    std::unique_ptr<station::files::AppendingFile> file_;  // none until created, and after a failed write
    bool failed_ = false;
    std::string pathOfCurrentLogFile_;
    std::string nameOfCurrentLogFile_;
    std::string logFilesDirectory_;
    double rollInterval_ = 86400;
    uint64_t maximumFileSize_ = 2000000;
    uint64_t maximumNumberOfLogFiles_ = 7;
    bool forwardToSTDOUT_ = false;
};
