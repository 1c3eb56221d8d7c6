#pragma once
// A logger that writes one comma-separated line per result to a file, after a header line that
// names the columns:
//
//   <device-attribute keys>,runIndex, sn,site,test,subtest,number,expected,value,PF,fail message,<extra keys>,
//
// A result line holds the current device's attribute values, the run index, serial number,
// site, test, sub-test, test number, expected and actual value (an absent one as an empty
// cell), "P" or "F" (not applicable is written as "P"; another code as an empty cell), the fail
// message in double quotes (quotes inside doubled) and the value of each extra key (empty cells
// for a result without extras, such as a runtime error). Values that are absent from a
// dictionary read "(null)". A cell (a key of the header too) that holds a
// comma, double quote, CR or LF is written in double quotes with the quotes inside doubled, so
// every row keeps the header's columns; the value of an extra that its setter quotes itself
// (setQuotedExtraKeys: the plug-in's "return") is written as it is. Every other cell is written as
// it is. Each line is written and forced to disk under the file's lock, so suites of several sites
// can share one logger.
//
// A line that does not reach the file (a full disk, an I/O error) is taken back out whole, and
// nothing is written to that file after it (not even a shorter line that would still fit), so the
// file always holds a whole prefix of the lines logged. The first such failure, of a write or of
// the forcing to disk, is logged once to the system log with the path and the reason and kept for
// writeError(); results still go down the chain.

#include <memory>
#include <mutex>
#include <string>

#include "framework/VLTLogger.h"

class VLT_EXPORT VLTCSVLogger : public VLTLogger {
public:
    // init: — the file path with a leading "~" expanded; the file is not touched yet.
    explicit VLTCSVLogger(const std::string& path);
    ~VLTCSVLogger() override;

    // "<prefix>_<YYYY-MM-DD>_<HH:MM:SS>.csv" of the current moment in UTC.
    static std::string timeStampedFileName(const std::string& prefix);
    // The name of the system log's file beside a CSV log: "<name>_system.log" for "<name>.csv".
    static std::string systemLogPathBeside(const std::string& csvPath);

    // Opens the file and writes the header unless it is open already; stores the keys and opens
    // the lower logger. The first open creates a new file (mode 0700): when the path, or the name
    // of the system log beside it (systemLogPathBeside), is taken by anything, the first
    // "<name>_<n>.csv" (n = 2, 3, ...) free for both instead, which path() then answers, so a run's
    // two logs share one number; opening again after close appends to that file. A file that cannot be opened is
    // logged and answered false with a framework error kVLTErrorLogFile naming the path and the
    // file system's reason (the system error underneath).
    bool open(const std::vector<std::string>& deviceAttributeKeys, const std::vector<std::string>& extraKeys,
              foundation::ErrorRef error) override;
    // Writes the result's line (dropped while the file is closed) and passes the result on.
    void log(const VLTestResultPtr& result) override;
    // Closes the file, then closes the lower logger.
    bool close(foundation::ErrorRef error) override;
    // The first failed write or forcing to disk of this logger's file, else the lower logger's.
    foundation::ErrorPtr writeError() const override;

    // Writes the text and forces it to disk, under the file's lock (see above for failures).
    void writeString(const std::string& text);
    // Appends the result's value of the property as a cell (quoted when it must be, see above)
    // and "," when the value is present; an empty cell "," when it is absent. Properties: serialNumber, siteName, testName, subTestName,
    // testNumber, expected, actual.
    static void appendProperty(const std::string& property, const VLTestResult& result, std::string& line);

    // The extra keys whose values are set as one quoted CSV cell each (files/CsvCell.h, quoted
    // always): written as they are, where the value of any other extra is made a cell. Set before
    // the first line is logged.
    void setQuotedExtraKeys(std::vector<std::string> keys);

    const std::string& path() const { return path_; }
    void setPath(const std::string& path);

    // The line the logger writes for the result with its current keys and device attributes.
    std::string lineForResult(const VLTestResult& result) const;

private:
    struct FileHandle;
    std::shared_ptr<FileHandle> currentHandle() const;

    bool isQuotedExtra(const std::string& key) const;

    std::string path_;
    std::vector<std::string> quotedExtraKeys_;
    bool ownFile_ = false;  // path_ names the file this logger created
    void noteWriteFailure(const foundation::ErrorPtr& failure);

    mutable std::mutex handleMutex_;  // guards handle_, writeError_ and failedPath_
    std::shared_ptr<FileHandle> handle_;
    foundation::ErrorPtr writeError_;
    std::string failedPath_;  // the file a write failed on: never written again
};
