#include "Kivo-Values/RList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Kivo-Values/parse_rlist.h"

RList_t::RList_t(const char* data, unsigned long size) : m_root(parse_rlist(data, size, m_errors)) {}

RList_t::RList_t(const std::string& text) : RList_t(text.data(), text.size()) {}

std::string RList_t::GetErrors() const { return m_errors; }

KivoMap RList_t::GetRootNode() const { return m_root; }

namespace {

// The whole content of the file, or false with errno set.
bool read_whole_file(const std::string& path, std::string& content) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            content.append(chunk, static_cast<size_t>(n));
        } else if (n == 0) {
            ::close(fd);
            return true;
        } else if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
    }
}

}  // namespace

RList_t LoadFile(const std::string& path) {
    std::string content;
    if (!read_whole_file(path, content)) {
        const std::string reason = std::generic_category().message(errno);
        RList_t failed;
        failed.m_errors = "Error: cannot read " + path + ": " + reason + "\n";
        return failed;
    }
    return RList_t(content);
}
