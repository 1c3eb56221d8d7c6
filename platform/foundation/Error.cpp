/*
 * Builds the shared, immutable error objects and turns an errno value into one by appending the
 * system's text to the caller's.
 */
#include "foundation/Error.h"

#include <cstring>

namespace foundation {

const char* const kPOSIXErrorDomain = "NSPOSIXErrorDomain";
const char* const kFoundationErrorDomain = "Foundation Error Domain";

Error::Error(std::string domain, int64_t code, std::string description, ErrorPtr underlying, Dictionary userInfo)
    : domain_(std::move(domain)),
      code_(code),
      description_(std::move(description)),
      underlying_(std::move(underlying)),
      userInfo_(std::move(userInfo)) {}

ErrorPtr Error::make(std::string domain, int64_t code, std::string description, ErrorPtr underlying,
                     Dictionary userInfo) {
    return std::make_shared<const Error>(std::move(domain), code, std::move(description), std::move(underlying),
                                         std::move(userInfo));
}

ErrorPtr posixError(int errnum, const std::string& what) {
    char buf[256];
    // This is the GNU form of strerror_r: it returns the text and may leave buf unused, so the
    // returned pointer must be read, not buf.
    const char* text = strerror_r(errnum, buf, sizeof buf);
    return Error::make(kPOSIXErrorDomain, errnum, what + ": " + text);
}

}  // namespace foundation
