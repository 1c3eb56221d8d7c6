#pragma once
// The exception classes of the spectrometer library's run-time: one general Exception with a
// message and a help-context code (0 = none), and the kinds the run-time itself raises.

#include <exception>
#include <string>

namespace lumo {

class Exception : public std::exception {
public:
    explicit Exception(std::string message, int helpContext = 0)
        : message_(std::move(message)), helpContext_(helpContext) {}

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    int HelpContext() const noexcept { return helpContext_; }
    void SetHelpContext(int helpContext) noexcept { helpContext_ = helpContext; }

private:
    std::string message_;
    int helpContext_;
};

// A text or value that does not convert (number texts, Format arguments, variants, dates).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Stream failures; EReadError is a stream that does not hold what the reader expects.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EFilerError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EReadError : public EFilerError {
public:
    using EFilerError::EFilerError;
};

// An index or value outside its range.
class ERangeError : public Exception {
public:
    using Exception::Exception;
};

// An index outside a list, or a list operation that is not allowed.
class EListError : public Exception {
public:
    using Exception::Exception;
};

// An integer division by zero (Div, Mod).
class EDivByZero : public Exception {
public:
    using Exception::Exception;
};

// An operation the process has no privilege for (a device it may not open).
class EPrivilege : public Exception {
public:
    using Exception::Exception;
};

// A file operation that failed; ErrorCode is the errno value.
class EInOutError : public Exception {
public:
    EInOutError(std::string message, int errorCode)
        : Exception(std::move(message)), errorCode_(errorCode) {}
    int ErrorCode() const noexcept { return errorCode_; }

private:
    int errorCode_;
};

}  // namespace lumo
