// Published properties as texts and in ini files, on a small family of sample classes.
#include <gtest/gtest.h>

#include <cmath>

#include "rtl/Components.h"
#include "rtl/Exceptions.h"
#include "base/zkIniFiles.h"
#include "base/zkTypeInfo.h"

namespace lumo {
namespace {

// The names in ModeType are listed in the same order as these values, because a name is matched to
// a value by its position.
enum class TMode { mdOff, mdSlow, mdFast };
enum class TFlag { a, b, c };
using TFlags = Set<TFlag>;

// The record is a local static, so its address stays valid for the property records that keep
// pointing at it, and it is built on first use whatever the order of initialisation.
const TTypeInfo* ModeType() {
    static const TTypeInfo T = EnumTypeInfo("TMode", {"mdOff", "mdSlow", "mdFast"});
    return &T;
}
const TTypeInfo* FlagType() {
    static const TTypeInfo T = EnumTypeInfo("TFlag", {"a", "b", "c"});
    return &T;
}
const TTypeInfo* FlagsType() {
    // Calling FlagType() here makes sure the element type exists before the set type that refers
    // to it.
    static const TTypeInfo T = SetTypeInfo("TFlags", FlagType());
    return &T;
}
// An integer type whose values have names.
const TTypeInfo* ColorType() {
    // A renamed copy of the integer record has its own address, so names can be registered for
    // this type separately from the plain integer type used by Count.
    static const TTypeInfo T = [] {
        TTypeInfo C = *TypeInfoInteger();
        C.Name = "TColor";
        return C;
    }();
    return &T;
}

// Held by a sample and written in place.
class TDetail : public TPersistent {
public:
    static const TClass* StaticClass() {
        // The record gives the name, the type, the member to read, the member to write and the
        // default. The base class pointer links it to the inherited properties.
        static const TClass Class("TDetail", TPersistent::StaticClass(),
                                  {OrdProp<TDetail>("Level", TypeInfoInteger(), &TDetail::Level,
                                                    &TDetail::Level, 0)});
        return &Class;
    }
    const TClass* ClassType() const override { return StaticClass(); }
    int32_t Level = 0;
};

// One field for each kind of property under test. The fields are public so that a test can set or
// check a value directly and leave only one direction to the property code.
class TSample : public TComponentBase {
public:
    using TComponentBase::TComponentBase;
    static const TClass* StaticClass();
    const TClass* ClassType() const override { return StaticClass(); }

