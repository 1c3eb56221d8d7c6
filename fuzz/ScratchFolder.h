#pragma once
// Where fuzz targets keep the files they make: memory-backed when the system has it, since a
// target may write and flush files on every input.
#include <filesystem>

inline std::filesystem::path ScratchFolder() {
    std::error_code error;
    return std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                           : std::filesystem::temp_directory_path();
}
