// Tree utilities: unique names, path pieces, walks in document order, aliases, copies under copy
// options and memory images.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/tests/NodeTestSupport.h"
#include "base/zkDataTree.h"
#include "base/zkNumNode.h"
#include "base/zkStringNode.h"
#include "base/zkSysUtils.h"

namespace lumo {
namespace {

using test::Node;
using test::NodePtr;

using FailingNode = test::FailingCopyNode;
using test::LeafNode;

// Names of the nodes a walk visits.
template <class Step>
std::string Walk(TZkDataNode* From, Step Next) {
    // Next is applied before the first name is added, so the start node is not listed. The loop
    // ends only when Next returns null, which the step has to do at the end of its walk.
    std::string Names;
    for (TZkDataNode* N = Next(From); N; N = Next(N)) Names += (Names.empty() ? "" : " ") + N->GetName();
    return Names;
}

class TreeUtilities : public test::WithLibrary {};

TEST_F(TreeUtilities, UniqueNames) {
    NodePtr Owner(Node("Owner", nullptr));
    TZkDataNode* Dark = Node("Dark", Owner.get());
    Node("Dark2", Owner.get());
    struct Case {
        const char* Name;
        const TZkDataNode* Self;
        bool AlwaysNumber;
        const char* Result;
    };
    // "Dark" and "Dark2" are taken and plain numbering starts at 2, which gives "Dark3". With
    // AlwaysNumber it starts at 1, and "DARK1" keeps the caller's spelling although the clash was
    // found without regard to case. Passing the node itself as Self keeps its own name from
    // counting as a clash. An empty name turns into the bare number.
    for (const Case& C : {Case{"Dark", nullptr, false, "Dark3"}, Case{"DARK", nullptr, true, "DARK1"},
                          Case{"Dark", Dark, false, "Dark"}, Case{"New", nullptr, false, "New"},
                          Case{"", nullptr, false, "1"}})
        EXPECT_EQ(UniqueDataName(Owner.get(), C.Name, C.Self, C.AlwaysNumber), C.Result) << C.Name;
    NodePtr Single(Node("Single", nullptr));
    Node("Dark", Single.get());
    EXPECT_EQ(UniqueDataName(Single.get(), "Dark", nullptr, false), "Dark2");
    // With no owner there is nothing to clash with, and the name comes back unchanged even under
    // AlwaysNumber.
    EXPECT_EQ(UniqueDataName(nullptr, "Dark", nullptr, true), "Dark");
}

TEST_F(TreeUtilities, PathPieces) {
    struct Case {
        const char* Path;
        const char* Element;
        const char* Folder;
    };
    // The cut is made behind the last "\", which stays with the folder, so folder and element
    // joined give the path again: "A\B\" and "C" make "A\B\C". A path that ends in a separator has
    // an empty element.
    for (const Case& C : {Case{"A\\B\\C", "C", "A\\B\\"}, Case{"C", "C", ""},
                          Case{"A\\B\\", "", "A\\B\\"}, Case{"\\C", "C", "\\"}, Case{"", "", ""}}) {
        EXPECT_EQ(ExtractDataElement(C.Path), C.Element) << C.Path;
        EXPECT_EQ(ExtractDataPath(C.Path), C.Folder) << C.Path;
    }
}

TEST_F(TreeUtilities, WalksInDocumentOrder) {
    // R: A (A1, A2 (A21)), H hidden (H1), B
    NodePtr R(Node("R", nullptr));
    TZkDataNode* A = Node("A", R.get());
    Node("A1", A);
    TZkDataNode* A21 = Node("A21", Node("A2", A));
    TZkDataNode* H = Node("H", R.get());
    H->SetAttribute({dnaHidden});
    Node("H1", H);
    TZkDataNode* B = Node("B", R.get());

    // The returned lambda holds its own copy of Exclude, since the parameter is gone by the time
    // Walk calls it. R is taken by reference and outlives both.
    auto Next = [&](TZkDataNodeAttributes Exclude) {
        return [&, Exclude](TZkDataNode* N) { return GetNext(N, Exclude, R.get()); };
    };
    auto Prev = [&](TZkDataNodeAttributes Exclude) {
        return [&, Exclude](TZkDataNode* N) { return GetPrev(N, Exclude, R.get()); };
    };
    EXPECT_EQ(Walk(R.get(), Next({})), "A A1 A2 A21 H H1 B");
    // An excluded node takes its whole sub-tree with it: H1 has no hidden attribute of its own but
    // is skipped along with H.
    EXPECT_EQ(Walk(R.get(), Next({dnaHidden, dnaSystem})), "A A1 A2 A21 B");
    // Backwards the order is the exact reverse, so a node comes after everything below it. The
    // walk ends before its root R, which is not reported.
    EXPECT_EQ(Walk(B, Prev({})), "H1 H A21 A2 A1 A");
    EXPECT_EQ(Walk(B, Prev({dnaHidden})), "A21 A2 A1 A");
    EXPECT_EQ(GetNext(A21, {}, A), nullptr);  // the climb reaches the root of the walk
    EXPECT_EQ(GetNext(nullptr, {}, nullptr), nullptr);

    // The sibling functions take no exclusion set, so the hidden H is returned like any other
    // node.
    EXPECT_EQ(GetNextSibling(A), H);
    EXPECT_EQ(GetPrevSibling(A), nullptr);
    EXPECT_EQ(GetNextSibling(R.get()), nullptr);
    EXPECT_EQ(GetLastChild(R.get()), B);
    // The last sub-node is found by going to the last child again and again: A leads to A2 and
    // then to A21. A node without children is its own last sub-node.
    EXPECT_EQ(GetLastSubNode(A), A21);
    EXPECT_EQ(GetLastSubNode(B), B);
    // The level counts the steps up to the given root: A21, A2, A, R makes 3.
    EXPECT_EQ(GetLevel(A21, R.get()), 3);
    EXPECT_EQ(GetLevel(A21, A), 2);
    EXPECT_EQ(GetLevel(A21, nullptr), 3);  // MainRoot is none of its owners
    EXPECT_EQ(GetLevel(R.get(), nullptr), 0);

    TZkDataNode* Top = Node("Top", MainRoot);
    Node("Next", MainRoot);
    Node("Inner", Top);
    // The index counts the nodes that follow in document order and starts at 0 with the one right
    // after Top; Top itself is not counted.
    EXPECT_EQ(GetAbsoluteChildNode(Top, 0)->GetName(), "Inner");
    EXPECT_EQ(GetAbsoluteChildNode(Top, 1)->GetName(), "Next");  // on past Top's sub-tree
    EXPECT_EQ(GetAbsoluteChildNode(Top, 2), nullptr);
    EXPECT_EQ(GetAbsoluteChildNode(Top, -1), nullptr);
}

TEST_F(TreeUtilities, FindsNodesByTag) {
    NodePtr R(Node("R", nullptr));
    TZkDataNode* A = Node("A", R.get());
    TZkDataNode* Deep = Node("Deep", A);
    TZkDataNode* B = Node("B", R.get());
    Deep->Tag = 7;
    B->Tag = 7;
    EXPECT_EQ(FindNodeByTag(R.get(), 7, true), Deep);  // pre-order: A's sub-tree before B
    // Without the search in depth only direct children are looked at, so Deep is passed over and B
    // is found.
    EXPECT_EQ(FindNodeByTag(R.get(), 7, false), B);
    EXPECT_EQ(FindNodeByTag(R.get(), 8, true), nullptr);
    EXPECT_EQ(FindNodeByTag(B, 7, true), nullptr);  // the node itself is not tested
    EXPECT_EQ(FindNodeByTag(nullptr, 7, true), nullptr);
}

TEST_F(TreeUtilities, DeleteChildNodesLeavesLockedOnesToTheirHolder) {
    NodePtr R(Node("R", nullptr));
    Node("A", R.get());
    // R owns this node and Held will free it too. That works only because of the lock:
    // DeleteChildNodes takes a locked node out of the tree without freeing it, and Held is left as
    // its one holder.
    NodePtr Held(Node("Held", R.get()));
    Held->Lock();
    Node("B", R.get());
    DeleteChildNodes(R.get());
    EXPECT_EQ(R->GetNodeCount(), 0);
    EXPECT_EQ(Held->GetOwner(), nullptr);
    DeleteChildNodes(nullptr);
}

TEST_F(TreeUtilities, FindsAndCreatesAliases) {
    TZkDataNode* Target = Node("Target", MainRoot);
    TZkDataNode* Owner = Node("Owner", MainRoot);
    Node("L", Owner);  // a plain child of the name does not stop the creation
    TZkAliasNode* L = CreateAlias(Target, "L", Owner);
    ASSERT_NE(L, nullptr);
    // Owner now has two children named "L". FindChild returns the plain one, which was there
    // first, so an alias has to be looked up by its target through FindAlias.
    EXPECT_NE(L, Owner->FindChild("L"));
    EXPECT_EQ(L->GetAliasNode(), Target);
    EXPECT_EQ(L->GetAttribute(), TZkDataNodeAttributes{dnaSystem});
    EXPECT_EQ(FindAlias(Owner, Target), L);
    EXPECT_EQ(FindAlias(Owner, Owner), nullptr);

    // M points at Owner and lies beside it under MainRoot. The next call finds it by name,
    // ignoring case, and returns it although a different target is asked for.
    TZkAliasNode* M = CreateAlias(Owner, "M", Owner->GetOwner());
    EXPECT_EQ(CreateAlias(Target, "m", MainRoot), M);  // an existing alias, wherever it points
    EXPECT_EQ(CreateAlias(nullptr, "X", Owner), nullptr);
    EXPECT_EQ(CreateAlias(Target, "X", nullptr), nullptr);
}

TEST_F(TreeUtilities, CopiesUnderOptions) {
    NodePtr Source(Node("Source", nullptr));
    Source->SetAttribute({dnaSystem});
    Source->SetDescription("Described");
    Source->SetStringFormat("%.2f");
    Source->SetXUnit("nm");
    TZkDataNode* Child = Node("Child", Source.get());
    Child->SetAttribute({dnaHidden});
    Node("Grandchild", Child);

    NodePtr Dest(Node("Dest", nullptr));
    Node("Old", Dest.get());
    // The options for copying everything but the data: without cdnNoClear the children of the
    // destination go first, and without cdnNoRootAssign the top node takes over the source's
    // attributes as well.
    const TZkCopyDataNodeOptions All{cdnIncludeChildNodes, cdnAssign, cdnAssignFormat,
                                     cdnAssignUnits, cdnAssignDescription};
    EXPECT_EQ(CopyDataNode(Source.get(), Dest.get(), All), Dest.get());
    EXPECT_EQ(Dest->GetAttribute(), TZkDataNodeAttributes{dnaSystem});
    EXPECT_EQ(Dest->GetDescription(), "Described");
    EXPECT_EQ(Dest->GetStringFormat(), "%.2f");
    // The X unit is read back through index 1; the data unit has index 3.
    EXPECT_EQ(Dest->GetUnits(1), "nm");
    ASSERT_EQ(Dest->GetNodeCount(), 1);  // "Old" went
    TZkDataNode* Copied = Dest->GetNode(0);
    EXPECT_EQ(Copied->GetName(), "Child");
    EXPECT_EQ(Copied->GetAttribute(), TZkDataNodeAttributes{dnaHidden});
    EXPECT_NE(Copied->FindChild("Grandchild"), nullptr);

    // cdnNoRootAssign holds back only the top node's attributes; cdnNoClear keeps children.
    NodePtr Kept(Node("Kept", nullptr));
    Node("Mine", Kept.get());
    CopyDataNode(Source.get(), Kept.get(),
                 All + TZkCopyDataNodeOptions{cdnNoRootAssign, cdnNoClear});
    EXPECT_TRUE(Kept->GetAttribute().Empty());
    EXPECT_EQ(Kept->FindChild("Child")->GetAttribute(), TZkDataNodeAttributes{dnaHidden});
    EXPECT_NE(Kept->FindChild("Mine"), nullptr);

    // A copy into the source's own sub-tree copies the source once.
    TZkDataNode* Inside = CopyDataNode(Source.get(), All, Source.get(), "Copy");
    ASSERT_NE(Inside, nullptr);
    EXPECT_EQ(Inside->GetOwner(), Source.get());
    // The new node hangs under Source while Source is being copied, yet it must not turn up in its
    // own copy. It gets Child alone, and Source then has two children, Child and Copy.
    EXPECT_EQ(Inside->GetNodeCount(), 1);
    EXPECT_EQ(Source->GetNodeCount(), 2);
    // Onto its own place: a second node beside it.
    TZkDataNode* Twin = CopyDataNode(Child, All, Source.get());
    EXPECT_NE(Twin, Child);
    // The copy keeps the name as it is, so two siblings named "Child" are allowed here. A caller
    // that wants distinct names has to use UniqueDataName itself.
    EXPECT_EQ(Twin->GetName(), "Child");
    EXPECT_EQ(Twin->GetOwner(), Source.get());

    // Copying a node into one that lies below it keeps the source alive.
    CopyDataNode(Child, Source.get(), TZkCopyDataNodeOptions{cdnIncludeChildNodes});
    EXPECT_EQ(Child->GetOwner(), Source.get());
    // The contents of Child were copied and not Child itself, so Grandchild now appears directly
    // below Source.
    EXPECT_NE(Source->FindChild("Grandchild"), nullptr);
}

TEST_F(TreeUtilities, ForceNodeWithExactClassReplacesAChildOfAnotherClass) {
    // Both rounds replace the node in the same way and differ in what becomes of the old one:
    // unlocked it is freed, locked it is only taken out of the tree.
    for (bool Locked : {false, true}) {
        NodePtr Owner(Node("Owner", nullptr));
        Node("First", Owner.get());
        NodePtr Old(TZkNumNode::Create("Dark", Owner.get(), 2, 1, dtExtended, {}));
        Old->PutExtended(1, 0, 1.5);
        Node("Last", Owner.get());
        Old->SetAttribute({dnaSystem, dnaReadOnly});
        Old->SetDescription("Dark current");
        Old->SetStringFormat("%.3f");
        Old->SetDataUnit("counts");
        Node("Inner", Node("Child", Old.get()));
        if (Locked) Old->Lock();
        TZkDataNode* OldNode = Old.get();
        // The replacement below frees an unlocked node, so the NodePtr has to let go of it first
        // or it would be freed twice. From then on OldNode serves only to compare addresses.
        if (!Locked) Old.release();

        // Two calls that must not replace anything: in the first the class already matches, in the
        // second the class differs but an exact one is not asked for.
        EXPECT_EQ(ForceNode(Owner.get(), "dark", TZkNumNode::StaticClass(), true), OldNode);
        EXPECT_EQ(ForceNode(Owner.get(), "Dark", TZkDataNode::StaticClass(), false), OldNode);
        TZkDataNode* New = ForceNode(Owner.get(), "Dark", TZkStringNode::StaticClass(), true);
        ASSERT_NE(New, OldNode);
        EXPECT_EQ(New->ClassType(), TZkStringNode::StaticClass());
        EXPECT_EQ(New->GetNodeIndex(), 1);  // in the old node's place
        EXPECT_EQ(New->GetAttribute(), (TZkDataNodeAttributes{dnaSystem, dnaReadOnly}));
        EXPECT_EQ(New->GetDescription(), "Dark current");
        EXPECT_EQ(New->GetStringFormat(), "%.3f");
        EXPECT_EQ(New->GetUnits(3), "counts");
        EXPECT_NE(New->FindNode("Child\\Inner"), nullptr);
        // The data goes along as well: the string node has the old width of 2, and cell (1, 0)
        // still reads as 1.5.
        EXPECT_EQ(New->GetXDim(), 2);
        EXPECT_EQ(New->GetExtended(1, 0), 1.5);
        // The count stays at three, so the old node is no longer among the children, whether it
        // was freed or just detached.
        EXPECT_EQ(Owner->GetNodeCount(), 3);
        if (Locked) {
            EXPECT_EQ(Old->GetOwner(), nullptr);  // its holder frees it
            // The detached node still has its children, which shows that those of the new node are
            // copies and were not moved over.
            EXPECT_NE(Old->FindChild("Child"), nullptr);
        }
    }
}

TEST_F(TreeUtilities, AFailedCopyFreesOnlyANodeItMade) {
    // A FailingNode can't be copied with its data, so CopyDataNode has to back out after it has
    // already prepared the destination.
    NodePtr Source(FailingNode::StaticClass()->Create("S", nullptr, {}));
    NodePtr Owner(Node("Owner", nullptr));
    EXPECT_EQ(CopyDataNode(Source.get(), TZkCopyDataNodeOptions{cdnCopyData}, Owner.get(), "New"),
              nullptr);
    // "New" was made for this copy and is removed again, so a failure leaves no half-filled node
    // in the tree.
    EXPECT_EQ(Owner->GetNodeCount(), 0);

    // This destination was there before the call. The copy fails and returns null as before, but
    // the node belongs to the tree and has to stay.
    TZkDataNode* There = FailingNode::StaticClass()->Create("There", Owner.get(), {});
    EXPECT_EQ(CopyDataNode(Source.get(), TZkCopyDataNodeOptions{cdnCopyData}, Owner.get(), "There"),
              nullptr);
    EXPECT_EQ(Owner->FindChild("There"), There);
    EXPECT_EQ(CopyDataNode(nullptr, TZkCopyDataNodeOptions{}, Owner.get()), nullptr);
}

TEST_F(TreeUtilities, DeepCopiesAndMemoryImages) {
    NodePtr Source(Node("Source", nullptr));
    Node("B", Node("A", Source.get()));
    Node("Skipped", Source.get())->SetDescription("kept");
    NodePtr Owner(Node("Owner", nullptr));
    // CopyNode takes the node with its name, its sub-tree and details such as the description, and
    // hangs the result under the given owner.
    TZkDataNode* Copy = CopyNode(Source.get(), Owner.get());
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Copy->GetOwner(), Owner.get());
    EXPECT_EQ(Copy->GetFullName(), "Owner\\Source");
    EXPECT_NE(Copy->FindNode("A\\B"), nullptr);
    EXPECT_EQ(Copy->FindChild("Skipped")->GetDescription(), "kept");
    EXPECT_EQ(CopyNode(nullptr, Owner.get()), nullptr);

