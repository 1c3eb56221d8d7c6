#pragma once
// The protocol of text-oriented instruments and transports: what a console, a fixture or an
// SCPI instrument needs of the line it talks over. Transports adopt it next to their object
// base:
//
//     class VLTSerial : public foundation::Object, public VLTAsciiReadWriteDevice { ... };
//
// and users hold them as std::shared_ptr<VLTAsciiReadWriteDevice> (found in a suite's
// resources with std::dynamic_pointer_cast).
//
// Beside it, the helpers with which the transports turn received bytes into text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Error.h"
#include "framework/VeluntaExport.h"

class VLT_EXPORT VLTAsciiReadWriteDevice {
public:
    virtual ~VLTAsciiReadWriteDevice();

    // read:error: — text of at most maxSize bytes, or nothing with the error set.
    virtual std::optional<std::string> read(int32_t maxSize, foundation::ErrorRef error) = 0;
    // write:error: — true when the whole text was written.
    virtual bool write(const std::string& text, foundation::ErrorRef error) = 0;
    // close:
    virtual bool close(foundation::ErrorRef error) = 0;
};

// The bytes as UTF-8 text: each ill-formed sequence (its longest start that could begin a
// well-formed one, or a single byte) becomes U+FFFD; well-formed text is returned unchanged.
VLT_EXPORT std::string VLTValidUtf8(std::string_view bytes);

// Writes one system-log line "{<tag> <where>}: <text>" for input discarded to bring a line back
// in step, only when the text holds more than white space and NUL bytes. At most the first
// kVLTDiscardLogLimit bytes are shown (as UTF-8, without NUL bytes), followed by the whole count.
inline constexpr size_t kVLTDiscardLogLimit = 5000;
VLT_EXPORT void VLTLogDiscardedInput(const std::string& tag, const std::string& where, std::string_view bytes);
