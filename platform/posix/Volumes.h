#pragma once
// Mounted volumes (Linux): the mount point that holds a path, and unmounting it.

#include <string>

namespace station {

// The mount point holding Path (after resolving links), from /proc/self/mounts; "" when the
// path does not exist or no mount holds it.
std::string MountPointOf(const std::string& Path);
// Unmounts the file system that holds Path; false when there is none, when it is "/" (never
// unmounted) or when the system refuses (not permitted, busy).
bool UnmountVolume(const std::string& Path);

}  // namespace station
