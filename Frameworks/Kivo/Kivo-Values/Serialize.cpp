#include "Kivo-Values/Serialize.h"

#include "Kivo-Values/KivoArray.h"
#include "Kivo-Values/KivoAtom.h"
#include "Kivo-Values/KivoMap.h"
#include "Kivo-Values/KivoSet.h"
#include "Kivo-Values/value_data.h"

namespace {

// The payload behind a handle, for walking a container's entries without making a handle for
// each (a handle of its own keeps the payload while it is read).
class payload_of : public KivoValue {
public:
    explicit payload_of(const KivoValue& value) : KivoValue(value) {}
    template <class Payload>
    const Payload& as() const {
        return payload_as<Payload>(m_payload);
    }
};

// The writers append to one text, so a large tree is not copied level by level.
void justify(std::string& out, unsigned count) { out.append(count, '\t'); }

// Quotes a text that would not read back bare: empty, holding white space, or beginning with a
// byte that starts another token. A text holding a line feed or a double quote cannot be carried
// either way (strings have no escapes), so it keeps the plain rule: quoted only for a blank.
bool needs_quotes(const std::string& text) {
    if (text.find_first_of("\n\"") != std::string::npos)
        return text.find(' ') != std::string::npos;
    if (text.empty() || text.find_first_of(" \t\v\f\r") != std::string::npos) return true;
    switch (text.front()) {
        case '#': case ':': case '{': case '}': case '[': case ']': case '(': case ')':
            return true;
        default:
            return false;
    }
}

void atom_form(std::string& out, const std::string& text) {
    if (!needs_quotes(text)) {
        out += text;
    } else {
        out += '"';
        out += text;
        out += '"';
    }
}

void Serialize(std::string& out, const KivoAtom& atom, unsigned indent, bool line_end) {
    justify(out, indent);
    atom_form(out, atom.AsString());
    if (line_end) out += '\n';
}

void Serialize(std::string& out, const KivoValue& value, unsigned indent);

void Serialize(std::string& out, const KivoArray& array, unsigned indent) {
    justify(out, indent);
    out += "[\n";
    for (int i = 0; i < array.NumItems(); ++i) Serialize(out, array[i], indent + 1);
    justify(out, indent);
    out += "]\n";
}

void Serialize(std::string& out, const KivoSet& set, unsigned indent) {
    justify(out, indent);
    out += "(\n";
    const payload_of payload(set);
    for (const std::string& member : payload.as<value_data_set>().members) {
        justify(out, indent + 1);
        atom_form(out, member);
        out += '\n';
    }
    justify(out, indent);
    out += ")\n";
}

// An atom entry is followed by an empty line; any other entry starts on the next line, two
// levels in.
void serialize_map(std::string& out, const KivoMap& map, unsigned indent) {
    justify(out, indent);
    out += "{\n";
    const payload_of payload(map);
    for (const auto& [key, value] : payload.as<value_data_map>().entries) {
        justify(out, indent + 1);
        atom_form(out, key);
        out += " : ";
        if (value.IsAtom()) {
            atom_form(out, value.AsString());
            out += "\n\n";
        } else {
            out += '\n';
            Serialize(out, value, indent + 2);
        }
    }
    justify(out, indent);
    out += "}\n";
}

void Serialize(std::string& out, const KivoValue& value, unsigned indent) {
    if (value.IsAtom()) {
        Serialize(out, value.AsAtom(), indent, true);
    } else if (value.IsArray()) {
        Serialize(out, value.AsArray(), indent);
    } else if (value.IsSet()) {
        Serialize(out, value.AsSet(), indent);
    } else if (value.IsMap()) {
        serialize_map(out, value.AsMap(), indent);
    }
}

}  // namespace

std::string Serialize(KivoValue value) {
    std::string out;
    Serialize(out, value, 0);
    return out;
}
