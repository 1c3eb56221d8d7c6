#pragma once
// Shared helpers of the framework: the operations that make every framework error object, text
// joining, and the number-text conversions of the VLTMathUtil category.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "framework/VeluntaExport.h"

// Error domain of every error made by VLTUtil::handleErrorWithMessage.
VLT_EXPORT extern const char* const VLTFrameworkErrorDomain;  // "Velunta Framework Error Domain"
// Error domain of the serial port's system errors.
VLT_EXPORT extern const char* const VLTSerialErrorDomain;  // "VLTSerial Error Domain"

// Codes of the framework domain, by where they arise.
inline constexpr int32_t kVLTErrorSerialWrite = -10000;        // writing to a port that is not open
inline constexpr int32_t kVLTErrorSerialRead = -10001;         // a serial or diags read failed or timed out
inline constexpr int32_t kVLTErrorDiagsNoPrompt = 15000;       // the diags answered without its prompt
inline constexpr int32_t kVLTErrorSocketWrite = -20000;
inline constexpr int32_t kVLTErrorSocketRead = -20001;         // a socket read failed or timed out
inline constexpr int32_t kVLTErrorFixtureReply = -21000;       // the KelDP fixture's reply is not the expected one
inline constexpr int32_t kVLTErrorFixtureCreate = -21001;      // the KelDP fixture or its connection cannot be made
inline constexpr int32_t kVLTErrorConfigRead = -40000;         // TestConfig or the framework bundle cannot be read
inline constexpr int32_t kVLTErrorUnknownTestMethod = -40001;  // a flow names a class that is no test method
inline constexpr int32_t kVLTErrorDefaultFlow = -40002;        // the default flow is missing
inline constexpr int32_t kVLTErrorNoPrincipalClass = -40003;   // the bundle has no test-suite principal class
inline constexpr int32_t kVLTErrorLogFile = -50000;           // a log file or its folder cannot be created
inline constexpr int32_t kVLTErrorInstrumentAttribute = -60000;  // an instrument entry lacks an attribute
inline constexpr int32_t kVLTErrorInstrumentLoad = -70000;     // an instrument cannot be made
inline constexpr int32_t kVLTErrorResourceMissing = -80001;    // a step's resource is missing or of the wrong kind
inline constexpr int32_t kVLTErrorAardvarkOpen = -90001;
inline constexpr int32_t kVLTErrorAardvarkWrite = -90003;
inline constexpr int32_t kVLTErrorAardvarkLength = -90004;     // an I2C transfer of an invalid length

// Code of the serial domain that is not a system error: a read size out of range.
inline constexpr int32_t kVLTSerialErrorReadSize = -10001;

class VLT_EXPORT VLTUtil {
public:
    // handleError:withMessage: — a new error of the framework domain; logs like handleError.
    static foundation::ErrorPtr handleErrorWithMessage(int32_t code, const std::string& message);
    // handleError:domain:message: — logs "error number is: <message> (<code>)" and returns a new
    // error with that domain, code and description.
    static foundation::ErrorPtr handleError(int32_t code, const std::string& domain, const std::string& message);
    // handleError:extraMessage: — wraps an error: same domain and code, the description
    // "<extra>. Details: <inner description>", the inner error as underlying error. Logs nothing.
    static foundation::ErrorPtr handleErrorExtraMessage(const foundation::ErrorPtr& error, const std::string& extra);

    // The items joined with the separator between neighbours ("" for no items).
    static std::string arrayToString(const std::vector<std::string>& items, const std::string& delineator);

    // VLTMathUtil.
    // The text's leading decimal integer (white space and a sign allowed; 0 when none). The
    // digits are decimal despite the name: "ff" gives 0.
    static int32_t hex2int(const std::string& text);
    // Lower-case hexadecimal of the value, right-aligned with blanks to at least the width
    // (a negative width left-aligns); 255, 4 gives "  ff".
    static std::string int2hex(int32_t value, int32_t width);
    // The leading binary digits of the text (0 when there are none; the low 32 bits are kept).
    static int32_t bin2int(const std::string& text);
    // The 32-bit two's-complement bits of the value without leading zeros ("0" for 0), padded
    // with "0" to at least the width.
    static std::string int2bin(int32_t value, int32_t width);
};
