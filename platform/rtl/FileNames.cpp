/*
 * Splits, rebuilds and looks up file names. The splitting helpers work on the text alone, while
 * FileExists, ExpandFileName for a relative name and FileNameIgnoringCase also ask the system.
 * ExpandFileName resolves dot parts with a stack of views into one string, and
 * FileNameIgnoringCase reuses the splitting helpers to search a single folder.
 */
#include "rtl/FileNames.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "files/Files.h"
#include "rtl/Exceptions.h"

namespace lumo {

namespace {
// Index of the extension's dot, or npos.
size_t ExtensionStart(std::string_view name) {
    // Looking for both characters at once stops at the last folder delimiter: in "a.b/c" the "/"
    // is found first from the end, so the name has no extension.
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
    station::files::FileStatus status;
    return !name.empty() && station::files::StatusOf(name, status) == 0 &&
           status.kind != station::files::FileKind::Folder;
}

namespace {
std::string CurrentFolder() {
    std::vector<char> Buffer(256);
    for (;;) {
        if (::getcwd(Buffer.data(), Buffer.size()) != nullptr) return Buffer.data();
        // ERANGE means the buffer was too small, so it doubles from 256 bytes; any other error, or
        // ERANGE at 1 MiB, ends the loop.
        if (errno != ERANGE || Buffer.size() >= (size_t{1} << 20)) {
            const int Err = errno;
            throw EInOutError(std::string("Cannot read the current folder: ") + std::strerror(Err), Err);
        }
        Buffer.resize(Buffer.size() * 2);
    }
}

bool SameIgnoringAsciiCase(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I) {
        unsigned char X = static_cast<unsigned char>(A[I]), Y = static_cast<unsigned char>(B[I]);
        if (X >= 'A' && X <= 'Z') X = static_cast<unsigned char>(X - 'A' + 'a');
        if (Y >= 'A' && Y <= 'Z') Y = static_cast<unsigned char>(Y - 'A' + 'a');
        if (X != Y) return false;
    }
    return true;
}
}  // namespace

std::string ExpandFileName(std::string_view name) {
    if (name.empty()) return {};
    std::string Full;
    if (name.front() != PathDelim) Full = CurrentFolder() + PathDelim;
    Full += name;
    std::vector<std::string_view> Parts;
    const std::string_view Text(Full);
    size_t Start = 0;
    // Start may equal the size, which yields one last empty part after a trailing "/"; the next
    // Start is then past the end.
    while (Start <= Text.size()) {
        size_t End = Text.find(PathDelim, Start);
        if (End == std::string_view::npos) End = Text.size();
        const std::string_view Part = Text.substr(Start, End - Start);
        // "/a/../b" pushes "a", pops it again and pushes "b", giving "/b".
        if (Part == "..") {
            if (!Parts.empty()) Parts.pop_back();
        } else if (!Part.empty() && Part != ".") {
            Parts.push_back(Part);
        }
        Start = End + 1;
    }
    std::string Result;
    for (std::string_view Part : Parts) {
        Result += PathDelim;
        Result += Part;
    }
    // With no parts left the result is the root "/"; otherwise the delimiter is added only when
    // the input ended with one.
    if (Result.empty() || Full.back() == PathDelim) Result += PathDelim;
    return Result;
}

std::string FileNameIgnoringCase(const std::string& name) {
    if (FileExists(name)) return name;
    const std::string Folder = ExtractFilePath(name);
    const std::string Wanted = ExtractFileName(name);
    if (Wanted.empty()) return name;
    std::vector<std::string> Names;
    // An empty folder part is listed as ".", but candidates below are still built from the empty
    // part, so a bare name stays bare.
    if (station::files::ListFolder(Folder.empty() ? "." : Folder, Names) != 0) return name;
    std::string Found;
    int Matches = 0;
    for (const std::string& Entry : Names) {
        if (!SameIgnoringAsciiCase(Entry, Wanted)) continue;
        const std::string Candidate = Folder + Entry;
        // A folder whose name matches must not count, or it would make the one real file look
        // ambiguous.
        if (!FileExists(Candidate)) continue;
        Found = Candidate;
        ++Matches;
    }
    return Matches == 1 ? Found : name;
}

}  // namespace lumo