    // Both variables start with odd values so that it shows what a null node changes: the buffer
    // is set to null, the size is not touched.
    void* Buffer = reinterpret_cast<void*>(1);
    int32_t Size = -5;
    WriteNodeToMemory(nullptr, Buffer, Size);
    EXPECT_EQ(Buffer, nullptr);
    EXPECT_EQ(Size, -5);
    WriteNodeToMemory(Source.get(), Buffer, Size);
    ASSERT_NE(Buffer, nullptr);
    // The node that is read back stands alone and is held by Back. The buffer remains the
    // caller's, who has to release it with std::free and not with delete.
    NodePtr Back(ReadNodeFromMemory(Buffer, Size));
    EXPECT_EQ(Back->GetOwner(), nullptr);
    EXPECT_NE(Back->FindNode("a\\b"), nullptr);
    // An image that is one byte short is refused with EReadError; no partial tree is returned.
    EXPECT_THROW(ReadNodeFromMemory(Buffer, Size - 1), EReadError);
    std::free(Buffer);
}

TEST_F(TreeUtilities, FileInfoSubTree) {
    // The process id in the name keeps test processes that run at the same time from using one
    // another's file.
    const std::string File =
        (std::filesystem::temp_directory_path() / ("fileinfo-" + std::to_string(::getpid()) + ".krd"))
            .string();
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete before its age is read.
    std::ofstream(File) << "x";
    NodePtr Tree(Node("Tree", nullptr));
    TZkDataNode* Info = MakeFileInfoNode(File, Tree.get());
    ASSERT_NE(Info, nullptr);
    TDateTime Age;
    // The expected time is taken from the file itself, as the moment of its creation can't be
    // known beforehand.
    ASSERT_TRUE(FileAge(File, Age));
    const TZkDataNodeAttributes Attrs{dnaSystem, dnaReadOnly, dnaDoNotSave};
    for (const char* Path : {"FileInfo", "FileInfo\\Name", "FileInfo\\DateTime"})
        EXPECT_EQ(Tree->FindNode(Path)->GetAttribute(), Attrs) << Path;
    EXPECT_EQ(Tree->FindNode("FileInfo\\Name")->ClassType(), TZkStringNode::StaticClass());
    EXPECT_EQ(FindFileInfoFileName(Tree.get()), File);
    EXPECT_EQ(FindFileInfoFileDateTime(Tree.get()), DateTimeToStr(Age));
    EXPECT_EQ(FindFileInfoComplete(Tree.get()), File + ", " + DateTimeToStr(Age));
    std::filesystem::remove(File);

    // Refreshing replaces the attributes and the texts.
    Info->SetAttribute({dnaHidden});
    // This form is given the name and the time, so no such file has to exist. The same FileInfo
    // node is returned and no second one is added.
    EXPECT_EQ(MakeFileInfoNode("other.krd", EncodeDateTime(2024, 2, 29, 13, 5, 9, 0), Tree.get()), Info);
    EXPECT_EQ(Info->GetAttribute(), Attrs);
    EXPECT_EQ(FindFileInfoComplete(Tree.get()), "other.krd, 2024-02-29 13:05:09");
    // With the name missing, the complete text is the date alone, without the ", " that otherwise
    // joins the two.
    Tree->FindNode("FileInfo\\Name")->Free();
    EXPECT_EQ(FindFileInfoComplete(Tree.get()), "2024-02-29 13:05:09");

    ClearFileInfoNode(Tree.get());
    EXPECT_EQ(Tree->GetNodeCount(), 0);
    // The missing file is noticed without leaving an empty FileInfo node behind, as the count
    // below shows.
    EXPECT_EQ(MakeFileInfoNode(File, Tree.get()), nullptr);  // the file is gone
    EXPECT_EQ(Tree->GetNodeCount(), 0);
    EXPECT_EQ(FindFileInfoComplete(nullptr), "");
}

TEST_F(TreeUtilities, ValuesByPath) {
    NodePtr R(Node("R", nullptr));
    SetDataNodeValue(R.get(), "A\\B", 1.0L);  // a direct child only: nothing happens
    EXPECT_EQ(R->GetNodeCount(), 0);
    // The forced form makes the missing steps: A as a plain node on the way and B as a number
    // node, since the value is a number.
    SetDataNodeValueForce(R.get(), "A\\B", 2.5L);
    EXPECT_EQ(R->FindChild("A")->ClassType(), TZkDataNode::StaticClass());
    TZkDataNode* B = R->FindNode("A\\B");
    EXPECT_EQ(B->ClassType(), TZkNumNode::StaticClass());
    EXPECT_EQ(B->GetDataType(), dtExtended);
    EXPECT_EQ(GetDataNodeValueExtended(R.get(), "a\\b", 0), 2.5L);
    EXPECT_EQ(GetDataNodeValue(R.get(), "A\\B", Variant()), Variant(2.5L));
    // Seen from A, B is a direct child, so the unforced form reaches it and changes the value.
    SetDataNodeValue(R->FindChild("A"), "B", 4.0L);
    EXPECT_EQ(GetDataNodeValueString(R.get(), "A\\B", ""), "4");

    // The type of the value picks the kind of node: a std::string is stored as text and is read
    // back as text through the Variant.
    SetDataNodeValueForce(R.get(), "Text", std::string("dark"));
    EXPECT_EQ(GetDataNodeValue(R.get(), "Text", Variant()), Variant("dark"));
    SetDataNodeValue(R.get(), "Text", std::string("light"));
    EXPECT_EQ(GetDataNodeValueString(R.get(), "Text", ""), "light");

    // A path that leads nowhere and a null root both give the caller's default, and neither read
    // creates a node.
    EXPECT_EQ(GetDataNodeValueString(R.get(), "A\\X", "none"), "none");
    EXPECT_EQ(GetDataNodeValueExtended(nullptr, "A", 2.5L), 2.5L);
    EXPECT_EQ(GetDataNodeValue(R.get(), "X", Variant("d")), Variant("d"));
    SetDataNodeValueForce(nullptr, "A", 1.0L);

    // The attributes passed in are added to dnaSystem, which is set in any case. The format is
    // kept with the node, so 3 is shown as "3.0" under "%.1f".
    TZkDataNode* Num = AllocateNum("Values\\Gain", R.get(), "dB", "%.1f", {dnaHidden}, 3);
    EXPECT_EQ(Num->GetAttribute(), (TZkDataNodeAttributes{dnaSystem, dnaHidden}));
    EXPECT_EQ(Num->GetFormattedString(0, 0), "3.0");
    EXPECT_EQ(Num->GetUnits(3), "dB");
    TZkDataNode* Str = AllocateStr("Values\\Serial", R.get(), "S-1", {});
    EXPECT_EQ(Str->GetAttribute(), TZkDataNodeAttributes{dnaSystem});
    EXPECT_EQ(Str->GetString(0, 0, ""), "S-1");
}

TEST_F(TreeUtilities, NearestCellOfAGrid) {
    NodePtr Grid(TZkNumNode::Create("Grid", nullptr, 3, 2, dtExtended, {}));
    // The columns lie at 400, 410 and 420, and each cell holds ten times its column plus its row.
    // A value thus tells which cell was hit: 21 is column 2, row 1.
    for (int32_t X = 0; X < 3; ++X) {
        Grid->PutX(X, 400 + 10 * X);
        for (int32_t Y = 0; Y < 2; ++Y) Grid->PutExtended(X, Y, 10 * X + Y);
    }
    Grid->PutY(1, 1);
    struct Case {
        Extended X, Y, Value;
    };
    // The nearest column wins: 414 lies closer to 410 and gives 10, 416 lies closer to 420 and
    // gives 21. Positions outside the grid fall on its edge, so (999, 5) gives the last cell and
    // (-5, -5) the first.
    for (const Case& C : {Case{400, 0, 0}, Case{414, 0, 10}, Case{416, 1, 21}, Case{999, 5, 21},
                          Case{-5, -5, 0}})
        EXPECT_EQ(Get2DDataValue(Grid.get(), C.X, C.Y), C.Value) << C.X << " " << C.Y;
    // With no cell to choose from the result is NaN. Callers have to test with isnan, since NaN
    // compares unequal even to itself.
    NodePtr Empty(TZkNumNode::Create("Empty", nullptr, 0, 0, dtExtended, {}));
    EXPECT_TRUE(std::isnan(Get2DDataValue(Empty.get(), 1, 1)));
    EXPECT_TRUE(std::isnan(Get2DDataValue(nullptr, 1, 1)));
}

}  // namespace
}  // namespace lumo
