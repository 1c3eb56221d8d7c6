#include "Kivo-Values/parse_rlist.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Kivo-Values/KivoArray.h"
#include "Kivo-Values/KivoAtom.h"
#include "Kivo-Values/KivoSet.h"
#include "Kivo-Values/number_text.h"
#include "Kivo-Values/value_data.h"

namespace {

// An rlist grammar run over one tokenizer: a pair is an atom, a colon and a value; a value is an
// atom, a map of pairs in braces, an array of values in square brackets or a set of atoms in
// parentheses. A failed value fails its pair and ends the list that held it.
//
// Wherever the parse drops input that no other line reports, one line says so: a value missing
// (a colon, a closing bracket or the end of the input in its place) and a parse that stops
// before the end of the input. The tree read is the same with or without that line.
class rlist_parser {
public:
    explicit rlist_parser(rlist_tokenizer_t& tokenizer) : m_tokens(tokenizer) {}

    KivoMap parse_rlist(std::string& errors);

private:
    // A key and its value; an invalid value when the pair failed.
    struct pair_t {
        std::string key;
        KivoValue value;
    };
    using pair_list_t = std::vector<pair_t>;

    pair_t parse_rlist__KeyValuePair();
    pair_list_t parse_rlist__KeyValuePairList();
    KivoValue parse_rlist__Value();
    std::vector<KivoValue> parse_rlist__ValueList();
    // The containers, their opening token read.
    KivoValue parse_rlist__Map();
    KivoValue parse_rlist__Array();
    KivoValue parse_rlist__Set();
    // A new map of the pairs, each key's first one; the others are errors when Report.
    KivoMap map_of(const pair_list_t& pairs, bool report);
    void generate_error(const rlist_token_t& token, int expected_kind);
    void write_error_line(const rlist_token_t& token, const char* expected);
    // Writes the line for a missing value noted in the list just ended, if any.
    void report_missing_value();
    // Writes a line when a token is left where the input should end.
    void expect_end(const char* expected);

    // Opens one more level of nesting; past the limit it reports the fault once and stops the
    // parse, so the open levels all fail without reading further.
    bool enter_level();
    void leave_level() { --m_depth; }
    // Reads the token that must close a container; any other token is consumed and reported.
    bool expect_closing(int kind);

