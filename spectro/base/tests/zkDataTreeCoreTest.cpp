// The tree core of the data utilities: nodes and paths made on demand, relative paths and alias
// chains.

#include <gtest/gtest.h>

#include "base/tests/NodeTestSupport.h"
#include "base/zkDataUtil.h"

namespace lumo {
namespace {

using test::Node;
using test::NodePtr;

using test::LeafNode;
using test::PointerNode;

class TreeCore : public test::WithLibrary {};

TEST_F(TreeCore, ForcePathMakesOnlyTheMissingSteps) {
    // Leading, doubled and trailing separators make no steps, so this path is just A and B. The
    // class asked for goes to the last step; a missing step on the way becomes a plain
    // TZkDataNode.
    TZkDataNode* Made = ForcePath(MainRoot, "\\A\\\\B\\", LeafNode::StaticClass());
    ASSERT_NE(Made, nullptr);
    TZkDataNode* A = MainRoot->FindChild("A");
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->ClassType(), TZkDataNode::StaticClass());
    EXPECT_TRUE(A->GetAttribute().Empty());
    EXPECT_EQ(Made->GetFullName(), "A\\B");
    EXPECT_EQ(Made->ClassType(), LeafNode::StaticClass());

    // An existing path is matched without regard to case and returned as it is: B stays a LeafNode
    // although another class is asked for.
    EXPECT_EQ(ForcePath(MainRoot, "a\\b", TZkDataNode::StaticClass()), Made);  // nothing new
    EXPECT_EQ(A->GetNodeCount(), 1);
    // An empty path has no steps and gives back the start node. Here ".." is a name like any other
    // and makes a child called that, whereas FindNodeRelative climbs on it.
    EXPECT_EQ(ForcePath(A, "", LeafNode::StaticClass()), A);
    EXPECT_EQ(ForcePath(nullptr, "X", LeafNode::StaticClass()), nullptr);
    EXPECT_EQ(ForcePath(A, "..", LeafNode::StaticClass())->GetFullName(), "A\\..");
}

TEST_F(TreeCore, ForceNodeReusesAChildOfAnyClass) {
    TZkDataNode* Plain = Node("Dark", MainRoot);
    // The class counts only when a node has to be made. A caller that needs the exact class can't
    // rely on this form of the call.
    EXPECT_EQ(ForceNode(MainRoot, "DARK", LeafNode::StaticClass()), Plain);
    TZkDataNode* Leaf = ForceNode(MainRoot, "Light", LeafNode::StaticClass());
    EXPECT_EQ(Leaf->ClassType(), LeafNode::StaticClass());
    EXPECT_EQ(Leaf->GetOwner(), MainRoot);
    // Without an owner there are no children to search, so a new node is made. No tree will free
    // it, which is why a NodePtr holds it.
    NodePtr Lone(ForceNode(nullptr, "Dark", LeafNode::StaticClass()));
    EXPECT_NE(Lone.get(), Plain);
    EXPECT_EQ(Lone->GetOwner(), nullptr);
}

TEST_F(TreeCore, RelativePathsResolveBackToTheirTarget) {
    // Shape of the tree: MainRoot holds O and Far, O holds Base and S, and Base holds A with B
    // below it. Other with X is a tree of its own.
    TZkDataNode* O = Node("O", MainRoot);
    TZkDataNode* Base = Node("Base", O);
    TZkDataNode* A = Node("A", Base);
    TZkDataNode* B = Node("B", A);
    TZkDataNode* S = Node("S", O);
    TZkDataNode* Far = Node("Far", MainRoot);
    NodePtr Other(Node("Other", nullptr));
    TZkDataNode* X = Node("X", Other.get());

    struct Case {
        const TZkDataNode* Target;
        const char* Path;
    };
    // The form depends on where the target lies: "." for the base itself, a leading "\" for nodes
    // below it, and one ".." per level for a climb. S shares the owner O with Base, so one step up
    // and its name suffice.
    for (const Case& C : {Case{Base, "."}, Case{A, "\\A"}, Case{B, "\\A\\B"}, Case{O, ".."},
                          Case{MainRoot, "..\\.."}, Case{S, "..\\S"}, Case{Far, "..\\..\\Far"},
                          Case{X, "Other\\X"}}) {
        EXPECT_EQ(GetRelativePath(Base, C.Target), C.Path) << C.Path;
        // X hangs under another root, so no climb from Base can reach it. Its path is its full
        // name, which doesn't resolve from Base and is left out of the way back.
        if (C.Target != X) {
            EXPECT_EQ(FindNodeRelative(Base, C.Path), C.Target) << C.Path;
        }
    }
    EXPECT_EQ(GetRelativePath(B, Base), "..\\..");
    EXPECT_EQ(GetRelativePath(nullptr, Base), "");
    EXPECT_EQ(GetRelativePath(Base, nullptr), "");

    // Climbing stops at a root; "." inside a longer path is an ordinary name.
    EXPECT_EQ(FindNodeRelative(MainRoot, "..\\..\\Far"), Far);
    EXPECT_EQ(FindNodeRelative(Base, "A\\."), nullptr);
    EXPECT_EQ(FindNodeRelative(nullptr, "."), nullptr);
}

TEST_F(TreeCore, AliasChainsEndAtTheFirstNodeThatIsNoAlias) {
    NodePtr Root(Node("R", nullptr));
    TZkDataNode* Data = Node("Data", Root.get());
    auto* First = static_cast<PointerNode*>(PointerNode::StaticClass()->CreateNew("P1", Root.get()));
    auto* Second = static_cast<PointerNode*>(PointerNode::StaticClass()->CreateNew("P2", Root.get()));
    // P1 leads to P2 and P2 to Data, so the chain is followed over more than one alias. If it
    // breaks off at null or runs in a circle, the result is null; the search must not loop.
    First->Target = Second;
    Second->Target = Data;
    EXPECT_EQ(GetAliasDestination(First), Data);
    EXPECT_EQ(GetAliasDestination(Data), Data);
    EXPECT_EQ(GetAliasDestination(nullptr), nullptr);
    Second->Target = nullptr;
    EXPECT_EQ(GetAliasDestination(First), nullptr);
    Second->Target = First;  // a cycle, as a stream could hold it
    EXPECT_EQ(GetAliasDestination(First), nullptr);
    First->Target = First;
    EXPECT_EQ(GetAliasDestination(First), nullptr);

    struct Case {
        const TZkDataNode* Node;
        const TZkDataNode* Destination;
        bool Valid;
    };
    // An alias may point neither at itself nor at a node that owns it, as Root owns First. The
    // opposite direction, from an owner to a node below it, is valid, and so is a null on either
    // side.
    for (const Case& C : {Case{First, Data, true}, Case{First, First, false},
                          Case{First, Root.get(), false}, Case{Root.get(), First, true},
                          Case{nullptr, Data, true}, Case{First, nullptr, true}})
        EXPECT_EQ(IsValidAlias(C.Node, C.Destination), C.Valid);
}

}  // namespace
}  // namespace lumo
