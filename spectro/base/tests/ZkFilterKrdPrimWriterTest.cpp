#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/tests/KrdTestSupport.h"
#include "rtl/Exceptions.h"
#include "rtl/Separators.h"

namespace lumo::test {
namespace {

using lumo::testing::ReadFile;
using lumo::testing::WriteFile;

constexpr Extended Inf = std::numeric_limits<Extended>::infinity();
constexpr Extended NaN = std::numeric_limits<Extended>::quiet_NaN();

// The curve-information section of a node without children.
std::string LeafCurveInfo(const std::string& Name) {
    return "[Curve Information]\nName=" + Name + "\nData=" + Name + "\n\n";
}

const char* const ExampleFile =
    "[Curve Information]\n"
    "Name=Test01\n"
    "Data=Test01\n"
    "\n"
    "[Data]\n"
    "Name=Test01\n"
    "Type=Single\n"
    "NumberOfDataX=3\n"
    "NumberOfDataY=2\n"
    "X-MIN=380\n"
    "X-MAX=382\n"
    "X-Unit=nm\n"
    "Y-Unit=W/sr nm\n"
    "Data\n"
    "380\t0.5\n"
    "381\t0.25\n"
    "382\t0.125\n"
    "\n";

NodePtr ExampleNode() {
    TZkNumNode* Node = Curve("Test01", nullptr, {380, 381, 382}, {{0.5, 0.25, 0.125}}, dtSingle);
    Node->SetXUnit("nm");
    Node->SetDataUnit("W/(sr nm)");
    return NodePtr(Node);
}

bool Exists(const std::string& Path) { return std::filesystem::exists(Path); }

using KrdWriterTest = KrdTest;

TEST_F(KrdWriterTest, ExampleNodeGivesTheExampleFileByteForByte) {
    NodePtr Node = ExampleNode();
    WriteDataNodeToQuorlin(Path("Test01.krd"), Node.get(), nullptr, "%1.5g");
    EXPECT_EQ(ReadFile(Path("Test01.krd")), ExampleFile);
}

TEST_F(KrdWriterTest, DataSectionsOfEachShape) {
    struct Case {
        const char* What;
        std::function<TZkDataNode*()> Make;
        const char* Section;
    };
    const Case Cases[] = {
        {"numeric, no rows: X values only", [] { return Curve("N", nullptr, {1, 2}, {}); },
         "[Data]\nName=N\nType=Extended\nNumberOfDataX=2\nNumberOfDataY=1\nX-MIN=1\nX-MAX=2\n"
         "X-Unit=\nY-Unit=\nData\n1\n2\n\n"},
        {"numeric, one row", [] { return Curve("N", nullptr, {1.5}, {{-3}}, dtLongint); },
         "[Data]\nName=N\nType=Longint\nNumberOfDataX=1\nNumberOfDataY=2\nX-MIN=1.5\nX-MAX=1.5\n"
         "X-Unit=\nY-Unit=\nData\n1.5\t-3\n\n"},
        {"numeric, three rows",
         [] { return Curve("N", nullptr, {1, 2}, {{10, 20}, {11, 21}, {12, 22}}, dtDouble); },
         "[Data]\nName=N\nType=Double\nNumberOfDataX=2\nNumberOfDataY=4\nX-MIN=1\nX-MAX=2\n"
         "X-Unit=\nY-Unit=\nData\n1\t10\t11\t12\n2\t20\t21\t22\n\n"},
        {"numeric, no columns", [] { return Curve("N", nullptr, {}, {{}}); },
         "[Data]\nName=N\nType=Extended\nNumberOfDataX=0\nNumberOfDataY=2\nX-Unit=\nY-Unit=\n"
         "Data\n\n"},
        {"text, one row", [] { return Texts("S", nullptr, {{"a b", "c\td"}}); },
         "[Data]\nName=S\nType=String\nNumberOfDataX=2\nNumberOfDataY=1\nData\na b\nc\td\n\n"},
        {"text, two rows", [] { return Texts("S", nullptr, {{"a", "b"}, {"c", ""}}); },
         "[Data]\nName=S\nType=String\nNumberOfDataX=2\nNumberOfDataY=2\nData\na\tc\nb\t\n\n"},
        {"not a number and infinities",
         [] { return Curve("N", nullptr, {1, 2, 3}, {{NaN, Inf, -Inf}}); },
         "[Data]\nName=N\nType=Extended\nNumberOfDataX=3\nNumberOfDataY=2\nX-MIN=1\nX-MAX=3\n"
         "X-Unit=\nY-Unit=\nData\n1\tNAN\n2\tINF\n3\t-INF\n\n"},
    };
    for (const Case& C : Cases) {
        NodePtr Node(C.Make());
        const std::string File = Path("n.krd");
        WriteDataNodeToQuorlin(File, Node.get(), nullptr, "%1.5g");
        EXPECT_EQ(ReadFile(File), LeafCurveInfo(Node->GetName()) + C.Section) << C.What;
    }
}

TEST_F(KrdWriterTest, ListSectionsHoldEveryKindOfProperty) {
    NodePtr Root(Node("Meas", nullptr));
    TZkDataNode* Settings = Node("Settings", Root.get());
    Property("Current", Settings, 5, "mA");
    Curve("Pair", Settings, {0, 1}, {{1.5, 2.5}});
    Texts("Label", Settings, {{"abc"}});
    Property("Value", Node("Sub", Settings), 7);
    Property("Skipped", Settings, 1)->SetAttribute({dnaDoNotSave});
    Curve("Empty", Settings, {}, {});
    TZkDataNode* FileInfo = Node("FileInfo", Root.get());
    FileInfo->SetAttribute({dnaDoNotSave});
    Property("Size", FileInfo, 10);
    TZkNumNode* Calib = Curve("Calib", Root.get(), {1, 2}, {{0.5, 0.75}});
    Property("Gain", Node("Meta", Calib), 2);
    Curve("Spectrum", Root.get(), {380, 381}, {{0.5, 0.25}});

    ProgressLog Progress;
    WriteDataNodeToQuorlin(Path("m.krd"), Root.get(), Progress.Func(), "%1.5g");
    EXPECT_EQ(ReadFile(Path("m.krd")),
              "[Curve Information]\nName=Meas\nData=Settings\nClass=TCurveNode\n\n"
              "[Settings]\nCurrent [mA]=5\nPair=1.5\n\t2.5\nLabel=abc\nSub/Value=7\n\n"
              "[Data]\nName=Calib\nType=Extended\nNumberOfDataX=2\nNumberOfDataY=2\nX-MIN=1\n"
              "X-MAX=2\nX-Unit=\nY-Unit=\nData\n1\t0.5\n2\t0.75\n\n"
              "[Calib/Meta]\nGain=2\n\n"
              "[Data]\nName=Spectrum\nType=Extended\nNumberOfDataX=2\nNumberOfDataY=2\n"
              "X-MIN=380\nX-MAX=381\nX-Unit=\nY-Unit=\nData\n380\t0.5\n381\t0.25\n\n");
    // One section of four children after another (FileInfo counted though not written), then
    // the final call.
    EXPECT_EQ(Progress.Calls, (std::vector<int32_t>{25, 50, 75, 100, 100}));
}

TEST_F(KrdWriterTest, CurveNodeWithDataNamesItselfAndItsClass) {
    NodePtr Root(Curve("Lamp", nullptr, {400}, {{2}}));
    Texts("cOmMeNt", Root.get(), {{"first line", "", "third line"}});
    ProgressLog Progress;
    WriteDataNodeToQuorlin(Path("l.krd"), Root.get(), Progress.Func(), "%1.5g");
    EXPECT_EQ(ReadFile(Path("l.krd")),
              "[Curve Information]\nName=Lamp\nData=Lamp\nClass=TZkNumNode\n\n"
              "[Comment]\nfirst line\n\nthird line\n\n"
              "[Data]\nName=Lamp\nType=Extended\nNumberOfDataX=1\nNumberOfDataY=2\nX-MIN=400\n"
              "X-MAX=400\nX-Unit=\nY-Unit=\nData\n400\t2\n\n");
    EXPECT_EQ(Progress.Calls, (std::vector<int32_t>{100, 100}));
}

TEST_F(KrdWriterTest, EmptyNumberFormatFallsBackPerKindOfLine) {
    NodePtr Root(Node("R", nullptr));
    Property("Pi", Node("P", Root.get()), 3.14159265L);
    Curve("C", Root.get(), {1}, {{3.14159265L}});
    WriteDataNodeToQuorlin(Path("r.krd"), Root.get(), nullptr, "");
    const std::string Text = ReadFile(Path("r.krd"));
    EXPECT_NE(Text.find("\nPi=3.142\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("\n1\t3.1416\n"), std::string::npos) << Text;
}

TEST_F(KrdWriterTest, HiddenNodeWritesItsListSectionsOnly) {
    NodePtr Root(Node("R", nullptr));
    Root->SetAttribute({dnaHidden});
    Property("Gain", Node("P", Root.get()), 2);
    Curve("C", Root.get(), {1}, {{3}});
    WriteDataNodeToQuorlin(Path("r.krd"), Root.get(), nullptr, "%1.5g");
    EXPECT_EQ(ReadFile(Path("r.krd")),
              "[Curve Information]\nName=R\nData=P\nClass=TCurveNode\n\n[P]\nGain=2\n\n");
}

TEST_F(KrdWriterTest, NumbersUseAPointWhateverTheProcessSeparators) {
    NodePtr Node = ExampleNode();
    ScopedSeparators Separators(',', '.');
    WriteDataNodeToQuorlin(Path("Test01.krd"), Node.get(), nullptr, "%1.5g");
    EXPECT_EQ(ReadFile(Path("Test01.krd")), ExampleFile);
    EXPECT_EQ(DecimalSeparator(), ',');
    EXPECT_EQ(ThousandSeparator(), '.');

    EXPECT_THROW(WriteDataNodeToQuorlin(Path("missing/Test01.krd"), Node.get(), nullptr, "%1.5g"),
                 EInOutError);
    EXPECT_EQ(DecimalSeparator(), ',');

    ProgressLog Abort({1});
    WriteDataNodeToQuorlin(Path("Test01.krd"), Node.get(), Abort.Func(), "%1.5g");
    EXPECT_EQ(DecimalSeparator(), ',');
    EXPECT_EQ(ThousandSeparator(), '.');
}

TEST_F(KrdWriterTest, PreviousFileStaysAsBackupAndComesBackAfterAnAbort) {
    const std::string File = Path("a.krd");
    WriteFile(File, "old");
    NodePtr Node = ExampleNode();
    WriteDataNodeToQuorlin(File, Node.get(), nullptr, "%1.5g");
    EXPECT_EQ(ReadFile(File), ExampleFile);
    EXPECT_EQ(ReadFile(Path("a.bak")), "old");

    // An abort asked for at the first call stays asked for, whatever the later answers.
    WriteFile(File, "old");
    NodePtr Root(lumo::test::Node("R", nullptr));
    Curve("C1", Root.get(), {1}, {{1}});
    Curve("C2", Root.get(), {1}, {{1}});
    ProgressLog Abort({1});
    WriteDataNodeToQuorlin(File, Root.get(), Abort.Func(), "%1.5g");
    EXPECT_EQ(Abort.Calls, (std::vector<int32_t>{50, 100}));
    EXPECT_EQ(ReadFile(File), "old");
    EXPECT_FALSE(Exists(Path("a.bak")));

    // Without a previous file an abort leaves nothing.
    ProgressLog AbortNew({1});
    WriteDataNodeToQuorlin(Path("new.krd"), Root.get(), AbortNew.Func(), "%1.5g");
    EXPECT_FALSE(Exists(Path("new.krd")));
}

TEST_F(KrdWriterTest, BackupOfAFileNamedBak) {
    const std::string File = Path("x.bak");
    WriteFile(File, "old");
    NodePtr Node = ExampleNode();
    WriteDataNodeToQuorlin(File, Node.get(), nullptr, "%1.5g");
    EXPECT_EQ(ReadFile(File), ExampleFile);
    EXPECT_EQ(ReadFile(Path("x.bak.bak")), "old");
}

TEST_F(KrdWriterTest, NilNodeTouchesNothing) {
    WriteFile(Path("a.krd"), "old");
    WriteDataNodeToQuorlin(Path("a.krd"), nullptr, nullptr, "%1.5g");
    EXPECT_EQ(ReadFile(Path("a.krd")), "old");
    EXPECT_FALSE(Exists(Path("a.bak")));
}

TEST_F(KrdWriterTest, FileThatCannotBeCreatedRaisesAnIOError) {
    NodePtr Node = ExampleNode();
    try {
        WriteDataNodeToQuorlin(Path("missing/a.krd"), Node.get(), nullptr, "%1.5g");
        FAIL() << "no exception";
    } catch (const EInOutError& E) {
        EXPECT_EQ(E.Message(), "Cannot create file \"" + Path("missing/a.krd") + "\" (I/O error 2)");
        EXPECT_EQ(E.ErrorCode(), 2);
    }
}

// Texts that would read back shifted are refused, and the previous file comes back (or, when
// there was none, the partial file goes).
TEST_F(KrdWriterTest, TextsTheFormatCannotHoldAreRefused) {
    struct Case {
        const char* What;
        std::function<void(TZkDataNode* Root)> Build;
        const char* Message;
    };
    const Case Cases[] = {
        {"line break in a name", [](TZkDataNode* R) { Curve("A\nB", R, {1}, {{1}}); },
         "Cannot write the name of node \"A\nB\" to a KRD file: it holds a line break"},
        {"line break in a unit",
         [](TZkDataNode* R) { Curve("A", R, {1}, {{1}})->SetXUnit("n\rm"); },
         "Cannot write the X unit of node \"A\" to a KRD file: it holds a line break"},
        {"line break in a comment",
         [](TZkDataNode* R) { Texts("Comment", R, {{"one", "two\nthree"}}); },
         "Cannot write a comment line of node \"Comment\" to a KRD file: it holds a line break"},
        {"line break in a text cell", [](TZkDataNode* R) { Texts("T", R, {{"a\r\nb"}}); },
         "Cannot write a text cell of node \"T\" to a KRD file: it holds a line break"},
        {"TAB in a text cell of two rows",
         [](TZkDataNode* R) { Texts("T", R, {{"a"}, {"b\tc"}}); },
         "Cannot write a text cell of node \"T\" to a KRD file: it holds a TAB"},
        {"= in a section name", [](TZkDataNode* R) { Curve("a=b", R, {1}, {{1}}); },
         "Cannot write the name of node \"a=b\" to a KRD file: it holds \"=\""},
        {"[ in a list section name",
         [](TZkDataNode* R) { Property("P", Node("[L", R), 1); },
         "Cannot write the name of node \"[L\" to a KRD file: it holds \"[\""},
        {"] in a property name", [](TZkDataNode* R) { Property("P]", Node("L", R), 1); },
         "Cannot write the name of node \"P]\" to a KRD file: it holds \"]\""},
        {"[ in a property unit", [](TZkDataNode* R) { Property("P", Node("L", R), 1, "[a.u."); },
         "Cannot write the data unit of node \"P\" to a KRD file: it holds \"[\""},
        {"= in a text property", [](TZkDataNode* R) { Texts("P", Node("L", R), {{"a=b"}}); },
         "Cannot write a text cell of node \"P\" to a KRD file: it holds \"=\""},
    };
    for (const Case& C : Cases) {
        NodePtr Root(Node("R", nullptr));
        Curve("First", Root.get(), {1}, {{1}});
        C.Build(Root.get());
        WriteFile(Path("a.krd"), "old");
        try {
            WriteDataNodeToQuorlin(Path("a.krd"), Root.get(), nullptr, "%1.5g");
            ADD_FAILURE() << C.What << ": no exception";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), C.Message) << C.What;
        }
        EXPECT_EQ(ReadFile(Path("a.krd")), "old") << C.What;
        EXPECT_FALSE(Exists(Path("a.bak"))) << C.What;

        EXPECT_THROW(WriteDataNodeToQuorlin(Path("b.krd"), Root.get(), nullptr, "%1.5g"), Exception)
            << C.What;
        EXPECT_FALSE(Exists(Path("b.krd"))) << C.What;
    }

    // A single-row text node may hold TABs: its whole line is the text.
    NodePtr Single(Texts("T", nullptr, {{"a\tb"}}));
    EXPECT_NO_THROW(WriteDataNodeToQuorlin(Path("t.krd"), Single.get(), nullptr, "%1.5g"));
}

}  // namespace
}  // namespace lumo::test
