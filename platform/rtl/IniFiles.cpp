/*
 * Keeps ini text as an ordered list of sections with ordered entries, so comments and order
 * survive a load and a save while blank lines are laid out anew. Loading goes from the file read
 * through line splitting to SetStrings, which builds the sections; saving goes back through
 * GetStrings and RenderText to a file replacement. The typed reads and writes are conversions
 * around ReadString and WriteString. Section and key names match without regard to case, and the
 * first of several equal names is the one found.
 */
#include "rtl/IniFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdint>

#include "files/Files.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Separators.h"
#include "rtl/NumberText.h"
#include "rtl/Text.h"

namespace lumo {

namespace {

// Ini files are configuration, not data: anything larger is refused before it is read.
constexpr int64_t MaxIniFileSize = 64 * 1024 * 1024;


[[noreturn]] void RaiseFileError(const char* What, const std::string& Path, int Err) {
    throw EInOutError(std::string(What) + " \"" + Path + "\": " + station::files::ErrorText(Err), Err);
}

// Splits at LF, CR LF or CR.
TStrings SplitLines(std::string_view Text) {
    TStrings Lines;
    size_t Start = 0;
    for (size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] != '\n' && Text[I] != '\r') continue;
        Lines.emplace_back(Text.substr(Start, I - Start));
        // Skips the LF of a CR LF pair, which would otherwise end a second, empty line: "a", CR,
        // LF, "b" gives just "a" and "b".
        if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
        Start = I + 1;
    }
    if (Start < Text.size()) Lines.emplace_back(Text.substr(Start));
    return Lines;
}

// Exists turns true only after a full read, so the caller can tell an absent file from an empty
// one, as both return an empty text.
std::string ReadWholeFile(const std::string& Path, bool& Exists) {
    Exists = false;
    std::string Data;
    const int Err = station::files::ReadRegularFile(Path, Data, MaxIniFileSize);
    // Nothing there, or a folder: no ini file. A FIFO, device or socket is refused, unread: the
    // settings it stands for are not there.
    if (Err == ENOENT || Err == ENOTDIR || Err == EISDIR) return {};
    if (Err == station::files::kNotRegular)
        throw EInOutError("Cannot read ini file \"" + Path + "\": " + station::files::ErrorText(Err), EINVAL);
    if (Err == EFBIG) throw EInOutError("Ini file \"" + Path + "\" is too large", EFBIG);
    if (Err != 0) RaiseFileError("Cannot read ini file", Path, Err);
    Exists = true;
    return Data;
}

}  // namespace

// --- TCustomIniFile -------------------------------------------------------------------------

int32_t TCustomIniFile::ReadInteger(const std::string& Section, const std::string& Ident,
                                    int32_t Default) {
    int32_t Value;
    // An absent key reads as "", which is no integer, so it gives Default just as a malformed text
    // does.
    return TryStrToInt(ReadString(Section, Ident, ""), Value) ? Value : Default;
}

void TCustomIniFile::WriteInteger(const std::string& Section, const std::string& Ident,
                                  int32_t Value) {
    WriteString(Section, Ident, std::to_string(Value));
}

bool TCustomIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) {
    std::string Text = ReadString(Section, Ident, "");
    return Text.empty() ? Default : Text[0] == '1';
}

void TCustomIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
    WriteString(Section, Ident, Value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(const std::string& Section, const std::string& Ident,
                                 double Default) {
    // The cast picks the long double overload; without it the call would come back to this one
    // without end.
    return static_cast<double>(ReadFloat(Section, Ident, static_cast<long double>(Default)));
}

long double TCustomIniFile::ReadFloat(const std::string& Section, const std::string& Ident,
                                      long double Default) {
    // An absent key yields Default as text with 15 significant digits, so a default of 1/3 comes
    // back as 0.333333333333333. That text carries the process-wide decimal separator, and the
    // next line turns a comma into "." for the parser.
    std::string Text = ReadString(Section, Ident, FloatToStr(Default));
    if (size_t Comma = Text.find(','); Comma != std::string::npos) Text[Comma] = '.';
    Extended Value;
    return TextToFloat(Text, Value, '.') ? Value : Default;
}

void TCustomIniFile::WriteFloat(const std::string& Section, const std::string& Ident,
                                double Value) {
    // The file gets "." whatever decimal separator the process uses; the thousand separator is
    // passed on as it is.
    ScopedSeparators Point('.', ThousandSeparator());
    WriteString(Section, Ident, FloatToStr(Value));
}

bool TCustomIniFile::SectionExists(const std::string& Section) {
    TStrings Keys;
    ReadSection(Section, Keys);
    // A section without entries counts as absent here; TMemIniFile overrides this and goes by the
    // header alone.
    return !Keys.empty();
}

bool TCustomIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
    TStrings Keys;
    ReadSection(Section, Keys);
    for (const std::string& K : Keys)
        if (SameText(K, Ident)) return true;
    return false;
}

