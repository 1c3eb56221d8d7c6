/*
 * Checks what ReadQuorlinToDataNode builds from KRD text: node classes, dimensions, units and tree
 * shape, the messages it sends to the debug controller, and what it does with damaged or aborted
 * input. Text written by hand or by WriteDataNodeToQuorlin goes to the temporary folder, is read
 * back from there, and the resulting tree is compared cell by cell or name by name. The fixture
 * attaches a DebugLog for the length of each test, so an empty Messages list means a silent read
 * and an exact one pins the wording. KRDResolveCurveNode is global state: one test switches it
 * off, and TearDown restores it for the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/tests/KrdTestSupport.h"
#include "base/zkDebug.h"
#include "rtl/Exceptions.h"
#include "rtl/Text.h"

namespace lumo::test {
namespace {

using lumo::testing::WriteFile;

// Keeps the messages of the debug controller while it lives.
class DebugLog : public TInterfacedObject, public virtual INotifyObserver {
public:
    // Creates the log and registers it in one step. The caller must keep the returned reference to
    // read Messages, and must call Detach while the library is still running.
    static TIntf<DebugLog> Attach() {
        // The reference is taken before the attach, so the temporary one handed to the controller
        // is not the only one holding the object.
        TIntf<DebugLog> Log(new DebugLog);
        ZkDebugController()->AttachObserver(TIntf<INotifyObserver>(Log.get()));
        return Log;
    }
    void Detach() { ZkDebugController()->DetachObserver(TIntf<INotifyObserver>(this)); }

    // The observer interface is answered here and everything else is passed to the base class,
    // which has no knowledge of INotifyObserver.
    void* QueryInterface(const TGUID& IID) override {
        if (IID == INotifyObserver::IID) return static_cast<INotifyObserver*>(this);
        return TInterfacedObject::QueryInterface(IID);
    }
    // Asks for messages during updates as well, so that a test expecting silence does not miss one
    // sent in the middle of an update.
    bool Get_ObserveWhileUpdating() override { return true; }
    void Observing(const TIntf<INotifyInfo>& Info) override {
        Messages.push_back(Supports<IZkDebugNotifyInfo>(Info)->Get_Message());
    }

    // Texts in order of arrival. They pile up over several reads in one test, so loops that expect
    // an exact list clear it before each case.
    std::vector<std::string> Messages;
};

class KrdReaderTest : public KrdTest {
protected:
    void SetUp() override {
        // The library has to be started first, because Attach goes straight to the debug
        // controller.
        KrdTest::SetUp();
        Log = DebugLog::Attach();
    }
    void TearDown() override {
        // The order mirrors SetUp: the log leaves the controller while Log still holds it, then
        // the reference is dropped, and the library is shut down last.
        Log->Detach();
        Log = {};
        // Put back here rather than at the end of the test that clears it, so that a failed
        // ASSERT, which leaves the test early, cannot carry the setting into the next one.
        KRDResolveCurveNode = true;
        KrdTest::TearDown();
    }

    // Reads Text as the file Name of the test folder.
    NodePtr Read(const std::string& Text, const std::string& Name = "Test01.krd",
                 const TProgressFunc& Progress = nullptr) {
        // The name matters beyond the path, since the root of the result is named after the file.
        // Reading twice under the same name overwrites the earlier text.
        WriteFile(Path(Name), Text);
        return NodePtr(ReadQuorlinToDataNode(Path(Name), nullptr, Progress));
    }

    TIntf<DebugLog> Log;
};

// A file of one data section written as the writer writes it; Lines are the data lines.
std::string OneSection(const std::string& Keys, const std::string& Lines) {
    // Keys and Lines must bring their own line ends, as "Data" and the closing empty line are
    // appended directly. That last "\n" normally forms the empty line that ends the section, but
    // if Lines stops at "\r" it only completes a CR LF pair and no empty line follows.
    return "[Curve Information]\nName=N\nData=N\n\n[Data]\nName=N\n" + Keys + "Data\n" + Lines +
           "\n";
}

// NaN compares unequal to itself, so a NaN that came back correctly would fail a plain EXPECT_EQ.
// Infinities need no special case.
bool SameNumber(Extended A, Extended B) { return A == B || (std::isnan(A) && std::isnan(B)); }

// Dimensions are asserted before any cell is touched, so the loops stay inside both nodes. A
// failed ASSERT leaves only this helper; the calling test carries on.
void ExpectSameCells(const TZkDataNode* Actual, const TZkDataNode* Expected, const char* What) {
    ASSERT_EQ(Actual->GetXDim(), Expected->GetXDim()) << What;
    ASSERT_EQ(Actual->GetYDim(), Expected->GetYDim()) << What;
    const bool IsText = Expected->GetDataType() == dtString;
    for (int32_t X = 0; X < Expected->GetXDim(); ++X) {
        // X values are compared for numeric nodes only; for text nodes just the cells count.
        if (!IsText) {
            EXPECT_EQ(Actual->GetX(X), Expected->GetX(X)) << What;
        }
        for (int32_t Y = 0; Y < Expected->GetYDim(); ++Y) {
            if (IsText)
                EXPECT_EQ(Actual->GetString(X, Y, ""), Expected->GetString(X, Y, ""))
                    << What << " cell " << X << "," << Y;
            else
                EXPECT_PRED2(SameNumber, Actual->GetExtended(X, Y), Expected->GetExtended(X, Y))
                    << What << " cell " << X << "," << Y;
        }
    }
}

TEST_F(KrdReaderTest, ExampleFileGivesTheCurveNamedAfterTheFile) {
    NodePtr Node = Read(ExampleFile);
    ASSERT_TRUE(Node);
    EXPECT_EQ(Node->ClassType(), TZkNumNode::StaticClass());
    EXPECT_EQ(Node->GetName(), "Test01.krd");
    EXPECT_EQ(Node->GetDataType(), dtSingle);
    EXPECT_TRUE(Node->GetAttribute().Contains(dnaLoaded));
    ASSERT_EQ(Node->GetXDim(), 3);
    // NumberOfDataY=2 counts the X value too, so each line such as "380\t0.5" leaves one row of
    // cells.
    ASSERT_EQ(Node->GetYDim(), 1);
    const Extended X[] = {380, 381, 382};
    // Powers of two are exact in single precision, so the cells can be compared with EXPECT_EQ
    // although the node is dtSingle.
    const Extended Cells[] = {0.5, 0.25, 0.125};
    for (int32_t I = 0; I < 3; ++I) {
        EXPECT_EQ(Node->GetX(I), X[I]);
        EXPECT_EQ(Node->GetExtended(I, 0), Cells[I]);
    }
    EXPECT_EQ(Node->GetUnits(1), "nm");
    // The file says "W/sr nm"; the reader brackets the denominator. The same text is returned for
    // index 2 and index 3, while index 1 is the X unit.
    EXPECT_EQ(Node->GetUnits(2), "W/(sr nm)");
    EXPECT_EQ(Node->GetUnits(3), "W/(sr nm)");
    EXPECT_TRUE(Log->Messages.empty());
}

// A round trip through the writer: whatever it writes for a node must give back the same class,
// data type and cells. Only the name changes, from that of the node to that of the file.
TEST_F(KrdReaderTest, EveryNodeKindTheWriterWritesComesBack) {
    struct Case {
        const char* What;
        std::function<TZkDataNode*()> Make;
    };
    // The cases aim at the edges of the format: no cells at all, NaN and infinity, empty text
    // cells, and a tab inside a cell. The tab appears only in the one-row text, because with
    // several values per line a tab separates the cells.
    const Case Cases[] = {
        {"numeric, no rows", [] { return Curve("N", nullptr, {380, 390.5}, {}); }},
        {"numeric, one row", [] { return Curve("N", nullptr, {1, 2}, {{-1.25, 1e-7}}, dtDouble); }},
        {"numeric, three rows",
         [] { return Curve("N", nullptr, {1, 2}, {{10, 20}, {11, 21}, {12, 22}}, dtLongint); }},
        {"numeric, not a number",
         [] { return Curve("N", nullptr, {1, 2}, {{std::numeric_limits<Extended>::quiet_NaN(),
                                                   -std::numeric_limits<Extended>::infinity()}}); }},
        {"text, one row", [] { return Texts("S", nullptr, {{"a b", "", "c\td"}}); }},
        {"text, two rows", [] { return Texts("S", nullptr, {{"a", "b"}, {"", "d e"}}); }},
    };
    for (const Case& C : Cases) {
        NodePtr Original(C.Make());
        Original->SetXUnit("nm");
        Original->SetDataUnit("mW");
        WriteDataNodeToQuorlin(Path("n.krd"), Original.get(), nullptr, "%1.5g");
        NodePtr Back(ReadQuorlinToDataNode(Path("n.krd"), nullptr, nullptr));
        ASSERT_TRUE(Back) << C.What;
        EXPECT_EQ(Back->GetName(), "n.krd") << C.What;
        EXPECT_EQ(Back->ClassType(), Original->ClassType()) << C.What;
        EXPECT_EQ(Back->GetDataType(), Original->GetDataType()) << C.What;
        ExpectSameCells(Back.get(), Original.get(), C.What);
        // Units are checked for numeric nodes only, although they are set on the text originals as
        // well.
        if (Original->GetDataType() != dtString) {
            EXPECT_EQ(Back->GetUnits(1), "nm") << C.What;
            EXPECT_EQ(Back->GetUnits(2), "mW") << C.What;
            EXPECT_EQ(Back->GetUnits(3), "mW") << C.What;
        }
    }
    EXPECT_TRUE(Log->Messages.empty());
}

TEST_F(KrdReaderTest, TreeComesBackReRootedOntoItsDataNode) {
    // Root owns the four children and, through Settings, Gain. The raw pointers returned by the
    // builders need no freeing.
    NodePtr Root(Node("Meas", nullptr));
    Property("Gain", Node("Settings", Root.get()), 2, "dB");
    Curve("Spectrum", Root.get(), {380, 381}, {{0.5, 0.25}});
    Texts("Comment", Root.get(), {{"first", "", "third"}});
    Curve("Dark", Root.get(), {380, 381}, {{0.125, 0.0625}});
    WriteDataNodeToQuorlin(Path("m.krd"), Root.get(), nullptr, "%1.5g");

    // "Data" names the first child, Settings, which becomes the head.
    NodePtr Back(ReadQuorlinToDataNode(Path("m.krd"), nullptr, nullptr));
    ASSERT_TRUE(Back);
    EXPECT_EQ(Back->ClassType(), TZkDataNode::StaticClass());
    EXPECT_EQ(Back->GetName(), "m.krd");
    std::vector<std::string> Names;
    for (int32_t I = 0; I < Back->GetNodeCount(); ++I) Names.push_back(Back->GetNode(I)->GetName());
    // Its own property first, then the others of the curve's node from the last to the first.
    EXPECT_EQ(Names, (std::vector<std::string>{"Gain", "Dark", "Spectrum", "Comment"}));
    EXPECT_EQ(Back->FindChild("Gain")->GetFormattedString(0, 0), "2 dB");
    TZkDataNode* Comment = Back->FindChild("Comment");
    EXPECT_EQ(Comment->ClassType(), TZkStringNode::StaticClass());
    // The comment node carries no attributes at all, so unlike the curve and property nodes it is
    // not marked dnaLoaded.
    EXPECT_EQ(Comment->GetAttribute(), TZkDataNodeAttributes{});
    ExpectSameCells(Comment, Root->FindChild("Comment"), "comment");
    ExpectSameCells(Back->FindChild("Dark"), Root->FindChild("Dark"), "dark");

    // With resolving off the curve information stays the root and Settings remains an ordinary
    // child. Comment comes first here although it was the third child written; the rest keep their
    // order. Reading this list backwards without Settings gives the Dark, Spectrum, Comment
    // sequence seen above.
    KRDResolveCurveNode = false;
    NodePtr Kept(ReadQuorlinToDataNode(Path("m.krd"), nullptr, nullptr));
    ASSERT_TRUE(Kept);
    EXPECT_EQ(Kept->GetName(), "m.krd");
    Names.clear();
    for (int32_t I = 0; I < Kept->GetNodeCount(); ++I) Names.push_back(Kept->GetNode(I)->GetName());
    EXPECT_EQ(Names, (std::vector<std::string>{"Comment", "Settings", "Spectrum", "Dark"}));

    // The setting is still off, so even a file with a single curve gives a plain root with the
    // curve, under its own name, as the only child.
    NodePtr Leaf = Read(ExampleFile);
    ASSERT_TRUE(Leaf);
    EXPECT_EQ(Leaf->ClassType(), TZkDataNode::StaticClass());
    EXPECT_EQ(Leaf->GetName(), "Test01.krd");
    ASSERT_EQ(Leaf->GetNodeCount(), 1);
    EXPECT_EQ(Leaf->GetNode(0)->GetName(), "Test01");
}

TEST_F(KrdReaderTest, RootClassDecidesWhetherTheCurveIsReRooted) {
    struct Case {
        const char* ClassLine;
        const TClass* RootClass;  // of the result
        const char* Name;         // of the result's first child, or "" for none
    };
    // An empty Name marks the classes whose root gives way to the data section's node. Only the
    // TZkStringNode root stays in place and keeps section N as its child.
    const Case Cases[] = {
        {"Class=TCurveNode", TZkDataNode::StaticClass(), ""},
        {"Class=TZkNumNode", TZkNumNode::StaticClass(), ""},
        {"Class=TZkAliasNode", TZkDataNode::StaticClass(), ""},
        {"Class=TZkStringNode", TZkStringNode::StaticClass(), "N"},
    };
    for (const Case& C : Cases) {
        NodePtr Node = Read("[Curve Information]\nName=N\nData=N\n" + std::string(C.ClassLine) +
                            "\n\n[Data]\nName=N\nType=Double\nNumberOfDataX=1\nNumberOfDataY=2\n"
                            "Data\n1\t2\n\n");
        ASSERT_TRUE(Node) << C.ClassLine;
        EXPECT_EQ(Node->GetName(), "Test01.krd") << C.ClassLine;
        if (*C.Name) {
            EXPECT_EQ(Node->ClassType(), C.RootClass) << C.ClassLine;
            ASSERT_EQ(Node->GetNodeCount(), 1) << C.ClassLine;
            EXPECT_EQ(Node->GetNode(0)->GetName(), C.Name) << C.ClassLine;
        } else {
            // Re-rooted: the result is the data section's node.
            EXPECT_EQ(Node->ClassType(), TZkNumNode::StaticClass()) << C.ClassLine;
            EXPECT_EQ(Node->GetDataType(), dtDouble) << C.ClassLine;
        }
    }
}

TEST_F(KrdReaderTest, ToleratesCaseLineEndsSeparatorsAndDecimalCommas) {
    // Each data line uses another separator: a semicolon, a run of blanks, and a tab followed by a
    // semicolon, which together count as one. Blanks around the third line are ignored, "0,25"
    // reads as 0.25 and "1E3" as 1000. Section names and keys are in mixed case.
    const std::string Text =
        "[curve information]\nNAME=N\ndata=N\n\n[data]\nname=N\ntype=double\nnumberofdatax=4\n"
        "numberofdatay=2\ndata\n1;0.5\n2   0,25\n 3\t;0.125 \n4\t1E3\n\n";
    // The same text is tried with LF, CR LF and a lone CR, each "\n" being replaced before the
    // file is written.
    for (const char* LineEnd : {"\n", "\r\n", "\r"}) {
        std::string File;
        for (char C : Text) File += C == '\n' ? std::string(LineEnd) : std::string(1, C);
        NodePtr Node = Read(File);
        ASSERT_TRUE(Node);
        ASSERT_EQ(Node->GetXDim(), 4);
        const Extended Cells[] = {0.5, 0.25, 0.125, 1000};
        for (int32_t I = 0; I < 4; ++I) {
            EXPECT_EQ(Node->GetX(I), I + 1);
            EXPECT_EQ(Node->GetExtended(I, 0), Cells[I]);
        }
    }
    EXPECT_TRUE(Log->Messages.empty());
}

// A data line holds the X value of its column and NumberOfDataY - 1 cells.
TEST_F(KrdReaderTest, ValuesPerLineAreTheXValueAndTheCells) {
    struct Case {
        int NY;
        const char* Lines;
        int32_t Rows;
        std::vector<Extended> X;      // of the two columns
        std::vector<Extended> Cells;  // column by column
    };
    const Case Cases[] = {
        {0, "1\t2\n2\t4\n", 0, {0, 0}, {}},  // reads no values
        {1, "1\n2\n", 0, {1, 2}, {}},
        {2, "1\t2\n2\t4\n", 1, {1, 2}, {2, 4}},
        {3, "1\t2\t3\n2\t4\t5\n", 2, {1, 2}, {2, 3, 4, 5}},
    };
    // A line of the file is a column of the node. With NY = 3 the lines "1 2 3" and "2 4 5" give X
    // = {1, 2} and two rows, so reading column by column yields 2, 3, 4, 5. NY = 0 and NY = 1 both
    // give no rows, but only the latter takes X values.
    for (const Case& C : Cases) {
        NodePtr Node = Read(OneSection("Type=Double\nNumberOfDataX=2\nNumberOfDataY=" +
                                           std::to_string(C.NY) + "\n",
                                       C.Lines));
        ASSERT_TRUE(Node) << C.NY;
        ASSERT_EQ(Node->GetXDim(), 2) << C.NY;
        ASSERT_EQ(Node->GetYDim(), C.Rows) << C.NY;
        std::vector<Extended> X, Cells;
        for (int32_t I = 0; I < 2; ++I) {
            X.push_back(Node->GetX(I));
            for (int32_t J = 0; J < C.Rows; ++J) Cells.push_back(Node->GetExtended(I, J));
        }
        EXPECT_EQ(X, C.X) << C.NY;
        EXPECT_EQ(Cells, C.Cells) << C.NY;
    }
}

TEST_F(KrdReaderTest, ValuesThatDoNotParseEndTheNodeWithAMessage) {
    const std::string Keys = "Type=Double\nNumberOfDataX=3\nNumberOfDataY=2\n";
    struct Case {
        const char* Lines;
        int32_t Columns;
        const char* Message;  // after "Error loading "<path>". "
    };
    // In the message the row is the data line counted from 1, while the column counts from 0,
    // where 0 is the X value. "abc" in the second line is therefore row 2, column 1, and only the
    // one complete line before it is kept. A value that is absent is reported as an empty text.
    const Case Cases[] = {
        {"1\t0.5\n2\tabc\n3\t0.7\n", 1,
         "Aborted filling Node N since row 2, column 1 could not be parsed (\"abc\")"},
        {"x1\t0.5\n2\t0.6\n3\t0.7\n", 0,
         "Aborted filling Node N since row 1, column 0 could not be parsed (\"x1\")"},
        {"1\t0.5\n2\n", 1, "Aborted filling Node N since row 2, column 1 could not be parsed (\"\")"},
    };
    for (const Case& C : Cases) {
        Log->Messages.clear();
        NodePtr Node = Read(OneSection(Keys, C.Lines));
        ASSERT_TRUE(Node) << C.Lines;
        EXPECT_EQ(Node->GetXDim(), C.Columns) << C.Lines;
        EXPECT_EQ(Log->Messages, (std::vector<std::string>{"Error loading \"" + Path("Test01.krd") +
                                                           "\". " + C.Message}))
            << C.Lines;
    }
}

TEST_F(KrdReaderTest, BadKeyLinesAreSkippedWithAWarning) {
    struct Case {
        const char* Keys;
        const char* Error;
    };
    const Case Cases[] = {
        {"NumberOfDataX=abc", "'abc' is not a valid integer value"},
        {"NumberOfDataX=-3", "NumberOfDataX must not be negative (-3)"},
        {"NumberOfDataY=-1", "NumberOfDataY must not be negative (-1)"},
    };
    for (const Case& C : Cases) {
        Log->Messages.clear();
        // The bad line follows valid ones for the same keys, so the test shows that the earlier
        // count stays in force: the node still has one column, and the file is read to its end.
        NodePtr Node = Read(OneSection("Type=Double\nNumberOfDataX=1\nNumberOfDataY=2\n" +
                                           std::string(C.Keys) + "\n",
                                       "1\t2\n"));
        ASSERT_TRUE(Node) << C.Keys;
        EXPECT_EQ(Node->GetXDim(), 1) << C.Keys;
        EXPECT_EQ(Log->Messages, (std::vector<std::string>{"Warning loading \"" + Path("Test01.krd") +
                                                           "\": Reading line \"" + C.Keys +
                                                           "\" caused error " + C.Error + "."}))
            << C.Keys;
    }
}

TEST_F(KrdReaderTest, FewerDataLinesThanDeclaredKeepWhatIsThere) {
    // The empty line ends a numeric section before the declared five columns are reached. The node
    // shrinks to the three lines found, without any message.
    NodePtr Numbers = Read(OneSection("Type=Double\nNumberOfDataX=5\nNumberOfDataY=2\n",
                                      "1\t2\n2\t3\n3\t4\n"));
    ASSERT_TRUE(Numbers);
    EXPECT_EQ(Numbers->GetXDim(), 3);
    EXPECT_EQ(Numbers->GetExtended(2, 0), 4);

    // A text section ends with the file.
    NodePtr Words = Read("[Curve Information]\nName=N\nData=N\n\n[Data]\nName=N\nType=String\n"
                         "NumberOfDataX=5\nNumberOfDataY=1\nData\na\nb");
    ASSERT_TRUE(Words);
    ASSERT_EQ(Words->GetXDim(), 2);
    EXPECT_EQ(Words->GetString(1, 0, ""), "b");
    EXPECT_TRUE(Log->Messages.empty());
}

// The reader keeps what a file cut short holds and says nothing, but tells a caller that asks
// what was cut: the first section with fewer lines than it declares, or whose last line or
// header the file ends in, or the curve's section missing. A whole file reports nothing.
TEST_F(KrdReaderTest, ReportSaysWhereAFileWasCutShort) {
    // With these keys everything up to and including the "Data" line takes 98 bytes, and each line
    // like "1\t2\n" takes 4. The cut positions below follow from that: 107 ends right after the
    // "3" of the third line, which then lacks its cell, and 111 ends after "3\t4.2", which parses
    // but has no line end. Position 60 falls after "Type=Double", before its line end.
    const std::string Keys = "Type=Double\nNumberOfDataX=3\nNumberOfDataY=2\n";
    const std::string Text = "[Curve Information]\nName=N\nData=N\n\n[Data]\nName=N\nType=String\n"
                             "NumberOfDataX=2\nNumberOfDataY=1\nData\na\n";
    const struct {
        const char* What;
        std::string File;
        std::string Cut;
    } Cases[] = {
        {"whole", OneSection(Keys, "1\t2\n2\t3\n3\t4\n"), ""},
        {"whole, CR LF and no empty line at the end", OneSection(Keys, "1\t2\r\n2\t3\r\n3\t4\r"), ""},
        {"lines missing", OneSection(Keys, "1\t2\n2\t3\n"), "data section \"N\" holds 2 of its 3 lines"},
        {"cut inside a line", OneSection(Keys, "1\t2\n2\t3\n3\t4").substr(0, 107),
         "data section \"N\" holds 2 of its 3 lines"},
        {"cut inside the last value", OneSection(Keys, "1\t2\n2\t3\n3\t4.25").substr(0, 111),
         "data section \"N\" ends inside its last line"},
        {"a line that does not parse", OneSection(Keys, "1\t2\n2\tx\n3\t4\n"),
         "data section \"N\" holds 1 of its 3 lines"},
        {"cut in the header", OneSection(Keys, "").substr(0, 60), "data section \"N\" ends before its data lines"},
        {"curve section missing", "[Curve Information]\nName=N\nData=N\n\n",
         "the data section \"N\" of the curve is missing"},
        {"text lines missing", Text, "data section \"N\" holds 1 of its 2 lines"},
        {"text cut inside its last line", Text + "b", "data section \"N\" ends inside its last line"},
    };
    for (const auto& C : Cases) {
        WriteFile(Path("cut.krd"), C.File);
        // A new report for each case, so that an empty Cut comes from this read and not from an
        // earlier one.
        TKrdReadReport Report;
        NodePtr Node(ReadQuorlinToDataNode(Path("cut.krd"), nullptr, nullptr, &Report));
        EXPECT_EQ(Report.Cut, C.Cut) << C.What;
    }
}

// Counts a file cannot fill allocate nothing beyond what it holds.
TEST_F(KrdReaderTest, HugeCountsAreBoundedByTheFile) {
    NodePtr Wide = Read(OneSection("Type=Double\nNumberOfDataX=2000000000\nNumberOfDataY=2\n",
                                   "1\t2\n2\t3\n"));
    ASSERT_TRUE(Wide);
    EXPECT_EQ(Wide->GetXDim(), 2);
    EXPECT_TRUE(Log->Messages.empty());

    NodePtr Texts = Read("[Curve Information]\nName=N\nData=N\n\n[Data]\nName=N\nType=String\n"
                         "NumberOfDataX=2000000000\nNumberOfDataY=3\nData\na\tb\tc\n\n");
    ASSERT_TRUE(Texts);
    EXPECT_EQ(Texts->GetXDim(), 2);  // the text line and the empty one
    EXPECT_EQ(Texts->GetString(0, 2, ""), "c");

    // Columns without values must fit the file as well.
    NodePtr Empty = Read(OneSection("NumberOfDataX=2000000000\nNumberOfDataY=0\n", ""));
    ASSERT_TRUE(Empty);
    EXPECT_EQ(Empty->GetNodeCount(), 0);
    // The log has not been cleared since the test began, so a size of one also proves that the
    // text read before it was silent.
    ASSERT_EQ(Log->Messages.size(), 1u);
    EXPECT_NE(Log->Messages[0].find("Reading line \"Data\" caused error Node N needs more cells "
                                    "than the file can fill."),
              std::string::npos)
        << Log->Messages[0];

    // Here a single line would need two billion values. What follows the "Data" line is "1\t2\n"
    // and the empty line, 5 bytes in all, so the section is refused before any line is read,
    // whatever its type.
    for (const char* Type : {"Double", "String"}) {
        Log->Messages.clear();
        NodePtr Tall = Read("[Curve Information]\nName=N\nData=N\n\n[Data]\nName=N\nType=" +
                            std::string(Type) +
                            "\nNumberOfDataX=1\nNumberOfDataY=2000000000\nData\n1\t2\n\n");
        ASSERT_TRUE(Tall) << Type;  // the curve's node, without the section's
        EXPECT_EQ(Tall->GetNodeCount(), 0) << Type;
        ASSERT_EQ(Log->Messages.size(), 1u) << Type;
        EXPECT_NE(Log->Messages[0].find("Reading line \"Data\" caused error 2000000000 values per "
                                        "data line cannot fit in the 5 bytes left."),
                  std::string::npos)
            << Log->Messages[0];
    }
}

TEST_F(KrdReaderTest, DataLineBeforeTypeAndCountsGivesAnEmptyExtendedNode) {
    // The "Data" line creates the node from what is known by then. Type and NumberOfDataX come
    // after it and change nothing, which leaves the defaults: extended, with no columns and no
    // rows.
    NodePtr Node = Read("[Curve Information]\nName=N\nData=N\n\n[Data]\nName=N\nData\n"
                        "Type=Double\nNumberOfDataX=1\n\n");
    ASSERT_TRUE(Node);
    EXPECT_EQ(Node->ClassType(), TZkNumNode::StaticClass());
    EXPECT_EQ(Node->GetDataType(), dtExtended);
    EXPECT_EQ(Node->GetXDim(), 0);
    EXPECT_EQ(Node->GetYDim(), 0);
}

TEST_F(KrdReaderTest, ListSectionsMakePropertiesByKindOfValue) {
    // Far longer than the other values, to show that a continuation line arrives uncut.
    const std::string LongText(300, 'x');
    // Section P has no "Data" line, so its key lines become property nodes. A line that starts
    // with a tab continues the property above it as a further column.
    NodePtr Root = Read("[Curve Information]\nName=R\nData=P\nClass=TCurveNode\n\n[P]\n"
                        "Code=007\nCount=7\nRatio=1,5\nZero=0\nTemp [C]=25\nSub/Value=3\n"
                        "Sub/Label=x\nLong=a\n\t" + LongText + "\nWord=abc\n\t1.50\n"
                        "=skipped\n\tskipped too\n[Curve Info]\n\n",
                        "p.krd");
    ASSERT_TRUE(Root);
    EXPECT_EQ(Root->GetName(), "p.krd");
    struct Case {
        const char* Path;
        const TClass* Class;
        TZkDataType Type;
        const char* Text;  // cell (0, 0) in the node's own format
    };
    // The spelling of the value decides the class: "007" stays text to keep its leading zeros,
    // while a plain "0" is an integer and "1,5" an extended number. The bracketed "[C]" leaves the
    // name and becomes the unit, and a slash in the key becomes a level of the tree.
    const Case Cases[] = {
        {"Code", TZkStringNode::StaticClass(), dtString, "007"},
        {"Count", TZkNumNode::StaticClass(), dtLongint, "7"},
        {"Ratio", TZkNumNode::StaticClass(), dtExtended, "1.5"},
        {"Zero", TZkNumNode::StaticClass(), dtLongint, "0"},
        {"Temp", TZkNumNode::StaticClass(), dtLongint, "25 C"},
        {"Sub\\Value", TZkNumNode::StaticClass(), dtLongint, "3"},
        {"Sub\\Label", TZkStringNode::StaticClass(), dtString, "x"},
        {"Long", TZkStringNode::StaticClass(), dtString, "a"},
        {"Word", TZkStringNode::StaticClass(), dtString, "abc"},
    };
    for (const Case& C : Cases) {
        TZkDataNode* Property = Root->FindNode(C.Path);
        ASSERT_TRUE(Property) << C.Path;
        EXPECT_EQ(Property->ClassType(), C.Class) << C.Path;
        EXPECT_EQ(Property->GetDataType(), C.Type) << C.Path;
        EXPECT_EQ(Property->GetFormattedString(0, 0), C.Text) << C.Path;
        EXPECT_TRUE(Property->GetAttribute().Contains(dnaLoaded)) << C.Path;
    }
    EXPECT_EQ(Root->FindNode("Temp")->GetUnits(3), "C");
    EXPECT_EQ(Root->FindNode("Temp")->GetStringFormat(), "%g %s");
    EXPECT_EQ(Root->FindNode("Long")->GetString(1, 0, ""), LongText);
    // The continuation of a text property stays text, so "1.50" keeps its final zero.
    EXPECT_EQ(Root->FindNode("Word")->GetString(1, 0, ""), "1.50");
    // One Sub for both paths; nothing for the nameless line and its continuation.
    EXPECT_EQ(Root->GetNodeCount(), 8);
}

TEST_F(KrdReaderTest, CommentEndsAtAKeyWordAndDropsTrailingEmptyLines) {
    struct Case {
        const char* Lines;
        std::vector<std::string> Comment;
    };
    // An empty line between two others belongs to the comment, but those at its end are dropped.
    // In the first case "Name=x" ends the comment without becoming part of it.
    const Case Cases[] = {
        {"one\ntwo\nName=x\n", {"one", "two"}},
        {"one\n\ntwo\n\n\n", {"one", "", "two"}},
        {"\n\n", {}},
    };
    for (const Case& C : Cases) {
        NodePtr Node = Read("[Curve Information]\nName=N\nData=N\n\n[Comment]\n" +
                            std::string(C.Lines) +
                            "[Data]\nName=N\nType=Double\nNumberOfDataX=1\nNumberOfDataY=2\nData\n"
                            "1\t2\n\n");
        ASSERT_TRUE(Node) << C.Lines;
        TZkDataNode* Comment = Node->FindChild("Comment");
        // A comment of empty lines only produces no node at all, rather than one without columns.
        if (C.Comment.empty()) {
            EXPECT_FALSE(Comment) << C.Lines;
            continue;
        }
        ASSERT_TRUE(Comment) << C.Lines;
        std::vector<std::string> Lines;
        for (int32_t I = 0; I < Comment->GetXDim(); ++I) Lines.push_back(Comment->GetString(I, 0, ""));
        EXPECT_EQ(Lines, C.Comment) << C.Lines;
    }
}

TEST_F(KrdReaderTest, FilesWithoutACurveGiveNil) {
    // Nil is the answer for content without curve information, be it an empty file or a complete
    // data section standing alone.
    EXPECT_FALSE(Read(""));
    EXPECT_FALSE(Read("[Data]\nName=N\nType=Double\nNumberOfDataX=1\nNumberOfDataY=2\nData\n1\t2\n"));
    // Upper case is accepted in section names, but the space is required, so this heading does not
    // count as curve information.
    EXPECT_FALSE(Read("[CURVEINFORMATION]\nName=N\n\n"));
    // A file that cannot be opened is an exception and not nil, so callers can tell the two apart.
    EXPECT_THROW(ReadQuorlinToDataNode(Path("missing.krd"), nullptr, nullptr), EInOutError);
}

TEST_F(KrdReaderTest, AbortThroughTheCallbackGivesNil) {
    // ProgressLog counts calls from 1, so this one aborts at the very first report, which is 0
    // percent.
    ProgressLog First({1});
    EXPECT_FALSE(Read(ExampleFile, "Test01.krd", First.Func()));
    EXPECT_EQ(First.Calls.front(), 0);

    // Asked for later, the abort stays asked for and the tree built so far is freed. The curve
    // information is read to its end first.
    ProgressLog Later({3});
    EXPECT_FALSE(Read(ExampleFile, "Test01.krd", Later.Func()));
    // Only the third call answers True; the fourth and fifth answer False again, and the result is
    // still nil. An abort cannot be taken back by a later answer.
    EXPECT_EQ(Later.Calls.size(), 5u);
}

TEST_F(KrdReaderTest, ResultBelongsToTheParent) {
    NodePtr Parent(Node("Parent", nullptr));
    WriteFile(Path("Test01.krd"), ExampleFile);
    // Held as a plain pointer because Parent owns the node and frees it; wrapping it in a NodePtr
    // as well would give it two owners.
    TZkDataNode* Node = ReadQuorlinToDataNode(Path("Test01.krd"), Parent.get(), nullptr);
    ASSERT_TRUE(Node);
    EXPECT_EQ(Node->GetOwner(), Parent.get());
    EXPECT_EQ(Parent->FindChild("Test01.krd"), Node);
}

}  // namespace
}  // namespace lumo::test
