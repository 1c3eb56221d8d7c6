// Zip archives from untrusted bytes: loading, inflating every entry and writing the archive back
// must end with the archive or a clear error, never read past the input nor allocate for sizes
// the input cannot hold.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/zkZipFile.h"

using namespace lumo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream input(std::string(reinterpret_cast<const char*>(data), size));
    TZipFile zip;
    try {
        zip.LoadFromStream(input);
    } catch (const EReadError&) {
        return 0;
    }
    if (zip.CentralDirectory.size() != zip.LocalFiles.size()) std::abort();
    for (int32_t i = 0; i < zip.GetCount(); ++i) {
        try {
            zip.GetDateTime(i);
        } catch (const EConvertError&) {
        }
        try {
            // Deflate expands at most 1032 to 1.
            if (zip.GetUncompressed(i).size() > size * 1032 + 1024) std::abort();
        } catch (const Exception&) {
        }
    }
    TMemoryStream output;
    try {
        zip.SaveToStream(output);
    } catch (const Exception&) {
        return 0;
    }
    output.SetPosition(0);
    TZipFile again;
    again.LoadFromStream(output);
    if (again.GetCount() != zip.GetCount()) std::abort();
    return 0;
}