    int32_t Count = 0;
    int16_t Small = 0;
    uint8_t Tiny = 0;
    int32_t Color = 0;
    int32_t Limit = 7;  // declared without default
    TMode Mode = TMode::mdOff;
    TFlags Flags;
    bool Active = false;
    Extended Gain = 0;
    std::string Label;
    char Letter = 'x';
    int64_t Big = 0;
    // A plain reference, not ownership: the component passed to Create as owner frees the samples,
    // and Peer may point to any of them, even to the object itself.
    TSample* Peer = nullptr;
    TDetail Detail;
    // Hands out a writable pointer, so the contents can be changed through a property that has no
    // setter.
    TDetail* GetDetail() { return &Detail; }
    TSample* GetPeer() const { return Peer; }
    void SetPeer(TSample* Value) { Peer = Value; }
    // Asked through StoredIf before Label is written; the text "skip" makes the property count as
    // not stored.
    bool LabelStored() const { return Label != "skip"; }
};

const TClass* TSample::StaticClass() {
    // No class is given here: calling TSample::StaticClass() at this point would enter this
    // function again while its own statics are still being initialised.
    static const TTypeInfo PeerType = ClassTypeInfo("TSample", nullptr);
    static const TTypeInfo DetailType = ClassTypeInfo("TDetail", TDetail::StaticClass());
    // The order of the records matters, because property lists and ini output follow it. Limit
    // leaves out the default argument on purpose, and Detail has only a getter. Link and OnChange
    // have no accessors and merely show how kinds that cannot be read as values are treated.
    static const TClass Class(
        "TSample", TComponentBase::StaticClass(),
        {OrdProp<TSample>("Count", TypeInfoInteger(), &TSample::Count, &TSample::Count, 0),
         OrdProp<TSample>("Small", TypeInfoSmallInt(), &TSample::Small, &TSample::Small, 0),
         OrdProp<TSample>("Tiny", TypeInfoByte(), &TSample::Tiny, &TSample::Tiny, 0),
         OrdProp<TSample>("Color", ColorType(), &TSample::Color, &TSample::Color, 0),
         OrdProp<TSample>("Limit", TypeInfoInteger(), &TSample::Limit, &TSample::Limit),
         OrdProp<TSample>("Mode", ModeType(), &TSample::Mode, &TSample::Mode, 0),
         OrdProp<TSample>("Flags", FlagsType(), &TSample::Flags, &TSample::Flags, 0),
         OrdProp<TSample>("Active", TypeInfoBoolean(), &TSample::Active, &TSample::Active, 0),
         FloatProp<TSample>("Gain", TypeInfoExtended(), &TSample::Gain, &TSample::Gain),
         StrProp<TSample>("Label", &TSample::Label, &TSample::Label).StoredIf(&TSample::LabelStored),
         OrdProp<TSample>("Letter", TypeInfoChar(), &TSample::Letter, &TSample::Letter),
         OrdProp<TSample>("Big", TypeInfoInt64(), &TSample::Big, &TSample::Big),
         ObjProp<TSample, TSample>("Peer", &PeerType, &TSample::GetPeer, &TSample::SetPeer),
         ObjProp<TSample, TDetail>("Detail", &DetailType, &TSample::GetDetail),
         OpaqueProp("Link", TypeInfoInterface()),
         OpaqueProp("OnChange", TypeInfoMethod())});
    return &Class;
}

// Adds one property and publishes Count again (a new record in the same place).
class TSampleChild : public TSample {
public:
    using TSample::TSample;
    static const TClass* StaticClass() {
        // Count reuses the inherited field with a different default, 5 instead of 0. The new
        // record takes the inherited one's slot, so only Extra lengthens the list.
        static const TClass Class(
            "TSampleChild", TSample::StaticClass(),
            {OrdProp<TSampleChild>("Count", TypeInfoInteger(), &TSample::Count, &TSample::Count, 5),
             OrdProp<TSampleChild>("Extra", TypeInfoInteger(), &TSampleChild::Extra,
                                   &TSampleChild::Extra, 0)});
        return &Class;
    }
    const TClass* ClassType() const override { return StaticClass(); }
    int32_t Extra = 0;
};

// Each test gets a fresh owner and sample, so values set in one test cannot reach another. The
// names for colour values are registered globally and must therefore be removed again afterwards.
class PropertyTexts : public ::testing::Test {
protected:
    void SetUp() override {
        // Two callbacks translate in opposite directions, name to value and value to name. Both
        // return whether they know the input and leave the output alone if not, so that a plain
        // number such as 12 can still be used.
        RegisterIntegerConsts(
            ColorType(),
            [](const std::string& Ident, int64_t& V) {
                if (Ident == "clRed") V = 255;
                return Ident == "clRed";
            },
            [](int64_t V, std::string& Ident) {
                if (V == 255) Ident = "clRed";
                return V == 255;
            });
    }
    void TearDown() override {
        UnregisterIntegerConsts(ColorType());
        // Freeing the owner frees Sample and the other components created under it, so the tests
        // do not free those themselves.
        Owner->Free();
    }
    const TPropInfo* Prop(const char* Name) { return GetPropInfo(Sample, Name); }
    std::string Text(const char* Name) { return PropValueToString(Sample, Prop(Name)); }

