/*
 * Keeps ini text in memory, with three ways of saving it: TZkIniFile writes back when destroyed,
 * TZkStreamIniFile does so into a stream if something changed, and TIniFile saves as changes are
 * made. The free routines move an object's properties to and from one section by run-time type
 * information. Their public forms build a property list and pass it to ReadProps or WriteProps,
 * which reach held objects through ReadClassValue and WriteClassValue and call themselves again
 * with a longer key prefix. Reader and writer must form the same keys.
 */
#include "base/zkIniFiles.h"

#include "files/Files.h"
#include "rtl/Components.h"
#include "rtl/Exceptions.h"
#include "rtl/StdOut.h"
#include "base/zkDebug.h"
#include "base/zkSysUtils.h"
#include "base/zkTypeInfo.h"

namespace lumo {

namespace {

// A destructor cannot raise: the failed write-back goes to the debug output instead.
void ReportWriteBackFailure(const std::string& Message) {
    // The controller is nil before its initialisation and after its finalisation, and an ini file
    // may be destroyed then. The text goes to standard output in that case, or to standard error
    // when that fails.
    if (TzkDebugController* Controller = ZkDebugController()) {
        Controller->DebugError(nullptr, Message);
        return;
    }
    if (WriteStdOutLine(Message) != 0) WriteStdErrLine(Message);
}

}  // namespace

// --- TZkIniFile -----------------------------------------------------------------------------

TZkIniFile::TZkIniFile(const std::string& FileName) : TMemIniFile(FileName) {
    // Sets FReadOnly alone. The destructor tells a file that cannot be replaced from one the
    // caller declared read-only by FReadOnlyByCaller.
    FReadOnly = station::files::MayReplace(FileName) != 0;
}

TZkIniFile::~TZkIniFile() {
    try {
        // A file found read-only at opening is still written when there are changes, so that a
        // failure gets reported instead of the changes vanishing silently. Changes to a file the
        // caller made read-only are dropped on purpose.
        if (!FReadOnly || (!FReadOnlyByCaller && Modified())) UpdateFile();
    } catch (const std::exception& E) {
        ReportWriteBackFailure(E.what());
    }
}

void TZkIniFile::SetReadOnly(bool Value) {
    // Both flags follow the caller, so passing false also overrides what the constructor found.
    FReadOnly = Value;
    FReadOnlyByCaller = Value;
}

void TZkIniFile::GetSection(const std::string& Section, TStrings& Strings) {
    ReadSectionValues(Section, Strings);
}

void TZkIniFile::ReadSectionValuesOnly(const std::string& Section, TStrings& Strings) {
    ReadSectionValues(Section, Strings);
    // Changed in place, so the values keep the order and number of the section's lines.
    for (std::string& Line : Strings) Line = RightStringOnly(Line, '=');
}

void TZkIniFile::ReadSetProp(const std::string& Section, const std::string& Key,
                             TObject* Instance, const std::string& PropName, bool UseCurrent) {
    // The lumo:: is needed: inside the class the plain name finds the member function, which takes
    // no ini file.
    lumo::ReadSetProp(*this, Section, Key, Instance, PropName, UseCurrent);
}

void TZkIniFile::WriteSetProp(const std::string& Section, const std::string& Key,
                              TObject* Instance, const std::string& PropName) {
    lumo::WriteSetProp(*this, Section, Key, Instance, PropName);
}

void TZkIniFile::ReadEnumProp(const std::string& Section, const std::string& Key,
                              TObject* Instance, const std::string& PropName) {
    const TPropInfo* Prop = GetPropInfo(Instance, PropName);
    if (!Prop) return;
    try {
        // The current name is the default, so a missing key sets the property to the value it has
        // already. The free ReadEnumProp differs: it leaves the property alone and returns false.
        SetEnumProp(Instance, Prop, ReadString(Section, Key, GetEnumProp(Instance, Prop)));
    } catch (const std::exception&) {
        // A name that is no member leaves the property as it was.
    }
}

void TZkIniFile::WriteEnumProp(const std::string& Section, const std::string& Key,
                               TObject* Instance, const std::string& PropName) {
    lumo::WriteEnumProp(*this, Section, Key, Instance, PropName);
}

// --- TZkStreamIniFile -----------------------------------------------------------------------

TZkStreamIniFile::TZkStreamIniFile(TStream* Stream) : TMemIniFile(""), FStream(Stream) {
    LoadValuesFromStream();
}

TZkStreamIniFile::~TZkStreamIniFile() {
    try {
        if (Modified()) UpdateFile();
    } catch (const std::exception&) {
        // The stream's owner still holds the old text; nothing else can be done here.
    }
}

void TZkStreamIniFile::LoadValuesFromStream() {
    if (!FStream) {
        SetStrings({});
        return;
    }
    // Reading starts at the beginning, wherever the stream's owner left the position.
    FStream->SetPosition(0);
    LoadText(FStream->ReadRest());
}

void TZkStreamIniFile::UpdateFile() {
    if (!FStream) return;
    // The text is complete before the stream is touched, so an error while building it leaves the
    // old contents intact.
    std::string Text = RenderText("\n");
    FStream->SetPosition(0);
    FStream->WriteString(Text);
    // Cut what an earlier, longer text left behind.
    FStream->SetSize(static_cast<int64_t>(Text.size()));
    // Comes last: when writing raises, the changes still count as unsaved and the destructor tries
    // once more.
    SetModified(false);
}

// --- TIniFile -------------------------------------------------------------------------------

void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
    // The file is saved after each single value, so writing many keys renders the whole text as
    // many times. EraseSection and DeleteKey save only when the text in memory is marked as
    // changed.
    TMemIniFile::WriteString(Section, Ident, Value);
    UpdateFile();
}

