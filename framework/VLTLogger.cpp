/*
 * Forwards result, open, close and write-error calls down a chain of loggers linked by
 * lowerLogger_; the last one answers with success or no error. Device attributes stay in the
 * logger that receives them. The two static helpers work on folders alone and use none of that
 * state.
 */
#include "framework/VLTLogger.h"

#include <chrono>

#include "files/Files.h"
#include "foundation/Clock.h"
#include "foundation/SystemLog.h"
#include "framework/VLTFileUtil.h"

namespace {

// Deepest folder level clearLogs descends to.
constexpr int kMaxClearDepth = 64;

}  // namespace

VLTLogger::~VLTLogger() = default;

void VLTLogger::log(const VLTestResultPtr& result) {
    if (lowerLogger_) lowerLogger_->log(result);
}

bool VLTLogger::open(const std::vector<std::string>& deviceAttributeKeys, const std::vector<std::string>&,
                     foundation::ErrorRef error) {
    if (!lowerLogger_) return true;
    return lowerLogger_->open(deviceAttributeKeys, extraKeys_, error);
}

bool VLTLogger::close(foundation::ErrorRef error) { return lowerLogger_ ? lowerLogger_->close(error) : true; }

foundation::ErrorPtr VLTLogger::writeError() const { return lowerLogger_ ? lowerLogger_->writeError() : nullptr; }

void VLTLogger::startDevice(const foundation::Dictionary& deviceAttributes) { deviceAttributes_ = deviceAttributes; }

bool VLTLogger::createLogPath(const std::string& path, foundation::ErrorRef error) {
    foundation::SystemLog("createLogPath called");
    // "~" as the CSV logger reads it, so the folder made is the one its files go to.
    const std::string folder = VLTFileUtil::expandTilde(path);
    station::files::FileStatus status;
    // A status of 0 ends the call before any folder is made, so repeated calls for the same path
    // succeed and leave error untouched.
    if (station::files::StatusOf(folder, status, false) == 0) return true;  // anything there will do
    if (const int e = station::files::MakeFolders(folder); e != 0) {
        foundation::setError(error, foundation::posixError(e, "cannot create folder " + folder));
        return false;
    }
    return true;
}

void VLTLogger::clearLogs(const std::string& folder) {
    auto now = foundation::CurrentClock().now();
    // Whole seconds since the epoch, less 43200: at clock second 100000 the cutoff is 56800.
    int64_t cutoff = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() - kLogMaxAgeSeconds;
    station::files::RemoveOlderThan(folder, cutoff, kMaxClearDepth);
}
