// The data-node tree: construction, ownership and locking, paths, names and the start-up state.

#include "base/zkData.h"

#include <gtest/gtest.h>

#include "base/tests/NodeTestSupport.h"
#include "rtl/Exceptions.h"

namespace lumo {
namespace {

using test::Log;
using test::Node;
using test::NodePtr;
using test::Recorder;

// Each test gets a started library with an empty MainRoot. Nodes left below MainRoot are freed
// with it, while a node without an owner has to be freed by its test, through NodePtr or Free.
class DataNode : public test::WithLibrary {};

TEST_F(DataNode, StartUpMakesTheLockedSystemRootAndRegistersTheClass) {
    ASSERT_NE(MainRoot, nullptr);
    EXPECT_EQ(MainRoot->GetName(), "Root");
    EXPECT_EQ(MainRoot->GetAttribute(), TZkDataNodeAttributes{dnaSystem});
    EXPECT_TRUE(MainRoot->GetLocked());
    EXPECT_EQ(MainRoot->GetOwner(), nullptr);
    // The root leaves its own name out, so full names of nodes in the main tree begin with the
    // child below it.
    EXPECT_EQ(MainRoot->GetFullName(), "");

    EXPECT_EQ(GetClass("TZkDataNode"), TZkDataNode::StaticClass());
    EXPECT_EQ(FindClass("tzkdatanode"), TZkDataNode::StaticClass());
    // FindClass ignores letter case and throws for an unknown name, whereas GetClass returns null.
    EXPECT_THROW(FindClass("TZkNoSuchNode"), EClassNotFound);

    // Creating through the class reference: the right class, no attributes, under the owner.
    auto Cls = dynamic_cast<const TZkDataNodeClassInfo*>(GetClass("TZkDataNode"));
    ASSERT_NE(Cls, nullptr);
    TZkDataNode* Made = Cls->CreateNew("Made", MainRoot);
    EXPECT_EQ(Made->ClassType(), TZkDataNode::StaticClass());
    EXPECT_EQ(Made->ClassName(), "TZkDataNode");
    EXPECT_TRUE(Made->GetAttribute().Empty());
    // The creating state must be over once the node is handed out.
    EXPECT_FALSE(Made->GetState().Contains(dnsCreating));
    EXPECT_EQ(MainRoot->FindChild("made"), Made);
}

TEST_F(DataNode, FinalisationFreesTheLockedRootWithItsTree) {
    Node("Child", MainRoot);
    // A lock keeps a child from being freed with its owner, but it does not hold back the root at
    // shutdown. The child made above is freed here too, so the test keeps no pointer to it.
    FinalizeLibrary();
    EXPECT_EQ(MainRoot, nullptr);
    EXPECT_EQ(GetClass("TZkDataNode"), nullptr);
    // TearDown finalises the library once more and needs a started one.
    InitializeLibrary();  // for TearDown
}

// No fixture is used, since the tables and the search work without a started library.
TEST(DataNodeTypes, FindDataTypeLooksAtTheFirstNineNamesOnly) {
    const std::pair<const char*, TZkDataType> Cases[] = {
        {"DateTime", dtUnknown}, {"datetime", dtUnknown}, {"extended", dtExtended},
        {"String", dtString},    {"BYTE", dtByte},        {"Longint", dtLongint},
        {"", dtUnknown},         {"Float", dtUnknown},
    };
    for (auto [Name, Type] : Cases) EXPECT_EQ(FindDataType(Name), Type) << Name;
    EXPECT_EQ(SzData[dtExtended], 10);
    EXPECT_EQ(SzData[dtInteger], SzData[dtLongint]);
    // The name is in the table, yet the search ends before it, so "DateTime" gives dtUnknown like
    // a text that is no type name.
    EXPECT_STREQ(DataTypeNames[dtDateTime], "DateTime");
}

TEST_F(DataNode, FindNodeIsAlwaysRelativeToTheNodeSearchedFrom) {
    TZkDataNode* R = Node("R", MainRoot);
    TZkDataNode* A = Node("A", R);
    TZkDataNode* B = Node("B", A);
    Node("A", MainRoot);  // a namesake below MainRoot is never taken
    A->SetDescription("Alpha");

    // Leading, doubled and trailing separators count for nothing, and an empty path is the node
    // itself. ".." goes to the owner, but "." is looked up as a name and not found. The last path
    // goes from R to A, back to R, to A again and then, ignoring case, to B.
    const std::pair<const char*, TZkDataNode*> Cases[] = {
        {"", R},        {"\\", R},       {"\\A", A},     {"a", A},          {"A\\\\B", B},
        {"A\\B\\", B},  {"A\\..", R},    {"A\\X", nullptr}, {".", nullptr},  {"A\\..\\A\\b", B},
    };
    for (auto [Path, Expected] : Cases) EXPECT_EQ(R->FindNode(Path), Expected) << Path;

    TZkDataNode* Root = Node("Lone", nullptr);
    EXPECT_EQ(Root->FindNode(".."), nullptr);
    Root->Free();

    // B has no description of its own, so its name stands in and the second step matches.
    EXPECT_EQ(R->FindNode("alpha\\B", true), B);
    EXPECT_EQ(R->FindNode("A", true), nullptr);  // A is found by its description only
}

TEST_F(DataNode, PathsAndFullNames) {
    TZkDataNode* C = Node("C", MainRoot);
    TZkDataNode* A = Node("A", C);
    TZkDataNode* B = Node("B", A);
    B->SetDescription("Beta");
    NodePtr T(Node("T", nullptr));
    TZkDataNode* X = Node("X", T.get());

    EXPECT_EQ(C->GetFullName(), "C");
    EXPECT_EQ(B->GetFullName(), "C\\A\\B");
    // A top node other than MainRoot does appear in full names, hence "T" and "T\X" but not
    // "Root\C".
    EXPECT_EQ(T->GetFullName(), "T");
    EXPECT_EQ(X->GetFullName(), "T\\X");

    struct Case {
        const TZkDataNode* Base;
        bool IncludeRoot;
        bool ByDescription;
        const char* Path;
    };
    // The path starts below Base and is empty for the node itself. IncludeRoot makes a difference
    // only with a null Base, where it puts "\Root" in front. X is not above B, so the path runs
    // from the top as it does for null. By description, only B changes to "Beta", because A has
    // none stored.
    for (const Case& K : {Case{C, false, false, "\\A\\B"}, Case{C, true, false, "\\A\\B"},
                          Case{B, true, false, ""}, Case{nullptr, false, false, "\\C\\A\\B"},
                          Case{nullptr, true, false, "\\Root\\C\\A\\B"},
                          Case{X, false, false, "\\C\\A\\B"}, Case{C, false, true, "\\A\\Beta"}})
        EXPECT_EQ(B->GetPath(K.Base, K.IncludeRoot, K.ByDescription), K.Path) << K.Path;
}

TEST_F(DataNode, DescriptionEqualToTheNameIsNotStored) {
    Log Events;
    Recorder Rec{&Events, "n"};
    NodePtr N(Node("Name", nullptr));
    N->AddNotifyProc(Rec.DataProc());

    N->SetDescription("Name");
    EXPECT_FALSE(N->IsDescriptionStored());
    EXPECT_EQ(N->GetDescription(), "Name");
    N->SetDescription("Shown");
    EXPECT_TRUE(N->IsDescriptionStored());
    EXPECT_EQ(N->GetDescription(), "Shown");
    N->SetDescription("Shown");
    N->SetDescription("name");  // letter case counts
    EXPECT_EQ(N->GetDescription(), "name");
    N->SetDescription("");
    EXPECT_EQ(N->GetDescription(), "Name");
    // Five calls but the first and the repeated "Shown" change nothing, which leaves three events:
    // for "Shown", for "name" and for the return to the name.
    EXPECT_EQ(Events, (Log{"n Name dnDescriptionChanged", "n Name dnDescriptionChanged",
                           "n Name dnDescriptionChanged"}));
}

TEST_F(DataNode, FreeingAnOwnerFreesUnlockedChildrenAndDetachesLockedOnes) {
    Log Events;
    Recorder Rec{&Events, "k"};
    TZkDataNode* Owner = Node("Owner", MainRoot);
    TZkDataNode* Kept = Node("Kept", Owner);
    TZkDataNode* Gone = Node("Gone", Owner);
    Kept->Lock();
    // Kept is heard through all its events, Gone only through its data notifications, so no
    // onRemoving is recorded for Gone.
    Rec.Listen(Kept);
    Gone->AddNotifyProc(Rec.DataProc());

    Owner->Free();
    EXPECT_EQ(Kept->GetOwner(), nullptr);
    EXPECT_EQ(Kept->GetFullName(), "Kept");
    EXPECT_EQ(MainRoot->GetNodeCount(), 0);
    // The children are handled from last to first, so Gone comes before Kept. A child to be freed
    // reports dnDelete while it still has its owner. The locked one is only taken out, and from
    // then on the test has to free it.
    EXPECT_EQ(Events, (Log{"k Gone dnDelete", "k Gone dnOwnerChanged", "k Kept onRemoving",
                           "k Kept onRemoved", "k Kept dnOwnerChanged"}));
    Kept->Free();
}

TEST_F(DataNode, ClearKeepsOrDetachesLockedChildren) {
    NodePtr Owner(Node("Owner", nullptr));
    TZkDataNode* Locked = Node("Locked", Owner.get());
    Node("Free1", Owner.get());
    Locked->Lock();
    Node("Free2", Owner.get());

    // With true, locked children stay in the list; with false, they are taken out and live on
    // without an owner. Unlocked ones are freed in both cases, so their pointers are not kept.
    Owner->Clear(true);
    ASSERT_EQ(Owner->GetNodeCount(), 1);
    EXPECT_EQ(Owner->GetNode(0), Locked);
    Owner->Clear(false);
    EXPECT_EQ(Owner->GetNodeCount(), 0);
    EXPECT_EQ(Locked->GetOwner(), nullptr);
    Locked->Unlock();
    Locked->Unlock();  // below 1: nothing
    EXPECT_FALSE(Locked->GetLocked());
    Locked->Free();
}

TEST_F(DataNode, InsertNodePlacesMovesAndRefusesBadTargets) {
    Log Events;
    Recorder Rec{&Events, "r"};
    NodePtr P(Node("P", nullptr));
    TZkDataNode* A = Node("A", P.get());
    TZkDataNode* B = Node("B", P.get());
    TZkDataNode* C = Node("C", A);
    auto Names = [](TZkDataNode* Owner) {
        std::string S;
        for (int32_t I = 0; I < Owner->GetNodeCount(); ++I) S += Owner->GetNode(I)->GetName();
        return S;
    };

    // The last argument says whether to go before or after the given sibling. P holds A and B, so
    // before B gives A, C, B. C also leaves the list of A, which is empty from here on.
    C->InsertNode(P.get(), B, false);
    EXPECT_EQ(Names(P.get()), "ACB");
    C->InsertNode(P.get(), A, true);  // same owner: only moves
    EXPECT_EQ(Names(P.get()), "ACB");
    B->SetNodeIndex(0);
    EXPECT_EQ(Names(P.get()), "BAC");
    EXPECT_EQ(C->GetNodeIndex(), 2);
    // With three children the highest index is 2.
    EXPECT_THROW(B->SetNodeIndex(3), EListError);

    // Refused before anything changes.
    Rec.Listen(C);
    // A has no children at this point, so 0 is the only place to insert at.
    EXPECT_THROW(C->InsertNode(A, 1), EListError);
    // C lies below P, so P under C would close a loop, and walks up through the owners would not
    // end.
    EXPECT_THROW(P->InsertNode(C, -1), Exception);
    EXPECT_THROW(P->SetOwner(P.get()), Exception);
    EXPECT_EQ(C->GetOwner(), P.get());
    EXPECT_EQ(P->GetOwner(), nullptr);
    // The recorder listened before the refused calls. No event means that C was not taken out of P
    // first and put back later.
    EXPECT_TRUE(Events.empty());

    C->InsertNode(A, 0);
    EXPECT_EQ(Names(A), "C");
    EXPECT_EQ(Names(P.get()), "BA");
    // An index out of range gives null and does not throw; FreeNext relies on this at the last
    // sibling.
    EXPECT_EQ(P->GetNode(2), nullptr);
    EXPECT_EQ(P->GetNode(-1), nullptr);
    // C is now under A, which is under P, so the test for a parent covers indirect owners as well.
    // A node is not its own parent.
    EXPECT_TRUE(C->IsParent(P.get()));
    EXPECT_FALSE(C->IsParent(C));
    EXPECT_TRUE(P->IsChildNode(C));
    EXPECT_FALSE(P->IsChildNode(nullptr));
}

// Moves a node under the owner whose dnDelete it hears.
struct MoveOnDelete {
    TZkDataNode* Moved;
    void Data(TZkDataNode* Sender, TZkDataNotify What) {
        // This runs while Sender is being freed, so a child is added to a list that is already
        // being taken down.
        if (What == dnDelete) Moved->SetOwner(Sender);
    }
};

TEST_F(DataNode, ANodeMovedUnderADyingOwnerEndsWithoutOwner) {
    NodePtr Moved(Node("Moved", MainRoot));
    TZkDataNode* Dying = Node("Dying", MainRoot);
    MoveOnDelete Mover{Moved.get()};
    Dying->AddNotifyProc(Method<&MoveOnDelete::Data>(&Mover));
    Dying->Free();
    // Moved is not locked and would normally be freed with its owner, which would leave the
    // NodePtr with a dead pointer. It has to survive, taken out of the dying node.
    EXPECT_EQ(Moved->GetOwner(), nullptr);
    EXPECT_EQ(MainRoot->GetNodeCount(), 0);
}

// Frees the next sibling of every node it visits.
struct FreeNext {
    std::vector<std::string> Seen;
    void Visit(TZkDataNode* Node, void*) {
        Seen.push_back(Node->GetName());
        // The index is asked for at each visit, since earlier removals have shifted the siblings.
        if (TZkDataNode* Next = Node->GetOwner()->GetNode(Node->GetNodeIndex() + 1)) Next->Free();
    }
};

TEST_F(DataNode, ForEachChildSkipsChildrenRemovedDuringTheWalk) {
    NodePtr P(Node("P", nullptr));
    for (const char* Name : {"a", "b", "c", "d"}) Node(Name, P.get());
    FreeNext Walker;
    P->ForEachChild(Method<&FreeNext::Visit>(&Walker), nullptr);
    // The visit of a frees b, so c comes next, and that visit frees d. The walk must not touch a
    // pointer it took before the call.
    EXPECT_EQ(Walker.Seen, (std::vector<std::string>{"a", "c"}));

    Node("e", P.get());
    FreeNext Reverse;
    P->ForEachChildReverse(Method<&FreeNext::Visit>(&Reverse), nullptr);
    // The list is now a, c, e. Going backwards, each visit frees a node that has already been
    // seen, so none is missed.
    EXPECT_EQ(Reverse.Seen, (std::vector<std::string>{"e", "c", "a"}));
}

TEST_F(DataNode, AFailedConstructionLeavesNothingBehind) {
    Log Events;
    Recorder Rec{&Events, "o"};
    TZkDataNode* Owner = Node("Owner", MainRoot);
    Owner->AddNotifyProc(Rec.OwnerProc());
    EXPECT_THROW(test::FailingAllocationNode::StaticClass()->Create("F", Owner, {}), Exception);
    EXPECT_EQ(Owner->GetNodeCount(), 0);
    // The node joins its owner before its cells are allocated. When that fails it has to be taken
    // out again, with the matching events, before the exception reaches the caller.
    EXPECT_EQ(Events, (Log{"o F onInserted", "o F onRemoving", "o F onRemoved"}));
    EXPECT_EQ(Owner->FindChild(test::FailingAllocationNode::StaticClass()), nullptr);
    Owner->Free();
}

TEST_F(DataNode, BaseCellsAreNeutral) {
    NodePtr N(Node("N", nullptr));
    EXPECT_FALSE(N->HasData());
    EXPECT_TRUE(N->IsEmpty());
    // The refusal leaves the size at 0 by 0. Reading outside it still works: a cell gives 0 and an
    // axis gives its own index.
    EXPECT_FALSE(N->ChangeStruct(3, 4, dtExtended));
    EXPECT_EQ(N->GetXDim(), 0);
    EXPECT_EQ(N->GetExtended(1, 1), 0);
    EXPECT_EQ(N->GetX(5), 5);
    EXPECT_EQ(N->GetY(7), 7);
    EXPECT_EQ(N->GetUnits(4), "");
    EXPECT_EQ(N->GetImageIndex(true), 2);
    EXPECT_EQ(N->GetImageIndex(false), 0);
    // A node without an owner also names MainRoot as its root, not itself.
    EXPECT_EQ(N->GetRootNode(), MainRoot);
    EXPECT_FALSE(N->DoWriteNodes());
    Node("Kid", N.get());
    EXPECT_TRUE(N->DoWriteNodes());
    // Target starts as a valid node so that the check can tell a result set to null from one left
    // alone.
    TZkDataNode* Target = N.get();
    EXPECT_FALSE(N->GetAliasTarget(Target));
    EXPECT_EQ(Target, nullptr);
}

TEST_F(DataNode, AssignDataTakesTheUnitsAndAssignToTheAttributes) {
    NodePtr Source(Node("S", nullptr));
    NodePtr Dest(Node("D", nullptr));
    Source->SetXUnit("nm");
    Source->SetDataUnit("W");
    Source->SetAttribute({dnaHidden, dnaTagged});
    EXPECT_FALSE(Dest->AssignData(nullptr));
    EXPECT_FALSE(Dest->CopyData(nullptr));
    EXPECT_TRUE(Dest->CopyData(Source.get()));
    // Units are set by name but read by number: the X unit is at 1 and the data unit at 3.
    EXPECT_EQ(Dest->GetUnits(1), "nm");
    EXPECT_EQ(Dest->GetUnits(3), "W");
    Dest->Assign(Source.get());
    EXPECT_EQ(Dest->GetAttribute(), (TZkDataNodeAttributes{dnaHidden, dnaTagged}));
    TZkDataNodeTracer Tracer;
    // The tracer is not a data node and cannot take over its values, so Assign throws.
    EXPECT_THROW(Tracer.Assign(Source.get()), EConvertError);
}

struct DebugSink {
    std::vector<std::string> Texts;
    void Take(TZkDataNode* Sender, const std::string& Msg) {
        Texts.push_back(Sender->GetName() + ": " + Msg);
    }
};

TEST_F(DataNode, DebugTextsGoToTheHandlerWhenSet) {
    NodePtr N(Node("N", nullptr));
    // Without a handler the text is lost. It is not kept for later, as the list below starts with
    // "plain".
    N->Debug("dropped");
    DebugSink Sink;
    N->OnDebug = Method<&DebugSink::Take>(&Sink);
    N->Debug("plain");
    N->Debug("%d of %s", {3, "cells"});
    EXPECT_EQ(Sink.Texts, (std::vector<std::string>{"N: plain", "N: 3 of cells"}));
}

TEST_F(DataNode, AllocateGivesZeroedBlocksAndReleasesThem) {
    void* Buffer = nullptr;
    Allocate(Buffer, 16);
    ASSERT_NE(Buffer, nullptr);
    // The last of the 16 bytes is checked, so clearing only the start of the block would not pass.
    EXPECT_EQ(static_cast<unsigned char*>(Buffer)[15], 0);
    // A size of 0 releases the block and sets the caller's pointer to null, so no separate call to
    // free it is needed.
    Allocate(Buffer, 0);
    EXPECT_EQ(Buffer, nullptr);
}

}  // namespace
}  // namespace lumo
