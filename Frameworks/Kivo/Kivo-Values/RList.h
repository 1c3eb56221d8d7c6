#pragma once
// RList_t: the root map and the error lines of one parsed rlist text; LoadFile reads a file.

#include <string>

#include "Kivo-Values/KivoExport.h"
#include "Kivo-Values/KivoMap.h"

class KIVO_EXPORT RList_t {
public:
    RList_t(const char* data, unsigned long size);
    explicit RList_t(const std::string& text);

    // The error lines, each ending in a line feed; empty when the text read without a problem.
    std::string GetErrors() const;
    KivoMap GetRootNode() const;  // shares the root

private:
    RList_t() = default;
    friend KIVO_EXPORT RList_t LoadFile(const std::string& path);

    std::string m_errors;
    KivoMap m_root;
};

// Reads the whole file (NUL bytes included) and parses it. A file that cannot be opened or read
// gives an empty root and the line "Error: cannot read <path>: <system reason>"; a FIFO, device
// or socket gives the reason "not a regular file" at once (nothing waits for a writer), and a
// file larger than the memory that can be had gives "Cannot allocate memory".
KIVO_EXPORT RList_t LoadFile(const std::string& path);
