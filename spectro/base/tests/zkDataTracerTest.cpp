// The node tracer: following a node across renames and moves, waiting for its path after the
// node's deletion and taking the node that appears there again.

#include <gtest/gtest.h>

#include "base/tests/NodeTestSupport.h"

namespace lumo {
namespace {

using test::Node;

// Handlers the tests hang on a tracer. Counting the calls, rather than setting a flag, lets a test
// show that an event came exactly once or twice.
struct Events {
    int Reoccurred = 0;
    int Deleted = 0;
    std::vector<std::string> Infos;
    void Reoccur(TObject*) { ++Reoccurred; }
    void NodeDeleted(TObject*) { ++Deleted; }
    // Get_What serves as the index into ZkDataNotifyStrings, so a test can compare the
    // notifications by name and in the order they arrived.
    void Observed(TObject*, const TIntf<INotifyInfo>& Info) {
        Infos.push_back(ZkDataNotifyStrings[Supports<IZkDataNotifyInfo>(Info)->Get_What()]);
    }
};

// MainRoot > A > B > T, and a tracer following T.
class Tracer : public test::WithLibrary {
protected:
    // The base set-up runs before the first node is hung under MainRoot. The handlers are attached
    // before SetDataNode, so they are in place from the moment the tracer has a node.
    void SetUp() override {
        WithLibrary::SetUp();
        A = Node("A", MainRoot);
        B = Node("B", A);
        T = Node("T", B);
        Trace = std::make_unique<TZkDataNodeTracer>();
        Trace->OnReoccur = Method<&Events::Reoccur>(&Seen);
        Trace->OnDataNodeDeleted = Method<&Events::NodeDeleted>(&Seen);
        Trace->SetDataNode(T);
    }
    // The tracer has to go while the library is still up. As a plain member it would live until
    // the fixture's destructor, which runs after TearDown.
    void TearDown() override {
        Trace.reset();
        WithLibrary::TearDown();
    }
    // State of a waiting tracer: no node, an anchor that still exists and the rest of the path
    // below it. The two parts add up to the traced path, so anchor B (A\B) with pending "T" stands
    // for A\B\T.
    void ExpectSearching(TZkDataNode* Anchor, const std::string& Pending) {
        EXPECT_TRUE(Trace->GetSearching());
        EXPECT_EQ(Trace->GetDataNode(), nullptr);
        EXPECT_EQ(Trace->GetOwnerNode(), Anchor);
        EXPECT_EQ(Trace->GetPendingPath(), Pending);
    }

