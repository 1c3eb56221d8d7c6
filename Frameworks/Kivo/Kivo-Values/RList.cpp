/*
 * Parses rlist text into a root map plus error lines, and turns a failed file read into the same
 * kind of result.
 */
#include "Kivo-Values/RList.h"

#include <cerrno>
#include <new>

#include "Kivo-Values/parse_rlist.h"
#include "files/Files.h"

// The parser writes into m_errors while m_root is being initialized, so m_errors must stay
// declared before m_root in the class.
RList_t::RList_t(const char* data, unsigned long size) : m_root(parse_rlist(data, size, m_errors)) {}

RList_t::RList_t(const std::string& text) : RList_t(text.data(), text.size()) {}

std::string RList_t::GetErrors() const { return m_errors; }

KivoMap RList_t::GetRootNode() const { return m_root; }

RList_t LoadFile(const std::string& path) {
    std::string content;
    int error = 0;
    try {
        error = station::files::ReadRegularFile(path, content);
    } catch (const std::bad_alloc&) {
        content = std::string();  // its memory back before the error line is made
        error = ENOMEM;
    }
    if (error != 0) {
        RList_t failed;
        failed.m_errors = "Error: cannot read " + path + ": " + station::files::ErrorText(error) + "\n";
        return failed;
    }
    return RList_t(content);
}
