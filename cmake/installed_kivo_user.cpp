// A host program built against the installed headers and libKivo.so only.
#include <cstdio>
#include <string>

#include "Kivo-Values/Kivo.h"

int main() {
    const std::string text = "{ station : { sites : 2 } }";
    std::string errors;
    KivoMap root = parse_rlist(text.data(), text.size(), errors);
    KivoValue sites = KivoValue(root) / "station" / "sites";
    if (!errors.empty() || sites.AsString() != "2") {
        std::fprintf(stderr, "unexpected result: %s\n", errors.c_str());
        return 1;
    }
    std::printf("%s\n", Serialize(root).c_str());
    return 0;
}