    rlist_tokenizer_t& m_tokens;
    std::string m_errors;
    int m_depth = 1;  // the outermost level
    bool m_stopped = false;
    // Where a value was missing, when no line reports it yet: the container that held the list
    // writes it once its closing bracket is read, or drops it when that bracket is missing (which
    // has a line of its own).
    std::optional<rlist_token_t> m_missing_value;
    bool m_no_key = false;  // the last pair read had no key
};

// An atom of the token's text, which it takes over.
KivoAtom atom_of(rlist_token_t& token) {
    return KivoAtom(sptr_t<value_data>(new value_data_atom(std::move(token.text))));
}

rlist_parser::pair_t rlist_parser::parse_rlist__KeyValuePair() {
    rlist_token_t key = m_tokens.GetToken();
    m_no_key = key.kind != rlist_token_identifier && key.kind != rlist_token_string;
    if (m_no_key) {
        m_tokens.UngetToken(key);
        return {};
    }
    const rlist_token_t colon = m_tokens.GetToken();
    if (colon.kind != rlist_token_colon) {
        m_tokens.UngetToken(colon);
        generate_error(colon, rlist_token_colon);
        return {};
    }
    pair_t pair{std::move(key.text), parse_rlist__Value()};
    m_no_key = false;  // the lists inside the value set it for their own pairs
    return pair;
}

rlist_parser::pair_list_t rlist_parser::parse_rlist__KeyValuePairList() {
    pair_list_t pairs;
    for (;;) {
        pair_t pair = parse_rlist__KeyValuePair();
        if (!pair.value.IsValid()) return pairs;
        pairs.push_back(std::move(pair));
    }
}

std::vector<KivoValue> rlist_parser::parse_rlist__ValueList() {
    std::vector<KivoValue> values;
    for (;;) {
        KivoValue value = parse_rlist__Value();
        if (!value.IsValid()) {
            // A closing bracket or the end of the input ends a list of values; only a colon is
            // a value missing.
            if (m_missing_value && m_missing_value->kind != rlist_token_colon)
                m_missing_value.reset();
            return values;
        }
        values.push_back(std::move(value));
    }
}

KivoValue rlist_parser::parse_rlist__Value() {
    rlist_token_t token = m_tokens.GetToken();
    switch (token.kind) {
        case rlist_token_identifier:
        case rlist_token_string:
            return atom_of(token);
        case rlist_token_open_brace:
            return parse_rlist__Map();
        case rlist_token_open_bracket:
            return parse_rlist__Array();
        case rlist_token_open_parenthesis:
            return parse_rlist__Set();
        case rlist_token_close_parenthesis:
        case rlist_token_close_bracket:
        case rlist_token_close_brace:
            m_tokens.UngetToken(token);
            m_missing_value = std::move(token);
            return KivoValue();
        default:  // a colon or the end of the input stays consumed
            m_missing_value = std::move(token);
            return KivoValue();
    }
}

KivoMap rlist_parser::map_of(const pair_list_t& pairs, bool report) {
    // The entries are filled in place: the payload is new and this parser's own.
    const sptr_t<value_data> payload(new value_data_map);
    auto& entries = payload_as<value_data_map>(payload).entries;
    for (const pair_t& pair : pairs) {
        if (!entries.try_emplace(pair.key, pair.value).second && report)
            m_errors += "Error: Map contains duplicated key \"" + pair.key + "\"\n";
    }
    return KivoMap(payload);
}

// A container that cannot be entered (past the nesting limit) leaves its opening token read;
// the parse has stopped then and reads nothing more.
KivoValue rlist_parser::parse_rlist__Map() {
    if (!enter_level()) return KivoValue();
    const KivoMap map = map_of(parse_rlist__KeyValuePairList(), true);
    leave_level();
    if (!expect_closing(rlist_token_close_brace)) return KivoValue();
    return map;
}

KivoValue rlist_parser::parse_rlist__Array() {
    if (!enter_level()) return KivoValue();
    KivoArray array;
    for (const KivoValue& value : parse_rlist__ValueList()) array.Append(value);
    leave_level();
    if (!expect_closing(rlist_token_close_bracket)) return KivoValue();
    return array;
}

KivoValue rlist_parser::parse_rlist__Set() {
    if (!enter_level()) return KivoValue();
    KivoSet set;
    for (const KivoValue& value : parse_rlist__ValueList()) {
        const KivoAtom member = value.AsAtom();
        if (member.IsValid()) {
            set.AddEntry(member);
        } else {
            m_errors += "Error: Set contains non-simple value\n";
        }
    }
    leave_level();
    if (!expect_closing(rlist_token_close_parenthesis)) return KivoValue();
    return set;
}

bool rlist_parser::enter_level() {
    if (m_stopped) return false;
    if (m_depth >= rlist_max_nesting) {
        m_errors += "Error: Nesting deeper than " + Kivo::int_text(rlist_max_nesting) + " levels\n";
        m_stopped = true;
        return false;
    }
    ++m_depth;
    return true;
}

bool rlist_parser::expect_closing(int kind) {
    if (m_stopped) {
        m_missing_value.reset();
        return false;
    }
    const rlist_token_t token = m_tokens.GetToken();
    if (token.kind == kind) {
        report_missing_value();
        return true;
    }
    m_missing_value.reset();
    generate_error(token, kind);
    return false;
}

void rlist_parser::report_missing_value() {
    if (!m_missing_value) return;
    write_error_line(*m_missing_value, "\"(value)\"");
    m_missing_value.reset();
}

void rlist_parser::expect_end(const char* expected) {
    const rlist_token_t token = m_tokens.GetToken();
    m_tokens.UngetToken(token);
    if (token.kind != rlist_token_end) write_error_line(token, expected);
}

void rlist_parser::generate_error(const rlist_token_t& token, int expected_kind) {
    static const char* const expected_texts[] = {
        "\"(identifier)\"", "\":\"", "\"(string)\"", "\"{\"", "\"[\"",
        "\"(\"",            "\")\"", "\"]\"",        "\"}\"",
    };
    const bool known = expected_kind >= rlist_token_identifier &&
                       expected_kind <= rlist_token_close_brace;
    write_error_line(token,
                     known ? expected_texts[expected_kind - rlist_token_identifier] : "(miracle)");
}

void rlist_parser::write_error_line(const rlist_token_t& token, const char* expected) {
    m_errors += "Error:" + Kivo::int_text(token.line) + ": unexpected token \"" + token.text +
                "\"... expected " + expected + "\n";
}

// The outermost level is a list of pairs, in braces or bare. Its duplicate keys are skipped
// silently (the first value wins); a braced level keeps its pairs only when its closing brace
// follows them. A token left after the pairs is reported and pushed back, nothing more is read.
KivoMap rlist_parser::parse_rlist(std::string& errors) {
    const rlist_token_t first = m_tokens.GetToken();
    m_tokens.UngetToken(first);
    pair_list_t pairs;
    if (first.kind == rlist_token_open_brace) {
        m_tokens.GetToken();
        pairs = parse_rlist__KeyValuePairList();
        if (!expect_closing(rlist_token_close_brace)) {
            pairs.clear();
        } else {
            expect_end("\"(end of input)\"");
        }
    } else {
        pairs = parse_rlist__KeyValuePairList();
        if (m_missing_value) {
            report_missing_value();
        } else if (m_no_key) {
            expect_end("\"(identifier)\"");
        }
    }
    KivoMap root = map_of(pairs, false);
    errors = std::move(m_errors);
    return root;
}

}  // namespace

KivoMap parse_rlist(rlist_tokenizer_t* tokenizer, std::string& errors) {
    if (!tokenizer) {
        errors.clear();
        return KivoMap();
    }
    return rlist_parser(*tokenizer).parse_rlist(errors);
}

KivoMap parse_rlist(rlist_input_stream_t* source, std::string& errors) {
    errors.clear();
    const std::unique_ptr<rlist_tokenizer_t> tokenizer(
        rlist_tokenizer_t::CreateWithInputStream(source));
    return parse_rlist(tokenizer.get(), errors);
}

KivoMap parse_rlist(const char* data, unsigned long size, std::string& errors) {
    errors.clear();
    const std::unique_ptr<rlist_input_stream_t> source(
        rlist_input_stream_t::CreateWithBuffer(data, size));
    return parse_rlist(source.get(), errors);
}
