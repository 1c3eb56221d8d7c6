// Zip archives from untrusted bytes unpacked into a folder: whatever the entry names hold ("..",
// absolute paths, zero bytes, backslashes), nothing is written outside the target folder, every
// file written there is one entry under its own name, and no temporary file is left behind.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/zkZipFile.h"
#include "fuzz/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace lumo;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// A sandbox of this process: <root>/target is unpacked into, beside a folder and a file that
// must stay as they are; target holds a sub-folder so that nested names can land.
struct Sandbox {
    fs::path root = ScratchFolder() / ("zip-unpack-fuzz." + std::to_string(::getpid()));
    fs::path target = root / "target";

    Sandbox() { reset(); }
    ~Sandbox() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void reset() {
        fs::remove_all(root);
        fs::create_directories(target / "sub");
        fs::create_directories(root / "beside");
        std::ofstream(root / "beside" / "keep") << "keep";
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sandbox box;
    box.reset();

    const std::string bytes(reinterpret_cast<const char*>(data), size);
    TZipFile zip;
    try {
        TMemoryStream input(bytes);
        zip.LoadFromStream(input);
    } catch (const Exception&) {
    }
    std::set<std::string> names;
    for (const TLocalFile& entry : zip.LocalFiles) names.insert(entry.FileName);

    try {
        TMemoryStream input(bytes);
        TZipFile::UnZipToDirectory(input, box.target.string());
    } catch (const Exception&) {
    }

    for (auto it = fs::recursive_directory_iterator(box.root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), box.root);
        const std::string text = relative.generic_string();
        if (text == "target" || text == "target/sub" || text == "beside" || text == "beside/keep") continue;
        // Anything else is a regular file unpacked into the target folder under an entry's name.
        require(text.rfind("target/", 0) == 0);
        require(it->is_regular_file() && !it->is_symlink());
        require(names.count(text.substr(7)) == 1);
    }
    require(fs::is_directory(box.target / "sub") && fs::is_regular_file(box.root / "beside" / "keep"));
    return 0;
}
