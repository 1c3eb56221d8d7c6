// Object-stream values from untrusted bytes: skipping and reading them must end with a value or
// a read error, never read past the input nor allocate more than it holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtl/StreamValues.h"

using namespace lumo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Whole values one after another.
    {
        TMemoryStream stream(input);
        TStreamValueReader reader(stream);
        try {
            while (reader.BytesLeft() > 0) {
                const uint64_t before = reader.BytesLeft();
                reader.SkipValue();
                if (reader.BytesLeft() >= before) std::abort();
            }
        } catch (const EReadError&) {
        }
    }
    // Typed reads in the order the next code suggests.
    {
        TMemoryStream stream(input);
        TStreamValueReader reader(stream);
        try {
            while (reader.BytesLeft() > 0) {
                std::string text;
                switch (reader.NextValue()) {
                    case TStreamValue::String:
                    case TStreamValue::LString: text = reader.ReadString(); break;
                    case TStreamValue::Binary: text = reader.ReadBinary(); break;
                    case TStreamValue::Set: reader.ReadSet(); break;
                    case TStreamValue::List: reader.ReadListBegin(); break;
                    case TStreamValue::Int8:
                    case TStreamValue::Int16:
                    case TStreamValue::Int32:
                    case TStreamValue::Int64: reader.ReadInteger(); break;
                    default:
                        // The one-byte forms read as names ("Null") longer than their byte.
                        if (reader.ReadIdent().size() > 255) std::abort();
                        break;
                }
                if (text.size() > size) std::abort();
            }
        } catch (const EReadError&) {
        }
    }
    return 0;
}
