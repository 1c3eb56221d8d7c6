#pragma once
// The library's toolbox: text and word routines, flags and rectangles, number texts,
// engineering prefixes and step rounding, and the routines that find the library's own file.
// Texts are 8-bit with 1-based positions; no routine converts an encoding.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/Extended.h"
#include "rtl/Format.h"
#include "rtl/Rect.h"
#include "rtl/Set.h"
#include "rtl/Text.h"
#include "rtl/Variant.h"

namespace lumo {

using TSysCharSet = CharSet;

enum TZkRectToSquarePos { spUpperLeft, spCenter };

// An exception with an error identifier; the library raises it nowhere.
class EZkErrorIDException : public Exception {
public:
    EZkErrorIDException(std::string message, int32_t errorID)
        : Exception(std::move(message)), ErrorID(errorID) {}
    static EZkErrorIDException CreateError(std::string message, int32_t errorID) {
        return EZkErrorIDException(std::move(message), errorID);
    }
    static EZkErrorIDException CreateFmtError(std::string_view format,
                                              std::initializer_list<FormatArg> args, int32_t errorID) {
        return EZkErrorIDException(Format(format, args), errorID);
    }

    int32_t ErrorID;
};

// ---- Words -------------------------------------------------------------------------------
// A word is the text between two delimiters: every delimiter ends a word, so adjacent
// delimiters enclose an empty word. Words are numbered from 1.

bool CharInSet(char c, const TSysCharSet& set);
// 0 for an empty text, otherwise 1 + the number of delimiters.
int32_t GetWordCount(std::string_view text, const TSysCharSet& delimiters);
// Words N .. N+Count-1 with the delimiters between them; empty beyond the last word.
std::string GetWord(std::string_view text, int32_t n, const TSysCharSet& delimiters, uint16_t count = 1);
// Every word in order, empty words included; nothing for an empty text.
void GetWords(std::string_view text, const TSysCharSet& delimiters, std::vector<std::string>& list);

// ---- Texts -------------------------------------------------------------------------------

// Without any blank.
std::string TrimSpaces(std::string_view text);
// Position of the last `sub` that begins at or before `start` (0: as late as fits); 0 for none.
int32_t PosRight(std::string_view sub, std::string_view text, uint32_t start = 0);
// Splits at the first (or, fromRight, the last) `ch`. Without it: false, and `text` goes to
// left (or, fromRight, to right).
bool SplitString(std::string_view text, char ch, bool fromRight, std::string& left, std::string& right);
// Returns the part before the first `ch` and leaves the rest in `text`; without `ch` returns
// all and leaves `text` empty.
std::string LeftString(std::string& text, char ch);
// Returns the part after the last `ch` and leaves the part before it in `text`; without `ch`
// returns all and leaves `text` empty.
std::string RightString(std::string& text, char ch);
// The part before the first `ch`, all of `text` without it.
std::string LeftStringOnly(std::string_view text, char ch);
// The part after the last `ch`, empty without it.
std::string RightStringOnly(std::string_view text, char ch);
// Replaces what stands between the first and second `ch` by `newText`.
std::string ReplaceEmbeddedString(std::string_view text, std::string_view newText, char ch);
std::string ReplaceChars(std::string_view text, const TSysCharSet& set, char newChar);
std::string GetDefaultString(std::string_view text, std::string_view defaultText);
// Two upper-case hexadecimal digits per byte.
std::string BinaryStringToHexString(std::string_view bytes);
// One byte per pair of digits; conversion stops at the first pair holding another character,
// the rest of the result (length div 2) stays zero; an odd last digit is ignored.
std::string HexStringToBinaryString(std::string_view hex);
// Every character other than A-Z, a-z, 0-9 becomes "_"; `prefix` goes in front of an empty
// result or one that begins with a digit.
std::string MakeValidIdentifier(std::string_view text, std::string_view prefix);
// Adds `delta` to the number at the end of `name`, keeping its width ('abc009' + 1 = 'abc010');
// a negative result becomes 0. Raises EConvertError when the name has no trailing digits or
// the number or result does not fit 32 bits.
std::string IncName(std::string_view name, int32_t delta);

// BaseName (tryBareName) or BaseName1, counting up while `owner` already owns a component of
// that name. Owner is any component type with FindComponent(name) returning null when absent.
template <typename Owner>
std::string GetUniqueComponentName(const Owner* owner, const std::string& baseName, bool tryBareName) {
    int number = tryBareName ? 0 : 1;
    auto candidate = [&] { return number == 0 ? baseName : baseName + IntToStr(number); };
    if (owner == nullptr) return candidate();
    while (owner->FindComponent(candidate()) != nullptr) ++number;
    return candidate();
}

// ---- Flags and values --------------------------------------------------------------------

void ClearFlag(uint8_t& flags, uint8_t flag);
void ClearFlag(uint16_t& flags, uint16_t flag);
void ClearFlag(uint32_t& flags, uint32_t flag);
// Sets (value true) or clears the bits of `flag`; returns `flags` as it was before.
uint8_t SetFlag(uint8_t& flags, uint8_t flag, bool value);
void SetFlag(uint16_t& flags, uint16_t flag);
void SetFlag(uint32_t& flags, uint32_t flag);
// All bits of `flag` set (an empty flag always is).
bool FlagIsSet(uint16_t flags, uint16_t flag);
bool FlagIsSet(uint32_t flags, uint32_t flag);
bool FlagIsSet(uint64_t flags, uint64_t flag);
// The bits of a set value stored in `storageBytes` bytes (1, 2 or 4); 0 for another storage.
uint32_t Set2Bit(unsigned storageBytes, const void* setValue);
// b0 b1 b2 b3 -> b3 b2 b1 b0.
uint32_t LittleEndianToBigEndian(uint32_t value);
// b0 b1 b2 b3 -> b1 b0 b3 b2.
uint32_t LittleEndianToBigEndianSwap(uint32_t value);

template <typename T>
T* IfThen(bool condition, T* a, T* b) {
    return condition ? a : b;
}

// Orders Left/Right and Top/Bottom.
void Normalize(TRect& rect);
TRect NormalizeRect(TRect rect);
// Shrinks the longer side to the shorter one, anchored at the upper left or the centre.
void RectToSquare(TRect& rect, TZkRectToSquarePos pos);

// ---- Number texts ------------------------------------------------------------------------
// Numbers are read with "," or "." as decimal point: the first "," counts as the point.

// The first "," becomes "." and the locale-free grammar applies; value is 0 on failure.
bool StrFloat(std::string_view text, Extended& value);
Extended StrFloatDef(std::string_view text, Extended defaultValue);
// StrFloat, else NaN / -INF / INF when the text contains "NAN", "-INF", "INF" (in this order,
// case-sensitive, anywhere); else raises EConvertError 'Str2Float failed for "<text>"'.
Extended Str2Float(std::string_view text);
// StrFloat, else the three names as Str2Float, else the number left after dropping leading
// characters and cutting at the first one that cannot belong to a number ("+,-.0123456789E").
bool StrFloatTrim(std::string_view text, Extended& value);
Extended StrFloatTrim(std::string_view text);
// The whole text as a 32-bit integer (blanks, sign, decimal or "$" hexadecimal).
bool StrInt(std::string_view text, int32_t& value);
// `defaultValue` for null; otherwise the variant's conversion (raises EConvertError).
Extended VarToFloat(const Variant& v, Extended defaultValue);
int32_t VarToInt(const Variant& v, int32_t defaultValue);
// "1500 ms", "5 s", "2 min" ("0 min" for 0).
std::string MillisecondsToString(int32_t ms);

// ---- Engineering prefixes ----------------------------------------------------------------

struct TUnitRec {
    int32_t Exponent;
    const char* Prefix;
};
// Rows -5 .. 4: f p \xB5 m (none) k M G T. Raises ERangeError outside that range.
const TUnitRec& NUnits(int index);

// E = log10 |X| rounded half away from zero (0 for X = 0 or not finite); returns 10^E.
Extended GetExp(Extended x, int32_t& e);
// As GetExp, with E lowered to the prefix's exponent (floor of E/3, rows -5 .. 4).
Extended GetExpAndPrefix(Extended x, int32_t& e, std::string& prefix);
// X scaled to go with `prefix` (316.3 -> 0.3163 "k").
Extended FloatToUnit(Extended x, std::string& prefix);
// As GetExpAndPrefix without a prefix, but E div 3 truncates toward zero.
Extended FloatToEng(Extended x, int32_t& e);
// Halves away from zero: Digits < 0 keep decimals, > 0 give multiples of 10^Digits.
Extended ZkRoundTo(Extended x, int32_t digits);
// Rounds the mantissa (X / GetExp(X)) to `digits` decimals.
Extended ZkRoundToScientific(Extended x, uint8_t digits);

// ---- Steps and ranges --------------------------------------------------------------------

enum TzkDateTimeInterval { dtiSeconds, dtiMinutes, dtiHours, dtiDays, dtiMonths, dtiYears };

// A step of 1, 2 or 5 times a power of ten for the span of min and max.
void GetSteps(Extended min, Extended max, Extended& step, Extended& decade);
// Widens the interval outward to whole multiples of `step`; a step that is 0, negative or not
// finite leaves both unchanged.
void RoundToSteps(Extended& a, Extended& b, Extended step);
// Widens a date-time interval to whole units of `interval`; `step` is not used. Values outside
// the years 1 .. 9999 stay unchanged.
void RoundToStepsDateTime(Extended& min, Extended& max, Extended step, TzkDateTimeInterval interval);
void GetDateTimeStepInterval(Extended min, Extended max, TzkDateTimeInterval& interval);
// Always 1.
void GetDateTimeSteps(Extended min, Extended max, TzkDateTimeInterval interval, Extended& steps);
// The same day at 23:59:59.000.
TDateTime ZkEndOfTheDay(TDateTime dateTime);

// Max when x > max, else min when x < min, else x.
Extended Match(Extended x, Extended min, Extended max);
int64_t Match(int64_t x, int64_t min, int64_t max);
// min <= x <= max; NaN never is.
bool IsInRange(int32_t x, int32_t min, int32_t max);
bool IsInRange(Extended x, Extended min, Extended max);
// Exchanges a and b when a > b.
void Normalize(Extended& a, Extended& b);
void Normalize(double& a, double& b);
void Normalize(int32_t& a, int32_t& b);
void Normalize(uint16_t& a, uint16_t& b);
void Normalize(uint8_t& a, uint8_t& b);
// Same within 1e-4 relative (of the smaller magnitude) or 1e-4 absolute, compared in single
// precision. NaN is the same as NaN only; infinities (as doubles) match any infinity.
bool SafeSameValue(Extended a, Extended b);

// ---- Own file, paths and files -----------------------------------------------------------

// The file of the loaded image holding this code (from the loader); with resolveLink, the
// target of that path when it is a symbolic link (a relative target taken from the link's
// folder). Empty when the loader has no record.
std::string MyFileName(bool resolveLink);
// The folder of MyFileName(false), ending with "/".
std::string HomePath();
// MyFileName(false) with its extension replaced by `ext`, a shared library's version counting as
// part of its extension ("libLUMO4.so.1" -> "libLUMO4" + ext). inUserFolder raises
// "Not implemented on non-Windows platforms!!"; createFolder and subFolder take no part.
std::string MyUserFileName(std::string_view ext, bool inUserFolder = false, bool createFolder = false,
                           const std::string& subFolder = {});
// The library's path with the extension ".ini".
std::string MyConfigFileName(bool inUserFolder = false, bool createFolder = false,
                             const std::string& subFolder = {});
// The library's path without extension, then `suffix`, then the extension replaced by ".ini".
std::string MyConfigFileName(std::string_view suffix, bool inUserFolder = false,
                             bool createFolder = false, const std::string& subFolder = {});
inline std::string MyConfigFileName(const char* suffix, bool inUserFolder = false,
                                    bool createFolder = false, const std::string& subFolder = {}) {
    return MyConfigFileName(std::string_view(suffix), inUserFolder, createFolder, subFolder);
}
// Always "N/A".
std::string GetVersion(uint32_t version = 0);
// `fileName` with `ext` when it has no extension.
std::string DefaultFileExt(std::string_view fileName, std::string_view ext);
// Size of the first file (by name) matching `fileName`, which may hold "*" and "?" in its
// last part; -1 for an empty name or no match; INT32_MAX for 2 GiB and more.
int32_t MyFileSize(const std::string& fileName);
// Whether the first 512 bytes are text (tab, LF, CR, 26, or 32 .. 255). False for a missing
// file; raises EInOutError when an existing file cannot be read.
bool ASCIIFile(const std::string& fileName);
// Opens a regular file for reading without waiting (a FIFO there is no data file); the
// descriptor, or EInOutError: "Cannot open file "<name>" (not a regular file)", "Cannot read
// file "<name>" (I/O error 21)" for a folder, "Cannot open file "<name>" (I/O error <n>)".
int OpenDataFile(const std::string& fileName);
// Raises OpenDataFile's error for a file that could not be opened with `error`.
[[noreturn]] void RaiseDataFileOpenError(const std::string& fileName, int error);
// When `list` is given: the sorted names of the entries matching `mask` ("*", "?" in its last
// part), folders included, "." and ".." left out.
void GetFileList(const std::string& mask, std::vector<std::string>* list);
// The folder, IncName of the name without extension, then the extension.
std::string IncFileName(std::string_view fileName, int32_t delta);
// " * / : < > ? \ | become "_"; then a blank first or last character becomes "_".
std::string MakeValidFileName(std::string_view name);
// A parameter "-Name" or "/Name" (any letter case) on the host's command line.
bool FindSwitch(std::string_view name);
// The first parameter that is no switch and has extension `ext` (any case; any extension for
// an empty `ext`).
bool FindParameterFileName(std::string_view ext, std::string& fileName);
// Last modification as a local date-time; false (dateTime untouched) when there is no such file.
bool FileAge(const std::string& fileName, TDateTime& dateTime);
// `fileName`, then ", " and its modification time as "yyyy-mm-dd hh:nn:ss" when known.
std::string GetFullFileInfo(const std::string& fileName);
// Unmounts the volume holding `path` through the eject service; its success flag. Limit: it only
// unmounts the file system that holds the path, neither powering down nor ejecting the medium,
// and never unmounts "/".
bool EjectVolume(const std::string& path);

// ---- Seams -------------------------------------------------------------------------------

// Replaces the path the loader reports for MyFileName (nullopt restores the loader's); returns
// the previous override.
std::optional<std::string> SetMyFileNameOverride(std::optional<std::string> path);
// Replaces the host's command-line parameters, program name excluded (nullopt restores
// /proc/self/cmdline); returns the previous override.
std::optional<std::vector<std::string>> SetCommandLineOverride(std::optional<std::vector<std::string>> parameters);
// The host's command-line parameters, program name excluded.
std::vector<std::string> CommandLineParameters();

using EjectVolumeService = std::function<bool(const std::string& path)>;
// Replaces the eject service (an empty function restores the default, which unmounts the
// mount point holding the path with umount2 and is false when not permitted); returns the
// previous one.
EjectVolumeService SetEjectVolumeService(EjectVolumeService service);

}  // namespace lumo