    // Has to be declared before Sample: members are initialised in order of declaration, and
    // Sample needs a finished owner.
    TComponentBase* Owner = TComponentBase::Create<TComponentBase>(nullptr);
    TSample* Sample = TComponentBase::Create<TSample>(Owner);
};

// Each row writes a text and reads it back in its normal form. Hexadecimal input comes back
// decimal, so "$10" gives 16, and an enumeration name matches in any case but returns as declared.
// A character property keeps the first character of a longer text. Sets need brackets, skip
// unknown members and come back in declared order, so "[c,nope,b]" gives "[b, c]".
TEST_F(PropertyTexts, EveryKindBothWays) {
    struct Case {
        const char* Prop;
        const char* Input;
        const char* Output;
    };
    const Case Cases[] = {
        {"Count", "42", "42"},        {"Count", "$10", "16"},        {"Count", "-3", "-3"},
        {"Small", "-32768", "-32768"}, {"Tiny", "255", "255"},        {"Color", "clRed", "clRed"},
        {"Color", "255", "clRed"},    {"Color", "12", "12"},         {"Mode", "MDFAST", "mdFast"},
        {"Active", "true", "True"},   {"Gain", "2.5", "2.5"},        {"Gain", "1,5", "1.5"},
        {"Gain", "1e20", "1E20"},     {"Gain", "-INF", "-INF"},      {"Label", "a b", "a b"},
        {"Letter", "qr", "q"},        {"Big", "-9000000000", "-9000000000"},
        {"Flags", "[a, c]", "[a, c]"}, {"Flags", "[a,c]", "[a, c]"}, {"Flags", "[ a , c ]", "[a, c]"},
        {"Flags", "[c,nope,b]", "[b, c]"}, {"Flags", "a,c", "[]"},  {"Flags", "[]", "[]"},
    };
    for (const Case& C : Cases) {
        // The rows share one object, so a row also proves that the previous value was replaced:
        // "a,c" leaves an empty set and not the "[b, c]" of the row before.
        PutPropValue(Sample, Prop(C.Prop), C.Input);
        EXPECT_EQ(Text(C.Prop), C.Output) << C.Prop << " from " << C.Input;
    }
    PutPropValue(Sample, Prop("Gain"), "xNANx");
    // NaN is unequal even to itself, so only isnan can confirm it.
    EXPECT_TRUE(std::isnan(static_cast<double>(Sample->Gain)));
}

TEST_F(PropertyTexts, BadTextsRaiseAndKeepTheValue) {
    // Different non-zero values, so that a failed write that stored zero or a partial result would
    // be noticed at the end.
    Sample->Count = 1;
    Sample->Small = 2;
    Sample->Tiny = 3;
    Sample->Mode = TMode::mdSlow;
    Sample->Gain = 4;
    Sample->Big = 5;
    struct Case {
        const char* Prop;
        const char* Input;
        const char* Message;  // nullptr: only the kind of error matters
    };
    const Case ReadErrors[] = {
        {"Count", "abc", "Error reading Count. Invalid value \"abc\""},
        {"Count", "12abc", "Error reading Count. Invalid value \"12abc\""},
        {"Small", "40000", "Error reading Small. Invalid value \"40000\""},
        {"Tiny", "-1", "Error reading Tiny. Invalid value \"-1\""},
        {"Color", "clBlue", "Error reading Color. Invalid value \"clBlue\""},
        {"Mode", "mdWarp", "Error reading Mode. Invalid value \"mdWarp\""},
    };
    // The message names the property and quotes the whole text. The narrow types are checked
    // against their own range: 40000 is a valid integer but exceeds 32767, the limit for Small,
    // and -1 is below the range of Tiny.
    for (const Case& C : ReadErrors) {
        try {
            PutPropValue(Sample, Prop(C.Prop), C.Input);
            ADD_FAILURE() << C.Input << " was accepted";
        } catch (const EReadError& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
    // Floating-point and 64-bit properties report a bad text with the conversion error, not the
    // reading error of the rows above.
    EXPECT_THROW(PutPropValue(Sample, Prop("Gain"), "1.2.3"), EConvertError);
    EXPECT_THROW(PutPropValue(Sample, Prop("Big"), "5x"), EConvertError);
    // Nothing may have been stored before the text was fully checked.
    EXPECT_EQ(Sample->Count, 1);
    EXPECT_EQ(Sample->Small, 2);
    EXPECT_EQ(Sample->Tiny, 3);
    EXPECT_EQ(Sample->Mode, TMode::mdSlow);
    EXPECT_EQ(Sample->Gain, 4);
    EXPECT_EQ(Sample->Big, 5);
}

// Two separate questions are compared: whether a value should be written, and whether it equals
// its default. They are mostly opposites, but a method property answers no to both.
TEST_F(PropertyTexts, StoredFlagAndDefaults) {
    std::string T;
    struct Case {
        const char* Prop;
        bool Stored;   // PropValueToString's flag
        bool Default;  // IsDefaultPropertyValue
    };
    // Fresh values: declared defaults held, Limit has no default, Peer and Link never default.
    const Case Fresh[] = {{"Count", false, true}, {"Limit", true, false}, {"Mode", false, true},
                          {"Flags", false, true}, {"Gain", false, true},  {"Label", false, true},
                          {"Big", false, true},   {"Peer", true, false},  {"Link", true, false},
                          {"OnChange", false, false}, {"Active", false, true}};
    // Limit was declared without a default, so it is always stored, even when untouched. Gain,
    // Label and Big have no declared default either, yet zero or an empty text counts as one for
    // their kinds.
    for (const Case& C : Fresh) {
        EXPECT_EQ(PropValueToString(Sample, Prop(C.Prop), T), C.Stored) << C.Prop;
        EXPECT_EQ(IsDefaultPropertyValue(Sample, Prop(C.Prop)), C.Default) << C.Prop;
    }
    Sample->Count = 3;
    Sample->Gain = 2.5;
    Sample->Flags = {TFlag::b};
    for (const char* Name : {"Count", "Gain", "Flags"}) {
        EXPECT_TRUE(PropValueToString(Sample, Prop(Name), T)) << Name;
        EXPECT_FALSE(IsDefaultPropertyValue(Sample, Prop(Name))) << Name;
    }
    // An interface cannot be shown and gives question marks, while a method or an empty object
    // reference gives an empty text.
    EXPECT_EQ(Text("Link"), "??");
    EXPECT_EQ(Text("OnChange"), "");
    EXPECT_EQ(Text("Peer"), "");
    Sample->SetName("S1");
    // Pointing at itself is enough here, as only the name of the referenced component is read.
    Sample->Peer = Sample;
    EXPECT_EQ(Text("Peer"), "S1");
    EXPECT_EQ(Text("Detail"), "TDetail");  // a plain object's name path is its class name
    // Read-only object properties are default unless they hold a sub-component.
    EXPECT_TRUE(IsDefaultPropertyValue(Sample, Prop("Detail")));
    EXPECT_EQ(PropValueToString(Sample, TPropList{Prop("Count"), Prop("Mode")}, 1), "mdOff");
    // An index past the end of the list gives an empty text instead of an error.
    EXPECT_EQ(PropValueToString(Sample, TPropList{Prop("Count")}, 5), "");
}

// The list starts with the properties of the class given second and runs down to the class given
// first. An empty set of kinds means no filtering, and the return value is the length of the list.
TEST(PropertyLists, FromABaseClassDown) {
    auto Names = [](const TPropList& List) {
        std::string S;
        // A blank follows each name, the last one included, so the expected texts end in a blank
        // too.
        for (const TPropInfo* P : List) S += P->Name + " ";
        return S;
    };
    TPropList List;
    // The child publishes Count again in its place; only its own records count as its own.
    EXPECT_EQ(GetPropListEx(TSampleChild::StaticClass(), TSampleChild::StaticClass(), {}, List), 2);
    EXPECT_EQ(Names(List), "Count Extra ");
    int All = static_cast<int>(TSampleChild::StaticClass()->Props().size());
    // The two missing entries are Name and Tag, which belong to TComponentBase. The second Count
    // adds nothing to the total because it shares the inherited slot.
    EXPECT_EQ(GetPropListEx(TSampleChild::StaticClass(), TSample::StaticClass(), {}, List), All - 2);
    EXPECT_EQ(List.front()->Name, "Count");
    GetPropListEx(TSampleChild::StaticClass(), TSample::StaticClass(),
                  {TTypeKind::tkEnumeration, TTypeKind::tkSet}, List);
    // The earlier entries are gone, so each call replaces the list. Its order is that of the
    // records, not of the kinds asked for.
    EXPECT_EQ(Names(List), "Mode Flags ");
    GetPropListEx(TSample::StaticClass(), TComponentBase::StaticClass(),
                  tkStrings + TTypeKinds{TTypeKind::tkInt64}, List);
    EXPECT_EQ(Names(List), "Name Tag Label Big ");
    // Without a class the result is an empty list, not an error.
    EXPECT_EQ(GetPropListEx(nullptr, nullptr, {}, List), 0);
}

// --- In ini files ---------------------------------------------------------------------------

TEST_F(PropertyTexts, SetPropertiesInIniFiles) {
    TMemIniFile Ini("");
    Sample->Flags = {TFlag::a, TFlag::c};
    WriteSetProp(Ini, "S", "Flags", Sample, "Flags");
    EXPECT_EQ(Ini.ReadString("S", "Flags", ""), "[a,c]");
    Sample->Flags = {};
    WriteSetProp(Ini, "S", "None", Sample, "Flags");
    EXPECT_EQ(Ini.ReadString("S", "None", ""), "[]");

    struct Case {
        const char* Text;
        TFlags Expected;
    };
    // Reading is more tolerant than PutPropValue: brackets may be missing, blanks separate members
    // and case does not matter, so "B,C" gives b and c. An unknown member, however, rejects the
    // whole text here, where PutPropValue would only skip it.
    const Case Cases[] = {{"[a,c]", {TFlag::a, TFlag::c}},   {"[a, c]", {TFlag::a, TFlag::c}},
                          {"[ a , c ]", {TFlag::a, TFlag::c}}, {"[a c]", {TFlag::a, TFlag::c}},
                          {"b", {TFlag::b}},                  {"B,C", {TFlag::b, TFlag::c}},
                          {"[]", {}},                         {"", {}},
                          {"[a,zz]", {TFlag::b}},  // no member zz: the old value stays
                          {"[a", {TFlag::a}}};
    for (const Case& C : Cases) {
        // Starting from b distinguishes a rejected text, which keeps b, from one that was read as
        // an empty set.
        Sample->Flags = {TFlag::b};
        Ini.WriteString("S", "K", C.Text);
        ReadSetProp(Ini, "S", "K", Sample, "Flags", true);
        EXPECT_EQ(Sample->Flags, C.Expected) << C.Text;
    }
    Sample->Flags = {TFlag::b};
    // The last argument decides about a missing key: true keeps the current value, false empties
    // the set. A key that exists with an empty text empties the set even with true, as the table
    // shows.
    ReadSetProp(Ini, "S", "Missing", Sample, "Flags", true);
    EXPECT_EQ(Sample->Flags, TFlags{TFlag::b});
    ReadSetProp(Ini, "S", "Missing", Sample, "Flags", false);
    EXPECT_EQ(Sample->Flags, TFlags{});
    ReadSetProp(Ini, "S", "K", Sample, "Count", true);  // no set property: nothing happens

    TZkIniFile Zk("");
    Sample->Flags = {TFlag::c};
    Zk.WriteSetProp("Drv", "DebugModes", Sample, "Flags");
    // Passing false makes this a real check, since a key that was not found would have emptied the
    // set.
    Zk.ReadSetProp("Drv", "DebugModes", Sample, "Flags", false);
    // Section and key are found again in another case than they were written.
    EXPECT_EQ(Zk.ReadString("drv", "debugmodes", ""), "[c]");
    EXPECT_EQ(Sample->Flags, TFlags{TFlag::c});
}

// Unlike PutPropValue, reading an enumeration from a file raises no error. An unknown name, an
// empty text and a missing key all return false and leave the property as it was.
TEST_F(PropertyTexts, EnumerationPropertiesInIniFiles) {
    TZkIniFile Ini("");
    Sample->Mode = TMode::mdFast;
    Ini.WriteEnumProp("S", "Mode", Sample, "Mode");
    EXPECT_EQ(Ini.ReadString("S", "Mode", ""), "mdFast");
    struct Case {
        const char* Text;  // nullptr: key missing
        bool Result;
        TMode Expected;
    };
    const Case Cases[] = {{"mdslow", true, TMode::mdSlow}, {"warp", false, TMode::mdFast},
                          {"", false, TMode::mdFast}, {nullptr, false, TMode::mdFast}};
    for (const Case& C : Cases) {
        Sample->Mode = TMode::mdFast;
        // Removes the text of the previous row; otherwise the row with nullptr would find "warp"
        // or an empty text instead of no key.
        Ini.DeleteKey("S", "K");
        if (C.Text) Ini.WriteString("S", "K", C.Text);
        EXPECT_EQ(ReadEnumProp(Ini, "S", "K", Sample, "Mode"), C.Result);
        EXPECT_EQ(Sample->Mode, C.Expected);
        Ini.ReadEnumProp("S", "K", Sample, "Mode");  // the method form swallows failures too
        EXPECT_EQ(Sample->Mode, C.Expected);
    }
}

// Writes a sample, compares the exact section, then reads it into a second sample. Values are
// copied, the object held in place is written field by field under a dotted key, and the reference
// to Peer is kept as a name.
TEST_F(PropertyTexts, ObjectsRoundTripThroughIniFiles) {
    Sample->SetName("Sample");
    Sample->Count = 4;
    Sample->Flags = {TFlag::a, TFlag::c};
    Sample->Gain = 0.125;
    Sample->Label = "lbl";
    Sample->Active = true;
    Sample->Detail.Level = 9;
    auto* Peer = TComponentBase::Create<TSample>(Owner);
    Peer->SetName("Peer");
    Sample->Peer = Peer;

    TMemIniFile Ini("");
    // Both keys exist beforehand to show the difference: Limit has no default and is overwritten,
    // while Mode is at its default and keeps its old text.
    Ini.WriteString("S", "Limit", "stale");
    Ini.WriteString("S", "Mode", "kept");
    WriteObjectToIni(Ini, "S", Sample);
    TStrings Lines;
    Ini.ReadSectionValues("S", Lines);
    std::string All;
    // Limit and Mode come first because existing keys keep their place and new ones are added
    // behind them in property order.
    for (const std::string& L : Lines) All += L + "|";
    // Properties at their defaults write nothing and leave existing keys alone; Name is never
    // stored; methods are skipped.
    EXPECT_EQ(All,
              "Limit=7|Mode=kept|Count=4|Flags=[a, c]|Active=True|Gain=0.125|Label=lbl|"
              "Letter=x|Peer=Peer|Detail.Level=9|Link=??|");

    // Created under the same owner, so that the bare name "Peer" in the file can be resolved from
    // the copy.
    auto* Copy = TComponentBase::Create<TSample>(Owner);
    // The text "kept" names no mode and would end the reading with an error, so it has to be
    // replaced first.
    Ini.WriteString("S", "Mode", "mdSlow");
    ReadObjectFromIni(Ini, "S", Copy);
    EXPECT_EQ(Copy->Count, 4);
    EXPECT_EQ(Copy->Flags, (TFlags{TFlag::a, TFlag::c}));
    EXPECT_EQ(Copy->Gain, 0.125);
    EXPECT_EQ(Copy->Label, "lbl");
    EXPECT_TRUE(Copy->Active);
    EXPECT_EQ(Copy->Mode, TMode::mdSlow);
    // The copy refers to the very same component; only Detail is duplicated.
    EXPECT_EQ(Copy->Peer, Peer);
    EXPECT_EQ(Copy->Detail.Level, 9);

    // A property that is not stored is not written.
    Sample->Label = "skip";
    // A fresh file, so that no key from the earlier write can hide a missing one. The prefix goes
    // in front of every key, nested ones included, which gives "pre.Detail.Level".
    TMemIniFile Other("");
    WriteObjectToIni(Other, "S", Sample, "pre.");
    EXPECT_EQ(Other.ReadString("S", "pre.Label", "none"), "none");
    EXPECT_EQ(Other.ReadString("S", "pre.Detail.Level", ""), "9");
    // No object deletes the key.
    Sample->Peer = nullptr;
    // Writing again into the used file matters here: the key "Peer" is there from the first write
    // and has to disappear.
    WriteObjectToIni(Ini, "S", Sample);
    EXPECT_FALSE(Ini.ValueExists("S", "Peer"));
    // A bad value aborts the reading at that property.
    Ini.WriteString("S", "Count", "many");
    EXPECT_THROW(ReadObjectFromIni(Ini, "S", Copy), EReadError);
}

// A component under the same owner is written by its bare name, one under another owner as owner
// name, point and name. Reading follows the same rule, and a reference that cannot be resolved
// leaves the property unchanged.
TEST_F(PropertyTexts, ComponentReferencesBareAndWithOwner) {
    Sample->SetName("A");
    auto* Local = TComponentBase::Create<TSample>(Owner);
    Local->SetName("B");
    // It has no owner, so TearDown does not reach it and the test frees it itself, together with
    // the component created under it.
    auto* Elsewhere = TComponentBase::Create<TComponentBase>(nullptr);
    Elsewhere->SetName("Form2");
    auto* Remote = TComponentBase::Create<TSample>(Elsewhere);
    Remote->SetName("C");

    TMemIniFile Ini("");
    Sample->Peer = Local;
    WriteClassProp(Ini, "S", "Ref", Sample, "Peer");
    EXPECT_EQ(Ini.ReadString("S", "Ref", ""), "B");
    Sample->Peer = Remote;
    WriteClassProp(Ini, "S", "RefOut", Sample, "Peer");
    EXPECT_EQ(Ini.ReadString("S", "RefOut", ""), "Form2.C");

    // Cleared first, so that finding Local again can only come from the file.
    Sample->Peer = nullptr;
    ReadClassProp(Ini, "S", "Ref", Sample, "Peer");
    EXPECT_EQ(Sample->Peer, Local);
    // The owner of a qualified reference is looked up among the global components.
    ReadClassProp(Ini, "S", "RefOut", Sample, "Peer");
    // Form2 is not registered yet, so the lookup fails and the previous reference stays. The same
    // call succeeds once the owner has been registered.
    EXPECT_EQ(Sample->Peer, Local);
    RegisterGlobalComponent(Elsewhere);
    ReadClassProp(Ini, "S", "RefOut", Sample, "Peer");
    EXPECT_EQ(Sample->Peer, Remote);
    Ini.WriteString("S", "Unknown", "Form2.Nobody");
    ReadClassProp(Ini, "S", "Unknown", Sample, "Peer");
    // The owner is found this time but holds no such component, and the result is the same: no
    // change and no error.
    EXPECT_EQ(Sample->Peer, Remote);
    // A component of another class does not fit the property.
    auto* Plain = TComponentBase::Create<TComponentBase>(Owner);
    Plain->SetName("Plain");
    Ini.WriteString("S", "Wrong", "Plain");
    ReadClassProp(Ini, "S", "Wrong", Sample, "Peer");
    // The name resolves, but a plain TComponentBase is no TSample; storing it would leave Peer
    // pointing at an object of the wrong type.
    EXPECT_EQ(Sample->Peer, Remote);

    // An object written in place takes the property name as prefix.
    Sample->Detail.Level = 3;
    // The key passed in is not used for such a property. The value goes to "Detail.Level", so two
    // of these objects in one section stay apart by their property names.
    WriteClassProp(Ini, "S", "Ignored", Sample, "Detail");
    EXPECT_EQ(Ini.ReadString("S", "Detail.Level", ""), "3");
    // Reset so that the 3 checked below must have been read from the file.
    Sample->Detail.Level = 0;
    ReadClassProp(Ini, "S", "Ignored", Sample, "Detail");
    EXPECT_EQ(Sample->Detail.Level, 3);

    Elsewhere->Free();  // unregisters itself
    // A global entry that outlived its component would give later lookups a dangling pointer.
    EXPECT_EQ(FindGlobalComponent("Form2"), nullptr);
}

}  // namespace
}  // namespace lumo
