#include "Kivo-Values/Serialize.h"

#include "Kivo-Values/KivoArray.h"
#include "Kivo-Values/KivoAtom.h"
#include "Kivo-Values/KivoMap.h"
#include "Kivo-Values/KivoSet.h"

namespace {

// The writers append to one text, so a large tree is not copied level by level.
void justify(std::string& out, unsigned count) { out.append(count, '\t'); }

void atom_form(std::string& out, const std::string& text) {
    if (text.find(' ') == std::string::npos) {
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
    const KivoArray members = set.AsArray();
    for (int i = 0; i < members.NumItems(); ++i) {
        Serialize(out, members[i].AsAtom(), indent + 1, true);
    }
    justify(out, indent);
    out += ")\n";
}

// An atom entry is followed by an empty line; any other entry starts on the next line, two
// levels in.
void serialize_map(std::string& out, const KivoMap& map, unsigned indent) {
    justify(out, indent);
    out += "{\n";
    const KivoArray keys = map.GetKeys();
    for (int i = 0; i < keys.NumItems(); ++i) {
        const KivoAtom key = keys[i].AsAtom();
        Serialize(out, key, indent + 1, false);
        out += " : ";
        const KivoValue value = map[key];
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
