/*
 * Turns test results into CSV rows, appends them to a file and hands each result to the base
 * logger. Opening publishes a shared file handle and writes the header through the same path as
 * the rows; closing withdraws the handle. Two locks divide the work: one guards the handle pointer
 * and the failure record, the other, inside the handle, serialises writing and closing. They are
 * not held together, so slow disk writes do not block a look at the failure state.
 */
#include "framework/VLTCSVLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "files/CsvCell.h"
#include "files/Files.h"
#include "foundation/Clock.h"
#include "foundation/SystemLog.h"
#include "framework/VLTFileUtil.h"
#include "framework/VLTUtil.h"

// Shared ownership keeps this alive for a writer that fetched it just before close() let go of it.
struct VLTCSVLogger::FileHandle {
    // Each line is forced to disk as it is written. After the first failed write or forcing to
    // disk the appender takes nothing more, so the file stays a whole prefix of what was logged.
    FileHandle(int fd, const std::string& path) : file(fd, path, false, true) {}
    std::mutex lock;
    station::files::AppendingFile file;
    bool stopped = false;  // a failure was met, now or before the file was opened again
};

namespace {

// The names must stay in the order in which lineForResult() appends its cells; the blank before
// "sn" is part of the header text.
const char* const kFixedColumns = "runIndex, sn,site,test,subtest,number,expected,value,PF,fail message,";

using station::files::CsvCell;
using station::files::CsvQuoting;

std::string quotedCell(const std::optional<std::string>& text) {
    return CsvCell(text.value_or("(null)"), CsvQuoting::Always) + ",";
}

}  // namespace

VLTCSVLogger::VLTCSVLogger(const std::string& path) : path_(VLTFileUtil::expandTilde(path)) {}

VLTCSVLogger::~VLTCSVLogger() = default;

std::string VLTCSVLogger::timeStampedFileName(const std::string& prefix) {
    auto now = foundation::CurrentClock().now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "_%04d-%02d-%02d_%02d:%02d:%02d.csv", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return prefix + buf;
}

std::string VLTCSVLogger::systemLogPathBeside(const std::string& csvPath) {
    const std::string suffix = ".csv";
    std::string stem = csvPath;
    // The strict comparison leaves a bare ".csv" whole: "run.csv" gives "run_system.log", but
    // ".csv" gives ".csv_system.log".
    if (stem.size() > suffix.size() && stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0)
        stem.resize(stem.size() - suffix.size());
    return stem + "_system.log";
}

void VLTCSVLogger::setPath(const std::string& path) {
    path_ = path;
    // The new path names no file of this logger's yet, so the next open that finds no handle
    // creates one instead of appending.
    ownFile_ = false;
}

void VLTCSVLogger::setQuotedExtraKeys(std::vector<std::string> keys) { quotedExtraKeys_ = std::move(keys); }

bool VLTCSVLogger::isQuotedExtra(const std::string& key) const {
    return std::find(quotedExtraKeys_.begin(), quotedExtraKeys_.end(), key) != quotedExtraKeys_.end();
}

// Copies the pointer under the lock and releases it at once, so the caller can use the file
// without holding handleMutex_.
std::shared_ptr<VLTCSVLogger::FileHandle> VLTCSVLogger::currentHandle() const {
    std::lock_guard<std::mutex> lock(handleMutex_);
    return handle_;
}

bool VLTCSVLogger::open(const std::vector<std::string>& deviceAttributeKeys, const std::vector<std::string>& extraKeys,
                        foundation::ErrorRef error) {
    if (!currentHandle()) {
        // The first open makes a file of this logger's own (a name already taken gets a number,
        // so two runs of one second never share a file), at a number whose system log's name is
        // free too; opening again appends to it.
        const std::string wanted = path_;
        // createOwnFile may put a numbered name into path_, which is why the messages below use
        // the saved name.
        int fd = ownFile_ ? station::files::OpenWithoutWaiting(path_, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0700)
                          : VLTFileUtil::createOwnFile(path_, 0700, systemLogPathBeside);
        if (fd < 0) {
            const foundation::ErrorPtr reason = foundation::posixError(errno, "cannot open " + wanted + " for write");
            foundation::SystemLog("In CSV logger, unable to open file " + wanted + " for write");
            foundation::setError(error, foundation::Error::make(VLTFrameworkErrorDomain, kVLTErrorLogFile,
                                                                reason->description(), reason));
            return false;
        }
        ownFile_ = true;
        {
            std::lock_guard<std::mutex> lock(handleMutex_);
            handle_ = std::make_shared<FileHandle>(fd, path_);
            // A file that already failed stays stopped after reopening; otherwise new rows would
            // follow the gap left by the lost ones.
            handle_->stopped = failedPath_ == path_;  // opened again after its failure
        }
        std::string header;
        for (const std::string& key : deviceAttributeKeys) header += CsvCell(key) + ",";
        header += kFixedColumns;
        for (const std::string& key : extraKeys) header += CsvCell(key) + ",";
        // Needs the handle published above, since writeString() fetches it anew.
        writeString(header + "\n");
    }
    // Rows follow the stored keys, while a file already open keeps its earlier header: a repeated
    // call must pass the same keys in the same order for the columns to line up.
    setDeviceAttributeKeys(deviceAttributeKeys);
    setExtraKeys(extraKeys);
    return VLTLogger::open(deviceAttributeKeys, extraKeys, error);
}

