/*
 * Makes a uniquely named folder that lasts as long as its object, and reads and writes whole files
 * as raw bytes.
 */
#include "testing/TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace station::test {

TempFolder::TempFolder(std::string_view Prefix) : TempFolder(Prefix, std::filesystem::temp_directory_path()) {}

TempFolder::TempFolder(std::string_view Prefix, const std::filesystem::path& Parent) {
    // mkdtemp overwrites the six X in place, so it needs this writable string, which then holds
    // the real path.
    std::string Pattern = (Parent / (std::string(Prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(Pattern.data()))
        throw std::runtime_error("cannot make a temporary folder " + Pattern + ": " + std::strerror(errno));
    Path_ = std::move(Pattern);
}

TempFolder::~TempFolder() {
    // With an error_code remove_all reports failure without a filesystem_error, which must not
    // leave a destructor.
    std::error_code Ignored;
    std::filesystem::remove_all(Path_, Ignored);
}

std::string ReadFile(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& Path, std::string_view Bytes) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    // Flushing here brings out errors such as a full disk, which the stream's destructor would
    // swallow.
    if (!Out.flush()) throw std::runtime_error("cannot write " + Path.string());
}

}  // namespace station::test
