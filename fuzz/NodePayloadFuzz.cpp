// Cell payloads of numeric and string nodes from untrusted bytes: reading one must end with the
// node's cells filled or a read error, never touch memory outside the node's blocks, and leave
// a node whose cells, axis values and payload can all be read.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/zkNumNode.h"
#include "base/zkStringNode.h"
#include "rtl/StreamValues.h"

using namespace lumo;

namespace {

void ReadAndUse(TZkDataNode* node, const std::string& payload) {
    TMemoryStream in(payload);
    try {
        node->ReadData(&in);
    } catch (const EReadError&) {
    }
    for (int32_t x = 0; x < node->GetXDim(); ++x) {
        node->GetX(x);
        for (int32_t y = 0; y < node->GetYDim(); ++y) {
            node->GetExtended(x, y);
            node->GetString(x, y, "");
        }
    }
    TMemoryStream out;
    node->WriteData(&out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Three bytes choose the node (kind and type, columns, rows); the rest is the payload.
    if (size < 3) return 0;
    const int32_t xDim = data[1] % 8, yDim = data[2] % 8;
    const std::string payload(reinterpret_cast<const char*>(data) + 3, size - 3);
    TZkDataNode* node;
    if (data[0] & 0x80)
        node = TZkStringNode::Create("S", nullptr, xDim, yDim, {});
    else
        node = TZkNumNode::Create("N", nullptr, xDim, yDim,
                                  static_cast<TZkDataType>(data[0] % 10), {});
    ReadAndUse(node, payload);
    node->Free();
    return 0;
}
