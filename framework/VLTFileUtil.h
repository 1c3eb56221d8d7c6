#pragma once
// Line-file helpers.

#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "framework/VeluntaExport.h"

class VLT_EXPORT VLTFileUtil {
public:
    // Largest file read as lines.
    static constexpr size_t kMaxFileBytes = 16u << 20;

    // The file's lines: read as 7-bit ASCII text, split at every carriage return and every line
    // feed, each line trimmed of white space at both ends; empty lines stay. Nothing, with the
    // reader's error, when the file cannot be read or holds a byte above 127.
    static std::optional<std::vector<std::string>> readLines(const std::string& path, foundation::ErrorRef error);

    // The text split at every carriage return and line feed, each line trimmed.
    static std::vector<std::string> splitLines(const std::string& text);

    // The lines without the empty ones at the beginning and the end.
    static std::vector<std::string> trimEmptyLines(const std::vector<std::string>& lines);

    // The text without white space and line ends at both ends.
    static std::string trim(const std::string& text);
};
