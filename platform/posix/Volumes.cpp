/*
 * Finds the mount point of a path by resolving its links and taking the longest entry of the mount
 * table that contains it; unmounting builds on that lookup.
 */
#include "posix/Volumes.h"

#include <sys/mount.h>

#include <cstdlib>
#include <sstream>

#include "files/Files.h"

namespace station {

std::string MountPointOf(const std::string& Path) {
    char* real = realpath(Path.c_str(), nullptr);
    if (real == nullptr) return {};
    const std::string target = real;
    std::free(real);
    std::string table;
    if (files::ReadRegularFile("/proc/self/mounts", table) != 0) return {};
    std::istringstream mounts(table);
    std::string line, best;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, escaped;
        if (!(fields >> device >> escaped)) continue;
        std::string point;  // blanks and the like are written as \ooo
        for (size_t i = 0; i < escaped.size(); ++i) {
            // Three octal digits must follow the backslash: "\040" becomes character 32, a blank.
            if (escaped[i] == '\\' && i + 3 < escaped.size()) {
                point.push_back(static_cast<char>(std::strtol(escaped.substr(i + 1, 3).c_str(), nullptr, 8)));
                i += 3;
            } else {
                point.push_back(escaped[i]);
            }
        }
        // The slash check keeps whole path components: "/mnt/usb" does not hold "/mnt/usb2",
        // though it is a prefix. The index is reached only after the prefix matched, so it stays
        // within target.
        const bool holds = target == point || point == "/" ||
                           (target.compare(0, point.size(), point) == 0 && target[point.size()] == '/');
        if (holds && point.size() >= best.size()) best = point;
    }
    return best;
}

bool UnmountVolume(const std::string& Path) {
    const std::string point = MountPointOf(Path);
    if (point.empty() || point == "/") return false;  // never the root file system
    return umount2(point.c_str(), 0) == 0;
}

}  // namespace station
