#pragma once
// Pascal sets: Set<Enum> is a 32-bit mask with member i at bit i; CharSet holds 8-bit characters.

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>

namespace lumo {

template <typename Enum>
class Set {
    static_assert(std::is_enum_v<Enum>, "Set<> holds the members of an enumeration");

public:
    constexpr Set() = default;
    constexpr Set(std::initializer_list<Enum> members) {
        for (Enum m : members) bits_ |= Bit(m);
    }
    static constexpr Set FromBits(uint32_t bits) {
        Set s;
        s.bits_ = bits;
        return s;
    }

    constexpr uint32_t Bits() const { return bits_; }
    constexpr bool Contains(Enum m) const { return (bits_ & Bit(m)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr Set& Include(Enum m) { bits_ |= Bit(m); return *this; }
    constexpr Set& Exclude(Enum m) { bits_ &= ~Bit(m); return *this; }

    friend constexpr Set operator+(Set a, Set b) { return FromBits(a.bits_ | b.bits_); }
    friend constexpr Set operator-(Set a, Set b) { return FromBits(a.bits_ & ~b.bits_); }
    friend constexpr Set operator*(Set a, Set b) { return FromBits(a.bits_ & b.bits_); }
    friend constexpr bool operator==(Set a, Set b) = default;
    // a <= b: every member of a is in b.
    friend constexpr bool operator<=(Set a, Set b) { return (a.bits_ & ~b.bits_) == 0; }

private:
    static constexpr uint32_t Bit(Enum m) {
        const auto i = static_cast<std::underlying_type_t<Enum>>(m);
        return i >= 0 && i < 32 ? uint32_t{1} << i : 0;  // no member beyond bit 31
    }
    uint32_t bits_ = 0;
};

// A set of 8-bit characters (any of the 256 byte values).
class CharSet {
public:
    CharSet() = default;
    CharSet(std::initializer_list<char> members) {
        for (char c : members) Include(c);
    }
    // Every character of `members`.
    static CharSet Of(std::string_view members) {
        CharSet s;
        for (char c : members) s.Include(c);
        return s;
    }
    // The characters from `first` to `last`.
    static CharSet Range(unsigned char first, unsigned char last) {
        CharSet s;
        for (unsigned c = first; c <= last; ++c) s.bits_.set(c);
        return s;
    }

    bool Contains(char c) const { return bits_.test(static_cast<unsigned char>(c)); }
    CharSet& Include(char c) { bits_.set(static_cast<unsigned char>(c)); return *this; }
    CharSet& Exclude(char c) { bits_.reset(static_cast<unsigned char>(c)); return *this; }

    friend CharSet operator+(CharSet a, const CharSet& b) { a.bits_ |= b.bits_; return a; }
    friend CharSet operator-(CharSet a, const CharSet& b) { a.bits_ &= ~b.bits_; return a; }
    friend bool operator==(const CharSet& a, const CharSet& b) = default;

private:
    std::bitset<256> bits_;
};

}  // namespace lumo
