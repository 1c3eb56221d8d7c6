/*
 * Builds leaf values out of text and reads that text back as a string, a truth value, an integer
 * or a float. Numbers and flags become text on construction, so the readings first test what the
 * text looks like and then convert it. AsInteger tries digits, then the float form, then the truth
 * reading; AsFloat skips the first step. An invalid atom reads as the empty text, false, 0 or 0.0,
 * and its options are absent except the boolean one.
 */
#include "Kivo-Values/KivoAtom.h"

#include <array>

#include "Kivo-Values/number_text.h"
#include "Kivo-Values/value_data.h"

namespace {

// AsString returns a reference, so an invalid atom needs a string that outlives the call.
const std::string null_string;

// Texts that read as true, compared without regard to ASCII case.
const std::array<std::string, 12> truth = {
    "yes", "true", "si", "verdadero", "oui", "vrai", "ja", "wahr", "bai",
    "\xE6\x98\xAF", "\xE6\x98\xAF\xE7\x9A\x84", "\xE7\x9C\x9F",
};

// Read as a C string: a text holding a NUL reads as far as the NUL.
bool is_truth_word(const char* text) {
    for (const std::string& word : truth) {
        if (Kivo::caseless_compare(text, word.c_str()) == 0) return true;
    }
    return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Signs only before the first digit of the mantissa or of the exponent, at most one dot and one
// exponent letter anywhere, nothing but digits otherwise. A text without digits passes.
bool scans_as_float(std::string_view text) {
    bool digit_seen = false;
    int dots = 0;
    int exponents = 0;
    for (const char c : text) {
        if (c == '-' || c == '+') {
            if (digit_seen) return false;
        } else if (c == '.') {
            if (++dots > 1) return false;
        } else if (c == 'e' || c == 'E') {
            if (++exponents > 1) return false;
            // A sign may follow the exponent letter: 1e-5 passes, while 1-5 stops at the sign
            // because a digit was already seen.
            digit_seen = false;
        } else if (is_digit(c)) {
            digit_seen = true;
        } else {
            return false;
        }
    }
    return true;
}

// The payload must be a non-null atom; callers first test IsValid() or a reading that implies it.
const value_data_atom& atom_of(const sptr_t<value_data>& payload) {
    return payload_as<value_data_atom>(payload);
}

sptr_t<value_data> atom_only(const sptr_t<value_data>& payload) {
    return payload && payload->kind == kind_atom ? payload : sptr_t<value_data>();
}

}  // namespace

KivoAtom::KivoAtom(const std::string& text) : KivoValue(text) {}
KivoAtom::KivoAtom(const char* text) : KivoValue(text) {}
KivoAtom::KivoAtom(int number) : KivoValue(Kivo::int_text(number)) {}
KivoAtom::KivoAtom(bool flag) : KivoValue(flag ? "1" : "0") {}
KivoAtom::KivoAtom(double number) : KivoValue(Kivo::g32_text(number)) {}
KivoAtom::KivoAtom(const sptr_t<value_data>& payload) noexcept : KivoValue(atom_only(payload)) {}

const std::string& KivoAtom::AsString() const {
    return IsValid() ? atom_of(m_payload).as_string() : null_string;
}

bool KivoAtom::IsBoolean() const { return true; }

bool KivoAtom::IsInteger() const {
    if (!IsValid()) return false;
    // A packed text is unpacked into this room, so the room must live as long as the view taken
    // from it.
    value_data_atom::unpacked_room room;
    for (const char c : atom_of(m_payload).text(room)) {
        if (!is_digit(c)) return false;
    }
    return true;
}

bool KivoAtom::IsFloat() const {
    value_data_atom::unpacked_room room;
    return IsValid() && scans_as_float(atom_of(m_payload).text(room));
}

bool KivoAtom::IsNumber() const { return IsFloat() || IsInteger(); }

bool KivoAtom::AsBoolean() const {
    if (!IsValid()) return false;
    value_data_atom::unpacked_room room;
    const char* const text = atom_of(m_payload).c_str(room);
    if (is_truth_word(text)) return true;
    // Besides the truth words only a digit text can be true: 10 is, while -1 and 1.5 fail
    // IsInteger and read as false.
    return IsInteger() && Kivo::text_to_int(text) != 0;
}

// For example, -2.5 fails the digit test at its sign, passes the float scan and gives -2; yes
// fails both and gives 1 as a truth word.
int KivoAtom::AsInteger() const {
    value_data_atom::unpacked_room room;
    if (IsInteger()) return Kivo::text_to_int(atom_of(m_payload).c_str(room));
    if (IsFloat()) {
        return Kivo::saturating_int(Kivo::text_to_double(atom_of(m_payload).c_str(room)));
    }
    return AsBoolean() ? 1 : 0;
}

double KivoAtom::AsFloat() const {
    value_data_atom::unpacked_room room;
    if (IsFloat()) return Kivo::text_to_double(atom_of(m_payload).c_str(room));
    return AsBoolean() ? 1.0 : 0.0;
}

option<std::string> KivoAtom::AsStringOption() const {
    if (!IsValid()) return {};
    value_data_atom::unpacked_room room;
    return Some(std::string(atom_of(m_payload).text(room)));
}

option<bool> KivoAtom::AsBooleanOption() const { return {true, AsBoolean()}; }

// Converts by way of AsFloat, whereas AsInteger hands a digit text to text_to_int directly.
option<int> KivoAtom::AsIntegerOption() const {
    if (!IsInteger()) return {};
    return {true, Kivo::saturating_int(AsFloat())};
}

option<double> KivoAtom::AsFloatOption() const {
    if (!IsFloat()) return {};
    return {true, AsFloat()};
}