void TIniFile::EraseSection(const std::string& Section) {
    TMemIniFile::EraseSection(Section);
    if (Modified()) UpdateFile();
}

void TIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
    TMemIniFile::DeleteKey(Section, Ident);
    if (Modified()) UpdateFile();
}

// --- Free routines --------------------------------------------------------------------------

Extended IniReadFloat(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                      Extended Default) {
    // Set by StrFloat on success. A missing key reads as "", and any text StrFloat refuses gives
    // Default.
    Extended Value;
    return StrFloat(Ini.ReadString(Section, Key, ""), Value) ? Value : Default;
}

void GetIniFileSection(TCustomIniFile* Ini, const std::string& Section, TStrings* List) {
    if (!Ini || !List) return;
    // The lines are gathered apart and moved into List at the end, so List keeps its old contents
    // if reading raises.
    TStrings Lines;
    Ini->ReadSectionValues(Section, Lines);
    // Only an empty value loses its "=": a value that itself ends in "=" is kept whole.
    for (std::string& Line : Lines)
        if (!Line.empty() && Line.find('=') + 1 == Line.size()) Line.pop_back();
    *List = std::move(Lines);
}

void WriteIniFileSection(TCustomIniFile* Ini, const std::string& Section, const TStrings* List,
                         bool EraseFirst) {
    if (!Ini || !List) return;
    // Without EraseFirst, keys of the section that are not in List stay as they are.
    if (EraseFirst) Ini->EraseSection(Section);
    for (const std::string& Line : *List) {
        // The first "=" divides the line: "a=b=c" writes the value "b=c" under "a". A line without
        // one becomes a key with an empty value, which matches the form GetIniFileSection returns.
        size_t Eq = Line.find('=');
        if (Eq == std::string::npos)
            Ini->WriteString(Section, Line, "");
        else
            Ini->WriteString(Section, Line.substr(0, Eq), Line.substr(Eq + 1));
    }
}

// --- Properties -----------------------------------------------------------------------------

