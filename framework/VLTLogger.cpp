#include "framework/VLTLogger.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "files/Files.h"
#include "foundation/Clock.h"
#include "foundation/SystemLog.h"
#include "framework/VLTFileUtil.h"

namespace {

// Deepest folder level clearLogs descends to.
constexpr int kMaxClearDepth = 64;

void clearBelow(int dirFd, int64_t cutoff, int depth) {
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        bool isDir = S_ISDIR(st.st_mode);
        if (st.st_mtime < cutoff) {
            if (!isDir) {
                unlinkat(dirfd(dir), name.c_str(), 0);
                continue;
            }
            // A whole old folder goes, contents first.
            int sub = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0 && depth < kMaxClearDepth) clearBelow(sub, INT64_MAX, depth + 1);
            else if (sub >= 0) ::close(sub);
            unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR);
        } else if (isDir && depth < kMaxClearDepth) {
            int sub = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) clearBelow(sub, cutoff, depth + 1);
        }
    }
    closedir(dir);
}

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
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) return true;  // anything there will do
    if (const int e = station::files::MakeFolders(folder); e != 0) {
        foundation::setError(error, foundation::posixError(e, "cannot create folder " + folder));
        return false;
    }
    return true;
}

void VLTLogger::clearLogs(const std::string& folder) {
    auto now = foundation::CurrentClock().now();
    int64_t cutoff = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() - kLogMaxAgeSeconds;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) clearBelow(fd, cutoff, 0);
}
