// The alias node: forwarding to its target, mirror children, waiting for and re-attaching to its
// path, and the targets it refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tests/NodeTestSupport.h"
#include "base/zkAliasNode.h"
#include "base/zkNumNode.h"

namespace lumo {
namespace {

using test::Node;
using test::Log;
using test::NodePtr;

// The alias starts without a target and with an empty path when Target is null. Owner is the node
// it hangs under, which also decides which targets it may take.
TZkAliasNode* Alias(const std::string& Name, TZkDataNode* Owner, TZkDataNode* Target) {
    return TZkAliasNode::Create(Name, Owner, {}, Target);
}

// Names of Node's children, each with the full name of its target ("-" for none).
std::vector<std::string> Mirrors(const TZkDataNode* Node) {
    std::vector<std::string> Result;
    for (int32_t I = 0; I < Node->GetNodeCount(); ++I) {
        // A child that is no alias gives null here, so it prints "-" just like an alias without a
        // target.
        auto* Mirror = dynamic_cast<TZkAliasNode*>(Node->GetNode(I));
        const TZkDataNode* Target = Mirror ? Mirror->GetAliasNode() : nullptr;
        Result.push_back(Node->GetNode(I)->GetName() + "=" +
                         (Target ? Target->GetFullName() : std::string("-")));
    }
    return Result;
}

using Names = std::vector<std::string>;

class AliasNode : public test::WithLibrary {};

// No call on L comes between a change to T and the check, so the mirrors have to be up to date as
// soon as the changing call returns.
TEST_F(AliasNode, MirrorsFollowTheTargetsChildren) {
    TZkDataNode* T = Node("T", MainRoot);
    TZkDataNode* A = Node("A", T);
    Node("B", T);
    Node("Deep", A);
    TZkAliasNode* L = Alias("L", MainRoot, T);

    EXPECT_EQ(Mirrors(L), (Names{"A=T\\A", "B=T\\B"}));
    EXPECT_EQ(Mirrors(L->GetNode(0)), (Names{"Deep=T\\A\\Deep"}));
    EXPECT_TRUE(L->GetNode(0)->GetAttribute().Contains(dnaDoNotRename));

    TZkDataNode* C = Node("C", T);
    EXPECT_EQ(Mirrors(L), (Names{"A=T\\A", "B=T\\B", "C=T\\C"}));
    // Below is added when C already has its mirror, which shows that mirrors deeper down follow
    // their own targets too, not only the children of L.
    Node("Below", C);
    EXPECT_EQ(Mirrors(L->GetNode(2)), (Names{"Below=T\\C\\Below"}));
    A->Free();
    EXPECT_EQ(Mirrors(L), (Names{"B=T\\B", "C=T\\C"}));
    C->SetName("C2");  // mirrors follow their targets' names
    EXPECT_EQ(Mirrors(L), (Names{"B=T\\B", "C2=T\\C2"}));
}

// Both children are called X, so a mirror looked up by name would be right for one value of
// Removed and wrong for the other. The mirror has to be matched by the target node itself.
TEST_F(AliasNode, RemovingOneOfTwoEquallyNamedChildrenDropsItsOwnMirror) {
    for (int Removed : {0, 1}) {
        // The holders go out of scope at the end of each pass, in reverse order: Elsewhere, L,
        // then T. The next pass can then create T and L under MainRoot again without leftovers.
        NodePtr T(Node("T", MainRoot));
        TZkDataNode* X[] = {Node("X", T.get()), Node("X", T.get())};
        X[0]->Tag = 1;
        NodePtr L(Alias("L", MainRoot, T.get()));
        ASSERT_EQ(L->GetNodeCount(), 2);

        X[Removed]->Free();
        ASSERT_EQ(L->GetNodeCount(), 1) << Removed;
        auto* Left = static_cast<TZkAliasNode*>(L->GetNode(0));
        // With Removed 0 the mirror of X[1] has to remain, with Removed 1 that of X[0].
        EXPECT_EQ(Left->GetAliasNode(), X[1 - Removed]) << Removed;

        // Moving a child away drops its mirror as well.
        NodePtr Elsewhere(Node("Elsewhere", nullptr));
        X[1 - Removed]->SetOwner(Elsewhere.get());
        EXPECT_EQ(L->GetNodeCount(), 0);
    }
}

TEST_F(AliasNode, WaitsForItsPathAfterTheTargetIsDeleted) {
    TZkDataNode* A = Node("A", MainRoot);
    TZkDataNode* B = Node("B", A);
    TZkDataNode* T = Node("T", B);
    Node("Child", T);
    TZkAliasNode* L = Alias("L", MainRoot, T);
    EXPECT_EQ(L->GetAliasPath(), "A\\B\\T");

    // Deleting the target empties the alias and drops its mirrors but keeps the path, and the
    // tracer goes on looking for a node there.
    T->Free();
    EXPECT_EQ(L->GetAliasNode(), nullptr);
    EXPECT_EQ(L->GetNodeCount(), 0);
    EXPECT_EQ(L->GetAliasPath(), "A\\B\\T");
    EXPECT_TRUE(L->GetTracer().GetSearching());

    // Creating a node at the stored path is enough to attach it; nothing is called on L.
    TZkDataNode* Again = Node("T", B);
    EXPECT_EQ(L->GetAliasNode(), Again);
    Node("New", Again);
    EXPECT_EQ(Mirrors(L), (Names{"New=A\\B\\T\\New"}));

    // The whole branch goes and comes back one step after the other.
    A->Free();
    EXPECT_EQ(L->GetAliasNode(), nullptr);
    EXPECT_EQ(L->GetAliasPath(), "A\\B\\T");
    // The innermost call runs first, so A, B and T appear one at a time, and L can attach only
    // once the last of them exists.
    TZkDataNode* T3 = Node("T", Node("B", Node("A", MainRoot)));
    EXPECT_EQ(L->GetAliasNode(), T3);
}

TEST_F(AliasNode, AliasPaths) {
    TZkDataNode* Data = Node("Data", Node("Dev", MainRoot));
    TZkAliasNode* L = Alias("L", MainRoot, nullptr);
    EXPECT_EQ(L->GetAliasPath(), "");

    // The path read back takes the spelling of the nodes found, not the one passed in. The
    // relative form puts a backslash in front.
    L->SetAliasPath("dev\\DATA");  // letter case ignored
    EXPECT_EQ(L->GetAliasNode(), Data);
    EXPECT_EQ(L->GetAliasPath(), "Dev\\Data");
    EXPECT_EQ(L->GetRelativeAliasPath(), "\\Dev\\Data");

    // Dev exists but Later does not. The path is kept as given until both missing nodes have been
    // made.
    L->SetAliasPath("Dev\\Later\\X");
    EXPECT_EQ(L->GetAliasNode(), nullptr);
    EXPECT_EQ(L->GetAliasPath(), "Dev\\Later\\X");
    TZkDataNode* X = Node("X", Node("Later", Data->GetOwner()));
    EXPECT_EQ(L->GetAliasNode(), X);

    // Detaching keeps the stored path; the empty path forgets it.
    L->SetAliasNode(nullptr);
    EXPECT_EQ(L->GetAliasPath(), "Dev\\Later\\X");
    // Detaching by hand also ends the search, unlike deletion of the target: the path is still
    // stored, but the alias no longer waits for it.
    EXPECT_FALSE(L->GetTracer().GetSearching());
    L->SetAliasPath("");
    EXPECT_EQ(L->GetAliasPath(), "");

    // Paths start at the alias's own root when it has one.
    NodePtr Other(Node("Other", nullptr));
    TZkDataNode* Inner = Node("Inner", Other.get());
    // The root has to be set before the path, since Inner exists only below Other and would not be
    // found from MainRoot.
    L->SetRootNode(Other.get());
    L->SetAliasPath("Inner");
    EXPECT_EQ(L->GetAliasNode(), Inner);
    EXPECT_EQ(L->GetRelativeAliasPath(), "\\Inner");
}

// By default an alias keeps its own name, and its description reads as that name while none has
// been set. With the switch on, later changes of the target's name and description are taken over.
TEST_F(AliasNode, NamesFollowTheTargetOnlyWhenAskedTo) {
    TZkDataNode* T = Node("T", MainRoot);
    TZkAliasNode* L = Alias("L", MainRoot, T);
    T->SetName("U");
    EXPECT_EQ(L->GetName(), "L");
    T->SetDescription("Described");
    EXPECT_EQ(L->GetDescription(), "L");

    L->SetSynchNameWithAlias(true);
    T->SetName("V");
    EXPECT_EQ(L->GetName(), "V");
    T->SetDescription("Again");
    EXPECT_EQ(L->GetDescription(), "Again");
}

// An alias mirrors the whole sub-tree of its target, so a target that leads back to the alias
// would make the mirrors nest without end. SetAliasNode refuses it quietly: no exception, no
// notification, and the previous target stays.
TEST_F(AliasNode, RefusesTargetsThatMakeACycle) {
    TZkDataNode* P = Node("P", MainRoot);
    TZkAliasNode* L = Alias("L", P, nullptr);
    TZkDataNode* T = Node("T", MainRoot);
    TZkDataNode* Child = Node("Child", T);
    L->SetAliasNode(T);
    // Kept to compare pointers later: the same mirror object after a refusal proves that the
    // children were not dropped and rebuilt.
    TZkDataNode* Mirror = L->GetNode(0);

    TZkAliasNode* Chain = Alias("Chain", MainRoot, L);  // an alias of the alias is fine
    EXPECT_EQ(Chain->GetAliasNode(), L);
    TZkAliasNode* Back = Alias("Back", MainRoot, nullptr);
    TZkAliasNode* InTarget = Alias("InTarget", Child, nullptr);

    struct Case {
        const char* What;
        TZkDataNode* Target;
    };
    // P and MainRoot are refused because L lies inside their sub-trees, Mirror because it is a
    // child of L, and Chain because it already points to L.
    for (const Case& C : {Case{"itself", L}, Case{"its owner", P}, Case{"the root", MainRoot},
                          Case{"its own mirror", Mirror}, Case{"an alias of it", Chain}}) {
        Log Heard;
        test::Recorder Rec{&Heard, "L"};
        Rec.Listen(L);
        L->SetAliasNode(C.Target);
        EXPECT_EQ(L->GetAliasNode(), T) << C.What;
        EXPECT_EQ(L->GetNode(0), Mirror) << C.What;
        EXPECT_TRUE(Heard.empty()) << C.What;
        // Rec and Heard end with this pass while L lives on, so L must let go of their procs
        // first.
        L->DelNotifyProc(Rec.DataProc());
        L->DelNotifyProc(Rec.OwnerProc());
    }
    // An alias chain back to L.
    Back->SetAliasNode(Chain);
    EXPECT_EQ(Back->GetAliasNode(), Chain);
    // Back leads to Chain and Chain to L, so this would close the ring L, Back, Chain, L. The
    // check has to follow the whole chain, not just the next target.
    L->SetAliasNode(Back);
    EXPECT_EQ(L->GetAliasNode(), T);
    // A target whose sub-tree holds an alias of L's owner.
    L->SetAliasNode(nullptr);
    // L has to be empty at this point. With L on T, pointing InTarget at P would itself close the
    // loop, as P holds L and T holds InTarget.
    InTarget->SetAliasNode(P);
    EXPECT_EQ(InTarget->GetAliasNode(), P);
    L->SetAliasNode(T);
    EXPECT_EQ(L->GetAliasNode(), nullptr);
    // A refused path is kept, and the alias stays empty when its tracer finds the node.
    L->SetAliasPath("T");
    EXPECT_EQ(L->GetAliasNode(), nullptr);
    EXPECT_EQ(L->GetAliasPath(), "T");
    InTarget->SetAliasNode(nullptr);
    // Setting the same path again is not skipped as unchanged: it tries the target once more, and
    // now nothing in T leads back to L.
    L->SetAliasPath("T");
    EXPECT_EQ(L->GetAliasNode(), T);
}

TEST_F(AliasNode, AttachingNotifiesAroundTheChange) {
    TZkDataNode* T = Node("T", MainRoot);
    TZkAliasNode* L = Alias("L", MainRoot, nullptr);
    Log Heard;
    test::Recorder Rec{&Heard, "proc"};
    Rec.Listen(L);
    auto Observer = test::Observe(L);

    L->SetAliasNode(T);
    // The changing pair comes before the new target is in place and the changed pair after it. The
    // observer gets one single notification for the whole attachment.
    EXPECT_EQ(Heard, (Log{"proc L dnAliasChanging", "proc L onAliasChanging",
                          "proc L dnAliasChanged", "proc L onAliasChanged"}));
    ASSERT_EQ(Observer->Infos.size(), 1u);
    EXPECT_EQ(Observer->Infos[0]->Get_What(), dnSilentEndUpdate);
    EXPECT_FALSE(L->GetState().Contains(dnsAliasChanging));

    // The target's changes reach the alias's own procs.
    Heard.clear();
    T->BeginUpdate();
    // Only the rebuild's own bracket produces onUpdated. The target's dnUpdated that is passed on
    // afterwards comes without one.
    T->EndUpdate();
    // dnUpdate passed on; the rebuild's own bracket; then dnUpdated passed on.
    EXPECT_EQ(Heard, (Log{"proc L dnUpdate", "proc L dnUpdate", "proc L dnUpdated",
                          "proc L onUpdated", "proc L dnUpdated"}));
    // Rec is a local of this test, whereas L stays under MainRoot after it, so the procs have to
    // be removed here.
    L->DelNotifyProc(Rec.DataProc());
    L->DelNotifyProc(Rec.OwnerProc());
}

TEST_F(AliasNode, ForwardsReadsAndCellWritesToItsTarget) {
    TZkNumNode* Target = TZkNumNode::Create("Spectrum", MainRoot, 3, 1, dtSingle, {});
    Target->SetXUnit("nm");
    Target->PutX(2, 402);
    TZkAliasNode* L = Alias("L", MainRoot, Target);
    EXPECT_EQ(L->GetXDim(), 3);
    EXPECT_EQ(L->GetYDim(), 1);
    EXPECT_EQ(L->GetDataType(), dtSingle);
    EXPECT_EQ(L->GetUnits(1), "nm");
    EXPECT_EQ(L->GetX(2), 402);

    L->PutExtended(0, 0, 5);
    EXPECT_EQ(Target->GetExtended(0, 0), 5);
    L->PutString(1, 0, "2.5");
    EXPECT_EQ(L->GetExtended(1, 0), 2.5);
    EXPECT_EQ(L->GetString(1, 0, "%.2f"), "2.50");
    // Structure and axis values stay the target's own business.
    L->SetXDim(10);
    L->SetDataType(dtByte);
    L->PutX(2, 7);
    EXPECT_EQ(Target->GetXDim(), 3);
    EXPECT_EQ(Target->GetDataType(), dtSingle);
    EXPECT_EQ(Target->GetX(2), 402);
    // The target's errors reach the caller.
    EXPECT_THROW(L->GetExtended(3, 0), Exception);

    EXPECT_EQ(L->GetImageIndex(false), 5);
    // The index comes from the node at the end of the chain: Second points to L, and L to the
    // numeric node.
    EXPECT_EQ(Alias("Second", MainRoot, L)->GetImageIndex(true), 5);

    Target->Free();
    // Without a target the reads give neutral values instead of throwing, even for cells that do
    // not exist.
    EXPECT_EQ(L->GetXDim(), 0);
    EXPECT_EQ(L->GetExtended(0, 0), 0);
    EXPECT_EQ(L->GetAliasPath(), "Spectrum");
    // The new node has four columns instead of three, so the alias must ask its current target for
    // the dimensions and not remember the old ones.
    TZkNumNode* Again = TZkNumNode::Create("Spectrum", MainRoot, 4, 1, dtExtended, {});
    EXPECT_EQ(L->GetAliasNode(), Again);
    EXPECT_EQ(L->GetXDim(), 4);
}

TEST_F(AliasNode, NeutralWithoutTargetAndImageIndexes) {
    TZkDataNode* T = Node("T", MainRoot);
    TZkAliasNode* Empty = Alias("Empty", MainRoot, nullptr);
    EXPECT_EQ(Empty->GetXDim(), 0);
    EXPECT_EQ(Empty->GetDataType(), dtUnknown);
    EXPECT_EQ(Empty->GetString(0, 0, ""), "");
    EXPECT_EQ(Empty->GetUnits(1), "");
    EXPECT_EQ(Empty->GetImageIndex(false), 1);
    EXPECT_EQ(Empty->GetImageIndex(true), 3);

    TZkAliasNode* First = Alias("First", MainRoot, T);
    TZkAliasNode* Second = Alias("Second", MainRoot, First);
    // A plain node as target gives the same indexes as no target at all: 1 for false and 3 for
    // true, also through a chain.
    EXPECT_EQ(First->GetImageIndex(false), 1);
    EXPECT_EQ(Second->GetImageIndex(true), 3);
    EXPECT_EQ(First->ClassName(), "TZkAliasNode");
    EXPECT_EQ(GetClass("TZkAliasNode"), TZkAliasNode::StaticClass());
}

TEST_F(AliasNode, FreeingAnAliasLeavesItsTargetAlone) {
    NodePtr T(Node("T", MainRoot));
    Node("Child", T.get());
    TZkAliasNode* L = Alias("L", MainRoot, T.get());
    Alias("Second", MainRoot, L);
    // This removes L and its mirror of Child, but not Child itself. Second loses its target and
    // keeps the path "L", as with the deletion of any other target.
    L->Free();
    EXPECT_EQ(T->GetNodeCount(), 1);
    auto* Second = static_cast<TZkAliasNode*>(MainRoot->FindChild("Second"));
    EXPECT_EQ(Second->GetAliasNode(), nullptr);
    EXPECT_EQ(Second->GetAliasPath(), "L");
}

}  // namespace
}  // namespace lumo
