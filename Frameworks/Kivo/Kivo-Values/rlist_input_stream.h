#pragma once
// The character source the rlist tokenizer reads: bytes with push-back and a line count.

#include "Kivo-Values/KivoExport.h"

class KIVO_EXPORT rlist_input_stream_t {
public:
    // The next byte as 0 .. 255, or -1 at the end of the input.
    virtual int GetCharacter() = 0;
    // Pushes a byte back; the byte pushed last is read first.
    virtual void UngetCharacter(char c) = 0;
    // The current line: 1 plus the line feeds read (and not pushed back) so far.
    virtual int LineNo() const = 0;
    virtual ~rlist_input_stream_t();

    // A source over the caller's bytes, which are not copied and must outlive it; the caller
    // owns (and deletes) the source.
    static rlist_input_stream_t* CreateWithBuffer(const char* data, unsigned long size);
};
