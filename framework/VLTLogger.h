#pragma once
// The base of a chain of result loggers: each logger does its own work and passes every call to
// its lower logger, if it has one. The class operations make and prune log folders.

#include <memory>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "framework/VLTestResult.h"
#include "foundation/Value.h"
#include "framework/VeluntaExport.h"

class VLT_EXPORT VLTLogger : public foundation::Object {
public:
    // Log files older than this are removed by clearLogs.
    static constexpr int64_t kLogMaxAgeSeconds = 43200;

    ~VLTLogger() override;

    // Passes the result to the lower logger.
    virtual void log(const VLTestResultPtr& result);
    // open:extra:error: — true without a lower logger; otherwise the lower logger's answer when
    // opened with the given device-attribute keys and this logger's own extra keys.
    virtual bool open(const std::vector<std::string>& deviceAttributeKeys, const std::vector<std::string>& extraKeys,
                      foundation::ErrorRef error);
    // The lower logger's answer to close, true without one.
    virtual bool close(foundation::ErrorRef error);
    // The attributes of the current device, for this logger only (not passed down).
    virtual void startDevice(const foundation::Dictionary& deviceAttributes);
    // The first write of this logger or of a logger below it that did not reach its file; none
    // while everything logged has landed. Loggers without a file of their own ask the lower one.
    virtual foundation::ErrorPtr writeError() const;

    // Logs "createLogPath called"; true when anything exists at the path, otherwise whether the
    // folder and its missing parents could be made (the file system's error when not). A leading
    // "~" is expanded as the CSV logger expands it.
    static bool createLogPath(const std::string& path, foundation::ErrorRef error);
    // Removes every entry below the folder, at any depth, last modified more than 12 hours ago
    // (a folder with its contents; a symbolic link itself, never what it points to). Errors are
    // ignored.
    static void clearLogs(const std::string& folder);

    const std::shared_ptr<VLTLogger>& lowerLogger() const { return lowerLogger_; }
    void setLowerLogger(const std::shared_ptr<VLTLogger>& logger) { lowerLogger_ = logger; }
    const std::vector<std::string>& extraKeys() const { return extraKeys_; }
    void setExtraKeys(const std::vector<std::string>& keys) { extraKeys_ = keys; }
    const std::vector<std::string>& deviceAttributeKeys() const { return deviceAttributeKeys_; }
    void setDeviceAttributeKeys(const std::vector<std::string>& keys) { deviceAttributeKeys_ = keys; }
    const foundation::Dictionary& deviceAttributes() const { return deviceAttributes_; }
    void setDeviceAttributes(const foundation::Dictionary& attributes) { deviceAttributes_ = attributes; }

private:
    std::shared_ptr<VLTLogger> lowerLogger_;
    std::vector<std::string> extraKeys_;
    std::vector<std::string> deviceAttributeKeys_;
    foundation::Dictionary deviceAttributes_;
};
