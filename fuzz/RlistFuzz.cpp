// rlist text of any bytes: the reader must neither crash nor leak, every error line must have its
// form, and the writer and the digest must take whatever tree the reader built. The reader's
// texts never hold a line feed, and one holding a double quote is a bare word (no white space,
// not beginning with the quote or another token), so the writer's text of its tree must read
// back to the same tree without an error.
//
// The input taken as one text, in each place a text can take, reads back exactly when the
// documented rule does not name it, and is quoted as the rule says; an invalid value beside it
// or under it as a key is left out.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Kivo-Values/Kivo.h"
#include "Kivo-Values/tests/RlistRoundTrip.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// A source that is not a buffer: the tokenizer reads it a byte at a time and hands the reader
// strings, where a buffer's tokens are read in place.
class byte_source final : public rlist_input_stream_t {
public:
    explicit byte_source(const std::string& text) : m_text(text) {}
    int GetCharacter() override {
        int c = -1;
        if (!m_back.empty()) {
            c = static_cast<unsigned char>(m_back.back());
            m_back.pop_back();
        } else if (m_at < m_text.size()) {
            c = static_cast<unsigned char>(m_text[m_at++]);
        }
        if (c == '\n') ++m_line;
        return c;
    }
    void UngetCharacter(char c) override {
        if (c == '\n') --m_line;
        m_back.push_back(c);
    }
    int LineNo() const override { return m_line; }

private:
    const std::string& m_text;
    std::size_t m_at = 0;
    std::string m_back;
    int m_line = 1;
};

// Both ways of taking tokens read the same tree and the same lines.
void check_sources_agree(const std::string& input, const RList_t& list) {
    byte_source source(input);
    std::string errors;
    const KivoMap root = parse_rlist(&source, errors);
    require(errors == list.GetErrors());
    require(Serialize(root) == Serialize(list.GetRootNode()));
}

void check_reader(const std::string& input) {
    const RList_t list(input);
    const std::string errors = list.GetErrors();
    for (size_t line = 0; line < errors.size();) {
        const size_t end = errors.find('\n', line);
        require(end != std::string::npos);
        require(errors.compare(line, 6, "Error:") == 0);
        line = end + 1;
    }
    check_sources_agree(input, list);
    const KivoMap root = list.GetRootNode();
    require(root.IsMap());
    const std::string text = Serialize(root);
    const RList_t again(text);
    require(again.GetErrors().empty());
    require(Serialize(again.GetRootNode()) == text);
    require(Kivo::SyndromeForKivoValue(root, KivoMap()).size() == 32);
}

// An invalid value under the text as a key, or as an array item beside the text, writes what the
// tree without it writes.
void require_invalid_values_left_out(const std::string& text) {
    KivoMap with_entry;
    with_entry.AddEntry("m", KivoValue("v"));
    with_entry.AddEntry(text, KivoValue());
    KivoMap without_entry = with_entry;
    without_entry.DelEntry(text);
    require(Serialize(with_entry) == Serialize(without_entry));
    KivoArray with_item;
    KivoArray without_item;
    with_item.Append(KivoValue());
    with_item.Append(KivoValue(text));
    with_item.Append(KivoValue());
    without_item.Append(KivoValue(text));
    require(Serialize(with_item) == Serialize(without_item));
}

void check_text(const std::string& text) {
    const bool carried = !kivo_test::cannot_read_back(text);
    const std::string form = kivo_test::written_quoted(text) ? '"' + text + '"' : text;
    for (const auto& placement : kivo_test::placements(text)) {
        require(kivo_test::reads_back(placement.tree) == carried);
    }
    require(Serialize(KivoValue(text)) == form + '\n');
    require_invalid_values_left_out(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    check_reader(input);
    check_text(input);
    return 0;
}