namespace {

// Objects written in place may refer to each other; nesting deeper than this is a cycle.
constexpr int MaxNesting = 32;

// ReadProps and WriteProps share this test, so a kind left out when writing is not looked for when
// reading.
bool IsSkippedKind(TTypeKind Kind) {
    return Kind == TTypeKind::tkMethod || Kind == TTypeKind::tkVariant ||
           Kind == TTypeKind::tkArray || Kind == TTypeKind::tkRecord ||
           Kind == TTypeKind::tkUnknown;
}

// Looks a property up and changes nothing. The result is nil for an unknown name and for a
// property that is no set, which lets callers cast its ordinal value to set bits.
const TPropInfo* SetProperty(TObject* Instance, const std::string& PropName) {
    const TPropInfo* Prop = GetPropInfo(Instance, PropName);
    return Prop && Prop->Kind() == TTypeKind::tkSet ? Prop : nullptr;
}

// An object held by a property is written in place unless it is a component of its own.
bool WrittenInPlace(TObject* Obj) {
    // Objects that are no components have no name to be referred to by, so their properties are
    // the only thing to store.
    auto* Component = dynamic_cast<TComponentBase*>(Obj);
    return !Component || Component->IsSubComponent();
}

// Instance must not be nil here or in FromBase. The public routines test it before they build the
// list.
TPropList AllProps(TObject* Instance) { return Instance->ClassType()->Props(); }

// Declared ahead because these two and the class value routines below call each other.
void ReadProps(TCustomIniFile& Ini, const std::string& Section, TObject* Instance,
               const TPropList& Props, const std::string& Prefix, int Depth);
void WriteProps(TCustomIniFile& Ini, const std::string& Section, TObject* Instance,
                const TPropList& Props, const std::string& Prefix, int Depth);

// "Owner.Name" names a component of a global component; a text without "." one of
// Instance's owner.
TComponentBase* ResolveReference(TObject* Instance, const std::string& Text) {
    // The first "." divides the text: "Main.Query1" looks for Query1 in the global component Main.
    // Without a "." Instance must be a component with an owner, or the result is nil.
    size_t Dot = Text.find('.');
    std::string OwnerName = Dot == std::string::npos ? "" : Text.substr(0, Dot);
    std::string Name = Dot == std::string::npos ? Text : Text.substr(Dot + 1);
    TComponentBase* Owner;
    if (OwnerName.empty()) {
        auto* Component = dynamic_cast<TComponentBase*>(Instance);
        Owner = Component ? Component->Owner() : nullptr;
    } else {
        Owner = FindGlobalComponent(OwnerName);
    }
    return Owner ? Owner->FindComponent(Name) : nullptr;
}

void ReadClassValue(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                    TObject* Instance, const TPropInfo* Prop, const std::string& NestedPrefix,
                    int Depth) {
    std::string Text = Ini.ReadString(Section, Key, "");
    // Text under the key itself is a reference, and the nested keys are then not read. A name that
    // cannot be resolved, or a component of the wrong class, leaves the property as it was.
    if (!Text.empty()) {
        TComponentBase* Target = ResolveReference(Instance, Text);
        const TClass* Declared = Prop->PropType ? Prop->PropType->ClassType : nullptr;
        if (Target && Prop->SetObj && (!Declared || Target->InheritsFrom(Declared)))
            SetObjectProp(Instance, Prop, Target);
        return;
    }
    if (!Prop->GetObj || Depth >= MaxNesting) return;
    TObject* Current = GetObjectProp(Instance, Prop);
    // Held objects are filled, not created: when the property is nil, its nested keys are passed
    // over.
    if (Current && WrittenInPlace(Current))
        ReadProps(Ini, Section, Current, AllProps(Current), NestedPrefix, Depth + 1);
}

void WriteClassValue(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                     TObject* Instance, const TPropInfo* Prop, const std::string& NestedPrefix,
                     int Depth) {
    if (!Prop->GetObj) return;
    TObject* Obj = GetObjectProp(Instance, Prop);
    if (!Obj) {
        // Otherwise an old reference would be resolved at the next read and fill a property that
        // was nil when saved.
        Ini.DeleteKey(Section, Key);
        return;
    }
    if (WrittenInPlace(Obj)) {
        // Two objects that hold each other would go on for ever with keys such as "A.B.A.B.". At
        // MaxNesting the descent ends without an error, and ReadClassValue stops at the same
        // depth.
        if (Depth < MaxNesting) WriteProps(Ini, Section, Obj, AllProps(Obj), NestedPrefix, Depth + 1);
        return;
    }
    // WrittenInPlace has returned false, which happens for components only, so the static cast
    // holds.
    auto* Target = static_cast<TComponentBase*>(Obj);
    auto* Self = dynamic_cast<TComponentBase*>(Instance);
    std::string Text = Target->Name();
    // The owner's name is added only when both owners exist and differ. A plain "Query1" is looked
    // up in Instance's own owner when it is read back.
    if (Self && Self->Owner() && Target->Owner() && Target->Owner() != Self->Owner())
        Text = Target->Owner()->Name() + "." + Target->Name();
    Ini.WriteString(Section, Key, Text);
}

void ReadProps(TCustomIniFile& Ini, const std::string& Section, TObject* Instance,
               const TPropList& Props, const std::string& Prefix, int Depth) {
    for (const TPropInfo* Prop : Props) {
        if (!Prop || IsSkippedKind(Prop->Kind())) continue;
        // With an empty Prefix, a property Font has the key "Font" and the Size of the object it
        // holds has "Font.Size". WriteProps builds its keys the same way; change both together, or
        // stored values are no longer found.
        std::string Key = Prefix + Prop->Name;
        if (Prop->Kind() == TTypeKind::tkClass) {
            ReadClassValue(Ini, Section, Key, Instance, Prop, Key + ".", Depth);
            continue;
        }
        std::string Text = Ini.ReadString(Section, Key, "");
        // A missing key and an empty value look alike here, and both leave the property as it is.
        if (!Text.empty() && Prop->Writable()) PutPropValue(Instance, Prop, Text);
    }
}

void WriteProps(TCustomIniFile& Ini, const std::string& Section, TObject* Instance,
                const TPropList& Props, const std::string& Prefix, int Depth) {
    for (const TPropInfo* Prop : Props) {
        if (!Prop || IsSkippedKind(Prop->Kind())) continue;
        std::string Key = Prefix + Prop->Name;
        if (Prop->Kind() == TTypeKind::tkClass) {
            WriteClassValue(Ini, Section, Key, Instance, Prop, Key + ".", Depth);
            continue;
        }
        std::string Text;
        // A property that is not stored, or has no text form, writes nothing and does not remove a
        // key already in the section.
        if (IsStoredProp(Instance, Prop) && PropValueToString(Instance, Prop, Text))
            Ini.WriteString(Section, Key, Text);
    }
}

TPropList ListOf(const TPropInfo* const* Props, int Count) {
    TPropList List;
    // A nil array gives an empty list. Nil entries are carried along, as ReadProps and WriteProps
    // skip them.
    for (int I = 0; Props && I < Count; ++I) List.push_back(Props[I]);
    return List;
}

TPropList FromBase(TObject* Instance, const TClass* BaseClass) {
    TPropList List;
    GetPropListEx(Instance->ClassType(), BaseClass, TTypeKinds{}, List);
    return List;
}

}  // namespace

