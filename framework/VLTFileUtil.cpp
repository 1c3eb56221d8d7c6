/*
 * Reads text files as lists of trimmed lines and creates log files under names not yet taken.
 * readLines takes the whole file as bytes, drops a byte order mark, refuses non-ASCII text and
 * hands the rest to splitLines, which cleans each line through trim. createOwnFile leaves the
 * search for a free name to station::files::CreateOwnFile and feeds it candidates from
 * numberedPath. Nothing is kept between calls.
 */
#include "framework/VLTFileUtil.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "files/Files.h"
#include "foundation/PropertyList.h"

namespace {

// Names tried before giving up on a new file: far more runs than can start in one second.
constexpr int kMaxNumberedNames = 1000;

// Code of a file whose bytes are not text of the expected encoding.
constexpr int64_t kFileReadInapplicableStringEncodingError = 261;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string VLTFileUtil::trim(const std::string& text) {
    // The kept part is the half-open range [b, e). In text that is all white space b reaches e, so
    // the result is empty.
    size_t b = 0, e = text.size();
    while (b < e && isSpace(text[b])) ++b;
    while (e > b && isSpace(text[e - 1])) --e;
    return text.substr(b, e - b);
}

std::optional<std::vector<std::string>> VLTFileUtil::readLines(const std::string& path, foundation::ErrorRef error) {
    // A regular file only, opened without waiting: a FIFO where the table should be is refused at once.
    const std::optional<std::string> bytes = foundation::readFileBytes(path, kMaxFileBytes, error);
    if (!bytes) return std::nullopt;
    const std::string_view text = station::files::WithoutByteOrderMark(*bytes);
    // Length of the byte order mark dropped in front, added back so that the error names the
    // offset in the file: after a three-byte mark, a bad text[4] is reported as byte 7.
    const size_t mark = bytes->size() - text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) > 127) {
            foundation::setError(error, foundation::Error::make(foundation::kFoundationErrorDomain,
                                                                kFileReadInapplicableStringEncodingError,
                                                                path + " is not 7-bit ASCII text (byte " +
                                                                    std::to_string(mark + i) + ")"));
            return std::nullopt;
        }
    }
    return splitLines(std::string(text));
}

std::vector<std::string> VLTFileUtil::splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // i runs one past the last character, so the end of the text closes a line too: "a\r\nb" gives
    // "a", "", "b", and empty text gives one empty line.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            lines.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    return lines;
}

std::vector<std::string> VLTFileUtil::trimEmptyLines(const std::vector<std::string>& lines) {
    size_t b = 0, e = lines.size();
    while (b < e && lines[b].empty()) ++b;
    while (e > b && lines[e - 1].empty()) --e;
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(b),
                                    lines.begin() + static_cast<std::ptrdiff_t>(e));
}

std::string VLTFileUtil::expandTilde(const std::string& path) {
    // Another user's home, as in "~name/x", is not expanded.
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return path;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        struct passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    return home ? std::string(home) + path.substr(1) : path;
}

std::string VLTFileUtil::numberedPath(const std::string& path, int number) {
    const size_t name = path.rfind('/') + 1;  // 0 without a folder
    size_t dot = path.rfind('.');
    // A dot in a folder name lies before the file name and starts no extension: "/a.b/log" becomes
    // "/a.b/log_2", while "/tmp/run.csv" becomes "/tmp/run_2.csv".
    if (dot == std::string::npos || dot <= name) dot = path.size();  // no extension (or a dot file)
    return path.substr(0, dot) + "_" + std::to_string(number) + path.substr(dot);
}

int VLTFileUtil::createOwnFile(std::string& path, mode_t mode,
                               const std::function<std::string(const std::string&)>& companionOf) {
    const std::string wanted = path;
    // Attempt 0 tries the wanted name itself and attempt 1 the suffix _2, so _1 is skipped. The
    // copy in wanted lets path stay unchanged until a file exists.
    const station::files::OwnFile file = station::files::CreateOwnFile(
        [&wanted](int attempt) { return attempt == 0 ? wanted : numberedPath(wanted, attempt + 1); }, kMaxNumberedNames,
        O_WRONLY | O_APPEND, mode, companionOf);
    if (file.fd < 0) {
        errno = file.error;
        return -1;
    }
    path = file.path;
    return file.fd;
}
