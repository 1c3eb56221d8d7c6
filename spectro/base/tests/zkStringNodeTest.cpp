// The string node: cells with formats and units, numbers as texts, structure changes, lines
// and the stream payload.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/tests/NodeTestSupport.h"
#include "base/zkStringNode.h"
#include "rtl/Exceptions.h"
#include "rtl/Separators.h"
#include "rtl/StreamValues.h"

namespace lumo {
namespace zk_string_node_test {
namespace {

using namespace std::string_literals;
using test::Log;
using test::Observe;
using test::Recorder;
using Texts = std::vector<std::string>;

using StrPtr = TZkNodeOwner<TZkStringNode>;

StrPtr Str(int32_t XDim, int32_t YDim, const std::string& Name = "C") {
    return StrPtr(TZkStringNode::Create(Name, nullptr, XDim, YDim, {}));
}

// A 2 x 2 node holding a, b in row 0 and c, d in row 1.
StrPtr ABCD() {
    StrPtr N = Str(2, 2);
    N->PutString(0, 0, "a");
    N->PutString(1, 0, "b");
    N->PutString(0, 1, "c");
    N->PutString(1, 1, "d");
    return N;
}

// Row Y of the node as read through GetString.
Texts Row(const TZkDataNode* N, int32_t Y) {
    Texts Result;
    for (int32_t X = 0; X < N->GetXDim(); ++X) Result.push_back(N->GetString(X, Y, ""));
    return Result;
}

class StringNode : public test::WithLibrary {};

TEST_F(StringNode, CellsFormatsAndUnits) {
    StrPtr N = Str(2, 3);
    EXPECT_EQ(N->GetDataType(), dtString);
    EXPECT_EQ(N->GetStringFormat(), "%s");
    EXPECT_EQ(N->GetString(1, 2, ""), "");
    EXPECT_EQ(N->GetString(2, 0, ""), "Error x=2 y=0");
    EXPECT_EQ(N->GetString(0, -1, ""), "Error x=0 y=-1");
    EXPECT_EQ(N->GetExtended(1, 2), 0);

    N->SetDataUnit("nm");
    N->PutString(0, 0, "400");
    const std::pair<const char*, const char*> Formats[] = {
        {"", "400"},           {"%s", "400"},       {"%s %s", "400 nm"},
        {"[%s]", "[400]"},     {"%1:s", "nm"},      {"%d", "400"},  // mismatch: bare text
        {"%s %s %s", "400"},   {"%10000s", "400"},
    };
    for (auto [Fmt, Text] : Formats) EXPECT_EQ(N->GetString(0, 0, Fmt), Text) << Fmt;
    EXPECT_EQ(N->GetFormattedString(0, 0), "400");
    EXPECT_EQ(N->GetImageIndex(true), 6);
}

TEST_F(StringNode, NumbersAsTexts) {
    StrPtr N = Str(2, 1);
    N->PutExtended(0, 0, 0.5L);
    EXPECT_EQ(N->GetString(0, 0, ""), "0.5");
    N->PutExtended(1, 0, 1.0L / 3);
    EXPECT_EQ(N->GetString(1, 0, ""), "0.333333333333333");
    EXPECT_NEAR(static_cast<double>(N->GetExtended(1, 0)), 1.0 / 3, 1e-15);

    // The process-wide separator, both ways; a comma text no longer reads as a number once
    // the separator is back to ".".
    {
        ScopedSeparators Comma(',', '.');
        N->PutExtended(0, 0, 2.25L);
        EXPECT_EQ(N->GetString(0, 0, ""), "2,25");
        EXPECT_EQ(N->GetExtended(0, 0), 2.25L);
        N->PutString(1, 0, "1.5");
        EXPECT_EQ(N->GetExtended(1, 0), 0);
    }
    EXPECT_EQ(N->GetExtended(0, 0), 0);
    N->PutString(0, 0, "x");
    EXPECT_EQ(N->GetExtended(0, 0), 0);
}

TEST_F(StringNode, PutStringNotifiesAndReportsChangedTexts) {
    // Declared first: the nodes below notify it until they are freed.
    Log Events;
    Recorder Rec{&Events, "n"};
    StrPtr N = Str(2, 1);
    N->AddNotifyProc(Rec.DataProc());
    auto Observer = Observe(N.get());

    N->PutString(0, 0, "a");
    N->PutString(0, 0, "a");  // unchanged
    N->PutString(0, 0, "A");  // letter case counts
    N->PutString(5, 0, "z");  // outside: stores nothing
    EXPECT_EQ(Events, (Log(4, "n C dnUpdate")));
    ASSERT_EQ(Observer->Infos.size(), 2u);
    auto Second = Supports<IZkDataStringCellChangeNotifyInfo>(Observer->Infos[1]);
    ASSERT_TRUE(Second);
    EXPECT_EQ(Second->Get_OldValue(), "a");
    EXPECT_EQ(Second->Get_NewValue(), "A");
    EXPECT_EQ(N->GetString(0, 0, ""), "A");
}

TEST_F(StringNode, ChangeStruct) {
    // Declared first: the nodes below notify it until they are freed.
    Log Events;
    Recorder Rec{&Events, "n"};
    StrPtr N = ABCD();
    N->AddNotifyProc(Rec.DataProc());
    auto Observer = Observe(N.get());

    EXPECT_TRUE(N->ChangeStruct(3, 3, dtString));
    EXPECT_EQ(Row(N.get(), 0), (Texts{"a", "b", ""}));
    EXPECT_EQ(Row(N.get(), 1), (Texts{"c", "d", ""}));
    EXPECT_EQ(Row(N.get(), 2), (Texts{"", "", ""}));
    EXPECT_EQ(Events, Log{"n C dnChangeStruct"});
    ASSERT_EQ(Observer->Infos.size(), 1u);
    auto Info = Supports<IZkDataChangeStructNotifyInfo>(Observer->Infos[0]);
    ASSERT_TRUE(Info);
    EXPECT_EQ(Info->Get_OldXDim(), 2);
    EXPECT_EQ(Info->Get_NewYDim(), 3);

    // The same dimensions: only the type field.
    EXPECT_TRUE(N->ChangeStruct(3, 3, dtDouble));
    EXPECT_EQ(N->GetDataType(), dtDouble);
    EXPECT_EQ(Events.size(), 1u);

    EXPECT_THROW(N->ChangeStruct(-2, 1, dtString), Exception);
    EXPECT_EQ(N->GetXDim(), 3);

    // Shrinking keeps what is left of the overlap.
    N->SetYDim(1);
    N->SetXDim(1);
    EXPECT_EQ(Row(N.get(), 0), Texts{"a"});
}

TEST_F(StringNode, StringsToNode) {
    // Declared first: the nodes below notify it until they are freed.
    Log Events;
    Recorder Rec{&Events, "n"};
    StrPtr N = Str(1, 1);
    N->StringsToNode(2, {"x", "y"}, true);
    EXPECT_EQ(N->GetXDim(), 2);
    EXPECT_EQ(N->GetYDim(), 3);
    EXPECT_EQ(Row(N.get(), 2), (Texts{"x", "y"}));

    StrPtr One = Str(2, 1);
    One->AddNotifyProc(Rec.DataProc());
    One->StringsToNode(1, {"p"}, false);  // no such row
    One->StringsToNode(-1, {"p"}, true);
    EXPECT_TRUE(Events.empty());
    One->StringsToNode(0, {"p", "q", "r"}, false);  // only what fits
    EXPECT_EQ(Row(One.get(), 0), (Texts{"p", "q"}));
    EXPECT_EQ(Events, Log{"n C dnUpdate"});
}

TEST_F(StringNode, LinesOfARow) {
    StrPtr N = ABCD();
    EXPECT_EQ(N->ColToString(1), "c\nd");
    EXPECT_EQ(N->ColToString(2), "");
    EXPECT_EQ(N->ColToString(-1), "");
    EXPECT_EQ(N->IndexOf("D", 1), 1);
    EXPECT_EQ(N->IndexOf("a", 1), -1);
    EXPECT_EQ(N->IndexOf("a", 5), -1);
    Texts Lines{"old"};
    N->NodeToString(0, &Lines);
    EXPECT_EQ(Lines, (Texts{"a", "b"}));
    N->NodeToString(0, nullptr);

    // With several rows: the columns grow to the line count; a shorter row is padded.
    N->StringToCol(0, "1\r\n2\r3\n");
    EXPECT_EQ(Row(N.get(), 0), (Texts{"1", "2", "3"}));
    EXPECT_EQ(Row(N.get(), 1), (Texts{"c", "d", ""}));
    N->StringToCol(1, "z");
    EXPECT_EQ(Row(N.get(), 1), (Texts{"z", "", ""}));
    N->StringToCol(2, "ignored");
    EXPECT_EQ(N->GetYDim(), 2);

    // With one row the columns follow the lines.
    StrPtr One = Str(3, 1);
    One->StringToCol(0, "u\n\nw");
    EXPECT_EQ(Row(One.get(), 0), (Texts{"u", "", "w"}));
    One->StringToCol(0, "v");
    EXPECT_EQ(Row(One.get(), 0), Texts{"v"});
    EXPECT_EQ(One->ColToString(0), "v");
}

TEST_F(StringNode, AssignData) {
    // Declared first: the nodes below notify it until they are freed.
    Log Events;
    Recorder Rec{&Events, "n"};
    StrPtr Big = ABCD();
    Big->SetDataUnit("nm");
    StrPtr Small = Str(1, 3);
    Small->AddNotifyProc(Rec.DataProc());
    EXPECT_TRUE(Small->AssignData(Big.get()));
    EXPECT_EQ(Row(Small.get(), 0), Texts{"a"});
    EXPECT_EQ(Row(Small.get(), 1), Texts{"c"});
    EXPECT_EQ(Small->GetUnits(3), "");  // texts only, not units
    EXPECT_EQ(Events, (Log{"n C dnUpdate", "n C dnUpdated"}));
    EXPECT_FALSE(Small->AssignData(nullptr));
}

TEST_F(StringNode, PayloadBytesAndReading) {
    StrPtr N = ABCD();
    TMemoryStream Stream;
    N->WriteData(&Stream);
    const std::string Bytes = Stream.DataString();
    EXPECT_EQ(Bytes, "\x01"
                     "\x01\x06\x01" "a\x06\x01" "c\x00"
                     "\x01\x06\x01" "b\x06\x01" "d\x00"
                     "\x00"s);

    // Into a 1 x 1 node: only cell (0, 0) survives.
    StrPtr One = Str(1, 1);
    TMemoryStream In(Bytes);
    One->ReadData(&In);
    EXPECT_EQ(One->GetString(0, 0, ""), "a");

    // Long texts are written long and read back; fewer texts leave the other cells alone.
    StrPtr Wide = Str(2, 1);
    Wide->PutString(1, 0, "keep");
    const std::string Long(300, 'L');
    TMemoryStream LongIn("\x01\x01\x0C\x2C\x01\x00\x00"s + Long + "\x00\x00"s);
    Wide->ReadData(&LongIn);
    EXPECT_EQ(Wide->GetString(0, 0, ""), Long);
    EXPECT_EQ(Wide->GetString(1, 0, ""), "keep");
    TMemoryStream Out;
    Wide->WriteData(&Out);
    EXPECT_EQ(Out.DataString().substr(2, 5), "\x0C\x2C\x01\x00\x00"s);

    // A payload of something else than texts: a read error, the cells read before remain.
    StrPtr Bad = Str(2, 1);
    TMemoryStream BadIn("\x01\x01\x06\x01" "a\x00\x01\x02\x05\x00\x00"s);
    EXPECT_THROW(Bad->ReadData(&BadIn), EReadError);
    EXPECT_EQ(Bad->GetString(0, 0, ""), "a");
    for (size_t Cut = 0; Cut < Bytes.size(); ++Cut) {
        TMemoryStream Short(Bytes.substr(0, Cut));
        EXPECT_THROW(Str(2, 2)->ReadData(&Short), EReadError) << Cut;
    }
}

TEST_F(StringNode, CallbackNodes) {
    struct Src {
        std::vector<std::string> Calls;
        std::string Get(TZkDataNode*, int32_t X, int32_t Y, const std::string& Fmt) {
            Calls.push_back("get " + std::to_string(X) + " " + std::to_string(Y) + " " + Fmt);
            return "v" + std::to_string(X) + std::to_string(Y);
        }
        void Put(TZkDataNode*, int32_t X, int32_t Y, const std::string&, const std::string& V) {
            Calls.push_back("put " + std::to_string(X) + " " + std::to_string(Y) + " " + V);
        }
    } S;
    StrPtr N(TZkStringNode::CreateCB("CB", nullptr, 2, 1, {}, Method<&Src::Put>(&S),
                                     Method<&Src::Get>(&S)));
    EXPECT_TRUE(N->IsCallback());
    EXPECT_EQ(N->GetStringData(), nullptr);
    EXPECT_EQ(N->GetString(1, 0, ""), "v10");
    N->PutString(0, 0, "w");
    EXPECT_EQ(S.Calls, (Texts{"get 1 0 %s", "get 0 0 %s", "put 0 0 w", "get 0 0 %s"}));

    // The payload carries the callback's texts; reading hands every cell to the put callback.
    TMemoryStream Stream;
    N->WriteData(&Stream);
    S.Calls.clear();
    Stream.SetPosition(0);
    N->ReadData(&Stream);
    EXPECT_EQ(S.Calls.size(), 6u);
    EXPECT_EQ(S.Calls[1], "put 0 0 v00");
    N->ChangeStruct(3, 1, dtString);
    EXPECT_EQ(N->GetXDim(), 3);
    EXPECT_EQ(N->ColToString(0), "");

    StrPtr Mute(TZkStringNode::CreateCB("M", nullptr, 1, 1, {}, nullptr, nullptr));
    EXPECT_EQ(Mute->GetString(0, 0, "%s"), "");
    Mute->PutString(0, 0, "x");
}

}  // namespace
}  // namespace zk_string_node_test
}  // namespace lumo
