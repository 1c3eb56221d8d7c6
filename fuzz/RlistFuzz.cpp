// rlist text of any bytes: the reader must neither crash nor leak, every error line must have its
// form, and the writer and the digest must take whatever tree the reader built. The reader's
// texts never hold a line feed, and one holding a double quote is a bare word (no white space,
// not beginning with the quote), so the writer's text of its tree must read back to the same
// tree without an error.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Kivo-Values/Kivo.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const RList_t list(reinterpret_cast<const char*>(data), size);
    const std::string errors = list.GetErrors();
    for (size_t line = 0; line < errors.size();) {
        const size_t end = errors.find('\n', line);
        require(end != std::string::npos);
        require(errors.compare(line, 6, "Error:") == 0);
        line = end + 1;
    }
    const KivoMap root = list.GetRootNode();
    require(root.IsMap());
    const std::string text = Serialize(root);
    const RList_t again(text);
    require(again.GetErrors().empty());
    require(Serialize(again.GetRootNode()) == text);
    require(Kivo::SyndromeForKivoValue(root, KivoMap()).size() == 32);
    return 0;
}
