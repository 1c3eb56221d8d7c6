#pragma once
// Helpers of the framework tests: a temporary folder per test, file reading, and the cases of
// line ends split in time that the socket and the serial line share.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("velunta-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A line read first, bytes sent 20 ms after it was read, and the next line read.
struct SplitLineEndCase {
    const char* first;
    const char* later;
    const char* second;
};
inline constexpr SplitLineEndCase kSplitLineEndCases[] = {
    {"A\r", "\nB\r\n", "B\r\n"},
    {"A\r", "\n\n", "\n"},       // a second line feed is data
    {"A\r\n", "\nB\n", "\nB\n"},  // the line ended at its line feed
    {"A\r", "C\n", "C\n"},
};
