#include "Kivo-Values/RList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

#include "Kivo-Values/parse_rlist.h"

RList_t::RList_t(const char* data, unsigned long size) : m_root(parse_rlist(data, size, m_errors)) {}

RList_t::RList_t(const std::string& text) : RList_t(text.data(), text.size()) {}

std::string RList_t::GetErrors() const { return m_errors; }

KivoMap RList_t::GetRootNode() const { return m_root; }

namespace {

// Reads the rest of the file into the text, a chunk at a time straight into it (so reading
// needs little stack); false with errno set.
bool read_to_end(int fd, std::string& content) {
    constexpr size_t chunk = 64 * 1024;
    size_t used = 0;
    for (;;) {
        content.resize(used + chunk);
        const ssize_t n = ::read(fd, content.data() + used, chunk);
        if (n > 0) {
            used += static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            content.resize(used);
            return n == 0;
        }
    }
}

// The whole content of the file, or false with errno set; a file larger than the memory that
// can be had fails with ENOMEM.
bool read_whole_file(const std::string& path, std::string& content) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool read = false;
    try {
        read = read_to_end(fd, content);
    } catch (const std::bad_alloc&) {
        content = std::string();
        errno = ENOMEM;
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return read;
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
