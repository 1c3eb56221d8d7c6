/*
 * Finds the folder the running program's executable lies in, through Linux's /proc, unless an
 * override kept for the whole process is set.
 */
#include "rtl/HostPath.h"

#include <unistd.h>

#include <climits>

#include "seam/Seam.h"

namespace lumo {

namespace {

station::Seam<std::string>& FolderSeam() {
    static station::Seam<std::string> S;
    return S;
}

std::string RealFolder() {
    char Buffer[PATH_MAX];
    // readlink writes no terminating zero, so the path is built from N; "/opt/app/run" then yields
    // "/opt/app/".
    const ssize_t N = readlink("/proc/self/exe", Buffer, sizeof Buffer - 1);
    if (N <= 0) return "./";
    std::string Path(Buffer, static_cast<size_t>(N));
    const size_t Slash = Path.rfind('/');
    return Slash == std::string::npos ? std::string("./") : Path.substr(0, Slash + 1);
}

}  // namespace

std::string HostExecutableFolder() {
    std::string Folder = FolderSeam().Get();
    return Folder.empty() ? RealFolder() : Folder;
}

std::string SetHostExecutableFolder(std::string Folder) { return FolderSeam().Set(std::move(Folder)); }

}  // namespace lumo
