// Change notification of data nodes: notify procs, owner notifications climbing the tree,
// observers, update brackets and the infos they collect.

#include <gtest/gtest.h>

#include "base/tests/NodeTestSupport.h"
#include "testing/MessageOf.h"
#include "rtl/Exceptions.h"

namespace lumo {
namespace {

using test::Log;
using test::Node;
using test::NodePtr;
using test::Observe;
using test::Recorder;

// P > O > N, each with a recorder of its own, all writing into one log.
class Notify : public test::WithLibrary {
protected:
    void SetUp() override {
        WithLibrary::SetUp();
        // The nodes are linked before any recorder listens, so building the tree leaves no entries
        // in the log.
        P = Node("P", MainRoot);
        O = Node("O", P);
        N = Node("N", O);
        RecP.Listen(P);
        RecO.Listen(O);
        RecN.Listen(N);
    }
    // Must stay above the recorders: members are initialised in declaration order, and each
    // recorder takes the address of this log.
    Log Events;
    Recorder RecP{&Events, "P"}, RecO{&Events, "O"}, RecN{&Events, "N"};
    TZkDataNode* P = nullptr;
    TZkDataNode* O = nullptr;
    TZkDataNode* N = nullptr;
};

TEST_F(Notify, RenameNotifiesTheNodeThenItsOwnersUpwards) {
    TIntf<test::TestObserver> Observer = Observe(N, false, &Events);
    N->SetName("M");
    // Data procs of the node come first, then the owner procs from the node up to P, and the
    // observer last. The name in each entry is already the new one, so the old name is found only
    // in the info.
    EXPECT_EQ(Events, (Log{"N M dnNameChanged", "N M onNameChanged", "O M onNameChanged",
                           "P M onNameChanged", "obs info dnNameChanged"}));
    auto Info = Supports<IZkDataNameChangeNotifyInfo>(Observer->Infos.at(0));
    ASSERT_TRUE(Info);
    EXPECT_EQ(Info->Get_OldName(), "N");
    EXPECT_EQ(Info->Get_NewName(), "M");
    EXPECT_EQ(Info->Get_AffectedParts(), TZkDataAffectedParts{apName});
    EXPECT_EQ(Info->Get_Sender(), N);
    // The cast gives the address of the INotifySubject part of the node, which is what the info
    // hands out; the plain node pointer may be a different address.
    EXPECT_EQ(Info->Get_Subject().get(), static_cast<INotifySubject*>(N));

    // The same name again: the notifications, but no info.
    Events.clear();
    N->SetName("M");
    EXPECT_EQ(Events, (Log{"N M dnNameChanged", "N M onNameChanged", "O M onNameChanged",
                           "P M onNameChanged"}));
    EXPECT_EQ(Observer->Infos.size(), 1u);

    // An updating owner stops the climb.
    Events.clear();
    // While O is updating, N's own procs and its observer are still told, but neither O nor P
    // hears the rename.
    O->BeginUpdate();
    N->SetName("L");
    EXPECT_EQ(Events, (Log{"N L dnNameChanged", "N L onNameChanged", "obs info dnNameChanged"}));
    // Closed after the comparison, so what O reports at the end of its bracket is not part of the
    // expected log.
    O->EndUpdate();
}

TEST_F(Notify, MovingANodeTellsTheOldAncestorsThenTheNewOnes) {
    TZkDataNode* Q = Node("Q", P);
    Recorder RecQ{&Events, "Q"};
    RecQ.Listen(Q);
    // P was already listening while Q was added below it, so the log is emptied before the move.
    Events.clear();
    N->SetOwner(Q);
    // P is above both the old and the new owner, so it hears all three stages. O hears only the
    // removal and Q only the insertion; dnOwnerChanged comes last and goes to N's data procs
    // alone.
    EXPECT_EQ(Events, (Log{"N N onRemoving", "O N onRemoving", "P N onRemoving",  //
                           "N N onRemoved", "O N onRemoved", "P N onRemoved",     //
                           "N N onInserted", "Q N onInserted", "P N onInserted",  //
                           "N N dnOwnerChanged"}));
    // Q still has RecQ registered, and RecQ dies with this test body, so the tree is freed while
    // the recorder still exists.
    P->Free();
}

TEST_F(Notify, FreeingTellsObserversProcsAndOwnersThenFreesTheChildren) {
    TZkDataNode* Child = Node("C", N);
    Recorder RecC{&Events, "C"};
    RecC.Listen(Child);
    TIntf<test::TestObserver> Observer = Observe(N, false, &Events);
    Events.clear();
    N->Free();
    // The observer is told before the procs, the reverse of a rename. The children go after N has
    // left its owner, and their owner notifications stay with the child: N, O and P hear nothing
    // about C.
    EXPECT_EQ(Events, (Log{"obs info dnDelete", "N N dnDelete",                         //
                           "N N onRemoving", "O N onRemoving", "P N onRemoving",        //
                           "N N onRemoved", "O N onRemoved", "P N onRemoved",           //
                           "N N dnOwnerChanged",                                        //
                           "C C dnDelete", "C C onRemoving", "C C onRemoved", "C C dnOwnerChanged"}));
    ASSERT_EQ(Observer->Infos.size(), 1u);
    EXPECT_TRUE(Observer->Infos[0]->Contains(IZkDataDeletingNotifyInfo::IID));
    // The observer keeps the info beyond the life of the node, so the info holds no pointer to it.
    // The path was stored as text and can still be read.
    EXPECT_EQ(Observer->Infos[0]->Get_Sender(), nullptr);
    EXPECT_EQ(Observer->Infos[0]->Get_Subject(), nullptr);
    EXPECT_EQ(Observer->Infos[0]->Get_SenderFullPath(), "P\\O\\N");
}

// A data proc that takes itself off the node it hears.
struct SelfRemover {
    Log* Out;
    std::string Tag;
    void Data(TZkDataNode* Sender, TZkDataNotify) {
        Out->push_back(Tag);
        // The handle is built anew here, so removal has to match by object and method, not by the
        // identity of the handle that was added.
        Sender->DelNotifyProc(Method<&SelfRemover::Data>(this));
    }
};

TEST_F(Notify, ProcsMayRemoveThemselvesDuringTheWalk) {
    Recorder First{&Events, "first"};
    SelfRemover Middle{&Events, "middle"};
    Recorder Last{&Events, "last"};
    // Declared after the recorders and therefore freed before them; its destruction still notifies
    // the two procs left on it.
    NodePtr X(Node("X", nullptr));
    X->AddNotifyProc(First.DataProc());
    X->AddNotifyProc(Method<&SelfRemover::Data>(&Middle));
    X->AddNotifyProc(Last.DataProc());
    X->DoNotify(dnUpdate);
    // Procs are called from the last added to the first. One that removes itself during the walk
    // does not cause its neighbours to be skipped or called twice.
    EXPECT_EQ(Events, (Log{"last X dnUpdate", "middle", "first X dnUpdate"}));

    // The only proc removing itself frees the list; the walk stops there.
    NodePtr Y(Node("Y", nullptr));
    SelfRemover Only{&Events, "only"};
    Y->AddNotifyProc(Method<&SelfRemover::Data>(&Only));
    Events.clear();
    Y->DoNotify(dnUpdate);
    // The second call finds no proc left, so the log keeps its single entry.
    Y->DoNotify(dnUpdate);
    EXPECT_EQ(Events, (Log{"only"}));
}

TEST_F(Notify, AProcAddedTwiceIsCalledTwiceUntilRemovedOnce) {
    Recorder R{&Events, "r"};
    NodePtr X(Node("X", nullptr));
    X->AddNotifyProc(R.DataProc());
    X->AddNotifyProc(R.DataProc());
    X->DoNotify(dnUpdate);
    EXPECT_EQ(Events.size(), 2u);
    // One removal takes off one registration, not all equal ones.
    X->DelNotifyProc(R.DataProc());
    Events.clear();
    X->DoNotify(dnUpdate);
    EXPECT_EQ(Events.size(), 1u);
}

// What a numeric node reports for a cell and an axis value.
void ChangeCell(TZkDataNode* Node, int32_t X, int32_t Y) {
    // Only the info is sent; no cell of the node is changed. The check comes first so that no info
    // object is made when nobody would take it, which other tests verify by the instance count.
    if (Node->WantNotify())
        Node->NotifyObservers(
            TIntf<INotifyInfo>(new TZkDataExtendedCellChangeNotifyInfo(Node, X, Y, 0, 1)));
}
void ChangeXAxis(TZkDataNode* Node, int32_t Index) {
    if (Node->WantNotify())
        Node->NotifyObservers(
            TIntf<INotifyInfo>(new TZkDataXCalibChangeNotifyInfo(Node, Index, 0, 1)));
}

TEST_F(Notify, ABracketCollectsTheInfosIntoOneEndUpdateInfo) {
    // The flag chooses when an observer hears of changes inside an update bracket: with false it
    // waits for the closing info, with true it gets each info as it comes.
    TIntf<test::TestObserver> Later = Observe(N, false, &Events);
    Later->Tag = "later";
    TIntf<test::TestObserver> AtOnce = Observe(N, true, &Events);
    AtOnce->Tag = "at-once";

    N->BeginUpdate();
    EXPECT_TRUE(N->HasActiveObservers());
    N->SetName("M");
    ChangeCell(N, 2, 3);
    // Inside the bracket neither the data procs nor the owner procs hear the rename; only the
    // at-once observer does.
    EXPECT_EQ(Events, (Log{"at-once info dnNameChanged", "at-once info dnUpdate"}));
    Events.clear();
    N->EndUpdate();
    // On closing, the observers get the collected info first, then the data procs hear dnUpdate
    // and dnUpdated, and onUpdated climbs to P at the end.
    EXPECT_EQ(Events, (Log{"at-once info dnUpdated", "later info dnUpdated",  //
                           "N M dnUpdate", "N M dnUpdated",                     //
                           "N M onUpdated", "O M onUpdated", "P M onUpdated"}));
    auto Batch = Supports<IZkDataEndUpdateNotifyInfo>(Later->Infos.at(0));
    ASSERT_TRUE(Batch);
    // The rename and the cell change are two infos. Their parts are merged into apName and apData,
    // and the range is the one cell (2, 3), written with inclusive corners.
    EXPECT_EQ(Batch->Get_NotifyCount(), 2);
    EXPECT_EQ(Batch->Get_AffectedParts(), (TZkDataAffectedParts{apName, apData}));
    EXPECT_EQ(Batch->Get_AffectedCells().Cells, (TRect{2, 3, 2, 3}));
    EXPECT_TRUE(Batch->Contains(IZkDataNameChangeNotifyInfo::IID));
    EXPECT_FALSE(Batch->Contains(IZkDataChangeStructNotifyInfo::IID));
    // Two infos have the indexes 0 and 1, so 2 raises instead of returning an empty interface.
    EXPECT_THROW(Batch->GetNotifies(2), EListError);
}

TEST_F(Notify, NestedBracketsNestTheirEndUpdateInfos) {
    TIntf<test::TestObserver> Observer = Observe(N);
    N->BeginUpdate();
    N->BeginUpdate();
    N->SetName("M");
    N->EndUpdate();
    // Closing the inner bracket sends nothing out; its batch is handed to the bracket still open
    // around it.
    EXPECT_TRUE(Observer->Infos.empty());
    N->EndUpdate();
    ASSERT_EQ(Observer->Infos.size(), 1u);
    auto Outer = Supports<IZkDataEndUpdateNotifyInfo>(Observer->Infos[0]);
    // The outer batch counts the inner one as a single info, whatever that contains. Contains, in
    // contrast, searches through the levels, so the rename is found from either batch.
    ASSERT_EQ(Outer->Get_NotifyCount(), 1);
    auto Inner = Supports<IZkDataEndUpdateNotifyInfo>(Outer->GetNotifies(0));
    ASSERT_TRUE(Inner);
    EXPECT_TRUE(Inner->Contains(IZkDataNameChangeNotifyInfo::IID));
    EXPECT_TRUE(Outer->Contains(IZkDataNameChangeNotifyInfo::IID));
}

TEST_F(Notify, SilentAndEmptyBrackets) {
    TIntf<test::TestObserver> Observer = Observe(N, false, &Events);
    N->BeginUpdate();
    N->SetName("M");
    N->SilentEndUpdate();
    // A silent end keeps all procs quiet, but the observer still gets its info, marked
    // dnSilentEndUpdate.
    EXPECT_EQ(Events, (Log{"obs info dnSilentEndUpdate"}));

    // Nothing collected: no info, but the procs still hear the end.
    Events.clear();
    N->BeginUpdate();
    EXPECT_TRUE(N->Updating());
    N->EndUpdate();
    EXPECT_FALSE(N->IsInEndUpdate());
    EXPECT_EQ(Events, (Log{"N M dnUpdate", "N M dnUpdated", "N M onUpdated", "O M onUpdated",
                           "P M onUpdated"}));
}

TEST_F(Notify, ANotifyBracketSendsOneSummaryInfo) {
    TIntf<test::TestObserver> Observer = Observe(N, true, &Events);
    N->BeginNotifyUpdate();
    // False although an observer is attached: inside this bracket single infos are not wanted, so
    // callers such as ChangeCell do not make them.
    EXPECT_FALSE(N->WantNotify());
    const int32_t Infos = TZkDataNotifyInfo::InstanceCount();
    N->SetName("M");
    ChangeCell(N, 1, 1);
    EXPECT_EQ(TZkDataNotifyInfo::InstanceCount(), Infos);  // none made
    N->EndNotifyUpdate(false);
    // Here the procs come first and the observer last, the other way round from an ordinary update
    // bracket.
    EXPECT_EQ(Events, (Log{"N M dnUpdate", "N M dnUpdated", "N M onUpdated",
                           "O M onUpdated", "P M onUpdated", "obs info dnUpdate"}));
    const TIntf<IZkDataNotifyInfo>& Summary = Observer->Infos.at(0);
    // Since the single changes were not recorded, the summary names name, data and calibration and
    // the largest range, though no axis value was touched.
    EXPECT_EQ(Summary->Get_AffectedParts(), (TZkDataAffectedParts{apName, apData, apCalib}));
    EXPECT_EQ(Summary->Get_AffectedCells(), MaxAffectedCells);
    EXPECT_FALSE(N->NotifyUpdating());
}

TEST_F(Notify, ANodeWithoutObserversMakesNoInfos) {
    const int32_t Infos = TZkDataNotifyInfo::InstanceCount();
    N->SetName("M");
    ChangeCell(N, 0, 0);
    // Freeing must not make a deleting info either when no observer is attached.
    N->Free();
    EXPECT_EQ(TZkDataNotifyInfo::InstanceCount(), Infos);
}

TEST(AffectedCells, TheBatchRangeIsTheUnionOfItsInfos) {
    NodePtr X(Node("X", nullptr));
    TIntf<test::TestObserver> Observer = Observe(X.get());
    X->BeginUpdate();
    ChangeCell(X.get(), 2, 3);
    ChangeXAxis(X.get(), 5);
    X->EndUpdate();
    auto Batch = Observer->Infos.at(0);
    const TZkDataCellRange Range = Batch->Get_AffectedCells();
    EXPECT_EQ(Range.Cells, (TRect{2, 3, 2, 3}));
    // The sides are left, top, right, bottom. X index 5 gives 5 to 5, while the Y side stays at
    // 2147483647 to -1, an empty range whose low end lies above its high end.
    EXPECT_EQ(Range.AxisValues, (TRect{5, 2147483647, 5, -1}));
    // Joined by smallest and largest: columns run from 2 to 5, and the empty Y range leaves row 3
    // as it was, since min(3, 2147483647) and max(3, -1) are both 3.
    EXPECT_EQ(Range.Union, (TRect{2, 3, 5, 3}));
    EXPECT_FALSE(Range.WholeNode);
    EXPECT_EQ(Batch->Get_AffectedParts(), (TZkDataAffectedParts{apData, apCalib}));

    // The range has already been read once, so adding an info must make the batch work it out
    // again. A change of structure then marks the whole node.
    Supports<IZkDataEndUpdateNotifyInfo>(Batch)->AddNotify(
        TIntf<INotifyInfo>(new TZkDataNumChangeStructNotifyInfo(X.get(), 0, 0, 4, 1, dtUnknown,
                                                                dtExtended)));
    EXPECT_TRUE(Batch->Get_AffectedCells().WholeNode);

    // Set_AffectedCells stands until a recalculation is due.
    TZkDataCellRange Mine;
    Mine.Cells = {9, 9, 9, 9};
    Batch->Set_AffectedCells(Mine);
    EXPECT_EQ(Batch->Get_AffectedCells(), Mine);

    const TRect R{1, 2, 3, 4};
    // The empty rectangle is neutral on either side, so a union can start from it.
    EXPECT_EQ(DataUnionRect(EmptyDataRect, R), R);
    EXPECT_EQ(DataUnionRect(R, EmptyDataRect), R);
}

TEST(NotifyInfos, AnswerForTheirInterfaces) {
    NodePtr X(Node("X", nullptr));
    struct Case {
        TIntf<IZkDataNotifyInfo> Info;
        TGUID IID;
        TZkDataNotify What;
    };
    // Some infos are asked for a more general interface than their own, such as the numeric cell
    // info for the plain cell change, so Contains must answer for base interfaces as well.
    const Case Cases[] = {
        {new TZkDataStringCellChangeNotifyInfo(X.get(), 1, 2, "a", "b"),
         IZkDataStringCellChangeNotifyInfo::IID, dnUpdate},
        {new TZkDataExtendedCellChangeNotifyInfo(X.get(), 1, 2, 0, 1),
         IZkDataCellChangeNotifyInfo::IID, dnUpdate},
        {new TZkDataChangeStructNotifyInfo(X.get(), 0, 0, 1, 1),
         IZkDataChangeStructNotifyInfo::IID, dnChangeStruct},
        {new TZkDataYCalibChangeNotifyInfo(X.get(), 3, 0, 1), IZkDataCalibChangeNotifyInfo::IID,
         dnUpdate},
        {new TZkDataDeletingNotifyInfo(X.get()), IZkDataDeletingNotifyInfo::IID, dnDelete},
        {new TZkCustomDataNotifyInfo(X.get(), dnAliasChanged), INotifyInfo::IID, dnAliasChanged},
    };
    for (const Case& C : Cases) {
        EXPECT_TRUE(C.Info->Contains(C.IID)) << ZkDataNotifyStrings[C.What];
        EXPECT_FALSE(C.Info->Contains(IZkDataNameChangeNotifyInfo::IID));
        EXPECT_EQ(C.Info->Get_What(), C.What);
        // An info is not a node, so no object comes back, whereas the subject interface of a node
        // leads back to that node.
        EXPECT_EQ(GetObjFromIntf(C.Info), nullptr);
    }
    auto Y = Supports<IZkDataYCalibChangeNotifyInfo>(Cases[3].Info);
    ASSERT_TRUE(Y);
    // The mirror image of an X change: the column side is empty and the row side runs from 3 to 3.
    EXPECT_EQ(Y->Get_AffectedCells().AxisValues, (TRect{2147483647, 3, -1, 3}));
    EXPECT_EQ(GetObjFromIntf(TIntf<INotifySubject>(X.get())), X.get());
}

using station::test::MessageOf;

// Throws from every notification it hears.
struct Thrower {
    int Calls = 0;
    void Data(TZkDataNode*, TZkDataNotify) {
        ++Calls;
        throw Exception("proc failed");
    }
    void Owner(TZkDataNode*, TZkOwnerNotify) {
        ++Calls;
        throw Exception("proc failed");
    }
};

class ThrowingObserver : public test::TestObserver {
public:
    void Observing(const TIntf<INotifyInfo>& Info) override {
        // The info is recorded before the throw, so the test can still see that the observer was
        // called.
        TestObserver::Observing(Info);
        throw Exception("observer failed");
    }
};

TEST_F(Notify, FreeCompletesWhenProcsAndObserversThrow) {
    TZkDataNode* Child = Node("C", N);
    // A grandchild, so the destruction has to get through two levels below N.
    Node("G", Child);
    Thrower Bad;
    Recorder Good{&Events, "good"};
    // On N and O the thrower is added after the fixture's recorders and is therefore called before
    // them. Their entries in the log show that the walk goes on past a proc that threw.
    for (TZkDataNode* X : {N, Child, O}) {
        X->AddNotifyProc(Method<&Thrower::Data>(&Bad));
        X->AddNotifyProc(Method<&Thrower::Owner>(&Bad));
    }
    Child->AddNotifyProc(Good.DataProc());  // called before the thrower registered earlier
    TIntf<ThrowingObserver> Observer(new ThrowingObserver);
    N->AttachObserver(TIntf<INotifyObserver>(Observer.get()));
    Events.clear();

    N->Free();
    // N has left its owner's list even though procs on both nodes threw during the removal.
    EXPECT_EQ(O->GetNodeCount(), 0);
    EXPECT_EQ(Observer->Infos.size(), 1u);
    EXPECT_EQ(Events, (Log{"N N dnDelete", "N N onRemoving", "O N onRemoving", "P N onRemoving", "N N onRemoved",
                           "O N onRemoved", "P N onRemoved", "N N dnOwnerChanged", "good C dnDelete",
                           "good C dnOwnerChanged"}));
    // Outside destruction the exception reaches the caller.
    EXPECT_THROW(O->SetName("Q"), Exception);
    // O still refers to Bad, which is local to this test, so the tree is freed while Bad exists.
    // Its exceptions do not get out of Free.
    P->Free();
}

// Raises when a bracket closes with its update notification.
struct FailingClose {
    void Data(TZkDataNode*, TZkDataNotify What) {
        // Only dnUpdated raises. The dnUpdate sent just before it in the same closing passes, so
        // the failure comes late in the close.
        if (What == dnUpdated) throw Exception("close failed");
    }
};

TEST_F(Notify, UpdateGuardsCloseOnEveryExitAndKeepTheFirstError) {
    TZkDataNode* X = Node("X", N);
    EXPECT_EQ(MessageOf([&] {
                  // The guards are destroyed in reverse order, so the inner update bracket closes
                  // before the notify bracket around it.
                  TZkNotifyUpdateGuard Bracket(X);
                  TZkUpdateGuard Inner(X);
                  EXPECT_TRUE(X->Updating());
                  throw Exception("body failed");
              }),
              "body failed");
    EXPECT_FALSE(X->Updating());

    FailingClose Bad;
    X->AddNotifyProc(Method<&FailingClose::Data>(&Bad));
    // A closing that raises while the body's error unwinds is dropped: the body's error goes on.
    EXPECT_EQ(MessageOf([&] {
                  TZkUpdateGuard Bracket(X);
                  throw Exception("body failed");
              }),
              "body failed");
    // The closing failed, yet the node must not stay in its updating state.
    EXPECT_FALSE(X->Updating());
    // Without an error of the body, the closing's error reaches the caller.
    EXPECT_EQ(MessageOf([&] { TZkUpdateGuard Bracket(X); }), "close failed");
    EXPECT_FALSE(X->Updating());
    // X stays in the tree after this test body ends, while Bad does not, so the proc is taken off
    // here.
    X->DelNotifyProc(Method<&FailingClose::Data>(&Bad));
}

}  // namespace
}  // namespace lumo
