#pragma once
// A fresh folder under the system's temporary folder for a test, removed with everything in it
// when the object goes.

#include <filesystem>
#include <string>
#include <string_view>

namespace station::test {

class TempFolder {
public:
    // Throws std::runtime_error when the folder cannot be made.
    explicit TempFolder(std::string_view Prefix = "station-test");
    // The same in Parent instead of the system's temporary folder.
    TempFolder(std::string_view Prefix, const std::filesystem::path& Parent);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, without a trailing "/".
    const std::string& Path() const { return Path_; }
    std::filesystem::path FsPath() const { return Path_; }
    // The folder's path followed by "/" and Name.
    std::string operator/(std::string_view Name) const { return Path_ + "/" + std::string(Name); }

private:
    std::string Path_;
};

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& Path);
// Replaces the file's content; throws std::runtime_error when it cannot be written.
void WriteFile(const std::filesystem::path& Path, std::string_view Bytes);

}  // namespace station::test
