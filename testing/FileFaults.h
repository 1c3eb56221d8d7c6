#pragma once
// Faults at the system calls of the file module (files/Files.h): a full disk, a file-size limit,
// a refused folder, a failing disk or an interrupted call at any read, write, delete or listing
// of any reader or writer. One object at a time; it
// counts the calls from its making and puts the kernel's calls back when it goes.

#include <cstddef>
#include <map>

#include "files/Files.h"

namespace station::test {

// Open counts open and openat; Read counts read, pread and readv; Unlink counts unlink and
// unlinkat; List counts opendir and fdopendir (a folder's listing).
enum class FileCall { Open, Write, Fsync, Ftruncate, Rename, Link, Unlink, Fflush, Read, Mkdir, List };

class FileFaults {
public:
    FileFaults();
    ~FileFaults();
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;

    // Call number Nth (from 1) of Which fails with Error. A write given Landed > 0 first lands that
    // many bytes and returns them, a short write; the write after it fails with Error.
    void FailAt(FileCall Which, int Nth, int Error, std::size_t Landed = 0);
    // Every call of Which fails with Error from call number Nth on.
    void FailFrom(FileCall Which, int Nth, int Error);
    // Every call of Which fails once with EINTR before it goes through.
    void Interrupt(FileCall Which);
    // The calls of Which made so far (interrupted ones once).
    int Count(FileCall Which) const;
    // The process ends with SIGKILL at its Nth call of any kind (from 1), before the call: a save
    // ended at any point between two of its steps.
    void KillAt(int Nth);
    // The calls of every kind made so far.
    int Total() const;
};

}  // namespace station::test
