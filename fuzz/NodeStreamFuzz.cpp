// Node object streams from untrusted bytes: reading must end with a node tree or a read error,
// free everything it made, stay within the stream's size, and what was read must stream back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "spectro/LumoInit.h"
#include "base/zkData.h"
#include "base/zkDataStream.h"

using namespace lumo;

namespace {

// A small tree under MainRoot that aliases in the input can name ("Dev\Data\Spectrum").
bool Start() {
    InitializeLibrary();
    TZkDataNode* Data = TZkDataNode::Create("Data", TZkDataNode::Create("Dev", MainRoot, {}), {});
    TZkDataNode::Create("Spectrum", Data, {});
    TZkDataNode::Create("Comment", Data, {});
    return true;
}

TZkDataNode* Read(const std::string& Bytes, TZkDataNode* Parent) {
    TMemoryStream Stream(Bytes);
    return ReadNodeFromStream(&Stream, Parent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool Started = Start();
    (void)Started;
    const std::string Input(reinterpret_cast<const char*>(data), size);

    // Without parent: the last record's node, which must stream back.
    try {
        if (TZkDataNode* Node = Read(Input, nullptr)) {
            TMemoryStream Out;
            WriteNodeToStream(Node, &Out);
            try {
                if (TZkDataNode* Copy = Read(Out.DataString(), nullptr)) Copy->Free();
            } catch (const EReadError&) {
                std::abort();
            }
            Node->Free();
        }
    } catch (const EReadError&) {
    }

    // Under a parent in MainRoot's tree, where aliases attach to what the stream makes.
    TZkDataNode* Parent = TZkDataNode::Create("Fuzz", MainRoot, {});
    try {
        Read(Input, Parent);
    } catch (const EReadError&) {
    }
    Parent->Free();
    return 0;
}
