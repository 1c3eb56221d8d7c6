// Ini files of the spectrometer library and the persistence of published properties in them.
#pragma once

#include <string>

#include "rtl/Extended.h"
#include "rtl/IniFiles.h"
#include "rtl/Streams.h"

namespace lumo {

class TObject;
class TClass;
struct TPropInfo;

// The ini file of the configuration files.
//
// Freed, it writes its whole content back (CR LF line ends), even when nothing changed, when
// the file existed and was writable at construction. Over a missing or read-only file it is
// read-only: it writes only when something was written into it, and then creates the file.
// Set read-only by the caller, it never writes. The destructor never throws: a failed write is
// reported through the debug controller; UpdateFile raises.
class TZkIniFile : public TMemIniFile {
public:
    explicit TZkIniFile(const std::string& FileName);
    ~TZkIniFile() override;

    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);

    // The section's key=value lines.
    void GetSection(const std::string& Section, TStrings& Strings);
    // The section's lines, each cut to the text after its last "=".
    void ReadSectionValuesOnly(const std::string& Section, TStrings& Strings);

    void ReadSetProp(const std::string& Section, const std::string& Key, TObject* Instance,
                     const std::string& PropName, bool UseCurrent);
    void WriteSetProp(const std::string& Section, const std::string& Key, TObject* Instance,
                      const std::string& PropName);
    // Sets the property from the member name in Key; a failure leaves the property as it was.
    void ReadEnumProp(const std::string& Section, const std::string& Key, TObject* Instance,
                      const std::string& PropName);
    void WriteEnumProp(const std::string& Section, const std::string& Key, TObject* Instance,
                       const std::string& PropName);

private:
    bool FReadOnly = false;
    bool FReadOnlyByCaller = false;
};

// An ini text held in a stream that the caller owns. Lines are written with LF; writing
// replaces the whole stream content. Freed, it writes back when the content changed
// (a failure there is ignored).
class TZkStreamIniFile : public TMemIniFile {
public:
    explicit TZkStreamIniFile(TStream* Stream);
    ~TZkStreamIniFile() override;

    TStream* Stream() const { return FStream; }
    // Replaces the content by the stream's lines (read from position 0); empty without a stream.
    void LoadValuesFromStream();
    void UpdateFile() override;

private:
    TStream* FStream;
};

// A plain ini file: loaded at construction, every change written to the file at once.
class TIniFile : public TMemIniFile {
public:
    using TMemIniFile::TMemIniFile;

    void WriteString(const std::string& Section, const std::string& Ident,
                     const std::string& Value) override;
    void EraseSection(const std::string& Section) override;
    void DeleteKey(const std::string& Section, const std::string& Ident) override;
};

// Set properties as "[a,c]": on a failure (a name that is no member) the property keeps the
// value it had; a missing key gives the current value with UseCurrent, the empty set without.
void ReadSetProp(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                 TObject* Instance, const std::string& PropName, bool UseCurrent);
void WriteSetProp(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                  TObject* Instance, const std::string& PropName);
// False for an empty or missing key and when the name is no member (the property stays).
bool ReadEnumProp(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                  TObject* Instance, const std::string& PropName);
void WriteEnumProp(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                   TObject* Instance, const std::string& PropName);

// Key read with "," or "." as decimal separator; Default when it is missing or no number.
Extended IniReadFloat(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                      Extended Default);

// The section's key=value lines into List, a line "Key=" given as "Key"; nothing without an
// ini or a list.
void GetIniFileSection(TCustomIniFile* Ini, const std::string& Section, TStrings* List);
// Writes each line "key=value" (a line without "=" is a key with an empty value), erasing the
// section first when EraseFirst is set; nothing without an ini or a list.
void WriteIniFileSection(TCustomIniFile* Ini, const std::string& Section, const TStrings* List,
                         bool EraseFirst);

// Published properties of Instance under the keys Prefix + property name: the given list, the
// properties from BaseClass down to Instance's class, or all of them.
void ReadObjectFromIni(TCustomIniFile& Ini, const std::string& Section, TObject* Instance,
                       const TPropInfo* const* Props, int Count, const std::string& Prefix = "");
void ReadObjectFromIni(TCustomIniFile& Ini, const std::string& Section, TObject* Instance,
                       const TClass* BaseClass, const std::string& Prefix = "");
void ReadObjectFromIni(TCustomIniFile& Ini, const std::string& Section, TObject* Instance,
                       const std::string& Prefix = "");
void WriteObjectToIni(TCustomIniFile& Ini, const std::string& Section, TObject* Instance,
                      const TPropInfo* const* Props, int Count, const std::string& Prefix = "");
void WriteObjectToIni(TCustomIniFile& Ini, const std::string& Section, TObject* Instance,
                      const TClass* BaseClass, const std::string& Prefix = "");
void WriteObjectToIni(TCustomIniFile& Ini, const std::string& Section, TObject* Instance,
                      const std::string& Prefix = "");

// One object-typed property under Key: a component reference, or the object's own properties.
void ReadClassProp(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                   TObject* Instance, const std::string& PropName);
void WriteClassProp(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                    TObject* Instance, const std::string& PropName);

}  // namespace lumo
