/*
 * Exercises a driver object through its public methods and compares what comes back as lines of
 * text. The fixture starts the library, redirects standard output into Out and frees the drivers
 * made without an owner. Callbacks are logged by two helpers: Listener takes the driver's events,
 * Proc its notification procedures, so a single comparison checks which calls came and in which
 * order. The later tests follow settings through ini storage, assignment and the property table,
 * and drivers through the node tree and the driver list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spectro/LumoInit.h"
#include "base/tests/TempFolder.h"
#include "base/zkData.h"
#include "base/zkDebug.h"
#include "rtl/IniFiles.h"
#include "rtl/StdOut.h"
#include "usb/zkDriver.h"

namespace lumo {
namespace {

using Lines = std::vector<std::string>;

// The library started, standard output captured.
class ZkDriver : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeLibrary();
        Previous = SetStdOutSink([this](std::string_view Line) { Out.emplace_back(Line); });
    }
    void TearDown() override {
        // Drivers go first, while the library is still up. The sink must be put back before the
        // fixture dies, because its lambda writes into Out through this.
        for (TZkCustomDriver* D : Made) D->Free();
        SetStdOutSink(Previous);
        FinalizeLibrary();
    }
    template <class T = TZkCustomDriver>
    T* Make(TComponentBase* Owner = nullptr) {
        T* D = TComponentBase::Create<T>(Owner);
        // Only an ownerless driver is recorded; one with an owner is left to that owner, and
        // recording it too would free it twice. A test that frees a driver itself must first take
        // it out of Made.
        if (!Owner) Made.push_back(D);
        return D;
    }

    Lines Out;
    StdOutSink Previous;
    std::vector<TZkCustomDriver*> Made;
};

// Records the events and procedures of a driver in one log.
struct Listener {
    Lines Log;
    void OnDebug(TObject*, const std::string& Text) { Log.push_back("debug " + Text); }
    void ReadyChanged(TObject*) { Log.push_back("ready-changed"); }
    void Ready(TObject*) { Log.push_back("ready"); }
    void Abort(TObject*) { Log.push_back("abort"); }
    // The handlers keep the address of this listener, so it must stay in place for as long as the
    // driver can raise events.
    void Listen(TZkCustomDriver* D) {
        D->OnDebug = Method<&Listener::OnDebug>(this);
        D->OnReadyChanged = Method<&Listener::ReadyChanged>(this);
        D->OnReady = Method<&Listener::Ready>(this);
        D->OnAbort = Method<&Listener::Abort>(this);
    }
};

TEST_F(ZkDriver, NewDriverDefaults) {
    TZkCustomDriver* D = Make();
    EXPECT_EQ(D->DebugModes(), (TZkDebugModes{dmShow, dmShowErrors}));
    EXPECT_TRUE(D->GetEnabled());
    EXPECT_TRUE(D->UseDebugController);
    // No state is set at the start: a new driver is neither ready nor aborted.
    EXPECT_TRUE(D->States().Empty());
    ASSERT_NE(D->RootNode(), nullptr);
    EXPECT_EQ(D->GetRootName(), "Root");
    EXPECT_TRUE(D->RootNode()->GetLocked());
    EXPECT_EQ(D->RootNode()->GetOwner(), nullptr);
    EXPECT_TRUE(D->RootNode()->GetAttribute().Contains(dnaSystem));

    D->SetRootName("Spectro");
    // The root node has no owner until this option hangs it under MainRoot. The rename comes
    // first, so the lookup below has to find it by its new name.
    D->SetDriverOptions({doAttachRootNode});
    EXPECT_EQ(D->RootNode()->GetOwner(), MainRoot);
    EXPECT_EQ(MainRoot->FindChild("Spectro"), D->RootNode());
}

TEST_F(ZkDriver, DebugOutputFollowsModes) {
    TZkCustomDriver* D = Make();
    Listener L;
    L.Listen(D);

    D->Debug("info %d", {1});
    D->DebugError("error");
    EXPECT_EQ(L.Log, (Lines{"debug info 1", "debug error"}));
    EXPECT_EQ(Out, (Lines{"info 1", "error"}));

    L.Log.clear();
    Out.clear();
    // Two separate switches are at work. The modes decide whether a text is passed on at all, so
    // "hidden" is lost without dmShow; UseDebugController only cuts standard output, so the error
    // still reaches the event.
    D->SetDebugModes({dmShowErrors});
    D->UseDebugController = false;
    D->Debug("hidden");
    D->DebugError("only the event");
    EXPECT_EQ(L.Log, (Lines{"debug only the event"}));
    EXPECT_TRUE(Out.empty());

    // The dump lines of DebugError are information texts: hidden without dmShow.
    L.Log.clear();
    const uint8_t Two[] = {0x41, 0x42};
    D->DebugError("dump", Two, 2);
    EXPECT_EQ(L.Log, (Lines{"debug dump"}));
    D->SetDebugModes({dmShow, dmShowErrors});
    L.Log.clear();
    D->DebugError("dump", Two, 2);
    ASSERT_EQ(L.Log.size(), 2u);
    // The 18 characters are "debug " from the listener, the offset "0000: " and "41 42 ", six
    // each. The rest of the dump line is left to ShowBinaryLines.
    EXPECT_EQ(L.Log[1].substr(0, 18), "debug 0000: 41 42 ");
}

TEST_F(ZkDriver, CheckDebugMessageType) {
    // Each type looks at its own mode alone: information needs dmShow and errors need
    // dmShowErrors, neither standing in for the other, and dmWriteLog shows nothing.
    // dmtForceDisplay passes even with an empty set.
    struct Case {
        TZkDebugMessageType Type;
        TZkDebugModes Modes;
        bool Shown;
    } Cases[] = {
        {dmtInfo, {dmShow}, true},           {dmtInfo, {dmShowErrors, dmWriteLog}, false},
        {dmtError, {dmShowErrors}, true},    {dmtError, {dmShow}, false},
        {dmtForceDisplay, {}, true},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(CheckDebugMessageType(C.Type, C.Modes), C.Shown) << static_cast<int>(C.Type);
}

TEST_F(ZkDriver, ShowBinaryLines) {
    // One byte more than a line holds, so the 17th, 'a' + 16 = 'q' = 0x71, opens a second line at
    // offset 0x10.
    uint8_t Bytes[17];
    for (int I = 0; I < 17; ++I) Bytes[I] = static_cast<uint8_t>('a' + I);
    // A line feed stands for the unprintable bytes: it appears as 0A in the hex part and as a dot
    // in the text part.
    Bytes[1] = 0x0A;
    Lines Shown;
    ShowBinary(Bytes, 17, [&](const std::string& Line) { Shown.push_back(Line); });
    ASSERT_EQ(Shown.size(), 2u);
    // The width is 6 for the offset, 16 * 3 = 48 for the hex bytes, 2 blanks and 16 for the text,
    // which makes 72 and puts the text at column 56.
    EXPECT_EQ(Shown[0].size(), 72u);
    EXPECT_EQ(Shown[0].substr(0, 12), "0000: 61 0A ");
    EXPECT_EQ(Shown[0].substr(56), "a.cdefghijklmnop");
    std::string Second = "0010: 71";
    // A short line is padded in both parts, so the text column stays at 56 and the length at 72.
    Second.resize(56, ' ');
    Second += "q";
    Second.resize(72, ' ');
    EXPECT_EQ(Shown[1], Second);

    Shown.clear();
    ShowBinary(Bytes, 0, [&](const std::string& Line) { Shown.push_back(Line); });
    EXPECT_TRUE(Shown.empty());
}

// A notification procedure that can remove itself or others while it is called.
struct Proc {
    Proc(Lines* Log, std::string Tag, TZkCustomDriver* Driver)
        : Log(Log), Tag(std::move(Tag)), Driver(Driver) {}
    Lines* Log;
    std::string Tag;
    TZkCustomDriver* Driver;
    std::vector<Proc*> RemoveOnCall;
    void Notify(TObject*, TDriverOperation Operation) {
        // Logged before the removals, so a procedure that removes itself still leaves its line.
        // The number is the operation's ordinal: 0 for doDestroy, 1 for doUpdate.
        Log->push_back(Tag + ":" + std::to_string(Operation));
        for (Proc* P : RemoveOnCall) Driver->RemoveDriverNotification(P->Handler());
    }
    // Builds a new method value on each call. Adding and removing therefore depend on two values
    // with the same object and method comparing equal.
    TDriverNotifyProc Handler() { return Method<&Proc::Notify>(this); }
};

TEST_F(ZkDriver, NotificationsFromLastToFirst) {
    TZkCustomDriver* D = Make();
    Lines Log;
    Proc A{&Log, "A", D}, B{&Log, "B", D}, C{&Log, "C", D};
    // A is offered twice but counted once, and it keeps its first place: had the second call moved
    // it to the end, it would be notified first.
    for (Proc* P : {&A, &B, &C, &A}) D->AddDriverNotification(P->Handler());
    EXPECT_EQ(D->NotificationCount(), 3);
    D->DoNotify(doUpdate);
    EXPECT_EQ(Log, (Lines{"C:1", "B:1", "A:1"}));

    // C removes itself and A: B still runs, A no more.
    Log.clear();
    // C runs first and takes out the entries on both sides of B while the pass is under way. The
    // loop has to cope with the list shrinking by two without skipping B or reaching the removed
    // A.
    C.RemoveOnCall = {&C, &A};
    D->DoNotify(doUpdate);
    EXPECT_EQ(Log, (Lines{"C:1", "B:1"}));
    EXPECT_EQ(D->NotificationCount(), 1);

    // The last one removing itself ends the pass with the list gone.
    Log.clear();
    B.RemoveOnCall = {&B};
    D->DoNotify(doUpdate);
    EXPECT_EQ(Log, (Lines{"B:1"}));
    // The list has to be empty here: TearDown frees D after A, B and C have gone out of scope, and
    // freeing notifies whatever is still registered.
    EXPECT_EQ(D->NotificationCount(), 0);

    // Freeing tells the procedures doDestroy.
    Log.clear();
    // Created directly rather than with Make, since the test frees it itself and TearDown must not
    // do so again.
    TZkCustomDriver* E = TComponentBase::Create<TZkCustomDriver>(nullptr);
    Proc F{&Log, "F", E};
    E->AddDriverNotification(F.Handler());
    E->Free();
    EXPECT_EQ(Log, (Lines{"F:0"}));
}

TEST_F(ZkDriver, StateEvents) {
    TZkCustomDriver* D = Make();
    Listener L;
    L.Listen(D);
    // The two setters differ. Clearing an abort that was never set is silent, while
    // SetReady(false) reports ready-changed even though the driver was not ready before.
    D->SetAborted(false);
    EXPECT_TRUE(L.Log.empty());
    D->SetReady(false);
    EXPECT_EQ(L.Log, (Lines{"ready-changed"}));
    L.Log.clear();
    D->SetReady(true);
    D->SetAborted(true);
    // SetReady(true) raises the general event before the specific one. Aborting raises a single
    // event and leaves the ready state standing, as the next two checks show.
    EXPECT_EQ(L.Log, (Lines{"ready-changed", "ready", "abort"}));
    EXPECT_TRUE(D->GetReady());
    EXPECT_TRUE(D->GetAborted());
    D->SetAborted(false);
    EXPECT_FALSE(D->GetAborted());
}

TEST_F(ZkDriver, IniRoundTrip) {
    TZkCustomDriver* D = Make();
    D->SetName("Lamp");
    D->SetDescription("front lamp");
    TMemIniFile Ini("");
    D->WriteConfigToIni(Ini, "");
    TStrings Values;
    Ini.ReadSectionValues("Lamp", Values);
    // The section bears the driver's name. A set is stored as its element names in brackets and a
    // Boolean as 1 or 0, and the order of the lines is compared too.
    EXPECT_EQ(Values, (TStrings{"DebugModes=[dmShow,dmShowErrors]", "Enabled=1",
                                "Description=front lamp"}));

    // Only two of the three values are changed, so the description must come through the reading
    // as it was.
    Ini.WriteString("Lamp", "DebugModes", "[dmShowErrors,dmWriteLog]");
    Ini.WriteString("Lamp", "Enabled", "0");
    D->ReadConfigFromIni(Ini, "");
    EXPECT_EQ(D->DebugModes(), (TZkDebugModes{dmShowErrors, dmWriteLog}));
    EXPECT_FALSE(D->GetEnabled());
    EXPECT_EQ(D->Description(), "front lamp");

    // Through a file, under a section of the caller's choice; a bad set keeps the modes.
    testing::TempFolder Dir;
    D->WriteConfigToIni(Dir / "driver.ini", "Other");
    // E starts with the defaults, which differ from the stored modes and Enabled value, so a match
    // can only come from the file.
    TZkCustomDriver* E = Make();
    E->ReadConfigFromIni(Dir / "driver.ini", "Other");
    EXPECT_EQ(E->DebugModes(), (TZkDebugModes{dmShowErrors, dmWriteLog}));
    EXPECT_FALSE(E->GetEnabled());
    EXPECT_EQ(E->Description(), "front lamp");
    Ini.WriteString("Other", "DebugModes", "[dmLoud]");
    E->ReadConfigFromIni(Ini, "Other");
    EXPECT_EQ(E->DebugModes(), (TZkDebugModes{dmShowErrors, dmWriteLog}));
}

TEST_F(ZkDriver, AssignCopiesDriverSettings) {
    TZkDriver* A = Make<TZkDriver>();
    TZkDriver* B = Make<TZkDriver>();
    // The root name and both switches are moved off their defaults ("Root", on, on), so a setting
    // that Assign leaves out shows up in B.
    A->SetRootName("Source");
    A->SetDescription("text");
    A->SetEnabled(false);
    A->UseDebugController = false;
    A->SetDriverOptions({doSingleInstance});
    B->Assign(A);
    EXPECT_EQ(B->GetRootName(), "Source");
    EXPECT_EQ(B->Description(), "text");
    EXPECT_FALSE(B->GetEnabled());
    EXPECT_FALSE(B->UseDebugController);
    EXPECT_EQ(B->DriverOptions(), TDriverOptions{doSingleInstance});
}

TEST_F(ZkDriver, TranslateNodeTree) {
    TZkCustomDriver* D = Make();
    struct Upper {
        // The handler changes the text in place; the prefix shows that a node was translated, and
        // translated just once.
        void Translate(TObject*, std::string& Text) { Text = "T-" + Text; }
    } U;
    D->OnTranslate = Method<&Upper::Translate>(&U);
    TZkDataNode* Top = TZkDataNode::Create("top", D->RootNode(), {});
    TZkDataNode* Leaf = TZkDataNode::Create("leaf", Top, {});
    D->TranslateNode(D->RootNode(), true);
    // The node handed in keeps its text, while its child and grandchild are translated, so the
    // call goes down more than one level.
    EXPECT_EQ(D->RootNode()->GetDescription(), "Root");
    EXPECT_EQ(Top->GetDescription(), "T-top");
    EXPECT_EQ(Leaf->GetDescription(), "T-leaf");
    // A null node is accepted and nothing happens.
    D->TranslateNode(nullptr, false);
}

TEST_F(ZkDriver, DriverNodesAndProperties) {
    TZkDriver* D = Make<TZkDriver>();
    ASSERT_NE(D->InputNode(), nullptr);
    ASSERT_NE(D->OutputNode(), nullptr);
    EXPECT_EQ(D->RootNode()->FindChild("Input"), D->InputNode());
    EXPECT_EQ(D->RootNode()->FindChild("Output"), D->OutputNode());
    EXPECT_TRUE(D->InputNode()->GetLocked());
    EXPECT_TRUE(D->OutputNode()->GetAttribute().Contains(dnaSystem));

    TStrings Names;
    // Names and order are both compared, so a property published later must be entered here at its
    // place.
    for (const TPropInfo* P : D->ClassType()->Props()) Names.push_back(P->Name);
    EXPECT_EQ(Names, (TStrings{"Name", "Tag", "Description", "DebugModes", "Enabled", "OnDebug",
                               "OnReadyChanged", "OnReady", "OnAbort", "RootName",
                               "DriverOptions"}));
    // Writing through the property table has to end in the same value that GetRootName reads.
    SetStrProp(D, GetPropInfo(D, "RootName"), "Named");
    EXPECT_EQ(D->GetRootName(), "Named");
}

TEST_F(ZkDriver, DriverListCollectsDrivers) {
    TZkCustomDriver* Form = Make();
    // The list belongs to Form, which matters below: drivers that Form comes to own concern this
    // list.
    TZkDriverList* List = TComponentBase::Create<TZkDriverList>(Form);
    TZkDriver* A = Make<TZkDriver>();
    TZkCustomDriver* Plain = Make();
    List->Add(A);
    List->Add(Plain);
    // A second Add of the same driver is ignored, so the count stays at 2 and index 2 is already
    // out of range, which yields null rather than an exception.
    List->Add(A);
    EXPECT_EQ(List->GetCount(), 2);
    EXPECT_EQ(List->GetDriver(0), A);
    EXPECT_EQ(List->GetDriver(2), nullptr);
    EXPECT_EQ(List->GetDriver(-1), nullptr);
    // Delete only takes the driver off the list; Plain itself lives on and is freed in TearDown.
    List->Delete(Plain);
    EXPECT_EQ(List->GetCount(), 1);
    EXPECT_EQ(List->GetUniqueName(TZkDriver::StaticClass()), "TZkDriver");

    // A freed driver leaves the list; a driver the owner takes in joins it.
    Made.erase(std::find(Made.begin(), Made.end(), A));
    // A had to come off Made first, or TearDown would free it a second time.
    A->Free();
    EXPECT_EQ(List->GetCount(), 0);
    TZkDriver* Owned = TComponentBase::Create<TZkDriver>(Form);
    EXPECT_EQ(List->GetDriver(0), Owned);
    List->Delete(Owned);
    // Owned still belongs to Form but is no longer listed. With SearchOwnerForm set, Loaded goes
    // through the owner's components and picks it up again.
    List->SearchOwnerForm = true;
    List->Loaded();
    EXPECT_EQ(List->GetDriver(0), Owned);
}

}  // namespace
}  // namespace lumo
