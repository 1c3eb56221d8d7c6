#pragma once
// The protocol of text-oriented instruments and transports: what a console, a fixture or an
// SCPI instrument needs of the line it talks over. Transports adopt it next to their object
// base:
//
//     class VLTSerial : public foundation::Object, public VLTAsciiReadWriteDevice { ... };
//
// and users hold them as std::shared_ptr<VLTAsciiReadWriteDevice> (found in a suite's
// resources with std::dynamic_pointer_cast).

#include <cstdint>
#include <optional>
#include <string>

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