    Events Seen;
    std::unique_ptr<TZkDataNodeTracer> Trace;
    TZkDataNode* A = nullptr;
    TZkDataNode* B = nullptr;
    TZkDataNode* T = nullptr;
};

// The tracer holds on to the node and not to its path: the path is read from where the node is
// now, and neither the rename nor the move starts a search. MainRoot's own name is not part of a
// path.
TEST_F(Tracer, FollowsTheNodeAcrossRenamesAndMoves) {
    EXPECT_EQ(Trace->GetDataNodePath(), "A\\B\\T");
    T->SetName("U");
    EXPECT_EQ(Trace->GetDataNodePath(), "A\\B\\U");
    TZkDataNode* Other = Node("Other", MainRoot);
    T->SetOwner(Other);
    EXPECT_EQ(Trace->GetDataNode(), T);
    EXPECT_EQ(Trace->GetDataNodePath(), "Other\\U");
    EXPECT_FALSE(Trace->GetSearching());
}

TEST_F(Tracer, WaitsAfterDeletionAndTakesTheNextNodeOfThePath) {
    // The deletion leaves the path readable although the node is gone. It is now put together from
    // the anchor and the pending name.
    T->Free();
    ExpectSearching(B, "T");
    EXPECT_EQ(Trace->GetSearchName(), "T");
    EXPECT_EQ(Trace->GetDataNodePath(), "A\\B\\T");
    EXPECT_EQ(Seen.Deleted, 1);

    // Inserting a child of the awaited name at the anchor is enough; nothing is called on the
    // tracer. Once it has a node again, the anchor is given up and GetOwnerNode returns null.
    TZkDataNode* Again = Node("T", B);
    EXPECT_EQ(Trace->GetDataNode(), Again);
    EXPECT_FALSE(Trace->GetSearching());
    EXPECT_EQ(Trace->GetOwnerNode(), nullptr);
    EXPECT_EQ(Seen.Reoccurred, 1);

    // Another letter case is not taken on insertion, but by the next search at the anchor.
    Again->Free();
    TZkDataNode* Lower = Node("t", B);
    EXPECT_EQ(Trace->GetDataNode(), nullptr);
    // The pair changes nothing in B; its end is what makes the waiting tracer search again. That
    // search ignores case and so takes "t", which brings the second reoccurrence.
    B->BeginUpdate();
    B->EndUpdate();
    EXPECT_EQ(Trace->GetDataNode(), Lower);
    EXPECT_EQ(Seen.Reoccurred, 2);
}

TEST_F(Tracer, ABranchDyingWithTheNodeJoinsThePendingPath) {
    // B and T go together with A, so the anchor ends up at the nearest survivor, MainRoot, and the
    // names lost on the way are gathered into the pending path. The search name is the first of
    // them.
    A->Free();
    ExpectSearching(MainRoot, "A\\B\\T");
    EXPECT_EQ(Trace->GetSearchName(), "A");
    EXPECT_EQ(Trace->GetDataNodePath(), "A\\B\\T");

    // Each new step only moves the anchor one level down. OnReoccur waits for the last name, hence
    // a single call after three insertions.
    TZkDataNode* NewA = Node("A", MainRoot);
    EXPECT_EQ(Trace->GetOwnerNode(), NewA);
    TZkDataNode* NewB = Node("B", NewA);
    EXPECT_EQ(Trace->GetOwnerNode(), NewB);
    TZkDataNode* NewT = Node("T", NewB);
    EXPECT_EQ(Trace->GetDataNode(), NewT);
    EXPECT_EQ(Seen.Reoccurred, 1);
}

TEST_F(Tracer, AnInfoKeepsItsSendersPathWhenTheBranchDies) {
    // The observer keeps the info longer than its sender lives. The sender reads as null by then,
    // but the path is still complete, although the owners it names were dying too.
    TIntf<test::TestObserver> Observer = test::Observe(T);
    A->Free();
    ASSERT_EQ(Observer->Infos.size(), 1u);
    EXPECT_EQ(Observer->Infos[0]->Get_Sender(), nullptr);
    EXPECT_EQ(Observer->Infos[0]->Get_SenderFullPath(), "A\\B\\T");
}

TEST_F(Tracer, APathIsResolvedAsFarAsItGoesAndFollowedAsItAppears) {
    // A exists and X does not, so the tracer anchors at A and waits for "X\Y". The arrival of X
    // shortens the pending path to "Y" without counting as a reoccurrence.
    Trace->SetDataNodePath("A\\X\\Y");
    ExpectSearching(A, "X\\Y");
    EXPECT_EQ(Trace->GetSearchName(), "X");
    TZkDataNode* X = Node("X", A);
    ExpectSearching(X, "Y");
    TZkDataNode* Y = Node("Y", X);
    EXPECT_EQ(Trace->GetDataNode(), Y);
    EXPECT_EQ(Seen.Reoccurred, 1);

    Trace->SetDataNodePath("\\a\\b\\t");  // one leading "\" is dropped; names ignore case
    EXPECT_EQ(Trace->GetDataNode(), T);

    // An empty path ends the tracing: there is nothing to wait for, so the tracer is neither
    // searching nor anchored.
    Trace->SetDataNodePath("");
    EXPECT_FALSE(Trace->GetSearching());
    EXPECT_EQ(Trace->GetDataNode(), nullptr);
    EXPECT_EQ(Trace->GetOwnerNode(), nullptr);
    EXPECT_EQ(Trace->GetDataNodePath(), "");
}

TEST_F(Tracer, RelativePathsClimbWithDotDot) {
    // Dropping T first makes sure that the node found below comes from the relative path. From T
    // the walk goes up to B and A, then down to B and T.
    Trace->SetDataNode(nullptr);
    Trace->SetOwnerNode(T);
    Trace->SetRelativePath("..\\..\\B\\T");
    EXPECT_EQ(Trace->GetDataNode(), T);

    // ".." at a node without owner stops the walk there.
    Trace->SetDataNode(nullptr);
    Trace->SetOwnerNode(MainRoot);
    Trace->SetRelativePath("..\\A");
    ExpectSearching(MainRoot, "..\\A");
    EXPECT_EQ(Trace->GetSearchName(), "..");
}

TEST_F(Tracer, ObservesItsNodeAndCopiesAnotherTracer) {
    Trace->OnObserving = Method<&Events::Observed>(&Seen);
    T->SetName("U");
    EXPECT_EQ(Seen.Infos, (std::vector<std::string>{"dnNameChanged"}));
    EXPECT_TRUE(T->HasObservers());

    // A copy follows the node by itself: when T dies, it anchors at B just as the source would.
    // Assigning from a waiting tracer hands over the anchor and the pending path, here "U" after
    // the rename above.
    TZkDataNodeTracer Copy;
    Copy.Assign(Trace.get());
    EXPECT_EQ(Copy.GetDataNode(), T);
    T->Free();
    EXPECT_EQ(Copy.GetOwnerNode(), B);
    TZkDataNodeTracer Waiting;
    Waiting.Assign(&Copy);
    EXPECT_EQ(Waiting.GetOwnerNode(), B);
    EXPECT_EQ(Waiting.GetPendingPath(), "U");
}

TEST_F(Tracer, OwnerNotifiesOfTheNodeWhenWanted) {
    struct OwnerLog {
        std::vector<TZkOwnerNotify> Seen;
        void Take(TObject*, TZkDataNode*, TZkOwnerNotify What) { Seen.push_back(What); }
    } Log;
    Trace->OnDataOwnerNotify = Method<&OwnerLog::Take>(&Log);
    Trace->SetWantOwnerNotifies(true);
    // Setting the node again adds nothing to the log. Of the two renames only the first is
    // reported, as the wish is withdrawn before the second.
    Trace->SetDataNode(T);
    T->SetName("U");
    Trace->SetWantOwnerNotifies(false);
    T->SetName("V");
    EXPECT_EQ(Log.Seen, (std::vector<TZkOwnerNotify>{onNameChanged}));
}

TEST_F(Tracer, FreeingATreeWithObserversAndTracersAttached) {
    TIntf<test::TestObserver> Observer = test::Observe(B);
    TZkDataNodeTracer OnB;
    OnB.SetDataNode(B);
    TZkDataNodeTracer Waiting;
    // The path can be followed as far as B, so this tracer only waits there, while Trace and OnB
    // each have a live node. That difference decides what is left to them after the clearing.
    Waiting.SetDataNodePath("A\\B\\Missing\\Deeper");
    ASSERT_EQ(Waiting.GetOwnerNode(), B);

    MainRoot->Clear(false);
    EXPECT_EQ(Trace->GetOwnerNode(), MainRoot);
    EXPECT_EQ(OnB.GetOwnerNode(), MainRoot);
    EXPECT_EQ(OnB.GetPendingPath(), "A\\B");
    // The anchor of a waiting tracer died with its owner: nothing to anchor at.
    EXPECT_EQ(Waiting.GetOwnerNode(), nullptr);
    EXPECT_TRUE(Waiting.GetSearching());
    EXPECT_EQ(Observer->Infos.size(), 1u);
}

}  // namespace
}  // namespace lumo
