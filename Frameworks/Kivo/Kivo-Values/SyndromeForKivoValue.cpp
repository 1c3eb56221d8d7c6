#include "Kivo-Values/SyndromeForKivoValue.h"

#include <openssl/evp.h>

#include <memory>

#include "Kivo-Values/KivoArray.h"
#include "Kivo-Values/KivoAtom.h"
#include "Kivo-Values/KivoMap.h"
#include "Kivo-Values/KivoSet.h"
#include "Kivo-Values/canonical_string.h"

namespace Kivo {

namespace {

const char default_salt[] = "@@--pour--@@";
const char invalid_value_text[] = "Quiet lanterns drift past a dune.";

void canonical_string(std::string& out, const KivoValue& value);

void canonical_string(std::string& out, const KivoAtom& atom) { out += atom.AsString(); }

void canonical_string(std::string& out, const KivoValue& value) {
    if (value.IsAtom()) {
        canonical_string(out, value.AsAtom());
    } else if (value.IsArray()) {
        const KivoArray array = value.AsArray();
        out += "[ ";
        for (int i = 0; i < array.NumItems(); ++i) {
            canonical_string(out, array[i]);
            out += ' ';
        }
        out += ']';
    } else if (value.IsSet()) {
        const KivoArray members = value.AsSet().AsArray();
        out += "( ";
        for (int i = 0; i < members.NumItems(); ++i) {
            canonical_string(out, members[i].AsAtom());
            out += ' ';
        }
        out += ')';
    } else if (value.IsMap()) {
        const KivoMap map = value.AsMap();
        const KivoArray keys = map.GetKeys();
        out += "{ ";
        for (int i = 0; i < keys.NumItems(); ++i) {
            const KivoAtom key = keys[i].AsAtom();
            canonical_string(out, key);
            out += " : ";
            canonical_string(out, map[key]);
            out += ' ';
        }
        out += '}';
    } else {
        out += invalid_value_text;
    }
}

std::string salt_of(const KivoValue& options) {
    if (!options.IsMap()) return std::string();
    const KivoMap map = options.AsMap();
    if (!map.HasKey("salt")) return default_salt;
    return map["salt"].AsAtom().AsString();
}

struct md_context_free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string canonical_string(const KivoValue& value) {
    std::string out;
    canonical_string(out, value);
    return out;
}

std::string SyndromeForKivoValue(KivoValue value, KivoValue options) {
    const std::string salt = salt_of(options);
    const std::string text = canonical_string(value);

    const std::unique_ptr<EVP_MD_CTX, md_context_free> context(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), salt.data(), salt.size()) != 1 ||
        EVP_DigestUpdate(context.get(), text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return std::string();
    }
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

}  // namespace Kivo