// --- TMemIniFile ----------------------------------------------------------------------------

void TMemIniFile::TSection::Reindex() {
    Index.clear();
    // emplace keeps the index already stored for a key, so the first of two equal keys stays the
    // one found.
    for (size_t I = 0; I < Entries.size(); ++I)
        if (!Entries[I].Comment) Index.emplace(LowerCase(Entries[I].Key), I);
}

// The result points into Entries and holds only until an entry is added or removed.
TMemIniFile::TEntry* TMemIniFile::TSection::Find(const std::string& Key) {
    auto It = Index.find(LowerCase(Key));
    return It == Index.end() ? nullptr : &Entries[It->second];
}

void TMemIniFile::TSection::Append(TEntry Entry) {
    // Must come before the push: the old size is the new entry's index, and the move below may
    // empty Entry's key.
    if (!Entry.Comment) Index.emplace(LowerCase(Entry.Key), Entries.size());
    Entries.push_back(std::move(Entry));
}

TMemIniFile::TMemIniFile(const std::string& FileName) : TCustomIniFile(FileName) {
    if (FileName.empty()) return;
    bool Exists;
    std::string Text = ReadWholeFile(FileName, Exists);
    if (Exists) LoadText(Text);
}

void TMemIniFile::LoadText(const std::string& Text) {
    SetStrings(SplitLines(station::files::WithoutByteOrderMark(Text)));
}

void TMemIniFile::SetStrings(const TStrings& Lines) {
    FSections.clear();
    TSection* Current = nullptr;  // the section that takes key lines; none before the first
    TSection* LeadingComments = nullptr;
    for (const std::string& Raw : Lines) {
        std::string Line = Trim(Raw);
        if (Line.empty()) continue;
        if (Line.size() >= 2 && Line.front() == '[' && Line.back() == ']') {
            FSections.push_back(TSection{Trim(Line.substr(1, Line.size() - 2)), false, {}, {}});
            Current = &FSections.back();
            // The push above may have moved the sections, so the old pointer must not be used
            // again.
            LeadingComments = nullptr;
            continue;
        }
        bool Comment = Line[0] == ';';
        if (!Current) {
            if (!Comment) continue;  // a key line outside every section is dropped
            // The first comment above all sections becomes a section of its own with that line as
            // Name; further ones become its entries.
            if (!LeadingComments) {
                FSections.push_back(TSection{Line, true, {}, {}});
                LeadingComments = &FSections.back();
            } else {
                LeadingComments->Append(TEntry{"", Line, true});
            }
            continue;
        }
        if (Comment) {
            Current->Append(TEntry{"", Line, true});
            continue;
        }
        size_t Eq = Line.find('=');
        // GetStrings writes such a line as "=text", which parses back to the same entry.
        if (Eq == std::string::npos)
            Current->Append(TEntry{"", Line, false});
        else
            Current->Append(TEntry{Trim(Line.substr(0, Eq)), Trim(Line.substr(Eq + 1)), false});
    }
    // SetStrings counts as a load even when called directly, so the content starts out unmodified.
    FModified = false;
}

TStrings TMemIniFile::GetStrings() const {
    TStrings Lines;
    for (size_t S = 0; S < FSections.size(); ++S) {
        if (S > 0) Lines.emplace_back();
        const TSection& Sec = FSections[S];
        Lines.push_back(Sec.Comment ? Sec.Name : "[" + Sec.Name + "]");
        for (const TEntry& E : Sec.Entries)
            Lines.push_back(E.Comment ? E.Value : E.Key + "=" + E.Value);
    }
    return Lines;
}

