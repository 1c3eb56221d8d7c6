/*
 * Saves small node trees through WriteDataNodeToQuorlin and compares what lands on disk with texts
 * spelled out here. The first half pins the text format: sections, number formats, progress values
 * and refused texts. The second half pins what a save does to whatever stands at the path, be it a
 * file, link, FIFO, socket, device or folder, and what remains after an abort, an error or a kill.
 * A test builds a tree with the Curve, Texts, Property and Node helpers, saves it, then reads the
 * file, its ".bak" or a listing of the whole folder. Saves that need another user, a file-size
 * limit or a fatal signal run in a child process, which reports back as a string.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/tests/KrdTestSupport.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Separators.h"
#include "testing/FileFaults.h"
#include "testing/SaveTargets.h"

namespace lumo::test {
namespace {

using lumo::testing::ReadFile;
using lumo::testing::WriteFile;

constexpr Extended Inf = std::numeric_limits<Extended>::infinity();
constexpr Extended NaN = std::numeric_limits<Extended>::quiet_NaN();

// The curve-information section of a node without children.
std::string LeafCurveInfo(const std::string& Name) {
    // There is no Class line here, while the expected headers of nodes with children have one.
    // Name and Data both carry the node's own name.
    return "[Curve Information]\nName=" + Name + "\nData=" + Name + "\n\n";
}

// The tests compare the save of this node with ExampleFile, so a change to its values, units or
// type has to go together with a change to that text. The node has no owner, so the NodePtr takes
// it.
NodePtr ExampleNode() {
    TZkNumNode* Node = Curve("Test01", nullptr, {380, 381, 382}, {{0.5, 0.25, 0.125}}, dtSingle);
    Node->SetXUnit("nm");
    Node->SetDataUnit("W/(sr nm)");
    return NodePtr(Node);
}

// std::filesystem::exists follows symbolic links, so a link whose target is missing counts as
// absent.
bool Exists(const std::string& Path) { return std::filesystem::exists(Path); }

using KrdWriterTest = KrdTest;

TEST_F(KrdWriterTest, ExampleNodeGivesTheExampleFileByteForByte) {
    NodePtr Node = ExampleNode();
    WriteDataNodeToQuorlin(Path("Test01.krd"), Node.get(), nullptr, "%1.5g");
    EXPECT_EQ(ReadFile(Path("Test01.krd")), ExampleFile);
}

// Each case is a tree of one node, so the whole file is LeafCurveInfo plus the section in the
// table. Rows of the node become columns of the file: {1, 2} with {10, 20}, {11, 21}, {12, 22}
// gives the lines "1 10 11 12" and "2 20 21 22", split by TABs. NumberOfDataY counts the X column
// for numbers, so three rows give 4, but not for text, where two rows give 2. Without columns the
// X-MIN and X-MAX lines drop out.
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
        // The cases share one path, so from the second case on a save meets the file of the case
        // before and must replace it whole.
        const std::string File = Path("n.krd");
        WriteDataNodeToQuorlin(File, Node.get(), nullptr, "%1.5g");
        EXPECT_EQ(ReadFile(File), LeafCurveInfo(Node->GetName()) + C.Section) << C.What;
    }
}

TEST_F(KrdWriterTest, ListSectionsHoldEveryKindOfProperty) {
    NodePtr Root(Node("Meas", nullptr));
    // The children of Settings become lines of one list section instead of sections of their own.
    // A second value goes on a line that starts with a TAB, as for Pair, and a deeper property
    // carries its path, as in Sub/Value.
    TZkDataNode* Settings = Node("Settings", Root.get());
    Property("Current", Settings, 5, "mA");
    Curve("Pair", Settings, {0, 1}, {{1.5, 2.5}});
    Texts("Label", Settings, {{"abc"}});
    Property("Value", Node("Sub", Settings), 7);
    // This property and the column-less "Empty" below must both leave no line in [Settings], one
    // through its attribute and the other for want of a value.
    Property("Skipped", Settings, 1)->SetAttribute({dnaDoNotSave});
    Curve("Empty", Settings, {}, {});
    TZkDataNode* FileInfo = Node("FileInfo", Root.get());
    // The attribute sits on the parent alone; Size has none of its own and still has to stay out
    // of the file.
    FileInfo->SetAttribute({dnaDoNotSave});
    Property("Size", FileInfo, 10);
    TZkNumNode* Calib = Curve("Calib", Root.get(), {1, 2}, {{0.5, 0.75}});
    // Calib has data and also a child with a property, so it yields two sections: its [Data]
    // block, then a list section named by the path, [Calib/Meta].
    Property("Gain", Node("Meta", Calib), 2);
    Curve("Spectrum", Root.get(), {380, 381}, {{0.5, 0.25}});

    ProgressLog Progress;
    // The root built by Node holds no curve, so the header's Data line is expected to name the
    // first child, Settings.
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
    // The name is matched without regard to case and comes out as [Comment]. Its three cells
    // become three lines, and the empty one must stay as an empty line or the text would close up.
    Texts("cOmMeNt", Root.get(), {{"first line", "", "third line"}});
    ProgressLog Progress;
    WriteDataNodeToQuorlin(Path("l.krd"), Root.get(), Progress.Func(), "%1.5g");
    EXPECT_EQ(ReadFile(Path("l.krd")),
              "[Curve Information]\nName=Lamp\nData=Lamp\nClass=TZkNumNode\n\n"
              "[Comment]\nfirst line\n\nthird line\n\n"
              "[Data]\nName=Lamp\nType=Extended\nNumberOfDataX=1\nNumberOfDataY=2\nX-MIN=400\n"
              "X-MAX=400\nX-Unit=\nY-Unit=\nData\n400\t2\n\n");
    // One child makes up the whole progress, so its call already says 100 and the final call
    // repeats it.
    EXPECT_EQ(Progress.Calls, (std::vector<int32_t>{100, 100}));
}

// With an empty format, a property line gets four significant digits (3.142) and a data line gets
// five (3.1416). The newlines in the searched texts make sure that whole lines match, not the
// start of a longer number.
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
    // The attribute is on the root, yet it is the [Data] section of its child C that disappears;
    // the list section of P stays.
    Root->SetAttribute({dnaHidden});
    Property("Gain", Node("P", Root.get()), 2);
    Curve("C", Root.get(), {1}, {{3}});
    WriteDataNodeToQuorlin(Path("r.krd"), Root.get(), nullptr, "%1.5g");
    EXPECT_EQ(ReadFile(Path("r.krd")),
              "[Curve Information]\nName=R\nData=P\nClass=TCurveNode\n\n[P]\nGain=2\n\n");
}

TEST_F(KrdWriterTest, NumbersUseAPointWhateverTheProcessSeparators) {
    NodePtr Node = ExampleNode();
    // Decimal and thousand separators are swapped against the file's own convention. The save has
    // to write points all the same and hand these process-wide values back on each way out:
    // success, exception and abort, checked in turn below.
    ScopedSeparators Separators(',', '.');
    WriteDataNodeToQuorlin(Path("Test01.krd"), Node.get(), nullptr, "%1.5g");
    EXPECT_EQ(ReadFile(Path("Test01.krd")), ExampleFile);
    EXPECT_EQ(DecimalSeparator(), ',');
    EXPECT_EQ(ThousandSeparator(), '.');

    // The folder "missing" does not exist, so the save ends by an exception, and the separators
    // must come back on that path as well.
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
    // The backup's name is the file's name with its extension replaced, so a.krd goes to a.bak.
    EXPECT_EQ(ReadFile(Path("a.bak")), "old");

    // An abort asked for at the first call stays asked for, whatever the later answers.
    WriteFile(File, "old");
    // The local variable Node hides the helper function of the same name, hence the full
    // qualification.
    NodePtr Root(lumo::test::Node("R", nullptr));
    Curve("C1", Root.get(), {1}, {{1}});
    Curve("C2", Root.get(), {1}, {{1}});
    ProgressLog Abort({1});
    WriteDataNodeToQuorlin(File, Root.get(), Abort.Func(), "%1.5g");
    // With two children a full save would report 50, 100 and a final 100. The aborted one still
    // passes both children but leaves out the final call.
    EXPECT_EQ(Abort.Calls, (std::vector<int32_t>{50, 100}));
    EXPECT_EQ(ReadFile(File), "old");
    EXPECT_EQ(ReadFile(Path("a.bak")), "old");

    // Without a previous file an abort leaves nothing.
    ProgressLog AbortNew({1});
    WriteDataNodeToQuorlin(Path("new.krd"), Root.get(), AbortNew.Func(), "%1.5g");
    EXPECT_FALSE(Exists(Path("new.krd")));
}

// Replacing the extension would give the file's own name here, so ".bak" is appended instead and
// the backup becomes x.bak.bak.
TEST_F(KrdWriterTest, BackupOfAFileNamedBak) {
    const std::string File = Path("x.bak");
    WriteFile(File, "old");
    NodePtr Node = ExampleNode();
    WriteDataNodeToQuorlin(File, Node.get(), nullptr, "%1.5g");
    EXPECT_EQ(ReadFile(File), ExampleFile);
    EXPECT_EQ(ReadFile(Path("x.bak.bak")), "old");
}

// A null node is no error: the call returns without an exception and before any backup is made.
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
        // The message holds the path as it was passed in, and the number in it equals ErrorCode().
        // Error 2 is ENOENT, as the parent folder is missing.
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
    // Which characters are refused depends on where the text goes. Line breaks are refused in the
    // names, units, comments and text cells tried here, a TAB in a cell once there are two rows,
    // and "=", "[" or "]" where the text would stand in a section name or a property line. The
    // expected messages quote the node's name unchanged, so the first one holds a real line break.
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
        // A valid curve stands ahead of the refused text, so that text is not in the root's first
        // child.
        Curve("First", Root.get(), {1}, {{1}});
        C.Build(Root.get());
        // The previous file is written afresh for each case, so one case cannot pass on what
        // another left.
        WriteFile(Path("a.krd"), "old");
        try {
            WriteDataNodeToQuorlin(Path("a.krd"), Root.get(), nullptr, "%1.5g");
            ADD_FAILURE() << C.What << ": no exception";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), C.Message) << C.What;
        }
        EXPECT_EQ(ReadFile(Path("a.krd")), "old") << C.What;
        // A refused save must leave no backup behind either; the folder has to look as it did
        // before.
        EXPECT_FALSE(Exists(Path("a.bak"))) << C.What;

        // The same tree goes to a path where nothing stood, and there the failure must leave no
        // file at all.
        EXPECT_THROW(WriteDataNodeToQuorlin(Path("b.krd"), Root.get(), nullptr, "%1.5g"), Exception)
            << C.What;
        EXPECT_FALSE(Exists(Path("b.krd"))) << C.What;
    }

    // A single-row text node may hold TABs: its whole line is the text.
    NodePtr Single(Texts("T", nullptr, {{"a\tb"}}));
    EXPECT_NO_THROW(WriteDataNodeToQuorlin(Path("t.krd"), Single.get(), nullptr, "%1.5g"));
}

// ---- What stands at the path ------------------------------------------------------------------

namespace fs = std::filesystem;

using station::test::BoundSocket;
using station::test::FifoReader;
using station::test::Listing;

// More than a pipe holds, so the save has to wait for its reader.
TZkNumNode* LargeCurve(TZkDataNode* Owner) {
    // X runs from 380 to 679.99 in steps of 0.01. Nine bytes a line would already be enough for
    // FifoIsWrittenInPlace: 30000 * 9 = 270000, more than the 1 << 18 = 262144 it asks for.
    std::vector<Extended> X(30000);
    std::vector<std::vector<Extended>> Rows(1, std::vector<Extended>(X.size()));
    for (size_t I = 0; I < X.size(); ++I) {
        X[I] = 380 + static_cast<Extended>(I) / 100;
        Rows[0][I] = static_cast<Extended>(I) / 7;
    }
    return Curve("Big", Owner, X, Rows);
}

NodePtr LargeNode() { return NodePtr(LargeCurve(nullptr)); }

// The signals the calling thread blocks.
std::vector<int> BlockedSignals() {
    sigset_t Set;
    // With a null new set, pthread_sigmask changes nothing and just reports the current mask; its
    // first argument is then ignored.
    pthread_sigmask(SIG_BLOCK, nullptr, &Set);
    std::vector<int> Blocked;
    // Signal numbers start at 1. For a number that is no valid signal sigismember returns -1, so
    // the comparison with 1 leaves it out.
    for (int S = 1; S < NSIG; ++S)
        if (sigismember(&Set, S) == 1) Blocked.push_back(S);
    return Blocked;
}

TEST_F(KrdWriterTest, ThroughALinkItsTargetIsBackedUpAndTheLinkStays) {
    fs::create_directory(Path("sub"));
    WriteFile(Path("sub/f.krd"), "old");
    // A relative link target is read from the folder the link lies in. Saving to ll.krd therefore
    // takes two hops, through l.krd to sub/f.krd.
    fs::create_symlink("sub/f.krd", Path("l.krd"));
    fs::create_symlink("l.krd", Path("ll.krd"));
    NodePtr Node = ExampleNode();
    WriteDataNodeToQuorlin(Path("ll.krd"), Node.get(), nullptr, "%1.5g");
    // Listing shows a link as "name -> target", a folder as "name/" and a file as "name =
    // content". The backup must appear in sub/, beside the real file, and not beside either link.
    EXPECT_EQ(Listing(Folder.Path()), (std::vector<std::string>{
                                   "l.krd -> sub/f.krd", "ll.krd -> l.krd", "sub/",
                                   "sub/f.bak = old", std::string("sub/f.krd = ") + ExampleFile}));

    // An abort leaves the previous version behind the link.
    WriteFile(Path("sub/f.krd"), "older");
    ProgressLog Abort({1});
    WriteDataNodeToQuorlin(Path("l.krd"), Node.get(), Abort.Func(), "%1.5g");
    // The backup still says "old" and not "older", so the abort has also kept the backup of the
    // earlier save.
    EXPECT_EQ(Listing(Folder.Path()), (std::vector<std::string>{"l.krd -> sub/f.krd", "ll.krd -> l.krd",
                                                         "sub/", "sub/f.bak = old", "sub/f.krd = older"}));

    // A link to nothing yet: its target is made.
    fs::create_symlink("sub/g.krd", Path("g.krd"));
    WriteDataNodeToQuorlin(Path("g.krd"), Node.get(), nullptr, "%1.5g");
    EXPECT_TRUE(fs::is_symlink(Path("g.krd")));
    EXPECT_EQ(ReadFile(Path("sub/g.krd")), ExampleFile);
}

TEST_F(KrdWriterTest, FifoIsWrittenInPlace) {
    ASSERT_EQ(::mkfifo(Path("p.krd").c_str(), 0600), 0);
    // This unrelated file has the name a backup of p.krd would get. If the save renamed the FIFO,
    // the listing would show it here.
    WriteFile(Path("p.bak"), "keep");
    fs::create_symlink("p.krd", Path("l.krd"));
    const std::vector<std::string> Before = Listing(Folder.Path());
    NodePtr Large = LargeNode();
    std::string Expected;
    {
        // A save to a plain file supplies the reference bytes. It is removed again, with any
        // backup, because the folder must match Before in the loop below.
        WriteDataNodeToQuorlin(Path("whole.krd"), Large.get(), nullptr, "%1.5g");
        Expected = ReadFile(Path("whole.krd"));
        fs::remove(Path("whole.krd"));
        fs::remove(Path("whole.bak"));
        // Guards the point of the test: the data has to exceed what a pipe buffers, which is 65536
        // bytes by default on Linux, or the save would never have to wait for its reader.
        ASSERT_GT(Expected.size(), size_t{1} << 18);
    }
    for (const char* Name : {"p.krd", "l.krd"}) {
        // The reader must exist before the save starts, since a save to a FIFO without one is an
        // error. It opens p.krd in both rounds, as the link l.krd leads there too.
        FifoReader Reader(Path("p.krd"));
        ASSERT_TRUE(Reader.Opened());
        WriteDataNodeToQuorlin(Path(Name), Large.get(), nullptr, "%1.5g");
        EXPECT_EQ(Reader.Drain(), Expected) << Name;
        EXPECT_EQ(Listing(Folder.Path()), Before) << Name;

        // An abort deletes and renames nothing either.
        FifoReader Aborted(Path("p.krd"));
        NodePtr Root(Node("R", nullptr));
        Curve("C1", Root.get(), {1}, {{1}});
        Curve("C2", Root.get(), {1}, {{1}});
        ProgressLog Abort({1});
        WriteDataNodeToQuorlin(Path(Name), Root.get(), Abort.Func(), "%1.5g");
        // What came through before the abort is not compared; the check here is that the folder is
        // unchanged.
        Aborted.Drain();
        EXPECT_EQ(Listing(Folder.Path()), Before) << Name;
    }
}

// A FIFO or socket without a reader, a reader that leaves, a folder or a link loop: an I/O error
// of the save, nothing renamed or deleted, and the thread's signals as they were.
TEST_F(KrdWriterTest, SpecialFileThatCannotTakeTheSaveIsAnErrorAndRenamesNothing) {
    ASSERT_EQ(::mkfifo(Path("p.krd").c_str(), 0600), 0);
    fs::create_symlink("p.krd", Path("lp.krd"));
    WriteFile(Path("p.bak"), "keep");
    fs::create_directory(Path("dir"));
    WriteFile(Path("dir/inside"), "kept");
    fs::create_symlink("dir", Path("ld.krd"));
    // A link to itself can never be resolved, so opening it gives ELOOP.
    fs::create_symlink("loop.krd", Path("loop.krd"));
    const BoundSocket Socket(Path("s.krd"));
    ASSERT_TRUE(Socket.Bound());
    const std::vector<std::string> Before = Listing(Folder.Path());
    const std::vector<int> Signals = BlockedSignals();

    // The reader leaves at the first progress call, before anything reaches the FIFO.
    struct Leave {
        int Reader = -1;
        bool OnProgress(int32_t) {
            ::close(Reader);
            // There are two children, so progress is reported again after the reader has gone.
            // With -1 that second close fails harmlessly instead of hitting a descriptor opened
            // since.
            Reader = -1;
            return false;
        }
    } Leaving;
    NodePtr Root(Node("R", nullptr));
    Curve("C1", Root.get(), {1}, {{1}});
    Curve("C2", Root.get(), {1}, {{1}});

    struct Case {
        const char* Name;
        bool ReaderLeaves;
        const char* Message;
        int Error;
    };
    // The numbers in the messages are the Linux values of the errno names beside them. The wording
    // depends on the step that fails: "open" for a FIFO or socket without a reader, "write" once
    // the reader has left, "create" for a folder or a link loop.
    const Case Cases[] = {
        {"p.krd", false, "Cannot open file \"%s\" (I/O error 6)", ENXIO},
        {"lp.krd", false, "Cannot open file \"%s\" (I/O error 6)", ENXIO},
        {"s.krd", false, "Cannot open file \"%s\" (I/O error 6)", ENXIO},
        {"p.krd", true, "Cannot write file \"%s\" (I/O error 32)", EPIPE},
        {"dir", false, "Cannot create file \"%s\" (I/O error 21)", EISDIR},
        {"ld.krd", false, "Cannot create file \"%s\" (I/O error 21)", EISDIR},
        {"loop.krd", false, "Cannot create file \"%s\" (I/O error 40)", ELOOP},
    };
    for (const Case& C : Cases) {
        const std::string File = Path(C.Name);
        if (C.ReaderLeaves) {
            // Without O_NONBLOCK, opening a FIFO for reading waits for a writer, and the writer is
            // the save further down in this same thread.
            Leaving.Reader = ::open(Path("p.krd").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(Leaving.Reader, 0);
        }
        try {
            WriteDataNodeToQuorlin(File, Root.get(),
                                   C.ReaderLeaves ? Method<&Leave::OnProgress>(&Leaving)
                                                  : TProgressFunc(),
                                   "%1.5g");
            ADD_FAILURE() << C.Name << ": no exception";
        } catch (const EInOutError& E) {
            EXPECT_EQ(E.Message(), Format(C.Message, {File})) << C.Name;
            EXPECT_EQ(E.ErrorCode(), C.Error) << C.Name;
        }
        EXPECT_EQ(Listing(Folder.Path()), Before) << C.Name;
        // Writing to a FIFO whose reader has gone raises SIGPIPE, which by default ends the
        // process. The save has to get EPIPE instead and then leave the thread's signal mask as it
        // found it.
        EXPECT_EQ(BlockedSignals(), Signals) << C.Name;
    }
}

// A device node: /dev/null takes the save, /dev/full fails it; neither is renamed.
TEST_F(KrdWriterTest, DeviceNodeIsWrittenInPlace) {
    struct stat St {};
    // /dev/full is not present on all systems, and a plain file of that name would simply accept
    // the save, so the test asks for a character device.
    if (::stat("/dev/full", &St) != 0 || !S_ISCHR(St.st_mode)) GTEST_SKIP() << "no /dev/full";
    // Links inside the test folder make a rename visible in the listing, and a backup or temporary
    // file beside them would show up as well.
    fs::create_symlink("/dev/null", Path("null.krd"));
    fs::create_symlink("/dev/full", Path("full.krd"));
    const std::vector<std::string> Before = Listing(Folder.Path());
    NodePtr Node = ExampleNode();
    WriteDataNodeToQuorlin(Path("null.krd"), Node.get(), nullptr, "%1.5g");
    try {
        WriteDataNodeToQuorlin(Path("full.krd"), Node.get(), nullptr, "%1.5g");
        ADD_FAILURE() << "no exception";
    } catch (const EInOutError& E) {
        // Writes to /dev/full fail with ENOSPC, so the error must reach the caller even though the
        // file could be opened.
        EXPECT_EQ(E.ErrorCode(), ENOSPC);
    }
    EXPECT_EQ(Listing(Folder.Path()), Before);
    // The listing shows the link and not what it leads to, so the node itself is checked for still
    // being a device.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A progress callback that ends the process with SIGTERM.
struct TerminatedAtFirstProgress {
    // The default action of SIGTERM ends the process inside raise, so the return is not reached
    // there. It must run in a child process, or the whole test program would end.
    bool OnProgress(int32_t) {
        std::raise(SIGTERM);
        return false;
    }
    // The returned function is bound to this object, which must outlive the save that calls it.
    TProgressFunc Func() { return Method<&TerminatedAtFirstProgress::OnProgress>(this); }
};

// A save that fails or is aborted leaves the file at the path as it was, whether its ".bak"
// could be made or not, and deletes no file it did not make; one that succeeds keeps the ".bak"
// rules. Each save runs in a child: the unprivileged one as "nobody" under root, the one past
// the file-size limit with that limit.
TEST_F(KrdWriterTest, FailedSaveLeavesThePathAsItWas) {
    using station::test::InChild;
    using station::test::Nobody;
    const bool Root = ::geteuid() == 0;
    std::optional<testing::TempFolder> Held;
    // Under root some saves run as "nobody", who may have no access to the usual test folder, so
    // another one may be needed. Held is declared outside the call so that it lives to the end of
    // the test.
    const std::string Base = Root ? station::test::ReachableBy(Nobody, Folder.Path(), Held) : Folder.Path();
    if (Base.empty()) GTEST_SKIP() << "user " << Nobody << " reaches no temporary folder";
    // Mode 0755 lets "nobody" enter and read the folder but not create files in it.
    if (Root) ::chmod(Base.c_str(), 0755);

    // Past the first 64 KiB written, a name the file cannot hold.
    NodePtr Refused(Node("R", nullptr));
    LargeCurve(Refused.get());
    Curve("a=b", Refused.get(), {1}, {{1}});
    NodePtr Large = LargeNode();
    NodePtr Two(Node("R", nullptr));
    Curve("C1", Two.get(), {1}, {{1}});
    Curve("C2", Two.get(), {1}, {{1}});
    NodePtr Example = ExampleNode();
    const std::string Saved = std::string("u.krd = ") + ExampleFile;

    struct Situation {
        const char* What;
        std::vector<std::pair<std::string, std::string>> Files;  // a name ending in "/" is a folder
        bool ReadOnly;  // a folder the saving user may not write
        std::vector<std::string> AfterFailure;
        std::vector<std::string> AfterSuccess;
    };
    // Each situation is combined with each outcome, 4 * 4 = 16 saves. The two lists hold the
    // folder's expected listing after a failed or aborted save and after a successful one. Where
    // the backup cannot be made, success still replaces u.krd and leaves what stands at u.bak
    // alone.
    const Situation Situations[] = {
        {".bak a file", {{"u.krd", "old"}, {"u.bak", "older"}}, false, {"u.bak = older", "u.krd = old"},
         {"u.bak = old", Saved}},
        {".bak a folder", {{"u.krd", "old"}, {"u.bak/", ""}, {"u.bak/in", "kept"}}, false,
         {"u.bak/", "u.bak/in = kept", "u.krd = old"}, {"u.bak/", "u.bak/in = kept", Saved}},
        {"nothing there", {}, false, {}, {Saved}},
        {"read-only folder", {{"u.krd", "old"}, {"u.bak", "older"}}, true,
         {"u.bak = older", "u.krd = old"}, {"u.bak = older", Saved}},
    };
    struct Outcome {
        const char* What;
        TZkDataNode* Node;
        bool Abort;
        rlim_t FileSizeLimit;
        const char* Message;  // %s the file
    };
    // The order matters: PastLimit further down is Outcomes[1], and the last check uses
    // Outcomes[3]. An abort raises nothing, so its expected result is "saved", the same as for
    // success. Error 27 is EFBIG on Linux, met because Large is far bigger than 4096 bytes.
    const Outcome Outcomes[] = {
        {"refused name", Refused.get(), false, RLIM_INFINITY,
         "Cannot write the name of node \"a=b\" to a KRD file: it holds \"=\""},
        {"file-size limit", Large.get(), false, 4096, "Cannot write file \"%s\" (I/O error 27)"},
        {"abort", Two.get(), true, RLIM_INFINITY, "saved"},
        {"success", Example.get(), false, RLIM_INFINITY, "saved"},
    };
    // Makes Dir a folder the saving user may not write, its "u.krd" one the user may: as root the
    // save runs as "nobody", who owns the file; else the folder loses its write permission.
    // The user to save as.
    const auto ReadOnlyFolder = [&](const std::string& Dir) -> std::optional<uid_t> {
        if (!Root) {
            ::chmod(Dir.c_str(), 0555);
            return std::nullopt;
        }
        // The folder stays root's with mode 0755, so "nobody" cannot create or rename in it.
        // Owning u.krd still lets that user write the file, which must exist by now.
        EXPECT_EQ(::chown((Dir + "/u.krd").c_str(), Nobody, Nobody), 0);
        return Nobody;
    };
    // The save's error message, or "saved".
    const auto Save = [](const std::string& File, const Outcome& O, std::optional<uid_t> User) {
        // The limit and the user apply to the child alone. An exception cannot cross the process
        // boundary, so its message is returned as the child's text.
        return InChild(
            [&]() -> std::string {
                ProgressLog Abort({1});
                try {
                    WriteDataNodeToQuorlin(File, O.Node, O.Abort ? Abort.Func() : TProgressFunc(), "%1.5g");
                } catch (const Exception& E) {
                    return E.Message();
                }
                return "saved";
            },
            User, O.FileSizeLimit);
    };
    int Count = 0;
    for (const Situation& S : Situations) {
        for (const Outcome& O : Outcomes) {
            // A running number gives each save a new folder, so leftovers of one case cannot reach
            // the next.
            const std::string Dir = Base + "/" + std::to_string(++Count);
            const std::string What = std::string(S.What) + ", " + O.What;
            fs::create_directory(Dir);
            // The list is worked through in order, and create_directory makes no parents, so
            // "u.bak/" has to come before "u.bak/in".
            for (const auto& [Name, Bytes] : S.Files) {
                if (Name.back() == '/') fs::create_directory(Dir + "/" + Name);
                else WriteFile(Dir + "/" + Name, Bytes);
            }
            const std::string File = Dir + "/u.krd";
            // This comes after the files are in place: without root the folder is closed to the
            // test itself from here on, until the chmod at the end of the turn opens it again.
            const std::optional<uid_t> User = S.ReadOnly ? ReadOnlyFolder(Dir) : std::nullopt;

            EXPECT_EQ(Save(File, O, User), Format(O.Message, {File})) << What;
            // The returned text cannot tell success from an abort, as both give "saved", so the
            // node decides which listing is expected.
            const bool Succeeded = O.Node == Example.get();
            EXPECT_EQ(Listing(Dir), Succeeded ? S.AfterSuccess : S.AfterFailure) << What;
            ::chmod(Dir.c_str(), 0755);
        }
    }

    // A previous file larger than the file-size limit: where the folder takes a new file the
    // save never writes over it, whether its ".bak" can be made or not; where the folder takes
    // none, the bytes put back stop at the limit too, and the error says so.
    const std::string Spectrum(12758, 's');
    const std::string Calibration(7582, 'c');
    const Outcome& PastLimit = Outcomes[1];
    // The limit of 4096 bytes also holds for putting the old content back, so of the 12758 bytes
    // of Spectrum the first 4096 remain in the read-only folder.
    const auto Cut = [](const std::string& Bytes) { return "u.krd = " + Bytes.substr(0, 4096); };
    const std::string NotRestored = "Cannot write file \"%s\" (I/O error 27); the previous file could not be "
                                    "restored: \"%s\" (I/O error 27)";
    const struct {
        const char* What;
        std::string Previous;
        const char* Backup;  // "u.bak/" a folder, else the content of the file "u.bak"
        bool ReadOnly;
        std::string Message;  // %s the file
        std::vector<std::string> After;
    } Larger[] = {
        {"spectrum, .bak a folder", Spectrum, "u.bak/", false, PastLimit.Message, {"u.bak/", "u.krd = " + Spectrum}},
        {"calibration, .bak a folder", Calibration, "u.bak/", false, PastLimit.Message,
         {"u.bak/", "u.krd = " + Calibration}},
        {"spectrum, .bak a file", Spectrum, "older", false, PastLimit.Message, {"u.bak = older", "u.krd = " + Spectrum}},
        {"spectrum, read-only folder", Spectrum, "older", true, NotRestored, {"u.bak = older", Cut(Spectrum)}},
    };
    for (const auto& L : Larger) {
        const std::string Dir = Base + "/" + std::to_string(++Count);
        fs::create_directory(Dir);
        const std::string File = Dir + "/u.krd";
        WriteFile(File, L.Previous);
        if (std::string(L.Backup) == "u.bak/") fs::create_directory(Dir + "/u.bak");
        else WriteFile(Dir + "/u.bak", L.Backup);
        const std::optional<uid_t> User = L.ReadOnly ? ReadOnlyFolder(Dir) : std::nullopt;
        // NotRestored names the file twice and so needs two arguments; PastLimit.Message uses the
        // first one alone.
        EXPECT_EQ(Save(File, PastLimit, User), Format(L.Message, {File, File})) << L.What;
        EXPECT_EQ(Listing(Dir), L.After) << L.What;
        ::chmod(Dir.c_str(), 0755);
    }

    // Ended by SIGTERM once the save has opened its file, with a ".bak" folder: the previous
    // file stays whole; at most the temporary file is left beside it.
    {
        const std::string Dir = Base + "/" + std::to_string(++Count);
        fs::create_directory(Dir);
        fs::create_directory(Dir + "/u.bak");
        const std::string File = Dir + "/u.krd";
        WriteFile(File, Spectrum);
        const std::string Ended = InChild([&]() -> std::string {
            TerminatedAtFirstProgress Terminated;
            WriteDataNodeToQuorlin(File, Two.get(), Terminated.Func(), "%1.5g");
            return "saved";
        });
        EXPECT_EQ(Ended, "(ended by signal " + std::to_string(SIGTERM) + ")");
        std::vector<std::string> Left = Listing(Dir);
        // The temporary file's name has an ending not known here, so it is recognised by its
        // beginning and taken out before the comparison.
        std::erase_if(Left, [](const std::string& Entry) { return Entry.starts_with("u.krd.tmp-"); });
        EXPECT_EQ(Left, (std::vector<std::string>{"u.bak/", "u.krd = " + Spectrum}));
        // Left has lost its temporary entries by now, so the full listing may be longer by one at
        // most.
        EXPECT_LE(Listing(Dir).size(), Left.size() + 1);
    }

    // A previous file that can be neither renamed nor read back is not written over.
    const std::string Dir = Base + "/unreadable";
    const std::string File = Dir + "/u.krd";
    fs::create_directory(Dir);
    WriteFile(File, "old");
    ::chmod(File.c_str(), 0200);
    if (Root) {
        // Mode 0200 gives write permission to the owner alone, so "nobody" must own the file to be
        // able to write it but not read it.
        ASSERT_EQ(::chown(File.c_str(), Nobody, Nobody), 0);
    } else {
        ::chmod(Dir.c_str(), 0555);
    }
    // Outcomes[3] is the tree that saves without trouble elsewhere. Here the file could be opened
    // for writing, but its old content could not be kept first, so the save must stop with error
    // 13, EACCES.
    EXPECT_EQ(Save(File, Outcomes[3], Root ? std::optional<uid_t>(Nobody) : std::nullopt),
              Format("Cannot create file \"%s\" (I/O error 13)", {File}));
    ::chmod(Dir.c_str(), 0755);
    ::chmod(File.c_str(), 0600);
    // The content can be checked because the two chmod calls before this have given read access
    // back.
    EXPECT_EQ(ReadFile(File), "old");
}

// Saves ended by SIGKILL at random points between their steps, alternating two versions, with
// hard links and where none can be made (the backup then a copy): after each the path holds one
// whole version and its ".bak", once made, one whole version; a save that ended as saved left
// the version before it as ".bak"; the temporary files the ended saves left go with the next
// save of the path.
TEST_F(KrdWriterTest, SavesKilledAtAnyPointLeaveWholeVersions) {
    for (const bool NoLinks : {false, true}) {
        SCOPED_TRACE(NoLinks ? "no hard links" : "hard links");
        NodePtr Versions[] = {LargeNode(), ExampleNode()};
        std::string Bytes[2];
        for (int V = 0; V < 2; ++V) {
            // Reference bytes of both versions come from undisturbed saves to another name, so
            // that any state of u.krd can be compared with them.
            WriteDataNodeToQuorlin(Path("v.krd"), Versions[V].get(), nullptr, "%1.5g");
            Bytes[V] = ReadFile(Path("v.krd"));
        }
        fs::remove(Path("v.krd"));
        fs::remove(Path("v.bak"));
        const std::string File = Path("u.krd");
        // The second round of the outer loop finds the u.krd and u.bak of the first one and has to
        // start without them.
        fs::remove(File);
        fs::remove(Path("u.bak"));
        WriteDataNodeToQuorlin(File, Versions[1].get(), nullptr, "%1.5g");
        int Steps = 0;
        {
            station::test::FileFaults Counted;
            // Each link call fails from the first on with EPERM, as on a file system without hard
            // links, which makes the save copy its backup.
            if (NoLinks) Counted.FailFrom(station::test::FileCall::Link, 1, EPERM);
            // This save is run to the end to count its file steps, the range from which the kill
            // points are drawn. It leaves version 0 at the path and version 1 as the backup.
            WriteDataNodeToQuorlin(File, Versions[0].get(), nullptr, "%1.5g");
            Steps = Counted.Total();
        }
        ASSERT_GT(Steps, 10);
        // The fixed seed gives the same kill points on each run with the same standard library and
        // step count, so a failure can be repeated.
        std::mt19937 Random(65);
        int Killed = 0;
        for (int I = 0; I < 40; ++I) {
            const int At = std::uniform_int_distribution<int>(1, Steps)(Random);
            // Version 0 is at the path when the loop starts, so the first turn saves version 1,
            // the next version 0, and so on.
            TZkDataNode* Node = Versions[(I + 1) % 2].get();
            // The content is read anew each time, since a killed save may have left either version
            // at the path.
            const std::string Before = ReadFile(File);
            const std::string Ended = station::test::InChild([&]() -> std::string {
                // The faults are set up inside the child, so the kill ends that process while the
                // test goes on and looks at the folder.
                station::test::FileFaults Faults;
                if (NoLinks) Faults.FailFrom(station::test::FileCall::Link, 1, EPERM);
                Faults.KillAt(At);
                WriteDataNodeToQuorlin(File, Node, nullptr, "%1.5g");
                return "saved";
            });
            Killed += Ended == "(ended by signal " + std::to_string(SIGKILL) + ")";
            const std::string Now = ReadFile(File);
            EXPECT_TRUE(Now == Bytes[0] || Now == Bytes[1]) << I << " at " << At << ": " << Now.size() << " bytes";
            if (Exists(Path("u.bak"))) {
                const std::string Backup = ReadFile(Path("u.bak"));
                EXPECT_TRUE(Backup == Bytes[0] || Backup == Bytes[1]) << I << " at " << At;
                if (Ended == "saved") {
                    EXPECT_EQ(Backup, Before) << I << " at " << At;
                }
            }
        }
        // A save that needs fewer steps than At ends normally as "saved". At least 30 of the 40
        // must really have been killed, or the loop would have proved little.
        EXPECT_GE(Killed, 30);
        // An undisturbed last save must clear away the temporary files of the killed ones, so that
        // exactly the file and its backup remain.
        WriteDataNodeToQuorlin(File, Versions[0].get(), nullptr, "%1.5g");
        std::vector<std::string> Names;
        for (const auto& Entry : fs::directory_iterator(Folder.Path())) Names.push_back(Entry.path().filename().string());
        std::sort(Names.begin(), Names.end());
        EXPECT_EQ(Names, (std::vector<std::string>{"u.bak", "u.krd"}));
    }
}

// In a sticky folder (mode 1777) another user saves over a file of root's that anyone may write:
// the rename is refused, so the file is overwritten in place, without a backup; the save holds.
TEST_F(KrdWriterTest, AnotherUsersSaveInAStickyFolderOverwritesInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    using station::test::Nobody;
    std::optional<testing::TempFolder> Held;
    // In a folder with the sticky bit, a file can be renamed or removed by its owner, the folder's
    // owner or root, but not by another user, even though anyone may create files there.
    const std::string Sticky = station::test::FolderReachableBy(Nobody, Folder.Path(), Held, "sticky", 01777);
    if (Sticky.empty()) GTEST_SKIP() << "user " << Nobody << " reaches no temporary folder";
    const std::string File = Sticky + "/s.krd";
    WriteFile(File, "root's");
    WriteFile(Sticky + "/s.bak", "root's older");
    // Set explicitly because the mode WriteFile leaves may depend on the umask; "nobody" needs
    // write permission on the file itself to overwrite it.
    ASSERT_EQ(::chmod(File.c_str(), 0666), 0);
    NodePtr Node = ExampleNode();
    const std::string Saved = station::test::InChild(
        [&]() -> std::string {
            try {
                WriteDataNodeToQuorlin(File, Node.get(), nullptr, "%1.5g");
            } catch (const Exception& E) {
                return E.Message();
            }
            return "saved";
        },
        Nobody);
    EXPECT_EQ(Saved, "saved");
    // The old backup is root's too and must keep its content, while s.krd holds the new save in
    // full.
    EXPECT_EQ(Listing(Sticky), (std::vector<std::string>{"s.bak = root's older", std::string("s.krd = ") + ExampleFile}));
}

// A save to /dev/stdout writes through the process's standard output: into the file it is
// redirected to, at its place, the file kept (not replaced beside it).
TEST_F(KrdWriterTest, StandardOutputIsWrittenWhereItStands) {
    const std::string Out = Path("out.txt");
    NodePtr Node = ExampleNode();
    // Standard output is redirected in a child, so the test program's own output is not disturbed.
    const std::string Saved = station::test::InChild([&]() -> std::string {
        const int Fd = ::open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // After these seven bytes the shared file offset is 7, and the save has to continue from
        // there.
        if (Fd < 0 || ::dup2(Fd, STDOUT_FILENO) < 0 || ::write(STDOUT_FILENO, "before\n", 7) != 7) return "no stdout";
        struct stat Before {};
        ::fstat(STDOUT_FILENO, &Before);
        WriteDataNodeToQuorlin("/dev/stdout", Node.get(), nullptr, "%1.5g");
        struct stat After {};
        // A file put in place of out.txt would have another inode than the one still open as
        // standard output.
        if (::stat(Out.c_str(), &After) != 0 || After.st_ino != Before.st_ino) return "replaced";
        // The file is not opened with O_APPEND, so this text lands at the shared offset. Had the
        // save written through an offset of its own, "after" would go to position 7, over the
        // saved text.
        return ::write(STDOUT_FILENO, "after\n", 6) == 6 ? "saved" : "not after";
    });
    EXPECT_EQ(Saved, "saved");
    EXPECT_EQ(ReadFile(Out), std::string("before\n") + ExampleFile + "after\n");
    // The listing must hold out.txt alone, so neither a backup nor a temporary file was left
    // beside it.
    EXPECT_EQ(Listing(Folder.Path()), (std::vector<std::string>{"out.txt = " + ReadFile(Out)}));
}

}  // namespace
}  // namespace lumo::test
