// A temporary folder for a test, removed with everything in it when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace lumo::testing {

class TempFolder {
public:
    TempFolder() {
        std::string Pattern = (std::filesystem::temp_directory_path() / "lumo-test-XXXXXX").string();
        Path_ = ::mkdtemp(Pattern.data());
    }
    ~TempFolder() {
        std::error_code Ignored;
        std::filesystem::remove_all(Path_, Ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path followed by "/" and Name.
    std::string operator/(const std::string& Name) const { return Path_ + "/" + Name; }
    const std::string& Path() const { return Path_; }

private:
    std::string Path_;
};

inline void WriteFile(const std::string& Path, const std::string& Bytes) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out << Bytes;
}

inline std::string ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

}  // namespace lumo::testing
