// In-memory ini files: sections of key=value lines, held in memory and written back whole.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumo {

using TStrings = std::vector<std::string>;

// What every ini-file object offers; the persistence routines work on this interface.
class TCustomIniFile {
public:
    explicit TCustomIniFile(std::string FileName) : FFileName(std::move(FileName)) {}
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;
    virtual ~TCustomIniFile() = default;

    const std::string& FileName() const { return FFileName; }

    virtual std::string ReadString(const std::string& Section, const std::string& Ident,
                                   const std::string& Default) = 0;
    virtual void WriteString(const std::string& Section, const std::string& Ident,
                             const std::string& Value) = 0;
    // Key names of the section, in file order.
    virtual void ReadSection(const std::string& Section, TStrings& Strings) = 0;
    virtual void ReadSections(TStrings& Strings) = 0;
    // The section's lines as "key=value".
    virtual void ReadSectionValues(const std::string& Section, TStrings& Strings) = 0;
    virtual void EraseSection(const std::string& Section) = 0;
    virtual void DeleteKey(const std::string& Section, const std::string& Ident) = 0;
    virtual void UpdateFile() = 0;

    // The default when the text is no 32-bit integer (decimal, or hexadecimal after "$").
    virtual int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default);
    virtual void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
    // True when the text begins with "1"; the default when it is empty.
    virtual bool ReadBool(const std::string& Section, const std::string& Ident, bool Default);
    virtual void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
    // Reads the text with Default's "%g" text as fallback and accepts "," or "." as decimal
    // separator; a text that is no number gives Default.
    virtual double ReadFloat(const std::string& Section, const std::string& Ident, double Default);
    long double ReadFloat(const std::string& Section, const std::string& Ident, long double Default);
    virtual void WriteFloat(const std::string& Section, const std::string& Ident, double Value);

    virtual bool SectionExists(const std::string& Section);
    virtual bool ValueExists(const std::string& Section, const std::string& Ident);

private:
    std::string FFileName;
};

// The whole content in memory: loaded at construction, written only by UpdateFile.
//
// Reading: lines end in LF, CR LF or CR; each is trimmed and empty ones are dropped; "[name]"
// opens a section; a line beginning with ";" is a comment kept in its place; inside a section
// a line with "=" is key=value (both trimmed at the first "="), a line without "=" an entry
// with an empty key; other lines before the first section are dropped.
class TMemIniFile : public TCustomIniFile {
public:
    // Loads FileName when it names an existing file; raises EInOutError when it cannot be read.
    explicit TMemIniFile(const std::string& FileName);

    std::string ReadString(const std::string& Section, const std::string& Ident,
                           const std::string& Default) override;
    void WriteString(const std::string& Section, const std::string& Ident,
                     const std::string& Value) override;
    void ReadSection(const std::string& Section, TStrings& Strings) override;
    void ReadSections(TStrings& Strings) override;
    void ReadSectionValues(const std::string& Section, TStrings& Strings) override;
    void EraseSection(const std::string& Section) override;
    void DeleteKey(const std::string& Section, const std::string& Ident) override;
    bool SectionExists(const std::string& Section) override;
    bool ValueExists(const std::string& Section, const std::string& Ident) override;
    // Writes the rendered content to FileName, CR LF after every line, through a temporary
    // file renamed over the old one (whose mode is kept); raises EInOutError on failure.
    void UpdateFile() override;

    // The content as lines: sections (or leading comments), their entries, one empty line
    // between two sections.
    TStrings GetStrings() const;
    // Replaces the content by the given lines, parsed as a file would be.
    void SetStrings(const TStrings& Lines);
    void Clear();

    // Whether the content changed since it was loaded or last written.
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }

protected:
    // Renders the content, each line followed by LineBreak.
    std::string RenderText(const char* LineBreak) const;
    // Replaces the content by the lines of Text (LF, CR LF or CR line ends).
    void LoadText(const std::string& Text);

private:
    struct TEntry {
        std::string Key;    // empty for a line without "="
        std::string Value;  // the comment line itself for a comment
        bool Comment = false;
    };
    struct TSection {
        std::string Name;  // the comment line itself for a comment before the first section
        bool Comment = false;
        std::vector<TEntry> Entries;
        // Lower-case key to the index of its first entry; rebuilt when entries are removed.
        std::unordered_map<std::string, size_t> Index;
        void Reindex();
        TEntry* Find(const std::string& Key);
        void Append(TEntry Entry);
    };

    TSection* FindSection(const std::string& Name);
    TSection& ForceSection(const std::string& Name);

    std::vector<TSection> FSections;
    bool FModified = false;
};

// Replaces the file at Path with Data (files/Files.h: beside, then renamed; in place for a
// special file or a folder that refuses the rename). Raises EInOutError on failure, leaving the
// previous file as it was.
void WriteFileReplacing(const std::string& Path, const std::string& Data);

}  // namespace lumo
