#pragma once
// The rlist reader: rlist text to a root map plus error lines. Bad input never throws: each
// problem adds one line beginning "Error:" and the root holds what could be read.

#include <string>

#include "Kivo-Values/KivoExport.h"
#include "Kivo-Values/KivoMap.h"
#include "Kivo-Values/rlist_input_stream.h"
#include "Kivo-Values/rlist_tokenizer.h"

// Containers nest at most this deep, the outermost level included; deeper input adds the line
// "Error: Nesting deeper than 512 levels" and ends the parse there.
constexpr int rlist_max_nesting = 512;

// Reads one rlist text from the tokenizer (which stays the caller's); the error lines replace
// the content of errors.
KIVO_EXPORT KivoMap parse_rlist(rlist_tokenizer_t* tokenizer, std::string& errors);
// The same over a character source (which stays the caller's).
KIVO_EXPORT KivoMap parse_rlist(rlist_input_stream_t* source, std::string& errors);
// The same over the caller's bytes.
KIVO_EXPORT KivoMap parse_rlist(const char* data, unsigned long size, std::string& errors);
