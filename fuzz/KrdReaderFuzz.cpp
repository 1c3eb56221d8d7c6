// KRD files from untrusted bytes: the reader must give a tree or nil (a list section or comment
// may raise the library's exception), never read past the input, and never make a tree much
// larger than the file; its report of a file cut short comes along.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/ZkFilterKrdPrim.h"
#include "fuzz/QuietLibrary.h"
#include "rtl/Exceptions.h"

namespace {

using namespace lumo;

// Cells, X values and Y values of Node and everything below it.
int64_t TreeCells(const TZkDataNode* Node) {
    int64_t Cells = int64_t{Node->GetXDim()} * Node->GetYDim() + Node->GetXDim() + Node->GetYDim();
    for (int32_t I = 0; I < Node->GetNodeCount(); ++I) Cells += TreeCells(Node->GetNode(I));
    return Cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartLibraryOnce();
    const std::string_view Text(reinterpret_cast<const char*>(data), size);
    try {
        TKrdReadReport Report;
        TZkDataNode* Node = ReadQuorlinFromText("fuzz.krd", Text, nullptr, nullptr, &Report);
        if (Node) {
            if (TreeCells(Node) > 4 * static_cast<int64_t>(size) + 4096) std::abort();
            Node->Free();
        }
    } catch (const Exception&) {
    }
    return 0;
}
