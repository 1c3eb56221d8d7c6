#pragma once
// Whether a port was closed again: the descriptors this process holds on a device.

#include <filesystem>
#include <string>

namespace wirrel_test {

// How many of this process's descriptors are open on `path` (symbolic links resolved).
inline int DescriptorsOpenOn(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path device = fs::canonical(path, error);
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code gone;  // the iterator's own descriptor is closed by the time it is read
        if (fs::read_symlink(entry.path(), gone) == device) ++count;
    }
    return count;
}

}  // namespace wirrel_test
