#pragma once
// Error objects: an immutable domain, code, description, user info and optional underlying
// error, shared by pointer. Operations that can fail return false or null and, when the caller
// passes a non-null ErrorRef, store the reason there:
//
//     foundation::ErrorPtr error;
//     if (!port.open(&error)) log(error->description());
//
// An operation writes the out-parameter only where its documentation says so.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/FoundationExport.h"
#include "foundation/Value.h"

namespace foundation {

class Error;
using ErrorPtr = std::shared_ptr<const Error>;
// The optional error out-parameter of a fallible operation (null: the caller does not want it).
using ErrorRef = ErrorPtr*;

class FOUNDATION_EXPORT Error {
public:
    Error(std::string domain, int64_t code, std::string description, ErrorPtr underlying = nullptr,
          Dictionary userInfo = {});

    static ErrorPtr make(std::string domain, int64_t code, std::string description, ErrorPtr underlying = nullptr,
                         Dictionary userInfo = {});

    const std::string& domain() const { return domain_; }
    int64_t code() const { return code_; }
    // The text shown to the operator (the localized description).
    const std::string& description() const { return description_; }
    const Dictionary& userInfo() const { return userInfo_; }
    const ErrorPtr& underlyingError() const { return underlying_; }

private:
    std::string domain_;
    int64_t code_;
    std::string description_;
    ErrorPtr underlying_;
    Dictionary userInfo_;
};

// Stores the error in the out-parameter when the caller gave one.
inline void setError(ErrorRef out, ErrorPtr error) {
    if (out) *out = std::move(error);
}

// Domain of errors that come from the operating system (code = errno).
FOUNDATION_EXPORT extern const char* const kPOSIXErrorDomain;
// Domain of property-list and file-format errors of this layer.
FOUNDATION_EXPORT extern const char* const kFoundationErrorDomain;

// An error of the POSIX domain for errno, described as "<what>: <strerror text>".
FOUNDATION_EXPORT ErrorPtr posixError(int errnum, const std::string& what);

}  // namespace foundation