void ReadSetProp(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                 TObject* Instance, const std::string& PropName, bool UseCurrent) {
    const TPropInfo* Prop = SetProperty(Instance, PropName);
    if (!Prop) return;
    // Kept to put the property back if the new value is refused.
    int64_t Old = GetOrdProp(Instance, Prop);
    std::string Current = SetToString(Prop->PropType, static_cast<uint32_t>(Old), true);
    // For a missing key, UseCurrent decides between keeping the present members and "[]", which
    // empties the set.
    std::string Text = Ini.ReadString(Section, Key, UseCurrent ? Current : "[]");
    try {
        // The text is converted before the property is touched. A setter that raises may have
        // changed something already, hence the attempt to restore Old, whose own failure is
        // swallowed.
        SetOrdProp(Instance, Prop, StringToSet(Prop->PropType, Text));
    } catch (const std::exception&) {
        try {
            SetOrdProp(Instance, Prop, Old);
        } catch (const std::exception&) {
        }
    }
}

void WriteSetProp(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                  TObject* Instance, const std::string& PropName) {
    const TPropInfo* Prop = SetProperty(Instance, PropName);
    if (!Prop) return;
    // The set is taken as 32 bits, one for each member: the first and third members together give
    // 5.
    uint32_t Bits = static_cast<uint32_t>(GetOrdProp(Instance, Prop));
    Ini.WriteString(Section, Key, SetToString(Prop->PropType, Bits, true));
}

