/*
 * Drives the debug log writer through the debug controller and compares whole log files and
 * printed lines with exact expected text. The fixture starts the controller and replaces the
 * library's file name, the clock and standard output; a test then attaches a writer, sends
 * messages and reads the log back. A writer hears messages through its attachment alone, so it has
 * to be attached before the first message and detached before it is freed. The last test works
 * without the fixture and runs the library's own start-up and shutdown.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "spectro/LumoInit.h"
#include "base/tests/TempFolder.h"
#include "rtl/DateTime.h"
#include "rtl/StdOut.h"
#include "rtl/TypInfo.h"
#include "base/zkDebug.h"
#include "base/zkDebugLogger.h"
#include "base/zkSysUtils.h"
#include "seam/Seam.h"
#include "testing/Overrides.h"

namespace lumo {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;
using station::ScopedOverride;

// The count-and-character constructor needs parentheses: with braces the 57 would be taken as a
// character code and the string would have two characters.
const std::string Dashes(57, '-');

// The library file in a temporary folder, a fixed clock and standard output captured.
class LogWriter : public ::testing::Test {
protected:
    // The member overrides are already in force when SetUp runs, so the controller starts with the
    // replaced name, clock and output.
    void SetUp() override { InitializeZkDebug(); }
    // The writer is detached while the controller still exists and before its memory goes, so that
    // the controller cannot notify a freed object.
    void TearDown() override {
        if (Writer) ZkDebugController()->DetachObserver(TIntf<INotifyObserver>(Writer.get()));
        Writer.reset();
        FinalizeZkDebug();
    }
    // A writer of its own, attached to the controller.
    TzkDebugLogger& NewWriter() {
        // The assignment frees the previous writer. A test that calls this twice therefore has to
        // detach the first one beforehand, because TearDown detaches just the current one.
        Writer = std::make_unique<TzkDebugLogger>();
        ZkDebugController()->AttachObserver(TIntf<INotifyObserver>(Writer.get()));
        return *Writer;
    }
    // Goes through the controller instead of calling the writer, so the attachment and the
    // notification are tested along with the file output.
    void Send(const std::string& Msg, TZkDebugMessageType Type = dmtInfo) {
        ZkDebugController()->Debug(nullptr, Msg, Type);
    }
    // Ends in one newline, so it can be joined directly to the message lines that follow it.
    std::string Header() { return "Log File for " + Library + ", Version: N/A\n"; }
    // The stamp is the replaced clock's time, 5 March 2024 at 14:07:09, so the expected text does
    // not depend on when the test runs.
    static std::string Line(const std::string& Msg) { return "2024-03-05 14:07:09: " + Msg + "\n"; }

    // The order of the members matters: Library is built from Dir, OwnFile from Library, and the
    // sink fills Out. Destruction runs the other way round and undoes the overrides while Out and
    // the folder still exist.
    TempFolder Dir;
    std::string Library = Dir / "lib/libLUMO4.so";
    std::vector<std::string> Out;
    std::unique_ptr<TzkDebugLogger> Writer;
    ScopedOverride<std::optional<std::string>> OwnFile{SetMyFileNameOverride, Library};
    ScopedOverride<ClockFunction> FixedClock{SetClock, [] { return EncodeDateTime(2024, 3, 5, 14, 7, 9, 0); }};
    ScopedOverride<StdOutSink> Captured{SetStdOutSink, [this](std::string_view Line) { Out.emplace_back(Line); }};
};

// Creating and attaching the writer settles the path and makes the folder, but the file and its
// header wait for the first message. The default name drops the library's extension and adds
// _Log.txt, so libLUMO4.so gives libLUMO4_Log.txt.
TEST_F(LogWriter, DefaultFileBesideTheLibraryWithHeaderAtTheFirstMessage) {
    TzkDebugLogger& W = NewWriter();
    const std::string Log = Dir / "lib/libLUMO4_Log.txt";
    EXPECT_EQ(W.GetLogFileName(), Log);
    EXPECT_TRUE(std::filesystem::is_directory(Dir / "lib"));  // the folder is created
    EXPECT_EQ(W.GetLogPathType(), ptProgram);
    EXPECT_EQ(W.GetBakFileMode(), bfmSingleBAK);
    EXPECT_EQ(W.GetMaxLogFileSize(), 1048576);
    EXPECT_TRUE(W.GetEnabled());
    EXPECT_FALSE(W.HeaderWritten());
    EXPECT_FALSE(std::filesystem::exists(Log));

    Send("first");
    Send("second", dmtError);
    // One header serves both messages, and the dmtError type of the second leaves no mark in its
    // line.
    EXPECT_EQ(ReadFile(Log), Header() + Line("first") + Line("second"));
    EXPECT_TRUE(W.HeaderWritten());
}

TEST_F(LogWriter, ResumingAnExistingFileAddsASeparatorBeforeTheHeader) {
    TzkDebugLogger& W = NewWriter();
    WriteFile(W.GetLogFileName(), "earlier\n");
    Send("again");
    // The old text stays whole; a blank line, the dashes and a newline come between it and the
    // header.
    EXPECT_EQ(ReadFile(W.GetLogFileName()), "earlier\n\n" + Dashes + "\n" + Header() + Line("again"));
    // Setting the path again starts a new header.
    W.CreateLogFilePath();
    Send("more");
    // The writer's own earlier output now counts as existing content, so the second header gets a
    // separator as well.
    EXPECT_EQ(ReadFile(W.GetLogFileName()), "earlier\n\n" + Dashes + "\n" + Header() + Line("again") +
                                                "\n" + Dashes + "\n" + Header() + Line("more"));
}

TEST_F(LogWriter, CustomFileNameCreatesItsFolder) {
    TzkDebugLogger& W = NewWriter();
    // Longer than 255 characters: the name is used whole.
    std::string Deep = Dir / (std::string(120, 'a') + "/" + std::string(120, 'b') + "/my log.txt");
    // The part below the temporary folder already has 120 + 1 + 120 + 1 + 10 = 252 characters,
    // while each single name in it stays within the usual limit of 255.
    W.SetLogFileName(Deep);
    EXPECT_EQ(W.GetLogPathType(), ptCustom);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(Deep).parent_path()));
    Send("x");
    EXPECT_EQ(ReadFile(Deep), Header() + Line("x"));
    // A name set by the caller makes the property a stored one; with the default name it is not,
    // as PublishedProperties checks.
    EXPECT_TRUE(IsStoredProp(&W, GetPropInfo(&W, "LogFileName")));
}

// The single backup takes the one backup name of the file module (a name that ends in ".bak"
// gets another, so the log is never moved onto itself).
TEST_F(LogWriter, SizeLimitInEachBackupMode) {
    struct Case {
        const char* Name;
        TzkLogDebugBakFileMode Mode;
        const char* Backup;  // nullptr: none
    };
    // app_Log.txt swaps its extension for .bak, and app_Log, which has none, gains it. The
    // time-stamped mode appends month, day, year and time, so 2024-03-05 14:07:09 becomes
    // _03052024_140709.
    for (Case C : {Case{"app_Log.txt", bfmNoBAK, nullptr}, Case{"app_Log.txt", bfmSingleBAK, "app_Log.bak"},
                   Case{"app_Log", bfmSingleBAK, "app_Log.bak"}, Case{"app.bak", bfmSingleBAK, "app.bak.bak"},
                   Case{"app_Log.txt", bfmBAKTimeStamp, "app_Log_03052024_140709.bak"}}) {
        SCOPED_TRACE(std::string(C.Name) + " -> " + (C.Backup ? C.Backup : "none"));
        // A new folder for each round makes the file count below meaningful: nothing but the log
        // and its backup may appear in it.
        TempFolder Logs;
        TzkDebugLogger& W = NewWriter();
        W.SetLogFileName(Logs / C.Name);
        W.SetBakFileMode(C.Mode);
        W.SetMaxLogFileSize(100);
        const std::string Old(200, 'o');
        // The 200 characters exceed the limit of 100. They are put there after the name is set, so
        // the size has to be checked at the first message and not when the name is assigned.
        WriteFile(Logs / C.Name, Old);
        Send("fresh");
        // There is no separator before the header, because the old content has left this file: it
        // was moved to the backup or, with bfmNoBAK, dropped.
        EXPECT_EQ(ReadFile(Logs / C.Name), Header() + Line("fresh"));
        // The empty braces become a default directory_iterator, which marks the end of the
        // listing, so the distance is the number of entries.
        size_t Files = std::distance(std::filesystem::directory_iterator(Logs.Path()), {});
        if (C.Backup) {
            EXPECT_EQ(ReadFile(Logs / C.Backup), Old);
            EXPECT_EQ(Files, 2u);
        } else {
            EXPECT_EQ(Files, 1u);
        }
        // NewWriter frees this writer in the next round, so it has to leave the controller first.
        // After the last round TearDown detaches it a second time, which must do no harm.
        ZkDebugController()->DetachObserver(TIntf<INotifyObserver>(Writer.get()));
    }
}

TEST_F(LogWriter, SizeIsCheckedBeforeEveryMessageOnlyWhenAsked) {
    TzkDebugLogger& W = NewWriter();
    W.SetLogFileName(Dir / "l.txt");
    W.SetMaxLogFileSize(120);
    // Each line has 38 characters: 21 for the stamp, 16 for the text and a newline. Five of them
    // make 190, past the limit of 120 even without the header.
    for (int I = 0; I < 5; ++I) Send("message number " + std::to_string(I));
    EXPECT_GT(ReadFile(Dir / "l.txt").size(), 120u);  // never cut while messages keep coming
    EXPECT_FALSE(std::filesystem::exists(Dir / "l.bak"));

    W.SetAlwaysCheckLogFileSize(true);
    // The file is already too large, so with the check switched on this message first moves it to
    // l.bak and then starts a new file with its own header.
    Send("cut");
    EXPECT_EQ(ReadFile(Dir / "l.txt"), Header() + Line("cut"));
    EXPECT_TRUE(std::filesystem::exists(Dir / "l.bak"));
}

TEST_F(LogWriter, DisabledWriterTouchesNothing) {
    TzkDebugLogger& W = NewWriter();
    W.SetEnabled(false);
    // The name is stored while the writer is off, but its folder is not created; an enabled writer
    // would create it at this call.
    W.SetLogFileName(Dir / "off/log.txt");
    EXPECT_EQ(W.GetLogFileName(), Dir / "off/log.txt");
    Send("ignored");
    EXPECT_FALSE(std::filesystem::exists(Dir / "off"));
    // Switching on finds the folder and logs from then on.
    W.SetEnabled(true);
    // The message sent while the writer was off is lost and not queued, so the log holds the
    // header and this line.
    Send("logged");
    EXPECT_EQ(ReadFile(Dir / "off/log.txt"), Header() + Line("logged"));
}

TEST_F(LogWriter, UnsupportedPathTypesRaiseOnlyWhileEnabled) {
    TzkDebugLogger& W = NewWriter();
    const std::string Name = W.GetLogFileName();
    for (TzkLogPathType Type : {ptCurrentUser, ptAllUsers}) {
        try {
            W.SetLogPathType(Type);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), "LogPathType not supported on this OS!");
        }
        // The setter stores the new type before it raises, so the refused type reads back while
        // the file name stays as it was.
        EXPECT_EQ(W.GetLogPathType(), Type);
        EXPECT_EQ(W.GetLogFileName(), Name);
    }
    W.SetEnabled(false);
    // The same value that raised above is accepted and kept while the writer is off.
    EXPECT_NO_THROW(W.SetLogPathType(ptAllUsers));
    EXPECT_EQ(W.GetLogPathType(), ptAllUsers);
}

TEST_F(LogWriter, FailuresAreShownAndStopLoggingUntilThePathIsSetAgain) {
    TzkDebugLogger& W = NewWriter();
    // A plain file in the place of a folder makes creating folders below it fail for any user,
    // whereas missing permissions would not stop root.
    WriteFile(Dir / "blocker", "a file where a folder should be");
    W.SetLogFileName(Dir / "blocker/sub/log.txt");
    // Setting the name reports the failure on standard output and does not raise. The slash binds
    // tighter than the plus, so the path is joined first and then put between the quotes.
    EXPECT_EQ(Out, (std::vector<std::string>{"Error creating log file in directory \"" +
                                             Dir / "blocker/sub" + "\""}));
    EXPECT_FALSE(W.CannotLog());  // the next message still tries the file
    Out.clear();
    Send("lost");
    // The controller prints the message itself, then the writer reports why it could not log it.
    ASSERT_EQ(Out.size(), 2u);
    EXPECT_EQ(Out[0], "lost");
    // Searching backwards from position 0 is a test for a prefix; the system's reason at the end
    // of the message may vary.
    EXPECT_EQ(Out[1].rfind("Cannot log to file \"" + Dir / "blocker/sub/log.txt" +
                               "\"! Error message: Cannot create file",
                           0),
              0u)
        << Out[1];
    EXPECT_TRUE(W.CannotLog());
    Out.clear();
    // With CannotLog set the writer stays silent: the controller's line appears without a second
    // report.
    Send("dropped");
    EXPECT_EQ(Out, (std::vector<std::string>{"dropped"}));

    // Setting a name clears the stopped state, so the same writer can go on.
    W.SetLogFileName(Dir / "ok.txt");
    EXPECT_FALSE(W.CannotLog());
    Send("back");
    EXPECT_EQ(ReadFile(Dir / "ok.txt"), Header() + Line("back"));

    // A log file removed after its header cannot be appended to: shown, not raised.
    std::filesystem::remove(Dir / "ok.txt");
    Out.clear();
    EXPECT_NO_THROW(Send("gone"));
    EXPECT_TRUE(W.CannotLog());
    EXPECT_EQ(Out.size(), 2u);
}

// A FIFO at the log's path is written in place: without a reader a message fails at once, with
// one the lines reach it (each message opens the path anew).
TEST_F(LogWriter, AFifoIsWrittenWithoutWaitingForAReader) {
    TzkDebugLogger& W = NewWriter();
    const std::string Fifo = Dir / "log.fifo";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0666), 0);
    W.SetLogFileName(Fifo);
    Send("no reader");
    // The reason is the text for ENXIO, which a non-blocking open for writing gives when no
    // process has the FIFO open for reading. A blocking open would wait here.
    EXPECT_EQ(Out, (std::vector<std::string>{"no reader", "Cannot log to file \"" + Fifo +
                                                              "\"! Error message: Cannot open file \"" + Fifo +
                                                              "\": No such device or address"}));

    // With O_NONBLOCK this returns at once although nobody is writing yet.
    const int Reader = ::open(Fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(Reader, 0);
    // The failed message stopped the logging, so the name has to be set again before the next one.
    W.SetLogFileName(Fifo);
    Out.clear();
    Send("read");
    char Buffer[512] = {};
    const ssize_t Got = ::read(Reader, Buffer, sizeof Buffer - 1);
    // The FIFO already exists, so its header comes after a separator, as in a resumed file. A
    // failed read gives an empty string here instead of a negative length.
    EXPECT_EQ(std::string(Buffer, Got > 0 ? static_cast<size_t>(Got) : 0), "\n" + Dashes + "\n" + Header() + Line("read"));
    ::close(Reader);
    Send("left");
    // Out was cleared before "read" was sent, so the three lines are the two messages and the
    // report that opening failed once the reader had gone.
    ASSERT_EQ(Out.size(), 3u);
    EXPECT_EQ(Out[2], "Cannot log to file \"" + Fifo + "\"! Error message: Cannot open file \"" + Fifo +
                          "\": No such device or address");
    EXPECT_EQ(std::filesystem::status(Fifo).type(), std::filesystem::file_type::fifo);
}

TEST_F(LogWriter, StartUpLeavesTheWriterAttachedButOff) {
    // This writer belongs to the library, and the fixture's Writer stays null. The test therefore
    // has to call FinalizeZkDebugLogger itself before TearDown ends the controller.
    InitializeZkDebugLogger();
    ASSERT_NE(DebugLogger(), nullptr);
    EXPECT_FALSE(DebugLogger()->GetEnabled());
    const std::string Log = DebugLogger()->GetLogFileName();
    EXPECT_EQ(Log, Dir / "lib/libLUMO4_Log.txt");
    Send("before");
    EXPECT_FALSE(std::filesystem::exists(Log));
    DebugLogger()->SetEnabled(true);
    Send("after");
    EXPECT_EQ(ReadFile(Log), Header() + Line("after"));
    FinalizeZkDebugLogger();
    EXPECT_EQ(DebugLogger(), nullptr);
    EXPECT_FALSE(ZkDebugController()->HasObservers());
}

TEST_F(LogWriter, PublishedProperties) {
    TzkDebugLogger& W = NewWriter();
    const TPropInfo* Name = GetPropInfo(&W, "LogFileName");
    EXPECT_FALSE(IsStoredProp(&W, Name));
    // CreateBackupFiles and BakFileMode are two views of one setting: writing 0 here gives
    // bfmNoBAK, and choosing bfmBAKTimeStamp makes CreateBackupFiles read true again.
    SetOrdProp(&W, GetPropInfo(&W, "CreateBackupFiles"), 0);
    EXPECT_EQ(W.GetBakFileMode(), bfmNoBAK);
    SetEnumProp(&W, GetPropInfo(&W, "BakFileMode"), "bfmBAKTimeStamp");
    EXPECT_TRUE(W.GetCreateBackupFiles());
    EXPECT_EQ(GetEnumProp(&W, GetPropInfo(&W, "LogPathType")), "ptProgram");
    std::string Names;
    // Builds one string with a space after each name, so the comparison covers the order of the
    // properties too.
    for (const TPropInfo* P : TzkDebugLogger::StaticClass()->Props()) Names += P->Name + " ";
    EXPECT_EQ(Names,
              "Enabled LogFilePathPrefix LogFileNameDontUseAppPrefix LogPathType LogFileName "
              "CreateBackupFiles BakFileMode MaxLogFileSize AlwaysCheckLogFileSize ");
}

TEST(LibraryStartUp, DebugControllerThenLogWriterAttachedAndSwitchedOff) {
    TempFolder Dir;
    // The overrides come before InitializeLibrary, because the writer made during start-up takes
    // its default log name from the library's file name.
    auto OwnFile = station::test::Override(SetMyFileNameOverride, Dir / "libLUMO4.so");
    std::vector<std::string> Out;
    auto Captured = station::test::Override(SetStdOutSink, [&](std::string_view Line) { Out.emplace_back(Line); });
    EXPECT_EQ(ZkDebugController(), nullptr);
    InitializeLibrary();
    ASSERT_NE(ZkDebugController(), nullptr);
    ASSERT_NE(DebugLogger(), nullptr);
    EXPECT_FALSE(DebugLogger()->GetEnabled());
    EXPECT_TRUE(ZkDebugController()->HasObservers());
    EXPECT_EQ(DebugLogger()->GetLogFileName(), Dir / "libLUMO4_Log.txt");
    ZkDebugController()->Debug(nullptr, "quiet", dmtInfo);
    // The controller prints even though the attached writer is off and creates no file.
    EXPECT_EQ(Out, (std::vector<std::string>{"quiet"}));
    EXPECT_FALSE(std::filesystem::exists(Dir / "libLUMO4_Log.txt"));
    FinalizeLibrary();
    EXPECT_EQ(ZkDebugController(), nullptr);
    EXPECT_EQ(DebugLogger(), nullptr);
}

}  // namespace
}  // namespace lumo
