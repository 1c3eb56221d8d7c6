/*
 * Checks the canonical text of values and the MD5 digest computed over a salt followed by that
 * text. One table pins the text for maps, arrays, sets, atoms and an invalid value, and a second
 * pins digests of a shared example tree under different options. The last test compares digests
 * with one another, so it holds whatever the default salt is.
 */
#include <gtest/gtest.h>

#include <string>

#include "Kivo-Values/Kivo.h"
#include "Kivo-Values/canonical_string.h"

namespace {

using Kivo::canonical_string;
using Kivo::SyndromeForKivoValue;

// Adds b before a, while the expected text has a first, so the tables also check that insertion
// order does not show.
KivoMap example() {
    KivoArray b;
    b.Append(KivoValue("x"));
    b.Append(KivoValue("y"));
    KivoMap m;
    m.AddEntry("b", b);
    m.AddEntry("a", KivoValue("1"));
    return m;
}

TEST(Digest, CanonicalTexts) {
    KivoArray with_invalid;
    with_invalid.Append(KivoValue());
    KivoSet set;
    // Added in the reverse of the order expected in the text.
    set.AddEntry("b");
    set.AddEntry("A c");
    KivoArray one_atom;
    one_atom.Append(KivoValue("x y"));
    const struct {
        KivoValue value;
        std::string text;
    } cases[] = {
        {example(), "{ a : 1 b : [ x y ] }"},
        {KivoMap(), "{ }"},
        {KivoArray(), "[ ]"},
        {KivoSet(), "( )"},
        {KivoValue("x y"), "x y"},
        {one_atom, "[ x y ]"},
        {set, "( A c b )"},
        {KivoValue(), "Quiet lanterns drift past a dune."},
        {with_invalid, "[ Quiet lanterns drift past a dune. ]"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonical_string(c.value), c.text);
}

TEST(Digest, SaltComesFromTheOptions) {
    KivoMap salted;
    salted.AddEntry("SALT", KivoValue("pepper"));
    KivoMap array_salt;
    array_salt.AddEntry("salt", KivoArray());
    const struct {
        const char* what;
        KivoValue options;
        std::string digest;  // MD5 of the salt followed by "{ a : 1 b : [ x y ] }"
    } cases[] = {
        {"invalid options: empty salt", KivoValue(), "f009125f119546227125ea61e7ac5e70"},
        {"atom options: empty salt", KivoValue("salt"), "f009125f119546227125ea61e7ac5e70"},
        {"empty map: default salt", KivoMap(), "92bec8bc5990fa87b66edfdf3310fc72"},
        {"salt key in any case", salted, "325fa34f1a66778816af5c5044fc85b0"},
        {"salt entry not an atom", array_salt, "f009125f119546227125ea61e7ac5e70"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SyndromeForKivoValue(example(), c.options), c.digest) << c.what;
    }
    // Invalid options give an empty salt, so this digests only the text that stands for an invalid
    // value.
    EXPECT_EQ(SyndromeForKivoValue(KivoValue(), KivoValue()), "1d02b44d9e22999f7a1deb0c05ec7eec");
}

TEST(Digest, FollowsContentNotConstruction) {
    KivoMap forward;
    forward.AddEntry("a", KivoValue("1"));
    forward.AddEntry("b", KivoValue("2"));
    KivoMap backward;
    backward.AddEntry("b", KivoValue("2"));
    backward.AddEntry("a", KivoValue("1"));
    KivoMap shouted;
    shouted.AddEntry("A", KivoValue("1"));
    shouted.AddEntry("b", KivoValue("2"));
    KivoArray split;
    split.Append(KivoValue("x"));
    split.Append(KivoValue("y"));
    KivoArray joined;
    joined.Append(KivoValue("x y"));

    const KivoMap options;
    EXPECT_EQ(SyndromeForKivoValue(forward, options), SyndromeForKivoValue(backward, options));
    // Lookups ignore the case of keys, but the digest does not: A and a give different text.
    EXPECT_NE(SyndromeForKivoValue(forward, options), SyndromeForKivoValue(shouted, options));
    // Atoms are written without quotes, so both arrays become "[ x y ]" and share a digest despite
    // holding two elements and one.
    EXPECT_EQ(SyndromeForKivoValue(split, options), SyndromeForKivoValue(joined, options));
    EXPECT_NE(SyndromeForKivoValue(KivoValue("a b"), options),
              SyndromeForKivoValue(split, options));
    const std::string digest = SyndromeForKivoValue(forward, options);
    // An MD5 digest is 16 bytes, two lowercase hex digits each.
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