void VLTCSVLogger::appendProperty(const std::string& property, const VLTestResult& result, std::string& line) {
    const std::optional<std::string>* value = nullptr;
    // An unknown property name matches nothing here and ends as an empty cell too.
    if (property == "serialNumber") value = &result.serialNumber();
    else if (property == "siteName") value = &result.siteName();
    else if (property == "testName") value = &result.testName();
    else if (property == "subTestName") value = &result.subTestName();
    else if (property == "testNumber") value = &result.testNumber();
    else if (property == "expected") value = &result.expected();
    else if (property == "actual") value = &result.actual();
    // An absent value keeps its column as an empty cell.
    if (value && *value) line += CsvCell(**value);
    line += ",";
}

// Every branch adds its comma even without a value, which keeps the row aligned with the header.
// With no site name, serial number "A1" and test "T1" come out as "A1,,T1,".
std::string VLTCSVLogger::lineForResult(const VLTestResult& result) const {
    std::string line;
    for (const std::string& key : deviceAttributeKeys())
        line += CsvCell(foundation::describe(deviceAttributes().find(key))) + ",";
    line += std::to_string(result.runIndex()) + ",";
    for (const char* property :
         {"serialNumber", "siteName", "testName", "subTestName", "testNumber", "expected", "actual"})
        appendProperty(property, result, line);
    switch (result.result()) {
        case kVLTResultPass: line += "P,"; break;
        case kVLTResultFail: line += "F,"; break;
        case kVLTResultNotApplicable: line += "P,"; break;
        default: line += ","; break;  // no mark, but the column stays
    }
    line += quotedCell(result.failMessage());
    // A result without extras (a runtime error) keeps their columns as empty cells.
    const std::optional<foundation::Dictionary>& extras = result.extras();
    for (const std::string& key : extraKeys()) {
        const foundation::Value* value = extras ? extras->find(key) : nullptr;
        const std::string text = extras ? foundation::describe(value) : std::string();
        // Only a value that is present may skip the quoting; the placeholder for a missing key is
        // made a cell like other text.
        line += (value && isQuotedExtra(key) ? text : CsvCell(text)) + ",";
    }
    return line + "\n";
}

void VLTCSVLogger::log(const VLTestResultPtr& result) {
    // A null result writes no row but is still passed on.
    if (result) writeString(lineForResult(*result));
    VLTLogger::log(result);
}

bool VLTCSVLogger::close(foundation::ErrorRef error) {
    std::shared_ptr<FileHandle> handle;
    {
        std::lock_guard<std::mutex> lock(handleMutex_);
        // Taking the handle away first makes later writers find none and drop their lines; those
        // that already hold it are met by the file's lock below.
        handle = std::move(handle_);
    }
    if (handle) {
        // Wait for a line being written, then close.
        std::lock_guard<std::mutex> lock(handle->lock);
        handle->file.Close();
    }
    return VLTLogger::close(error);
}

void VLTCSVLogger::writeString(const std::string& text) {
    std::shared_ptr<FileHandle> handle = currentHandle();
    if (!handle) return;  // closed: the line is dropped
    foundation::ErrorPtr failure;
    {
        std::lock_guard<std::mutex> lock(handle->lock);
        // Checked again under the file's lock, because close() or another writer's failure may
        // have come between fetching the handle and getting here.
        if (!handle->file.IsOpen() || handle->stopped) return;
        if (const int e = handle->file.Append(text); e != 0) {
            // Set before the lock is released, so no waiting writer can add a line after the lost
            // one.
            handle->stopped = true;
            failure = foundation::posixError(e, handle->file.FailureText());
        }
    }
    // Reported after the file's lock is released, as noteWriteFailure() takes handleMutex_ and
    // writes to the system log.
    if (failure) noteWriteFailure(failure);
}

void VLTCSVLogger::noteWriteFailure(const foundation::ErrorPtr& failure) {
    {
        std::lock_guard<std::mutex> lock(handleMutex_);
        // Updated on each failure, even when the error itself is not kept, so that open()
        // recognises the latest failed file.
        failedPath_ = path_;
        if (writeError_) return;  // only the first one is news
        writeError_ = failure;
    }
    foundation::SystemLog("In CSV logger, " + failure->description());
}

// This logger's own failure hides one of the lower logger, which is asked only after the lock is
// released.
foundation::ErrorPtr VLTCSVLogger::writeError() const {
    {
        std::lock_guard<std::mutex> lock(handleMutex_);
        if (writeError_) return writeError_;
    }
    return VLTLogger::writeError();
}
