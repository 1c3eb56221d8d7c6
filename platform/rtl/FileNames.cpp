#include "rtl/FileNames.h"

#include <sys/stat.h>

namespace lumo {

namespace {
// Index of the extension's dot, or npos.
size_t ExtensionStart(std::string_view name) {
    const size_t i = name.find_last_of("./");
    return i != std::string_view::npos && name[i] == '.' ? i : std::string_view::npos;
}
}  // namespace

std::string ChangeFileExt(std::string_view name, std::string_view ext) {
    return std::string(name.substr(0, ExtensionStart(name))) + std::string(ext);
}

std::string ExtractFileExt(std::string_view name) {
    const size_t i = ExtensionStart(name);
    return i == std::string_view::npos ? std::string() : std::string(name.substr(i));
}

std::string ExtractFilePath(std::string_view name) {
    const size_t i = name.rfind(PathDelim);
    return i == std::string_view::npos ? std::string() : std::string(name.substr(0, i + 1));
}

std::string ExtractFileName(std::string_view name) {
    const size_t i = name.rfind(PathDelim);
    return std::string(i == std::string_view::npos ? name : name.substr(i + 1));
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string s(path);
    if (s.empty() || s.back() != PathDelim) s.push_back(PathDelim);
    return s;
}

bool FileExists(const std::string& name) {
    struct stat st {};
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace lumo
