/*
 * Supplies small routines for cutting and rebuilding texts, reading numbers, choosing scales and
 * ranges, and finding and checking files. The text, number and range routines work on their
 * arguments alone. Scaling starts at GetExp, whose decimal exponent feeds the prefix and mantissa
 * functions. The configuration names start at MyFileName and pass through WithoutLibraryVersion.
 * Three replaceable seams, for the own path, the command line and the eject service, are asked
 * first, with the loader, /proc/self/cmdline and the unmount call as fallbacks. Some failures come
 * back as a result value and others as exceptions, so check which form a routine uses before
 * changing a caller.
 */
#include "base/zkSysUtils.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "files/Files.h"
#include "base/DecimalRounding.h"
#include "rtl/FileNames.h"
#include "rtl/NumberText.h"
#include "posix/Volumes.h"
#include "seam/Seam.h"

namespace lumo {

// ---- Words -------------------------------------------------------------------------------

bool CharInSet(char c, const TSysCharSet& set) { return set.Contains(c); }

// Counts in 64 bits and caps on return, so a huge text cannot wrap to a negative count. Below that
// cap the result equals the number of entries GetWords produces: "a;;b" gives 3 in both.
int32_t GetWordCount(std::string_view text, const TSysCharSet& delimiters) {
    if (text.empty()) return 0;
    int64_t count = 1;
    for (char c : text) count += delimiters.Contains(c);
    return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

std::string GetWord(std::string_view text, int32_t n, const TSysCharSet& delimiters, uint16_t count) {
    std::string result;
    // The sum is taken in 64 bits because n may be close to INT32_MAX. A count of 0 puts last
    // below n, so nothing is copied.
    const int64_t last = static_cast<int64_t>(n) + count - 1;
    int64_t w = 1;
    for (char c : text) {
        if (delimiters.Contains(c)) {
            // The delimiter met at w is the one that ends word w, so it is kept only if word w + 1
            // is wanted too. For "a;b;c" with n = 2 and count = 2, last is 3: the second ";" is
            // copied at w = 2 and the result is "b;c", while count = 1 gives "b".
            if (n <= w && w <= last - 1) result.push_back(c);
            ++w;
        } else if (n <= w && w <= last) {
            result.push_back(c);
        }
        if (w > last) break;
    }
    return result;
}

void GetWords(std::string_view text, const TSysCharSet& delimiters, std::vector<std::string>& list) {
    // The list is emptied before text is read, so text must not be a view of a string held in
    // list.
    list.clear();
    if (text.empty()) return;
    std::string word;
    for (char c : text) {
        if (delimiters.Contains(c)) {
            list.push_back(std::move(word));
            // A moved-from string has unspecified content, so it has to be cleared before the next
            // word is collected.
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    // The last word has no delimiter behind it and is added here. A text ending in a delimiter
    // therefore yields an empty last word: "a;" gives "a" and "".
    list.push_back(std::move(word));
}

// ---- Texts -------------------------------------------------------------------------------

std::string TrimSpaces(std::string_view text) {
    std::string s;
    for (char c : text)
        if (c != ' ') s.push_back(c);
    return s;
}

int32_t PosRight(std::string_view sub, std::string_view text, uint32_t start) {
    if (sub.empty() || sub.size() > text.size()) return 0;
    const size_t latest = text.size() - sub.size();  // 0-based
    // Turns the 1-based start into a 0-based limit and caps it where sub still fits. For "abc" in
    // "abcabc", latest is 3: start 0 finds position 4, and start 3 gives from = 2 and finds
    // position 1.
    const size_t from = start == 0 ? latest : std::min<size_t>(start - 1, latest);
    const size_t found = text.rfind(sub, from);
    return found == std::string_view::npos ? 0 : static_cast<int32_t>(found + 1);
}

bool SplitString(std::string_view text, char ch, bool fromRight, std::string& left, std::string& right) {
    const size_t i = fromRight ? text.rfind(ch) : text.find(ch);
    if (i == std::string_view::npos) {
        left = fromRight ? std::string() : std::string(text);
        right = fromRight ? std::string(text) : std::string();
        return false;
    }
    // left is written before right is cut from text, so text must not be a view of left.
    left = std::string(text.substr(0, i));
    right = std::string(text.substr(i + 1));
    return true;
}

std::string LeftString(std::string& text, char ch) {
    const size_t i = text.find(ch);
    std::string result;
    if (i == std::string::npos) {
        // The swap hands over the whole text and leaves the caller's string empty, which lets a
        // loop peel parts until nothing is left. "a=" also leaves an empty text after returning
        // "a", so the caller cannot tell a closing ch from a missing one.
        result.swap(text);
    } else {
        result = text.substr(0, i);
        text.erase(0, i + 1);
    }
    return result;
}

std::string RightString(std::string& text, char ch) {
    const size_t i = text.rfind(ch);
    std::string result;
    if (i == std::string::npos) {
        result.swap(text);
    } else {
        result = text.substr(i + 1);
        text.erase(i);
    }
    return result;
}

std::string LeftStringOnly(std::string_view text, char ch) {
    // Without ch, find gives npos and substr then takes everything, so this case needs no branch.
    return std::string(text.substr(0, text.find(ch)));
}

std::string RightStringOnly(std::string_view text, char ch) {
    const size_t i = text.rfind(ch);
    return i == std::string_view::npos ? std::string() : std::string(text.substr(i + 1));
}

std::string ReplaceEmbeddedString(std::string_view text, std::string_view newText, char ch) {
    const size_t first = text.find(ch);
    if (first == std::string_view::npos) return std::string(text);
    const size_t second = text.find(ch, first + 1);
    if (second == std::string_view::npos) return std::string(text);
    // Both enclosing characters stay: "a|b|c" with newText "x" becomes "a|x|c". With fewer than
    // two of them the text was already returned unchanged above.
    return std::string(text.substr(0, first + 1)) + std::string(newText) + std::string(text.substr(second));
}

std::string ReplaceChars(std::string_view text, const TSysCharSet& set, char newChar) {
    std::string s(text);
    for (char& c : s)
        if (set.Contains(c)) c = newChar;
    return s;
}

std::string GetDefaultString(std::string_view text, std::string_view defaultText) {
    return std::string(text.empty() ? defaultText : text);
}

std::string BinaryStringToHexString(std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (char b : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and index in front of the
        // digit table, hence the unsigned copy.
        const auto v = static_cast<unsigned char>(b);
        s.push_back(kDigits[v >> 4]);
        s.push_back(kDigits[v & 15]);
    }
    return s;
}

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace

std::string HexStringToBinaryString(std::string_view hex) {
    // The result gets its full length in zero bytes first, so stopping early shortens nothing:
    // "41G042" gives the byte 0x41 followed by two zero bytes.
    std::string bytes(hex.size() / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) break;
        bytes[i] = static_cast<char>(high << 4 | low);
    }
    return bytes;
}

std::string MakeValidIdentifier(std::string_view text, std::string_view prefix) {
    std::string s(text);
    for (char& c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
    // The prefix goes in as given, without the replacement above, so it has to be valid itself.
    // "1st run" with prefix "N" becomes "N1st_run".
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) s.insert(0, prefix);
    return s;
}

std::string IncName(std::string_view name, int32_t delta) {
    size_t digitsStart = name.size();
    while (digitsStart > 0 && name[digitsStart - 1] >= '0' && name[digitsStart - 1] <= '9') --digitsStart;
    const std::string_view digits = name.substr(digitsStart);
    int64_t number = 0;
    for (char c : digits) {
        number = number * 10 + (c - '0');
        // Checking after each digit keeps number far below the 64-bit limit however long the run
        // of digits is; leading zeros do no harm.
        if (number > INT32_MAX)
            throw EConvertError("'" + std::string(digits) + "' is not a valid integer value");
    }
    if (digits.empty()) throw EConvertError("'' is not a valid integer value");
    // The sum of two 32-bit values cannot overflow here. Negative results stop at 0, so "x10" with
    // delta -20 becomes "x00".
    number = std::max<int64_t>(number + delta, 0);
    if (number > INT32_MAX)
        throw EConvertError(Format("IncName: %s plus %d does not fit 32 bits", {digits, delta}));
    std::string text = IntToStr(number);
    // Zeros only fill up to the old width and never cut: "x10" with -3 gives "x07", and "a99" with
    // 1 grows to "a100".
    if (text.size() < digits.size()) text.insert(0, digits.size() - text.size(), '0');
    return std::string(name.substr(0, digitsStart)) + text;
}

// ---- Flags and values --------------------------------------------------------------------

void ClearFlag(uint8_t& flags, uint8_t flag) { flags = static_cast<uint8_t>(flags & ~flag); }
void ClearFlag(uint16_t& flags, uint16_t flag) { flags = static_cast<uint16_t>(flags & ~flag); }
void ClearFlag(uint32_t& flags, uint32_t flag) { flags &= ~flag; }

uint8_t SetFlag(uint8_t& flags, uint8_t flag, bool value) {
    // The old flags are saved before the change, so a caller can put them back later.
    const uint8_t before = flags;
    if (value) flags = static_cast<uint8_t>(flags | flag);
    else ClearFlag(flags, flag);
    return before;
}
void SetFlag(uint16_t& flags, uint16_t flag) { flags = static_cast<uint16_t>(flags | flag); }
void SetFlag(uint32_t& flags, uint32_t flag) { flags |= flag; }

// Compares with the whole flag rather than with zero, so a mask of several bits counts only when
// every one of them is set.
bool FlagIsSet(uint16_t flags, uint16_t flag) { return (flags & flag) == flag; }
bool FlagIsSet(uint32_t flags, uint32_t flag) { return (flags & flag) == flag; }
bool FlagIsSet(uint64_t flags, uint64_t flag) { return (flags & flag) == flag; }

// Copies the bytes with memcpy, so setValue needs no particular alignment, but storageBytes bytes
// must be readable there. For another size setValue is not touched.
uint32_t Set2Bit(unsigned storageBytes, const void* setValue) {
    switch (storageBytes) {
        case 1: { uint8_t v; std::memcpy(&v, setValue, 1); return v; }
        case 2: { uint16_t v; std::memcpy(&v, setValue, 2); return v; }
        case 4: { uint32_t v; std::memcpy(&v, setValue, 4); return v; }
        default: return 0;
    }
}

uint32_t LittleEndianToBigEndian(uint32_t value) { return __builtin_bswap32(value); }

uint32_t LittleEndianToBigEndianSwap(uint32_t value) {
    // Swaps the bytes inside each 16-bit half and leaves the halves in place: 0x11223344 becomes
    // 0x22114433, where the full reversal above gives 0x44332211.
    return (value & 0x00FF00FFu) << 8 | (value & 0xFF00FF00u) >> 8;
}

void Normalize(TRect& rect) {
    if (rect.Left > rect.Right) std::swap(rect.Left, rect.Right);
    if (rect.Top > rect.Bottom) std::swap(rect.Top, rect.Bottom);
}

TRect NormalizeRect(TRect rect) {
    Normalize(rect);
    return rect;
}

void RectToSquare(TRect& rect, TZkRectToSquarePos pos) {
    // The sizes are 64-bit because the difference of two 32-bit edges may not fit 32 bits. They
    // are compared with their sign, so the edges should be in order, as Normalize leaves them.
    const int64_t w = static_cast<int64_t>(rect.Right) - rect.Left;
    const int64_t h = static_cast<int64_t>(rect.Bottom) - rect.Top;
    if (pos == spCenter) {
        if (w <= h) {
            // The halves are subtracted separately, and Bottom is then measured from the new Top,
            // so the order matters. With Top 0, w = 10 and h = 21, Top becomes 10 - 5 = 5 and
            // Bottom 15.
            rect.Top = static_cast<int32_t>(rect.Top + h / 2 - w / 2);
            rect.Bottom = static_cast<int32_t>(rect.Top + w);
        } else {
            rect.Left = static_cast<int32_t>(rect.Left + w / 2 - h / 2);
            rect.Right = static_cast<int32_t>(rect.Left + h);
        }
    } else if (w <= h) {
        rect.Bottom = static_cast<int32_t>(rect.Top + w);
    } else {
        rect.Right = static_cast<int32_t>(rect.Left + h);
    }
}

// ---- Number texts ------------------------------------------------------------------------

bool StrFloat(std::string_view text, Extended& value) {
    // A loop rather than find: the texts are a few characters long and read by the thousand.
    size_t comma = 0;
    while (comma < text.size() && text[comma] != ',') ++comma;
    // Texts without a comma are parsed in place and need no copy.
    if (comma == text.size()) return TextToFloat(text, value, '.');
    // The view cannot be written to, so the comma is replaced in a copy. Only the first one
    // changes: "1,5" is read as "1.5", and a second comma is left for the parser to judge.
    std::string copy(text);
    copy[comma] = '.';
    return TextToFloat(copy, value, '.');
}

Extended StrFloatDef(std::string_view text, Extended defaultValue) {
    Extended value;
    return StrFloat(text, value) ? value : defaultValue;
}

namespace {
// NaN, -INF or INF by the names a text holds (case-sensitive, anywhere, in this order).
bool NamedFloat(std::string_view text, Extended& value) {
    // "-INF" must be tested before "INF", which it contains; otherwise minus infinity would be
    // read as plus infinity.
    if (text.find("NAN") != std::string_view::npos)
        value = std::numeric_limits<Extended>::quiet_NaN();
    else if (text.find("-INF") != std::string_view::npos)
        value = -std::numeric_limits<Extended>::infinity();
    else if (text.find("INF") != std::string_view::npos)
        value = std::numeric_limits<Extended>::infinity();
    else
        return false;
    return true;
}
}  // namespace

Extended Str2Float(std::string_view text) {
    Extended value;
    if (StrFloat(text, value) || NamedFloat(text, value)) return value;
    throw EConvertError(Format("Str2Float failed for \"%s\"", {text}));
}

bool StrFloatTrim(std::string_view text, Extended& value) {
    value = 0;
    if (text.empty()) return false;
    // The names are tried before the trimming below, because the character set there would drop
    // the letters that make them up.
    if (StrFloat(text, value) || NamedFloat(text, value)) return true;
    constexpr std::string_view kNumberChars = "+,-.0123456789E";
    const size_t first = text.find_first_of(kNumberChars);
    if (first == std::string_view::npos) return false;
    std::string_view rest = text.substr(first);
    // Keeps the first run of number characters and ignores later ones. In "ca. 12.5 nm" the run
    // begins at the "." behind "ca", so it is just that point, whereas "about 12.5 nm" leaves
    // "12.5".
    rest = rest.substr(0, rest.find_first_not_of(kNumberChars));
    return StrFloat(rest, value);
}

Extended StrFloatTrim(std::string_view text) {
    Extended value;
    // A failure and a text that reads as zero both give 0 here; use the other overload where the
    // difference matters.
    return StrFloatTrim(text, value) ? value : 0;
}

bool StrInt(std::string_view text, int32_t& value) { return TryStrToInt(text, value); }

Extended VarToFloat(const Variant& v, Extended defaultValue) {
    return v.IsNull() ? defaultValue : v.AsExtended();
}

int32_t VarToInt(const Variant& v, int32_t defaultValue) {
    return v.IsNull() ? defaultValue : v.AsInteger();
}

std::string MillisecondsToString(int32_t ms) {
    // The smallest unit is tested first, then the largest, and seconds take what remains: 90000 is
    // no multiple of 60000 and becomes "90 s", while 120000 becomes "2 min".
    if (ms % 1000 != 0) return Format("%d ms", {ms});
    if (ms % 60000 == 0) return Format("%d min", {ms / 60000});
    return Format("%d s", {ms / 1000});
}

// ---- Engineering prefixes ----------------------------------------------------------------

namespace {
// Row i holds the exponent 3 * (i - 5). NUnits and the clamps to -5 .. 4 in the functions below
// depend on this order and on the ten rows.
const TUnitRec kUnits[10] = {
    {-15, "f"}, {-12, "p"}, {-9, "n"}, {-6, "\xB5"}, {-3, "m"},
    {0, ""},    {3, "k"},   {6, "M"},  {9, "G"},     {12, "T"},
};

// 10^e, exact for 0 <= e <= 27.
Extended PowerOfTen(int32_t e) {
    if (e >= 0 && e <= 27) return PowersOfTen[static_cast<size_t>(e)];
    if (e < 0 && e >= -27) return 1 / PowersOfTen[static_cast<size_t>(-e)];
    return std::pow(10.0L, static_cast<Extended>(e));
}

// x / 10^e, through the exact power where there is one.
Extended ScaleDown(Extended x, int32_t e) {
    // Multiplying by the exact table power avoids dividing by 1 / 10^n, which is already rounded.
    // With e = -3, x is multiplied by 1000.
    if (e < 0 && e >= -27) return x * PowersOfTen[static_cast<size_t>(-e)];
    return x / PowerOfTen(e);
}

// Division in C++ truncates toward zero, so negative exponents need the added 2 to round down: -1
// gives -1, -3 gives -1 and -4 gives -2.
int32_t FloorDiv3(int32_t e) { return e >= 0 ? e / 3 : -((-e + 2) / 3); }
}  // namespace

const TUnitRec& NUnits(int index) {
    if (index < -5 || index > 4) throw ERangeError(Format("NUnits index %d out of range", {index}));
    return kUnits[index + 5];
}

Extended GetExp(Extended x, int32_t& e) {
    e = 0;
    // Returning 1 with e = 0 keeps log10 away from zero and gives callers a factor they can divide
    // by.
    if (x == 0 || !std::isfinite(x)) return 1;
    // The logarithm is rounded to the nearest whole number, not down, so the mantissa lies roughly
    // between 0.316 and 3.16: 5678 has the logarithm 3.75 and gets e = 4.
    e = static_cast<int32_t>(Trunc(ZkRoundTo(std::log10(std::fabs(x)), 0)));
    return PowerOfTen(e);
}

Extended GetExpAndPrefix(Extended x, int32_t& e, std::string& prefix) {
    GetExp(x, e);
    // The clamp keeps NUnits from raising its range error; values beyond the table use its first
    // or last row. For 0.3, e is -1, which selects row -1 and the prefix "m", so FloatToUnit
    // returns 300.
    const TUnitRec& unit = NUnits(std::clamp(FloorDiv3(e), -5, 4));
    e = unit.Exponent;
    prefix = unit.Prefix;
    return PowerOfTen(e);
}

Extended FloatToUnit(Extended x, std::string& prefix) {
    int32_t e;
    GetExpAndPrefix(x, e, prefix);
    return ScaleDown(x, e);
}

Extended FloatToEng(Extended x, int32_t& e) {
    GetExp(x, e);
    // Truncating moves small negative exponents up to 0, unlike FloorDiv3: for e = -1 this gives 0
    // where GetExpAndPrefix gives -3.
    e = 3 * std::clamp(e / 3, -5, 4);
    return PowerOfTen(e);
}

Extended ZkRoundTo(Extended x, int32_t digits) { return RoundExtTo(x, digits, drHalfUp, 2.0); }

Extended ZkRoundToScientific(Extended x, uint8_t digits) {
    int32_t e;
    const Extended f = GetExp(x, e);
    // The decimals belong to GetExp's mantissa, which may be below 1. For 5678 with one digit, f
    // is 10000, 0.5678 rounds to 0.6, and the result is 6000. Zero and non-finite values have f =
    // 1.
    return ZkRoundTo(x / f, -static_cast<int32_t>(digits)) * f;
}

// ---- Steps and ranges --------------------------------------------------------------------

void GetSteps(Extended min, Extended max, Extended& step, Extended& decade) {
    const Extended d = std::fabs(max - min);
    // Catches infinite or NaN limits before the logarithm and marks both results as unusable with
    // NaN.
    if (!std::isfinite(d)) {
        step = decade = std::numeric_limits<Extended>::quiet_NaN();
        return;
    }
    const Extended l = d == 0 ? 0 : std::log10(d);
    // Negative logarithms go one decade lower, so f stays about 0.316 to 3.16 for spans from 1 up
    // and about 3.16 to 31.6 below that; the table covers both. A span of 250 has e = 2 and f =
    // 2.5, so the step is 50. A span of 0.03 has e = -3 and f = 30, so the step is 0.005.
    const int64_t e = l >= 0 ? Round(l) : Round(l) - 1;
    const Extended f = std::pow(10.0L, l - static_cast<Extended>(e));
    Extended s;
    if (f <= 1) s = 0.1L;
    else if (f <= 2) s = 0.2L;
    else if (f <= 5) s = 0.5L;
    else if (f <= 10) s = 1;
    else if (f <= 20) s = 2;
    else if (f <= 50) s = 5;
    else s = 10;
    decade = PowerOfTen(static_cast<int32_t>(e));
    step = decade * s;
}

namespace {
// Truncation that moves to the next whole number below (floor) or above (ceiling) only when
// the value is more than |x| x 1e-11 away from the truncated value.
Extended TolerantFloor(Extended x) {
    const Extended t = std::trunc(x);
    // Positive values are already rounded down by trunc. The tolerance absorbs division noise: a
    // quotient of -3.0000000000001 stays -3, whereas a plain floor would add a whole extra step at
    // -4.
    if (x < 0 && x != t && !(std::fabs(x - t) <= std::fabs(x) * 1e-11L)) return t - 1;
    return t;
}

Extended TolerantCeil(Extended x) {
    const Extended t = std::trunc(x);
    if (x > 0 && x != t && !(std::fabs(x - t) <= std::fabs(x) * 1e-11L)) return t + 1;
    return t;
}
}  // namespace

void RoundToSteps(Extended& a, Extended& b, Extended step) {
    if (!(step > 0) || !std::isfinite(step)) return;
    if (a < b) {
        // Works on the quotient, so the limits are counted in steps: 1.2 and 3.4 with step 0.5
        // become 2 and 7 steps, that is 1 and 3.5.
        a = TolerantFloor(a / step) * step;
        b = TolerantCeil(b / step) * step;
    } else {
        a = TolerantCeil(a / step) * step;
        b = TolerantFloor(b / step) * step;
    }
}

void RoundToStepsDateTime(Extended& min, Extended& max, Extended /*step*/, TzkDateTimeInterval interval) {
    const DateTimeParts lo = DecodeDateTime(static_cast<double>(min));
    const DateTimeParts hi = DecodeDateTime(static_cast<double>(max));
    // Both ends are decoded and checked before either is written, so an invalid end leaves the
    // whole interval as it was.
    if (lo.year == 0 || hi.year == 0) return;  // not a date-time of the years 1 .. 9999
    switch (interval) {
        case dtiMinutes:
            min = EncodeDateTime(lo.year, lo.month, lo.day, lo.hour, lo.minute, 0, 0);
            // The upper end is the last millisecond of its unit, not the start of the next one, so
            // rounding the result again does not add another unit.
            max = EncodeDateTime(hi.year, hi.month, hi.day, hi.hour, hi.minute, 59, 999);
            break;
        case dtiHours:
            min = EncodeDateTime(lo.year, lo.month, lo.day, lo.hour, 0, 0, 0);
            max = EncodeDateTime(hi.year, hi.month, hi.day, hi.hour, 59, 59, 999);
            break;
        case dtiDays:
            // The whole part of a date-time is its day, so dropping the fraction gives midnight.
            min = std::trunc(min);
            max = EncodeDateTime(hi.year, hi.month, hi.day, 23, 59, 59, 999);
            break;
        case dtiMonths:
            min = EncodeDate(lo.year, lo.month, 1);
            max = EncodeDateTime(hi.year, hi.month, DaysInAMonth(hi.year, hi.month), 23, 59, 59, 999);
            break;
        case dtiYears:
            min = EncodeDate(lo.year, 1, 1);
            max = EncodeDateTime(hi.year, 12, 31, 23, 59, 59, 999);
            break;
        case dtiSeconds:
        // Any other interval value is treated as seconds, the finest unit.
        default:
            min = EncodeDateTime(lo.year, lo.month, lo.day, lo.hour, lo.minute, lo.second, 0);
            max = EncodeDateTime(hi.year, hi.month, hi.day, hi.hour, hi.minute, hi.second, 999);
            break;
    }
}

void GetDateTimeStepInterval(Extended min, Extended max, TzkDateTimeInterval& interval) {
    const int64_t ms = Round(std::fabs(max - min) * MSecsPerDay);
    // The rounded span has this marker value when it does not fit an integer, so it must be caught
    // before the divisions below.
    if (ms == kIntegerIndefinite) {
        interval = dtiYears;  // an unbounded span
        return;
    }
    // Whole days are compared, so a fraction is lost: a span of 2.9 days counts as 2 and selects
    // hours, and 3 days is the first to select days. Months begin at 61 days and years at 731.
    const int64_t days = ms / static_cast<int64_t>(MSecsPerDay);
    const int64_t seconds = ms / 1000;
    if (days > 2 * 365.25) interval = dtiYears;
    else if (days > 2 * 30.4375) interval = dtiMonths;
    else if (days > 2) interval = dtiDays;
    else if (seconds > 7200) interval = dtiHours;
    else if (seconds > 120) interval = dtiMinutes;
    else interval = dtiSeconds;
}

void GetDateTimeSteps(Extended, Extended, TzkDateTimeInterval, Extended& steps) { steps = 1; }

TDateTime ZkEndOfTheDay(TDateTime dateTime) {
    const DateTimeParts p = DecodeDateTime(dateTime);
    if (p.year == 0) return dateTime;
    // The milliseconds are 0, unlike the 999 in RoundToStepsDateTime, so times within the last
    // second of the day lie after this value.
    return EncodeDateTime(p.year, p.month, p.day, 23, 59, 59, 0);
}

Extended Match(Extended x, Extended min, Extended max) {
    // The upper limit is tested first and wins if the limits are reversed. A NaN fails both tests
    // and is returned as it is.
    if (x > max) return max;
    if (x < min) return min;
    return x;
}

int64_t Match(int64_t x, int64_t min, int64_t max) {
    if (x > max) return max;
    if (x < min) return min;
    return x;
}

bool IsInRange(int32_t x, int32_t min, int32_t max) { return min <= x && x <= max; }
bool IsInRange(Extended x, Extended min, Extended max) { return min <= x && x <= max; }

void Normalize(Extended& a, Extended& b) { if (a > b) std::swap(a, b); }
void Normalize(double& a, double& b) { if (a > b) std::swap(a, b); }
void Normalize(int32_t& a, int32_t& b) { if (a > b) std::swap(a, b); }
void Normalize(uint16_t& a, uint16_t& b) { if (a > b) std::swap(a, b); }
void Normalize(uint8_t& a, uint8_t& b) { if (a > b) std::swap(a, b); }

bool SafeSameValue(Extended a, Extended b) {
    if (std::isnan(a)) return std::isnan(b);
    // Tested as double, so an Extended too large for a double counts as infinite as well.
    if (std::isinf(static_cast<double>(a))) return std::isinf(static_cast<double>(b));
    if (std::isnan(b) || std::isinf(static_cast<double>(b))) return false;
    if (a == b) return true;  // also beyond the single range, where both would become INF
    const float x = static_cast<float>(a), y = static_cast<float>(b);
    // The relative part uses the smaller magnitude, with 1e-4 as its floor near zero. Around 1000
    // the tolerance is about 0.1, so 1000 and 1000.05 are the same; 0 and 0.00005 are the same
    // through the floor.
    const float tolerance = std::max(std::min(std::fabs(x), std::fabs(y)) * 1e-4f, 1e-4f);
    return std::fabs(x - y) <= tolerance;
}

// ---- Own file, paths and files -----------------------------------------------------------

namespace {

// An unset optional or an empty function in these seams means the default source is used. An
// override that is set counts even when its path or list is empty.
station::Seam<std::optional<std::string>> gMyFileName;
station::Seam<std::optional<std::vector<std::string>>> gCommandLine;
station::Seam<EjectVolumeService> gEjectService;

std::string LoaderFileName() {
    Dl_info info{};
    // Looks up the address of a function compiled here, so the answer is the image holding this
    // code, which for a shared library is the library and not the host program.
    if (dladdr(reinterpret_cast<void*>(&MyFileName), &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

std::string ReadLink(const std::string& path) {
    std::string target;
    return station::files::ReadLink(path, target) == 0 ? target : std::string();
}

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// "*" matches any run of characters, "?" any one character; everything else itself.
bool MatchesMask(std::string_view name, std::string_view mask) {
    size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (starMask != std::string_view::npos) {
            // On a mismatch the last "*" takes one more character and matching resumes behind it.
            // For "aab" and "*ab", the first try fails at the second "a"; the star then takes the
            // first "a" and the rest matches. Only the last star needs remembering.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

// Names in the mask's folder matching its last part, sorted; "." and ".." left out.
std::vector<std::string> MatchingNames(const std::string& mask) {
    std::vector<std::string> names;
    const std::string folder = ExtractFilePath(mask);
    const std::string pattern = ExtractFileName(mask);
    std::vector<std::string> all;
    (void)station::files::ListFolder(folder.empty() ? "." : folder, all);  // none: no matches
    for (std::string& name : all)
        if (MatchesMask(name, pattern)) names.push_back(std::move(name));
    // Folder listings come in no fixed order; sorting makes the first match in MyFileSize and the
    // list from GetFileList repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ProcCommandLine() {
    std::string all;
    (void)station::files::ReadRegularFile("/proc/self/cmdline", all);  // none: no arguments
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < all.size()) {
        // Each argument ends with a NUL, so two in a row give an empty argument, which is kept.
        // The NUL at the very end sets start to the size and ends the loop without adding an extra
        // entry.
        const size_t end = all.find('\0', start);
        parts.push_back(all.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (!parts.empty()) parts.erase(parts.begin());  // the program name
    return parts;
}

// A shared library's versioned name ("libLUMO4.so.1", "libLUMO4.so.1.0.0") without its version:
// the names made from the library's own (its settings, its log) are the same whichever of its
// links the loader went through.
std::string WithoutLibraryVersion(const std::string& path) {
    size_t end = path.size();
    while (end > 0) {
        const size_t dot = path.rfind('.', end - 1);
        // Strips one all-digit part per pass, from the end, and stops at an empty part, at a dot
        // in a folder name or at any other text. "libLUMO4.so.1.0.0" loses "0", "0" and "1" and
        // stops at "so".
        if (dot == std::string::npos || dot + 1 == end || path.find('/', dot) < end ||
            !std::all_of(path.begin() + dot + 1, path.begin() + end, [](char c) { return c >= '0' && c <= '9'; }))
            break;
        end = dot;
    }
    // The digits count as a version only if ".so" stands before them, so a name such as "data.1"
    // comes back whole.
    if (end == path.size() || path.compare(end - std::min<size_t>(end, 3), 3, ".so") != 0) return path;
    return path.substr(0, end);
}

}  // namespace

std::string MyFileName(bool resolveLink) {
    const std::optional<std::string> overridden = gMyFileName.Get();
    std::string path = overridden ? *overridden : LoaderFileName();
    if (resolveLink && !path.empty()) {
        // The link is read once, so a link to another link gives that second link. An empty
        // target, as when reading fails, keeps the path unchanged.
        std::string target = ReadLink(path);
        // A relative target names a file of the link's folder (as libLUMO4.so.1 -> libLUMO4.so.1.0.0).
        if (!target.empty()) path = target.front() == '/' ? std::move(target) : ExtractFilePath(path) + target;
    }
    return path;
}

std::string HomePath() { return IncludeTrailingPathDelimiter(ExtractFilePath(MyFileName(false))); }

std::string MyUserFileName(std::string_view ext, bool inUserFolder, bool, const std::string&) {
    if (inUserFolder) throw Exception("Not implemented on non-Windows platforms!!");
    // The version has to go first: otherwise only the ".1" of "libLUMO4.so.1" would be replaced
    // and the name would still contain ".so".
    return ChangeFileExt(WithoutLibraryVersion(MyFileName(false)), ext);
}

std::string MyConfigFileName(bool inUserFolder, bool createFolder, const std::string& subFolder) {
    return MyUserFileName(".ini", inUserFolder, createFolder, subFolder);
}

std::string MyConfigFileName(std::string_view suffix, bool inUserFolder, bool createFolder,
                             const std::string& subFolder) {
    return ChangeFileExt(MyUserFileName("", inUserFolder, createFolder, subFolder) + std::string(suffix), ".ini");
}

std::string GetVersion(uint32_t) { return "N/A"; }

std::string DefaultFileExt(std::string_view fileName, std::string_view ext) {
    if (!ExtractFileExt(fileName).empty()) return std::string(fileName);
    return ChangeFileExt(fileName, ext);
}

int32_t MyFileSize(const std::string& fileName) {
    if (fileName.empty()) return -1;
    std::vector<std::string> candidates;
    if (HasWildcards(ExtractFileName(fileName))) {
        const std::string folder = ExtractFilePath(fileName);
        // The matches are bare names, so the folder is put back in front before their status is
        // read.
        for (const std::string& name : MatchingNames(fileName)) candidates.push_back(folder + name);
    } else {
        candidates.push_back(fileName);
    }
    for (const std::string& candidate : candidates) {
        station::files::FileStatus status;
        // Folders and other non-regular entries are passed over, so a later match can still supply
        // the size.
        if (station::files::StatusOf(candidate, status) == 0 && status.kind == station::files::FileKind::Regular)
            return static_cast<int32_t>(std::min<int64_t>(status.size, INT32_MAX));
    }
    return -1;
}

void RaiseDataFileOpenError(const std::string& fileName, int error) {
    // This marker comes from the file layer and is not a system error number, so the exception
    // carries EINVAL instead.
    if (error == station::files::kNotRegular)
        throw EInOutError(Format("Cannot open file \"%s\" (not a regular file)", {fileName}), EINVAL);
    throw EInOutError(Format(error == EISDIR ? "Cannot read file \"%s\" (I/O error %d)"
                                             : "Cannot open file \"%s\" (I/O error %d)",
                             {fileName, error}),
                      error);
}

// The caller owns the returned descriptor and has to close it, as ASCIIFile does.
int OpenDataFile(const std::string& fileName) {
    int fd = -1;
    if (const int error = station::files::OpenRegularFile(fileName, fd); error != 0) RaiseDataFileOpenError(fileName, error);
    return fd;
}

bool ASCIIFile(const std::string& fileName) {
    if (!FileExists(fileName)) return false;
    const int fd = OpenDataFile(fileName);
    unsigned char buffer[512];
    size_t total = 0;
    const int error = station::files::ReadFully(fd, buffer, sizeof buffer, total);
    // Closed before the error is examined, so the descriptor is released when the exception is
    // thrown too.
    station::files::Close(fd);
    if (error != 0) throw EInOutError(Format("Cannot read file \"%s\" (I/O error %d)", {fileName, error}), error);
    // Only the bytes actually read are tested. An empty file has none and therefore counts as
    // text.
    return std::all_of(buffer, buffer + total, [](unsigned char b) {
        return b == 9 || b == 10 || b == 13 || b == 26 || b >= 32;
    });
}

void GetFileList(const std::string& mask, std::vector<std::string>* list) {
    if (list == nullptr) return;
    *list = MatchingNames(mask);
}

std::string IncFileName(std::string_view fileName, int32_t delta) {
    const std::string name = ExtractFileName(fileName);
    // The extension is set aside, so digits in it are not counted up: "/data/run09.sp" with 1
    // gives "/data/run10.sp". A name without digits before its extension raises IncName's
    // EConvertError.
    return ExtractFilePath(fileName) + IncName(ChangeFileExt(name, ""), delta) + ExtractFileExt(name);
}

std::string MakeValidFileName(std::string_view name) {
    // Expects a bare name: a "/" is replaced as well, so a path would lose its folders.
    std::string s = ReplaceChars(name, CharSet::Of("\"*/:<>?\\|"), '_');
    if (!s.empty() && s.front() == ' ') s.front() = '_';
    if (!s.empty() && s.back() == ' ') s.back() = '_';
    return s;
}

std::vector<std::string> CommandLineParameters() {
    if (std::optional<std::vector<std::string>> overridden = gCommandLine.Get()) return *overridden;
    return ProcCommandLine();
}

bool FindSwitch(std::string_view name) {
    for (const std::string& p : CommandLineParameters())
        if (p.size() >= 1 && (p[0] == '-' || p[0] == '/') && SameText(std::string_view(p).substr(1), name))
            return true;
    return false;
}

bool FindParameterFileName(std::string_view ext, std::string& fileName) {
    // Cleared first, so no earlier name remains when nothing matches.
    fileName.clear();
    for (const std::string& p : CommandLineParameters()) {
        const std::string t = Trim(p);
        if (t.empty() || t[0] == '-' || t[0] == '/') continue;
        if (ext.empty() || SameText(ExtractFileExt(t), ext)) {
            fileName = t;
            return true;
        }
    }
    return false;
}

bool FileAge(const std::string& fileName, TDateTime& dateTime) {
    station::files::FileStatus status;
    if (fileName.empty() || station::files::StatusOf(fileName, status) != 0) return false;
    dateTime = UnixToDateTime(status.modified.tv_sec);
    return true;
}

std::string GetFullFileInfo(const std::string& fileName) {
    TDateTime age;
    if (!fileName.empty() && FileAge(fileName, age)) return fileName + ", " + DateTimeToStr(age);
    return fileName;
}

bool EjectVolume(const std::string& path) {
    EjectVolumeService service = gEjectService.Get();
    // An empty function tests as false, which is how the default unmounting is chosen.
    return service ? service(path) : station::UnmountVolume(path);
}

std::optional<std::string> SetMyFileNameOverride(std::optional<std::string> path) {
    // Passing the returned value back to this function restores the earlier state; the other two
    // setters work the same way.
    return gMyFileName.Set(std::move(path));
}

std::optional<std::vector<std::string>> SetCommandLineOverride(std::optional<std::vector<std::string>> parameters) {
    return gCommandLine.Set(std::move(parameters));
}

EjectVolumeService SetEjectVolumeService(EjectVolumeService service) { return gEjectService.Set(std::move(service)); }

}  // namespace lumo
