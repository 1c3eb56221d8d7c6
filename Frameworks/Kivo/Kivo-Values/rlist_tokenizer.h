#pragma once
// The rlist tokenizer: bare words, double-quoted strings, the colon and the three bracket pairs;
// white space separates tokens and "#" where a token may begin starts a comment to the line end.
// A UTF-8 byte-order mark (EF BB BF) where the tokenizer begins reading is skipped.

#include <string>

#include "Kivo-Values/KivoExport.h"

class rlist_input_stream_t;

enum rlist_token_kind : int {
    rlist_token_end = -1,
    rlist_token_identifier = 512,
    rlist_token_colon = 513,
    rlist_token_string = 514,
    rlist_token_open_brace = 515,
    rlist_token_open_bracket = 516,
    rlist_token_open_parenthesis = 517,
    rlist_token_close_parenthesis = 518,
    rlist_token_close_bracket = 519,
    rlist_token_close_brace = 520,
};

struct rlist_token_t {
    int line = 0;  // the line of the first byte; for the end of input, the line reached there
    int kind = rlist_token_end;
    std::string text;
};

class KIVO_EXPORT rlist_tokenizer_t {
public:
    virtual rlist_token_t GetToken() = 0;
    // Pushes a token back; the token pushed last is returned first.
    virtual void UngetToken(const rlist_token_t& token) = 0;
    virtual ~rlist_tokenizer_t();

    // A tokenizer over the source, which it reads but does not own; the caller owns (and
    // deletes) the tokenizer.
    static rlist_tokenizer_t* CreateWithInputStream(rlist_input_stream_t* source);
};