std::string TMemIniFile::RenderText(const char* LineBreak) const {
    std::string Text;
    for (const std::string& Line : GetStrings()) {
        Text += Line;
        Text += LineBreak;
    }
    return Text;
}

void TMemIniFile::Clear() {
    FSections.clear();
    FModified = true;
}

TMemIniFile::TSection* TMemIniFile::FindSection(const std::string& Name) {
    // Comment sections are passed over, since their Name holds a comment line. Where a name occurs
    // twice, this lookup reaches just the first section, though GetStrings writes both.
    for (TSection& S : FSections)
        if (!S.Comment && SameText(S.Name, Name)) return &S;
    return nullptr;
}

TMemIniFile::TSection& TMemIniFile::ForceSection(const std::string& Name) {
    if (TSection* S = FindSection(Name)) return *S;
    // The push can move the sections, so a TSection pointer obtained earlier must not be used
    // after it.
    FSections.push_back(TSection{Name, false, {}, {}});
    return FSections.back();
}

std::string TMemIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                    const std::string& Default) {
    TSection* S = FindSection(Section);
    TEntry* E = S ? S->Find(Ident) : nullptr;
    return E ? E->Value : Default;
}

void TMemIniFile::WriteString(const std::string& Section, const std::string& Ident,
                              const std::string& Value) {
    TSection& S = ForceSection(Section);
    // An existing key keeps its position and a new one goes to the end of the section; the content
    // is marked modified even when the value stays the same.
    if (TEntry* E = S.Find(Ident))
        E->Value = Value;
    else
        S.Append(TEntry{Ident, Value, false});
    FModified = true;
}

void TMemIniFile::ReadSection(const std::string& Section, TStrings& Strings) {
    Strings.clear();
    if (TSection* S = FindSection(Section))
        for (const TEntry& E : S->Entries)
            if (!E.Comment) Strings.push_back(E.Key);
}

void TMemIniFile::ReadSections(TStrings& Strings) {
    Strings.clear();
    for (const TSection& S : FSections)
        if (!S.Comment) Strings.push_back(S.Name);
}

void TMemIniFile::ReadSectionValues(const std::string& Section, TStrings& Strings) {
    Strings.clear();
    if (TSection* S = FindSection(Section))
        for (const TEntry& E : S->Entries)
            if (!E.Comment) Strings.push_back(E.Key + "=" + E.Value);
}

void TMemIniFile::EraseSection(const std::string& Section) {
    for (auto It = FSections.begin(); It != FSections.end(); ++It)
        if (!It->Comment && SameText(It->Name, Section)) {
            // The erase invalidates It, so the search ends here; a later section of the same name
            // remains and is the one found from now on.
            FSections.erase(It);
            FModified = true;
            return;
        }
}

void TMemIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
    TSection* S = FindSection(Section);
    if (!S) return;
    auto It = S->Index.find(LowerCase(Ident));
    if (It == S->Index.end()) return;
    S->Entries.erase(S->Entries.begin() + static_cast<std::ptrdiff_t>(It->second));
    // The entries behind the erased one have moved down by one, so their stored indices are stale.
    // With a=1, b=2, a=3, deleting "a" leaves b at 0 and the second a at 1, and ReadString then
    // returns "3" for it.
    S->Reindex();
    FModified = true;
}

bool TMemIniFile::SectionExists(const std::string& Section) { return FindSection(Section); }

bool TMemIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
    TSection* S = FindSection(Section);
    return S && S->Find(Ident);
}

void TMemIniFile::UpdateFile() {
    WriteFileReplacing(FileName(), RenderText("\r\n"));
    // Reached only when the write did not throw, so a failed save leaves the flag as it was.
    FModified = false;
}

// --- Writing files --------------------------------------------------------------------------

void WriteFileReplacing(const std::string& Path, const std::string& Data) {
    if (Path.empty()) throw EInOutError("Cannot write a file without a name", ENOENT);
    if (const int Err = station::files::ReplaceFile(Path, Data); Err != 0)
        RaiseFileError("Cannot write file", Path, Err);
}

}  // namespace lumo