bool ReadEnumProp(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                  TObject* Instance, const std::string& PropName) {
    const TPropInfo* Prop = GetPropInfo(Instance, PropName);
    std::string Text = Ini.ReadString(Section, Key, "");
    // True is returned only once the property has been set. An unknown property, an empty value
    // and a name that is no member all give false.
    if (!Prop || Text.empty()) return false;
    try {
        SetEnumProp(Instance, Prop, Text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void WriteEnumProp(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                   TObject* Instance, const std::string& PropName) {
    if (const TPropInfo* Prop = GetPropInfo(Instance, PropName))
        Ini.WriteString(Section, Key, GetEnumProp(Instance, Prop));
}

void ReadObjectFromIni(TCustomIniFile& Ini, const std::string& Section, TObject* Instance,
                       const TPropInfo* const* Props, int Count, const std::string& Prefix) {
    // The count of nested levels starts at 0. Reading back needs the Prefix used for writing,
    // because it is part of every key.
    if (Instance) ReadProps(Ini, Section, Instance, ListOf(Props, Count), Prefix, 0);
}

void ReadObjectFromIni(TCustomIniFile& Ini, const std::string& Section, TObject* Instance,
                       const TClass* BaseClass, const std::string& Prefix) {
    if (Instance) ReadProps(Ini, Section, Instance, FromBase(Instance, BaseClass), Prefix, 0);
}

void ReadObjectFromIni(TCustomIniFile& Ini, const std::string& Section, TObject* Instance,
                       const std::string& Prefix) {
    if (Instance) ReadProps(Ini, Section, Instance, AllProps(Instance), Prefix, 0);
}

void WriteObjectToIni(TCustomIniFile& Ini, const std::string& Section, TObject* Instance,
                      const TPropInfo* const* Props, int Count, const std::string& Prefix) {
    if (Instance) WriteProps(Ini, Section, Instance, ListOf(Props, Count), Prefix, 0);
}

void WriteObjectToIni(TCustomIniFile& Ini, const std::string& Section, TObject* Instance,
                      const TClass* BaseClass, const std::string& Prefix) {
    if (Instance) WriteProps(Ini, Section, Instance, FromBase(Instance, BaseClass), Prefix, 0);
}

void WriteObjectToIni(TCustomIniFile& Ini, const std::string& Section, TObject* Instance,
                      const std::string& Prefix) {
    if (Instance) WriteProps(Ini, Section, Instance, AllProps(Instance), Prefix, 0);
}

void ReadClassProp(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                   TObject* Instance, const std::string& PropName) {
    const TPropInfo* Prop = GetPropInfo(Instance, PropName);
    // Key serves for a reference only. The properties of an object held in place are found under
    // the property's name: with Key "F1" and PropName "Font", the size is read from "Font.Size",
    // not "F1.Size".
    if (Prop && Prop->Kind() == TTypeKind::tkClass)
        ReadClassValue(Ini, Section, Key, Instance, Prop, Prop->Name + ".", 0);
}

void WriteClassProp(TCustomIniFile& Ini, const std::string& Section, const std::string& Key,
                    TObject* Instance, const std::string& PropName) {
    // Forms its keys as ReadClassProp does. Writing the same property of two objects into one
    // section therefore uses the same nested keys, even under different values of Key.
    const TPropInfo* Prop = GetPropInfo(Instance, PropName);
    if (Prop && Prop->Kind() == TTypeKind::tkClass)
        WriteClassValue(Ini, Section, Key, Instance, Prop, Prop->Name + ".", 0);
}

}  // namespace lumo
