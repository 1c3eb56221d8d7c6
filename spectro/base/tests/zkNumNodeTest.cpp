// The numeric node: cell conversions, axis values, structure changes with their notifications,
// callback nodes, the stream payload and the range errors.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "base/tests/NodeTestSupport.h"
#include "base/zkNumNode.h"
#include "testing/MessageOf.h"
#include "base/zkStringNode.h"
#include "rtl/Exceptions.h"
#include "rtl/StreamValues.h"
#include "testing/Numbers.h"

namespace lumo {
namespace zk_num_node_test {
namespace {

using namespace std::string_literals;
using test::Log;
using test::Observe;
using test::Recorder;

using station::test::kInf;
using station::test::kNaN;

using NumPtr = TZkNodeOwner<TZkNumNode>;

// Makes a node without an owner, which the returned NumPtr frees. With the default type dtExtended
// a cell keeps the full precision of the value, so tests can compare fractions exactly.
NumPtr Num(int32_t XDim, int32_t YDim, TZkDataType Type = dtExtended, const std::string& Name = "S") {
    return NumPtr(TZkNumNode::Create(Name, nullptr, XDim, YDim, Type, {}));
}

using station::test::MessageOf;

// Collects what WriteData emits: markers, axis values and cells, but neither the name nor the
// dimensions. Reading it back therefore needs a node that already has the same structure.
std::string Payload(TZkDataNode* Node) {
    TMemoryStream Stream;
    Node->WriteData(&Stream);
    return Stream.DataString();
}

void ReadPayload(TZkDataNode* Node, const std::string& Bytes) {
    TMemoryStream Stream(Bytes);
    Node->ReadData(&Stream);
}

// Extended values are streamed as ten bytes. The value in memory may be larger because of padding,
// so the expected bytes are packed explicitly and not copied from memory.
std::string ExtendedImage(Extended Value) {
    uint8_t Bytes[10];
    PackExtended(Value, Bytes);
    return std::string(reinterpret_cast<const char*>(Bytes), 10);
}

// The creator of callback nodes: a 3 x 2 matrix with axis values, counting the calls.
struct Source {
    // Indexed by X first and then Y, so Cells[1][0] is 3.
    Extended Cells[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    Extended XAxis[3] = {400, 500, 600};
    Extended YAxis[2] = {10, 20};
    // Counts axis reads and cell reads alike, which lets a test show that a write caused no read.
    int Gets = 0;
    std::vector<std::string> Calls;

    // A -1 in one index asks for an axis value: (2, -1) is the X value 600 and (-1, 1) the Y value
    // 20. Other pairs are cells.
    Extended Get(TZkDataNode*, int32_t X, int32_t Y) {
        ++Gets;
        Calls.push_back("get " + std::to_string(X) + " " + std::to_string(Y));
        if (Y == -1) return XAxis[X];
        if (X == -1) return YAxis[Y];
        return Cells[X][Y];
    }
    // Expects real cell coordinates; writes to an axis do not come through here, as the test of
    // the -1 convention shows.
    void Put(TZkDataNode*, int32_t X, int32_t Y, Extended Value) { Cells[X][Y] = Value; }

    // The node calls back into this object, so the Source has to outlive it. Without WithPut the
    // put callback is empty and the node is read-only.
    NumPtr Node(bool WithPut = true) {
        return NumPtr(TZkNumNode::CreateCB("CB", nullptr, 3, 2, dtDouble, {},
                                           WithPut ? Method<&Source::Put>(this) : TZkPutNum(),
                                           Method<&Source::Get>(this)));
    }
};

class NumNode : public test::WithLibrary {};

TEST_F(NumNode, StoresThroughTheConversionOfEachCellType) {
    struct Case {
        TZkDataType Type;
        Extended In;
        Extended Out;
    };
    // Integer cells round halves to the even number and keep the low bits: 70000 - 65536 = 4464 in
    // a word, and -2.5 becomes -2, which is 256 - 2 = 254 in a byte. NaN, infinities and 1e30
    // store 0 there. Float cells turn an overflow into infinity and otherwise round to their own
    // precision; dtDateTime rounds like a double.
    const Case Cases[] = {
        {dtByte, 2.5L, 2},         {dtByte, 3.5L, 4},          {dtByte, -2.5L, 254},
        {dtByte, 256, 0},          {dtByte, -1, 255},          {dtByte, kNaN, 0},
        {dtWord, 70000, 4464},     {dtWord, -1, 65535},        {dtWord, kInf, 0},
        {dtInteger, 2147483648.0L, -2147483648.0L},            {dtInteger, -2.5L, -2},
        {dtLongint, 1e30L, 0},     {dtLongint, -kInf, 0},      {dtLongint, -7.6L, -8},
        {dtSingle, 1e300L, kInf},  {dtSingle, -1e300L, -kInf}, {dtSingle, 0.1L, 0.1f},
        {dtDouble, 1e4000L, kInf}, {dtDouble, 0.1L, 0.1},      {dtExtended, 1.0L / 3, 1.0L / 3},
        {dtDateTime, 45000.25L, 45000.25L},                    {dtDateTime, 0.1L, 0.1},
    };
    for (const Case& C : Cases) {
        NumPtr N = Num(1, 1, C.Type);
        N->PutExtended(0, 0, C.In);
        EXPECT_EQ(N->GetExtended(0, 0), C.Out)
            << DataTypeNames[C.Type] << " " << static_cast<double>(C.In);
    }
    // NaN stays NaN in a float cell.
    NumPtr F = Num(1, 1, dtSingle);
    F->PutExtended(0, 0, kNaN);
    // NaN is not equal even to itself, so it cannot stand as an expected value in the table above.
    EXPECT_TRUE(std::isnan(F->GetExtended(0, 0)));
    // Types without an element read 0 and store nothing.
    NumPtr S = Num(1, 1, dtString);
    S->PutExtended(0, 0, 5);
    EXPECT_EQ(S->GetExtended(0, 0), 0);
}

TEST_F(NumNode, CreateDefaultsAndClassReference) {
    NumPtr N = Num(3, 1, dtUnknown);
    // A node asked for as dtUnknown settles on dtExtended.
    EXPECT_EQ(N->GetDataType(), dtExtended);
    EXPECT_EQ(N->GetStringFormat(), "%g");
    EXPECT_TRUE(N->GetOwnsData());
    EXPECT_FALSE(N->IsCallback());
    EXPECT_TRUE(N->HasData());
    EXPECT_EQ(N->GetImageIndex(true), 4);
    for (int32_t I = 0; I < 3; ++I) {
        EXPECT_EQ(N->GetExtended(I, 0), 0);
        EXPECT_EQ(N->GetX(I), 0);  // the stored value, not the index
    }
    EXPECT_EQ(N->GetY(0), 0);

    // Registered before MainRoot exists; made through the class it is empty.
    ASSERT_EQ(GetClass("TZkNumNode"), TZkNumNode::StaticClass());
    // MainRoot is given as the owner, so the pointer stays a plain one, unlike the ownerless nodes
    // that a NumPtr frees.
    TZkDataNode* ByClass = TZkNumNode::StaticClass()->CreateNew("C", MainRoot);
    EXPECT_EQ(ByClass->ClassType(), TZkNumNode::StaticClass());
    EXPECT_EQ(ByClass->GetXDim(), 0);
    EXPECT_EQ(ByClass->GetYDim(), 0);
    EXPECT_EQ(ByClass->GetDataType(), dtExtended);
}

TEST_F(NumNode, OwnersThatReadANodeBeforeItsBlocksExistSeeZero) {
    // Catches the moment when the new node is announced to its owner, before its cell and axis
    // blocks are there. Access must then be harmless: a write is dropped and reads give 0.
    struct Peek {
        std::vector<Extended> Seen;
        void Owner(TZkDataNode* Node, TZkOwnerNotify What) {
            if (What != onInserted) return;
            // The 9 has to vanish: neither the read that follows nor the one after Create returns
            // it.
            Node->PutExtended(1, 1, 9);
            Seen = {Node->GetExtended(1, 1), Node->GetX(1), Node->GetY(1)};
        }
    } P;
    MainRoot->AddNotifyProc(Method<&Peek::Owner>(&P));
    TZkNumNode* N = TZkNumNode::Create("New", MainRoot, 2, 2, dtDouble, {});
    // P lives on this test's stack, so its procedure has to leave MainRoot before the test ends.
    MainRoot->DelNotifyProc(Method<&Peek::Owner>(&P));
    EXPECT_EQ(P.Seen, (std::vector<Extended>{0, 0, 0}));
    EXPECT_EQ(N->GetExtended(1, 1), 0);
}

TEST_F(NumNode, RangeErrorsNameTheCell) {
    // Declared first: the nodes below notify it until they are freed.
    Log Events;
    Recorder Rec{&Events, "n"};
    NumPtr N = Num(3, 2);
    struct Case {
        std::function<void()> Call;
        const char* Message;
    };
    // Messages are compared whole, with their differences in wording: Get and GetX name the node
    // S, Put and GetY do not. In a 3 x 2 node X = 3 and Y = 2 are the first indices past the end.
    const Case Cases[] = {
        {[&] { N->GetExtended(-1, 0); }, "RangeError in TZkNumNode.Get X=-1; Y=0 (S)"},
        {[&] { N->GetExtended(3, 0); }, "RangeError in TZkNumNode.Get X=3; Y=0 (S)"},
        {[&] { N->GetExtended(0, 2); }, "RangeError in TZkNumNode.Get X=0; Y=2 (S)"},
        {[&] { N->PutExtended(3, 0, 1); }, "RangeError in TZkNumNode.Put X=3; Y=0"},
        {[&] { N->GetX(3); }, "RangeError in TZkNumNode(S).GetX AIndex=3"},
        {[&] { N->GetY(-1); }, "RangeError in TZkNumNode.GetY AIndex=-1"},
    };
    for (const Case& C : Cases) EXPECT_EQ(MessageOf(C.Call), C.Message);

    // Axis writes outside the dimensions do nothing.
    N->AddNotifyProc(Rec.DataProc());
    N->PutX(-1, 1);
    N->PutX(3, 1);
    N->PutY(2, 1);
    EXPECT_TRUE(Events.empty());

    // Observed, the write reads the old value first and fails with the read's message.
    auto Observer = Observe(N.get());
    EXPECT_EQ(MessageOf([&] { N->PutExtended(3, 0, 1); }), "RangeError in TZkNumNode.Get X=3; Y=0 (S)");
    // The read fails before anything is stored or reported, so neither the procedure nor the
    // observer hears of the write.
    EXPECT_TRUE(Events.empty());
    EXPECT_TRUE(Observer->Infos.empty());
}

TEST_F(NumNode, PutExtendedReadsAndReportsOnlyWhenObserved) {
    // Declared first: the nodes below notify it until they are freed.
    Log Events;
    Recorder Rec{&Events, "n"};
    Source Src;
    NumPtr N = Src.Node();
    N->AddNotifyProc(Rec.DataProc());

    const int32_t Infos = TZkDataNotifyInfo::InstanceCount();
    // A notify procedure is not an observer: it is told dnUpdate, but it does not make the node
    // read the old value, which for a callback node would cost an extra call.
    N->PutExtended(1, 1, 7);
    EXPECT_EQ(Src.Gets, 0);  // no old value read
    EXPECT_EQ(TZkDataNotifyInfo::InstanceCount(), Infos);  // no info built
    EXPECT_EQ(Src.Cells[1][1], 7);
    EXPECT_EQ(Events, Log{"n CB dnUpdate"});

    auto Observer = Observe(N.get());
    N->PutExtended(1, 1, 8);
    // The old value is read before the write and the new one after it, so the info shows what the
    // node really returns and not just the argument.
    EXPECT_EQ(Src.Gets, 2);  // before and after
    ASSERT_EQ(Observer->Infos.size(), 1u);
    auto Cell = Supports<IZkDataExtendedCellChangeNotifyInfo>(Observer->Infos[0]);
    ASSERT_TRUE(Cell);
    EXPECT_EQ(Cell->Get_X(), 1);
    EXPECT_EQ(Cell->Get_Y(), 1);
    EXPECT_EQ(Cell->Get_OldValue(), 7);
    EXPECT_EQ(Cell->Get_NewValue(), 8);
    EXPECT_EQ(Events, (Log{"n CB dnUpdate", "n CB dnUpdate"}));

    // A read-only callback node takes nothing and says nothing.
    NumPtr ReadOnly = Src.Node(false);
    ReadOnly->PutExtended(0, 0, 99);
    EXPECT_EQ(Src.Cells[0][0], 1);
}

TEST_F(NumNode, CellInfoOnlyWhenTheStoredValueChanges) {
    // Declared first: the nodes below notify it until they are freed.
    Log Events;
    Recorder Rec{&Events, "n"};
    NumPtr N = Num(2, 1, dtByte);
    // Stored before the listeners are attached, so this first write leaves no event behind.
    N->PutExtended(0, 0, 1);
    N->AddNotifyProc(Rec.DataProc());
    auto Observer = Observe(N.get());

    N->PutExtended(0, 0, 1.2L);  // stored as 1 again
    // The procedures hear dnUpdate even for a write that changes nothing. The info depends on the
    // stored values before and after, and 1.2 rounds to the 1 that is already in the byte.
    EXPECT_EQ(Events, Log{"n S dnUpdate"});
    EXPECT_TRUE(Observer->Infos.empty());

    N->PutExtended(0, 0, 3);
    N->PutExtended(1, 0, 4);
    ASSERT_EQ(Observer->Infos.size(), 2u);
    for (const auto& Info : Observer->Infos)
        EXPECT_TRUE(Supports<IZkDataExtendedCellChangeNotifyInfo>(Info));
}

TEST_F(NumNode, CallbackNodesUseTheMinusOneConvention) {
    // Declared first: the nodes below notify it until they are freed.
    Log Events;
    Recorder Rec{&Events, "n"};
    Source Src;
    NumPtr N = Src.Node();
    EXPECT_TRUE(N->IsCallback());
    EXPECT_FALSE(N->GetOwnsData());
    EXPECT_EQ(N->GetX(2), 600);
    EXPECT_EQ(N->GetY(1), 20);
    // Two calls in all: creating the node reads nothing, and an axis read is one call with -1 in
    // the other index.
    EXPECT_EQ(Src.Calls, (std::vector<std::string>{"get 2 -1", "get -1 1"}));

    // PutX stores nothing here but reports the change by its argument; PutY does nothing.
    N->AddNotifyProc(Rec.DataProc());
    auto Observer = Observe(N.get());
    // The info takes its old value, 400, from the callback and its new value from the argument
    // 410, although reading the axis afterwards still gives 400.
    N->PutX(0, 410);
    EXPECT_EQ(N->GetX(0), 400);
    ASSERT_EQ(Observer->Infos.size(), 1u);
    auto XInfo = Supports<IZkDataXCalibChangeNotifyInfo>(Observer->Infos[0]);
    ASSERT_TRUE(XInfo);
    EXPECT_EQ(XInfo->Get_OldCalibValue(), 400);
    EXPECT_EQ(XInfo->Get_NewCalibValue(), 410);
    // The procedures are still told dnUpdate, which is the second of the two events below; the
    // PutY that follows adds none.
    N->PutX(0, 400.01L);  // within the tolerance: no info
    N->PutY(0, 99);
    EXPECT_EQ(Observer->Infos.size(), 1u);
    EXPECT_EQ(Events, (Log{"n CB dnUpdate", "n CB dnUpdate"}));

    // FillChar is for owning nodes.
    EXPECT_EQ(MessageOf([&] { N->FillChar(1); }), "NumNode.FillChar not supported on Callback-Nodes!");

    // A get callback absent: cells read 0, axis values their index.
    NumPtr Blind(TZkNumNode::CreateCB("B", nullptr, 2, 2, dtDouble, {}, nullptr, nullptr));
    EXPECT_EQ(Blind->GetExtended(1, 1), 0);
    EXPECT_EQ(Blind->GetX(1), 1);
    EXPECT_EQ(Blind->GetY(1), 1);
}

TEST_F(NumNode, PayloadBytes) {
    // Empty node: the eight markers.
    EXPECT_EQ(Payload(Num(0, 0).get()), "\x01\x01\x00\x01\x00\x01\x00\x00"s);

    // A 2 x 1 dtByte node with its X values.
    NumPtr B = Num(2, 1, dtByte);
    B->PutX(0, 1);
    B->PutX(1, 2);
    B->PutY(0, -1);
    B->PutExtended(0, 0, 7);
    B->PutExtended(1, 0, 200);
    // Axis values take ten bytes whatever the cell type is, while a dtByte cell takes one: 07 for
    // the 7 and C8 for the 200.
    EXPECT_EQ(Payload(B.get()), "\x01\x01"s + ExtendedImage(1) + ExtendedImage(2) + "\x00\x01"s +
                                    ExtendedImage(-1) + "\x00\x01\x07\xC8\x00\x00"s);

    // 2 x 3 of each type: 8 + 20 + 30 + 6 x SzData bytes; cell (1, 2) is element 5.
    for (TZkDataType Type : {dtByte, dtWord, dtInteger, dtLongint, dtSingle, dtDouble, dtExtended, dtDateTime}) {
        NumPtr N = Num(2, 3, Type);
        N->PutExtended(1, 2, 3);
        const std::string Bytes = Payload(N.get());
        ASSERT_EQ(Bytes.size(), 8u + 20 + 30 + 6 * SzData[Type]) << DataTypeNames[Type];
        // Steps over two markers, 20 bytes of X values, two markers, 30 bytes of Y values and two
        // more markers, so the cells begin at byte 56.
        const size_t CellsAt = 2 + 20 + 2 + 30 + 2;
        // Cell (1, 2) is the last of the six whichever index runs faster. Its bytes must be the
        // ones that are not zero, while the other five cells stay zero.
        for (int Element = 0; Element < 6; ++Element) {
            const std::string Image = Bytes.substr(CellsAt + Element * SzData[Type], SzData[Type]);
            EXPECT_EQ(Image == std::string(SzData[Type], '\0'), Element != 5) << DataTypeNames[Type];
        }
        // Read back into a node of the same structure.
        NumPtr Copy = Num(2, 3, Type);
        ReadPayload(Copy.get(), Bytes);
        EXPECT_EQ(Copy->GetExtended(1, 2), 3);
    }
}

TEST_F(NumNode, ReadingAPayload) {
    // Declared first: the nodes below notify it until they are freed.
    Log Events;
    Recorder Rec{&Events, "n"};
    NumPtr N = Num(2, 1);
    N->PutX(1, 500);
    N->PutExtended(0, 0, 1.5L);
    N->PutExtended(1, 0, 2.5L);
    const std::string Bytes = Payload(N.get());

    // Reading starts from zeroed blocks and raises no notification.
    NumPtr Into = Num(2, 1);
    // A leftover value that reading has to remove: the Y value in the payload is 0, and the node
    // must show 0 afterwards.
    Into->PutY(0, 9);
    Into->AddNotifyProc(Rec.DataProc());
    auto Observer = Observe(Into.get());
    ReadPayload(Into.get(), Bytes);
    EXPECT_EQ(Into->GetX(1), 500);
    EXPECT_EQ(Into->GetExtended(0, 0), 1.5L);
    EXPECT_EQ(Into->GetExtended(1, 0), 2.5L);
    EXPECT_EQ(Into->GetY(0), 0);
    EXPECT_TRUE(Events.empty());
    EXPECT_TRUE(Observer->Infos.empty());

    // A payload that does not fit the node's structure, or ends early, is a read error.
    for (size_t N2 = 0; N2 < Bytes.size(); ++N2)
        EXPECT_THROW(ReadPayload(Num(2, 1).get(), Bytes.substr(0, N2)), EReadError) << N2;
    // The payload carries no dimensions or type to compare, so a wrong structure shows up when
    // values and markers fall out of step. Two stored X values cannot fill a node of three, and
    // cells written as dtExtended do not line up as dtDouble.
    EXPECT_THROW(ReadPayload(Num(3, 1).get(), Bytes), EReadError);
    EXPECT_THROW(ReadPayload(Num(2, 1, dtDouble).get(), Bytes), EReadError);
}

TEST_F(NumNode, CallbackPayloadIsWrittenFromTheCallbacksAndReadIntoNothing) {
    Source Src;
    NumPtr N = Src.Node();
    // An owning node with the same axis values and cells supplies the expected bytes: both kinds
    // of node must write the same payload.
    NumPtr Owning = Num(3, 2, dtDouble);
    for (int32_t X = 0; X < 3; ++X) {
        Owning->PutX(X, Src.XAxis[X]);
        for (int32_t Y = 0; Y < 2; ++Y) Owning->PutExtended(X, Y, Src.Cells[X][Y]);
    }
    for (int32_t Y = 0; Y < 2; ++Y) Owning->PutY(Y, Src.YAxis[Y]);
    const std::string Bytes = Payload(N.get());
    EXPECT_EQ(Bytes, Payload(Owning.get()));

    TMemoryStream Stream(Bytes);
    // The payload was taken while this cell was 1. If reading went through the put callback, the
    // 42 would be overwritten.
    Src.Cells[0][0] = 42;
    // The bytes have to be consumed even though they are dropped, or the next reader of a longer
    // stream would start in the middle of this payload.
    N->ReadData(&Stream);
    EXPECT_EQ(Stream.GetPosition(), Stream.GetSize());  // consumed
    EXPECT_EQ(Src.Cells[0][0], 42);                     // and dropped
}

TEST_F(NumNode, ChangeStructKeepsAndConvertsTheOverlap) {
    struct Case {
        int32_t XDim, YDim;
        TZkDataType Type;
        std::vector<Extended> Cells;  // row 0 after the change
    };
    // The start is a 2 x 1 node holding 1.5 and 2.5. Growing adds zeros, shrinking drops the
    // second cell, and dtWord turns both values into 2 because halves go to the even number.
    const Case Cases[] = {
        {4, 1, dtExtended, {1.5L, 2.5L, 0, 0}},
        {2, 1, dtWord, {2, 2}},
        {1, 1, dtExtended, {1.5L}},
        {2, 2, dtSingle, {1.5L, 2.5L}},
    };
    for (const Case& C : Cases) {
        NumPtr N = Num(2, 1);
        N->PutExtended(0, 0, 1.5L);
        N->PutExtended(1, 0, 2.5L);
        N->PutX(1, 500);
        // The unit is not part of the structure, so it has to come through each of these changes.
        N->SetDataUnit("W");
        EXPECT_TRUE(N->ChangeStruct(C.XDim, C.YDim, C.Type));
        EXPECT_EQ(N->GetXDim(), C.XDim);
        EXPECT_EQ(N->GetYDim(), C.YDim);
        EXPECT_EQ(N->GetDataType(), C.Type);
        for (size_t X = 0; X < C.Cells.size(); ++X)
            EXPECT_EQ(N->GetExtended(static_cast<int32_t>(X), 0), C.Cells[X]) << X;
        // The conditions keep the checks inside the new dimensions: with an XDim of 1, GetX(1)
        // would raise a range error.
        if (C.XDim > 1) {
            EXPECT_EQ(N->GetX(1), 500);
        }
        if (C.YDim > 1) {
            EXPECT_EQ(N->GetExtended(0, 1), 0);
        }
        EXPECT_EQ(N->GetUnits(3), "W");
    }
}

TEST_F(NumNode, ChangeStructNotificationSequence) {
    // Both recorders and the observer write into this one log, so it shows their order relative to
    // each other. It is declared before the nodes because they may notify it until they are freed.
    Log Events;
    Recorder RecN{&Events, "N"}, RecO{&Events, "O"};
    test::NodePtr Owner(test::Node("O", nullptr));
    TZkNumNode* N = TZkNumNode::Create("N", Owner.get(), 2, 1, dtExtended, {});
    RecN.Listen(N);
    RecO.Listen(Owner.get());
    auto Observer = Observe(N, false, &Events);

    N->SetXDim(3);
    // Copying the old cells runs inside an update bracket, which ends with dnUpdated, onUpdated at
    // node and owner, and one summary for the observer. dnChangeStruct follows after the bracket
    // has closed.
    EXPECT_EQ(Events, (Log{"N N dnUpdate", "N N dnUpdated", "N N onUpdated", "O N onUpdated",
                           "obs info dnUpdate", "N N dnChangeStruct", "obs info dnChangeStruct"}));
    auto Summary = Observer->Infos.at(0);
    EXPECT_EQ(Summary->Get_AffectedParts(), (TZkDataAffectedParts{apName, apData, apCalib}));
    auto Struct = Supports<IZkDataNumChangeStructNotifyInfo>(Observer->Infos.at(1));
    ASSERT_TRUE(Struct);
    EXPECT_EQ(Struct->Get_OldXDim(), 2);
    EXPECT_EQ(Struct->Get_NewXDim(), 3);
    EXPECT_EQ(Struct->Get_OldDataType(), dtExtended);

    // Nothing changed: nothing at all.
    Events.clear();
    N->ChangeStruct(3, 1, dtExtended);
    EXPECT_TRUE(Events.empty());

    // Emptied: no copy and no bracket.
    N->ChangeStruct(0, 0, dtExtended);
    // Between the old 3 x 1 and the new 0 x 0 there is no overlap, so there is nothing to copy and
    // the update events are missing.
    EXPECT_EQ(Events, (Log{"N N dnChangeStruct", "obs info dnChangeStruct"}));

    // Refused dimensions change nothing and say nothing.
    Events.clear();
    N->ChangeStruct(2, 1, dtExtended);
    // A known value that shows at the end that the refused calls left the cells alone.
    N->PutExtended(1, 0, 5);
    Events.clear();
    EXPECT_EQ(MessageOf([&] { N->ChangeStruct(-1, 2, dtExtended); }),
              "ChangeStruct: invalid dimensions -1 x 2");
    // Each dimension is positive and would pass by itself; it is their product, about 4.6 x 10^18
    // cells, that cannot be allocated.
    EXPECT_EQ(MessageOf([&] { N->ChangeStruct(INT32_MAX, INT32_MAX, dtExtended); }),
              "ChangeStruct: invalid dimensions 2147483647 x 2147483647");
    // Creation refuses bad dimensions with the same wording, ChangeStruct included, so a caller of
    // Create has to expect that text.
    EXPECT_EQ(MessageOf([] { TZkNumNode::Create("X", nullptr, 1, -3, dtByte, {}); }),
              "ChangeStruct: invalid dimensions 1 x -3");
    EXPECT_EQ(N->GetExtended(1, 0), 5);
}

TEST_F(NumNode, FillChar) {
    NumPtr N = Num(2, 2);
    auto Observer = Observe(N.get());
    N->FillChar(0.25L);
    for (int32_t X = 0; X < 2; ++X)
        for (int32_t Y = 0; Y < 2; ++Y) EXPECT_EQ(N->GetExtended(X, Y), 0.25L);
    // Filling four cells gives one info for the whole node and not one for each cell.
    ASSERT_EQ(Observer->Infos.size(), 1u);
    EXPECT_EQ(Observer->Infos[0]->Get_What(), dnUpdate);
    EXPECT_EQ(Observer->Infos[0]->Get_AffectedParts(), TZkDataAffectedParts{apData});
    EXPECT_TRUE(Observer->Infos[0]->Get_AffectedCells().WholeNode);

    // Owning its data is not enough: a dtDouble node is refused too, with a message other than the
    // one for callback nodes.
    EXPECT_EQ(MessageOf([] { Num(1, 1, dtDouble)->FillChar(1); }),
              "NumNode.FillChar: cannot handle DataType!");
}

TEST_F(NumNode, AssignDataFromOtherNodes) {
    // From a string node: its texts parsed, its X values the base class's index.
    TZkNodeOwner<TZkStringNode> Texts(TZkStringNode::Create("T", nullptr, 2, 1, {}));
    Texts->PutString(0, 0, "1.5");
    Texts->PutString(1, 0, "x");
    NumPtr N = Num(2, 1);
    // The old 8 makes the difference visible: "x" is no number, and it must store 0 and not leave
    // the cell as it was.
    N->PutExtended(1, 0, 8);
    EXPECT_TRUE(N->AssignData(Texts.get()));
    EXPECT_EQ(N->GetExtended(0, 0), 1.5L);
    EXPECT_EQ(N->GetExtended(1, 0), 0);
    EXPECT_EQ(N->GetX(1), 1);

    // From a larger numeric node: the overlap, converted.
    NumPtr Big = Num(3, 2);
    Big->PutExtended(1, 0, 2.5L);
    // Lies outside the two columns of the target and is dropped, while the 2.5 beside it is
    // rounded to 2 for the byte cell.
    Big->PutExtended(2, 0, 7);
    NumPtr Small = Num(2, 1, dtByte);
    EXPECT_TRUE(Small->AssignData(Big.get()));
    EXPECT_EQ(Small->GetExtended(1, 0), 2);
    // A null source is answered with false and raises nothing.
    EXPECT_FALSE(Small->AssignData(nullptr));
}

}  // namespace
}  // namespace zk_num_node_test
}  // namespace lumo
