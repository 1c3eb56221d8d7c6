/*
 * Writes a value tree as one line of text and hashes the salt followed directly by that line, with
 * no separator, using MD5. The tree walk only appends to a single string, taking children in the
 * order the cursor gives them, so the digest depends on that order and on every blank written.
 * Changing the text format in any way changes the digests.
 */
#include "Kivo-Values/SyndromeForKivoValue.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "Kivo-Values/KivoAtom.h"
#include "Kivo-Values/KivoMap.h"
#include "Kivo-Values/canonical_string.h"
#include "Kivo-Values/value_data.h"

namespace Kivo {

namespace {

const char default_salt[] = "@@--pour--@@";
const char invalid_value_text[] = "Quiet lanterns drift past a dune.";

// Appends the canonical text of a tree with an explicit stack of the open arrays and maps, so no
// depth exhausts the call stack.
void canonical_string(std::string& out, const value_data* root) {
    struct frame {
        entry_cursor entries;
        char closing;
    };
    std::vector<frame> open;
    value_data_atom::unpacked_room room;
    // Writes an atom, a set or an invalid value whole (true); opens an array or a map (false).
    const auto enter = [&](const value_data* value) {
        if (!value) {
            out += invalid_value_text;
        } else if (value->kind == kind_atom) {
            out += static_cast<const value_data_atom*>(value)->text(room);
        } else if (value->kind == kind_set) {
            out += "( ";
            for (const std::string& member : static_cast<const value_data_set*>(value)->members) {
                out += member;
                out += ' ';
            }
            out += ')';
        } else {
            const bool map = value->kind == kind_map;
            out += map ? "{ " : "[ ";
            open.push_back({entry_cursor(*value), map ? '}' : ']'});
            return false;
        }
        return true;
    };
    enter(root);
    while (!open.empty()) {
        const std::string* key = nullptr;
        const value_data* child = nullptr;
        // An exhausted container writes its bracket, then a blank only if another container is
        // still open. An array of a and b gives "[ a b ]" with nothing after it; inside another
        // array it gives "[ [ a b ] ]".
        if (!open.back().entries.next(key, child)) {
            out += open.back().closing;
            open.pop_back();
            if (!open.empty()) out += ' ';
            continue;
        }
        if (key) {
            out += *key;
            out += " : ";
        }
        // This call may grow the stack and move its frames, so no reference to a frame is kept
        // across it. A container just opened gets its blank when it closes, not here.
        if (enter(child)) out += ' ';
    }
}

std::string salt_of(const KivoValue& options) {
    if (!options.IsMap()) return std::string();
    const KivoMap map = options.AsMap();
    // The default applies only when the entry is absent; an entry with an empty text gives an
    // empty salt.
    if (!map.HasKey("salt")) return default_salt;
    return map["salt"].AsAtom().AsString();
}

struct md_context_free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string canonical_string(const KivoValue& value) {
    std::string out;
    canonical_string(out, payload_of(value));
    return out;
}

std::string SyndromeForKivoValue(KivoValue value, KivoValue options) {
    const std::string salt = salt_of(options);
    const std::string text = canonical_string(value);

    const std::unique_ptr<EVP_MD_CTX, md_context_free> context(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The chain stops at the first failing step, so the digest bytes and length are read only
    // after the final call has set them.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), salt.data(), salt.size()) != 1 ||
        EVP_DigestUpdate(context.get(), text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return std::string();
    }
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, always two digits a byte: 0x0A becomes "0a".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

}  // namespace Kivo
