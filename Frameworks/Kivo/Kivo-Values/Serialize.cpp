#include "Kivo-Values/Serialize.h"

#include <array>
#include <vector>

#include "Kivo-Values/parse_rlist.h"
#include "Kivo-Values/value_data.h"

namespace {

// Classes of the bytes that decide between a bare word and a quoted string.
enum : unsigned char {
    blank = 1,
    other_space = 2,  // tab, carriage return, vertical tab, form feed
    line_feed = 4,
    double_quote = 8,
    starts_token = 16,  // "#", ":" and the brackets: another token when first
};

constexpr std::array<unsigned char, 256> byte_classes = [] {
    std::array<unsigned char, 256> classes{};
    classes[' '] = blank;
    for (const unsigned char c : {'\t', '\r', '\v', '\f'}) classes[c] = other_space;
    classes['\n'] = line_feed;
    classes['"'] = double_quote;
    for (const unsigned char c : {'#', ':', '{', '}', '[', ']', '(', ')'}) classes[c] = starts_token;
    return classes;
}();

// A text is quoted when it would not read back bare: empty, holding white space, or beginning
// with a byte that starts another token. A text holding a line feed or a double quote cannot be
// carried either way (strings have no escapes), so it keeps the plain rule: quoted only for a
// blank. One pass over the text.
bool needs_quotes(const std::string& text) {
    if (text.empty()) return true;
    unsigned seen = 0;
    for (const char c : text) seen |= byte_classes[static_cast<unsigned char>(c)];
    if (seen & (line_feed | double_quote)) return (seen & blank) != 0;
    return (seen & (blank | other_space)) != 0 ||
           (byte_classes[static_cast<unsigned char>(text.front())] & starts_token) != 0;
}

const std::string& text_of(const value_data& atom) {
    return static_cast<const value_data_atom&>(atom).text;
}

// Writes one text with an explicit stack of the open arrays and maps, so no depth exhausts the
// call stack. A container nested deeper than the reader takes, and everything in it, is written
// without indentation: a tab per level would make such a text grow with the square of its depth.
class rlist_writer {
public:
    explicit rlist_writer(std::string& out) : m_out(out) {}

    void write(const value_data* root) {
        open(root, 0, 1);
        while (!m_open.empty()) {
            frame& top = m_open.back();
            const std::string* key = nullptr;
            const value_data* child = nullptr;
            if (!top.entries.next(key, child)) {
                justify(top.indent);
                m_out += top.closing;
                m_out += '\n';
                m_open.pop_back();
            } else if (!key) {
                open(child, top.inner(1), top.level + 1);
            } else if (child) {
                // An atom entry is followed by an empty line; any other entry starts on the next
                // line, two levels in. An entry whose value is invalid is left out whole: a key
                // with no value after it would cost the reader the whole map.
                justify(top.inner(1));
                atom_form(*key);
                m_out += " : ";
                if (child->kind == kind_atom) {
                    atom_form(text_of(*child));
                    m_out += "\n\n";
                } else {
                    m_out += '\n';
                    open(child, top.inner(2), top.level + 1);
                }
            }
        }
    }

private:
    struct frame {
        entry_cursor entries;
        unsigned indent;  // of the container's bracket lines
        unsigned level;   // 1 for the outermost
        char closing;

        unsigned inner(unsigned step) const { return flat(level) ? 0 : indent + step; }
    };

    static bool flat(unsigned level) { return level > unsigned(rlist_max_nesting); }

    // Writes an atom, a set or an invalid value whole; opens an array or a map.
    void open(const value_data* value, unsigned indent, unsigned level) {
        if (!value) return;
        if (value->kind == kind_atom) {
            justify(indent);
            atom_form(text_of(*value));
            m_out += '\n';
            return;
        }
        if (flat(level)) indent = 0;
        if (value->kind == kind_set) {
            justify(indent);
            m_out += "(\n";
            const unsigned inner = flat(level) ? 0 : indent + 1;
            for (const std::string& member : static_cast<const value_data_set*>(value)->members) {
                justify(inner);
                atom_form(member);
                m_out += '\n';
            }
            justify(indent);
            m_out += ")\n";
            return;
        }
        const bool map = value->kind == kind_map;
        justify(indent);
        m_out += map ? "{\n" : "[\n";
        m_open.push_back({entry_cursor(*value), indent, level, map ? '}' : ']'});
    }

    void justify(unsigned count) { m_out.append(count, '\t'); }

    void atom_form(const std::string& text) {
        if (!needs_quotes(text)) {
            m_out += text;
        } else {
            m_out += '"';
            m_out += text;
            m_out += '"';
        }
    }

    std::string& m_out;
    std::vector<frame> m_open;
};

}  // namespace

std::string Serialize(KivoValue value) {
    std::string out;
    rlist_writer(out).write(payload_of(value));
    return out;
}
