/*
 * Runs the CSV logger against real files in a temporary folder and compares what they hold, mostly
 * byte for byte. A logger is opened with its device and extra columns, given the device's
 * attributes, fed results and closed; results travel down a chain of loggers while a write error
 * can be read from the top. The tests pin how cells are quoted, how a free file name is found and
 * how a failed write ends the output of a file. Others cover threads, clearing old logs and
 * creating folders. Time and file size limits are replaced for the length of a scope where a test
 * depends on them.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <thread>

#include "foundation/Clock.h"
#include "foundation/SystemLog.h"
#include "framework/tests/TestSupport.h"
#include "framework/VLTCSVLogger.h"
#include "framework/VLTUtil.h"

using foundation::Dictionary;

namespace {

// The columns between the device attributes and the extras. Every header cell ends in a comma, the
// last one too, and the space after the first comma belongs to the compared text. There is no line
// end, so that a test can append its extra keys.
const char* const kFixed = "runIndex, sn,site,test,subtest,number,expected,value,PF,fail message,";

// Sets neither a fail message nor extras. The tests rely on both: an untouched message is written
// as "" and absent extras as empty cells.
VLTestResultPtr fullResult(int32_t code = kVLTResultPass) {
    auto r = std::make_shared<VLTestResult>();
    r->setRunIndex(3);
    r->setSerialNumber(std::string("SN1"));
    r->setSiteName(std::string("site1"));
    r->setTestName(std::string("Step"));
    r->setSubTestName(std::string("sub"));
    r->setTestNumber(std::string("2.1"));
    r->setExpected(std::string("OK"));
    r->setActual(std::string("1"));
    r->setResult(code);
    return r;
}

// Records what reaches it from the logger above.
class RecordingLogger : public VLTLogger {
public:
    // Copies of the keys passed to open, kept so that a test can compare them. The overrides call
    // nothing further, so this logger ends its chain.
    std::vector<std::string> openedDeviceKeys, openedExtraKeys;
    int logged = 0, closed = 0;
    bool open(const std::vector<std::string>& d, const std::vector<std::string>& e, foundation::ErrorRef) override {
        openedDeviceKeys = d;
        openedExtraKeys = e;
        return true;
    }
    void log(const VLTestResultPtr&) override { ++logged; }
    bool close(foundation::ErrorRef) override {
        ++closed;
        return true;
    }
};

}  // namespace

TEST(VLTCSVLogger, HeaderAndLinesByteExact) {
    TempDir dir;
    VLTCSVLogger logger(dir.file("log.csv"));
    ASSERT_TRUE(logger.open({"A", "B"}, {"return"}, nullptr));
    // Columns come from open, values from here. B has a column but no value and prints (null); C
    // has a value but no column and is left out.
    logger.startDevice({{"A", "a1"}, {"C", "unused"}});

    auto pass = fullResult();
    pass->setExtras(Dictionary{{"return", "raw reply"}});
    logger.log(pass);
    // Not applicable is marked P, like a pass.
    logger.log(fullResult(kVLTResultNotApplicable));

    auto runtime = std::make_shared<VLTestResult>();  // absent texts keep their columns
    runtime->setRunIndex(4);
    runtime->setSubTestName(std::string("runtime error"));
    runtime->setActual(std::string("run time error"));
    runtime->setFailMessage(std::string("said \"no\""));
    // Extras that are present but lack the key give (null), whereas a result without extras gives
    // an empty cell. No result code was set on this one, and it is marked F.
    runtime->setExtras(Dictionary{});
    logger.log(runtime);

    auto noMessage = fullResult(kVLTResultFail);
    // A message that is explicitly absent prints as "(null)" inside the quotes, unlike the
    // untouched one, which prints as "".
    noMessage->setFailMessage(std::nullopt);
    logger.log(noMessage);
    auto odd = fullResult(7);
    logger.log(odd);

    EXPECT_EQ(readFile(dir.file("log.csv")),
              std::string("A,B,") + kFixed + "return,\n" +
                  "a1,(null),3,SN1,site1,Step,sub,2.1,OK,1,P,\"\",raw reply,\n"
                  "a1,(null),3,SN1,site1,Step,sub,2.1,OK,1,P,\"\",,\n"  // no extras: empty cells
                  "a1,(null),4,,,,runtime error,,,run time error,F,\"said \"\"no\"\"\",(null),\n"
                  "a1,(null),3,SN1,site1,Step,sub,2.1,OK,1,F,\"(null)\",,\n"
                  "a1,(null),3,SN1,site1,Step,sub,2.1,OK,1,,\"\",,\n");  // an odd code: an empty mark
}

// A cell that holds a comma, double quote, CR or LF is quoted, so the row keeps its columns; the
// extra that the steps quote themselves is written as it is, and every other cell is written
// bare. An extra's value that only looks quoted is quoted again, so it reads back as it was set.
TEST(VLTCSVLogger, CellsThatWouldSplitTheRowAreQuoted) {
    // Each row holds what follows the device cell and the run index, which the comparison adds.
    // The same extra, "a,""b""", appears twice: flagged as quoted by the step it is written
    // unchanged, and without the flag it gets outer quotes and each of its quotes is doubled.
    const struct {
        std::string serial, actual, extra;
        bool quotedByStep;
        std::string row;
    } cases[] = {
        {"SN1", "0", "plain", false, "SN1,site1,Step,sub,2.1,OK,0,P,\"\",plain,"},
        {"1234,5678", "0, 400 mV", "\"a,\"\"b\"\"\"", true,
         "\"1234,5678\",site1,Step,sub,2.1,OK,\"0, 400 mV\",P,\"\",\"a,\"\"b\"\"\","},
        {"say \"x\"", "0\r\n1", "a,b", false, "\"say \"\"x\"\"\",site1,Step,sub,2.1,OK,\"0\r\n1\",P,\"\",\"a,b\","},
        {"\"x\"", "0\r", "\"a\"b\"", false, "\"\"\"x\"\"\",site1,Step,sub,2.1,OK,\"0\r\",P,\"\",\"\"\"a\"\"b\"\"\","},
        {"SN1", "0", "\"x\"", false, "SN1,site1,Step,sub,2.1,OK,0,P,\"\",\"\"\"x\"\"\","},
        {"SN1", "0", "\"a,\"\"b\"\"\"", false, "SN1,site1,Step,sub,2.1,OK,0,P,\"\",\"\"\"a,\"\"\"\"b\"\"\"\"\"\"\","},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        TempDir dir;
        VLTCSVLogger logger(dir.file("log.csv"));
        // Names the extras whose values arrive already quoted. The flag belongs to the key, not to
        // a single result.
        if (c.quotedByStep) logger.setQuotedExtraKeys({"return"});
        // Device column names and their values follow the same quoting rule as the result cells.
        ASSERT_TRUE(logger.open({"Dock,Name"}, {"return"}, nullptr));
        logger.startDevice({{"Dock,Name", "a\nb"}});
        auto result = fullResult();
        result->setSerialNumber(c.serial);
        result->setActual(c.actual);
        result->setFailMessage(std::string());
        result->setExtras(Dictionary{{"return", c.extra}});
        logger.log(result);
        EXPECT_EQ(readFile(dir.file("log.csv")),
                  std::string("\"Dock,Name\",") + kFixed + "return,\n\"a\nb\",3," + c.row + "\n");
    }
}

// The extra the steps quote keeps the logger's own texts as any extra: "(null)" where the result
// lacks it, an empty cell for a result without extras.
TEST(VLTCSVLogger, AQuotedExtraThatIsAbsentIsTheLoggersOwnCell) {
    TempDir dir;
    VLTCSVLogger logger(dir.file("log.csv"));
    logger.setQuotedExtraKeys({"return"});
    ASSERT_TRUE(logger.open({}, {"return", "other"}, nullptr));
    auto result = fullResult();
    // "other" is not among the quoted keys, so its value "y" is written as """y""". "return" is
    // among them but missing here, and its (null) stays bare.
    result->setExtras(Dictionary{{"other", "\"y\""}});
    logger.log(result);
    logger.log(fullResult());
    EXPECT_EQ(readFile(dir.file("log.csv")), std::string(kFixed) + "return,other,\n" +
                                                 "3,SN1,site1,Step,sub,2.1,OK,1,P,\"\",(null),\"\"\"y\"\"\",\n"
                                                 "3,SN1,site1,Step,sub,2.1,OK,1,P,\"\",,,\n");
}

TEST(VLTCSVLogger, OpenCloseAndDroppedLines) {
    TempDir dir;
    std::string path = dir.file("log.csv");
    VLTCSVLogger logger(path);
    logger.log(fullResult());  // closed: dropped
    // Neither the constructor nor a dropped line creates the file; open does.
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(logger.open({}, {}, nullptr));
    ASSERT_TRUE(logger.open({}, {}, nullptr));  // already open: no second header
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask removes the file type bits. The owner has all rights, and group and others have
    // none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    logger.log(fullResult());
    ASSERT_TRUE(logger.close(nullptr));
    logger.log(fullResult());  // dropped again
    // The new header may name other columns than the first one, so the lines below it follow a
    // different layout from those above.
    ASSERT_TRUE(logger.open({}, {"x"}, nullptr));  // reopening appends a second header
    logger.close(nullptr);

    const std::string line = "3,SN1,site1,Step,sub,2.1,OK,1,P,\"\",\n";
    // Three results were logged but one line is expected, because two came while the logger was
    // closed.
    EXPECT_EQ(readFile(path), std::string(kFixed) + "\n" + line + kFixed + "x,\n");
}

TEST(VLTCSVLogger, AFileThatCannotBeOpenedIsLoggedAndReported) {
    TempDir dir;
    const std::string path = dir.file("missing-folder/log.csv");
    VLTCSVLogger logger(path);
    foundation::SystemLogCapture log;
    foundation::ErrorPtr error;
    // Opening does not create the missing parent folder. The system log line names the path alone;
    // the reason is in the error's description, and the errno is in its underlying error.
    EXPECT_FALSE(logger.open({"A"}, {}, &error));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"In CSV logger, unable to open file " + path + " for write"});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), VLTFrameworkErrorDomain);
    EXPECT_EQ(error->code(), kVLTErrorLogFile);  // the host tells a log that failed from other load failures
    EXPECT_EQ(error->description(), "cannot open " + path + " for write: No such file or directory");
    ASSERT_TRUE(error->underlyingError());
    EXPECT_EQ(error->underlyingError()->code(), ENOENT);
}

// The plain name and _2 are taken by CSV files and _3 by a system log, so the first free number is
// 4.
TEST(VLTCSVLogger, ANameAlreadyTakenIsNeverWrittenToTheNextFreeNumberIs) {
    TempDir dir;
    const std::string earlier = dir.write("DPLog_2026-01-02_03:04:05.csv", "an earlier run\n");
    dir.write("DPLog_2026-01-02_03:04:05_2.csv", "another\n");
    // A system log without its CSV log: its number is no CSV log's either, so each run's pair
    // shares one.
    dir.write("DPLog_2026-01-02_03:04:05_3_system.log", "a system log\n");
    // Three loggers of one name, as runs that start in the same second make them.
    std::vector<std::unique_ptr<VLTCSVLogger>> loggers;
    // The loggers stay open together, and each must see the file that the one before it has just
    // created. path() gives the name that was chosen, not the one asked for.
    for (int i = 0; i < 3; ++i) {
        loggers.push_back(std::make_unique<VLTCSVLogger>(earlier));
        ASSERT_TRUE(loggers.back()->open({}, {}, nullptr));
        loggers.back()->log(fullResult());
    }
    EXPECT_EQ(loggers[0]->path(), dir.file("DPLog_2026-01-02_03:04:05_4.csv"));
    EXPECT_EQ(loggers[1]->path(), dir.file("DPLog_2026-01-02_03:04:05_5.csv"));
    EXPECT_EQ(loggers[2]->path(), dir.file("DPLog_2026-01-02_03:04:05_6.csv"));
    for (auto& logger : loggers) logger->close(nullptr);
    // Had the search run again, this would have taken _7. A logger that has already claimed its
    // file returns to it.
    ASSERT_TRUE(loggers[0]->open({}, {}, nullptr));  // its own file again: appended to
    loggers[0]->close(nullptr);

    EXPECT_EQ(readFile(earlier), "an earlier run\n");
    EXPECT_EQ(readFile(dir.file("DPLog_2026-01-02_03:04:05_2.csv")), "another\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("DPLog_2026-01-02_03:04:05_3.csv")));
    const std::string own = std::string(kFixed) + "\n3,SN1,site1,Step,sub,2.1,OK,1,P,\"\",\n";
    // Reopening added a second header below the one line.
    EXPECT_EQ(readFile(loggers[0]->path()), own + kFixed + "\n");
    EXPECT_EQ(readFile(loggers[2]->path()), own);
}

// A .csv ending is replaced by _system.log and a name without it gets _system.log appended. A
// number such as _2 stays in front, which keeps the two logs of a run paired.
TEST(VLTCSVLogger, SystemLogPathBesideTheCsvLog) {
    EXPECT_EQ(VLTCSVLogger::systemLogPathBeside("/tmp/logs/DPLog_2026-01-02_03:04:05.csv"),
              "/tmp/logs/DPLog_2026-01-02_03:04:05_system.log");
    EXPECT_EQ(VLTCSVLogger::systemLogPathBeside("/tmp/logs/DPLog_2026-01-02_03:04:05_2.csv"),
              "/tmp/logs/DPLog_2026-01-02_03:04:05_2_system.log");
    EXPECT_EQ(VLTCSVLogger::systemLogPathBeside("/tmp/logs/results"), "/tmp/logs/results_system.log");
}

// While it lives, the files of this process cannot grow past `bytes` (writes past it fail with
// EFBIG, SIGXFSZ ignored as the host program ignores it).
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops, since by default SIGXFSZ ends the process.
    // Only the soft limit is lowered: a process without privileges may raise it again up to the
    // hard limit, which the destructor depends on. The limit holds for the whole process, not just
    // for the log under test.
    explicit FileSizeLimit(rlim_t bytes) : previous_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        // The limit goes back first, so no write can meet the low limit with the old signal action
        // in place.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int);
};

// The chain is top, logger, lower. The error arises in the middle and has to be readable from the
// top, while results go on to the bottom.
TEST(VLTCSVLogger, AFileThatTakesNothingIsNotedOnceAndResultsStillGoDown) {
    TempDir dir;
    const std::string path = dir.file("log.csv");
    auto lower = std::make_shared<RecordingLogger>();
    auto logger = std::make_shared<VLTCSVLogger>(path);
    logger->setLowerLogger(lower);
    VLTLogger top;
    top.setLowerLogger(logger);
    foundation::SystemLogCapture log;
    EXPECT_EQ(top.writeError(), nullptr);
    {
        const FileSizeLimit none(0);  // every write: EFBIG
        // Opening still succeeds, because the file itself could be created; the failed header
        // shows up in writeError instead.
        ASSERT_TRUE(logger->open({}, {}, nullptr));  // the header already fails
        logger->log(fullResult());
        logger->log(fullResult(kVLTResultFail));
    }
    EXPECT_EQ(lower->logged, 2);
    // One line in the system log, although a header and two results were lost.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"In CSV logger, unable to write file " + path + ": File too large"});
    const foundation::ErrorPtr error = top.writeError();  // reachable through the chain
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::kPOSIXErrorDomain);
    EXPECT_EQ(error->code(), EFBIG);
    logger->close(nullptr);
    // Compares pointers: it is the same error object, not an equal one.
    EXPECT_EQ(top.writeError(), error);  // kept after closing
    EXPECT_EQ(readFile(path), "");
}

TEST(VLTCSVLogger, ALineThatDoesNotFitIsTakenBackWholeAndNothingFollowsIt) {
    TempDir dir;
    const std::string path = dir.file("log.csv");
    VLTCSVLogger logger(path);
    foundation::SystemLogCapture log;
    ASSERT_TRUE(logger.open({}, {}, nullptr));
    logger.log(fullResult());
    const std::string written = readFile(path);
    // A result with nothing but its run index: "3,,,,,,,,P,"",\n", 15 bytes.
    auto shortPass = std::make_shared<VLTestResult>();
    shortPass->setRunIndex(3);
    shortPass->setResult(kVLTResultPass);
    {
        // The file may grow by 15 bytes more: a full line does not fit, the short one would.
        const FileSizeLimit limit(written.size() + 15);
        // This line takes 36 bytes and there is room for 15, so a part of it may reach the file
        // before the write fails. That part has to be cut off again, or the file would end in half
        // a row.
        logger.log(fullResult(kVLTResultFail));
        logger.log(shortPass);  // fits, but would read as if the failed line had never been
    }
    logger.log(fullResult(kVLTResultNotApplicable));  // room again: still nothing after the failure
    logger.close(nullptr);
    // Opening succeeds, yet no second header is written. The failure stays with the logger, not
    // with one opening of the file.
    ASSERT_TRUE(logger.open({}, {}, nullptr));  // nor after opening the file again
    logger.log(shortPass);
    logger.close(nullptr);

    // The file is exactly as it was before the first failure, even though three later results
    // would have fitted.
    EXPECT_EQ(readFile(path), written);
    ASSERT_TRUE(logger.writeError());
    EXPECT_EQ(logger.writeError()->code(), EFBIG);
    // The system log repeats the error's description behind a prefix, once for the whole test.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"In CSV logger, " + logger.writeError()->description()});
    EXPECT_NE(logger.writeError()->description().find("unable to write file " + path + ": "), std::string::npos);
}

TEST(VLTCSVLogger, ChainPassesCallsDownButNotStartDevice) {
    TempDir dir;
    auto lower = std::make_shared<RecordingLogger>();
    // These keys must not show up in the lower logger's open, which receives the caller's keys.
    lower->setExtraKeys({"lowerOwn"});
    VLTCSVLogger logger(dir.file("log.csv"));
    logger.setLowerLogger(lower);
    ASSERT_TRUE(logger.open({"A"}, {"return"}, nullptr));
    EXPECT_EQ(lower->openedDeviceKeys, std::vector<std::string>{"A"});
    EXPECT_EQ(lower->openedExtraKeys, std::vector<std::string>{"return"});  // this logger's own keys

    logger.startDevice({{"A", "1"}});
    // Attributes stay with the logger they are given to, so each logger in a chain needs its own
    // startDevice call.
    EXPECT_TRUE(lower->deviceAttributes().empty());
    logger.log(fullResult());
    logger.close(nullptr);
    logger.log(fullResult());  // not written, still passed on
    EXPECT_EQ(lower->logged, 2);
    EXPECT_EQ(lower->closed, 1);

    // A logger with nothing below it ends the chain and reports success.
    VLTLogger bare;
    EXPECT_TRUE(bare.open({"A"}, {}, nullptr));
    EXPECT_TRUE(bare.close(nullptr));
}

TEST(VLTCSVLogger, LinesFromManyThreadsNeverInterleave) {
    TempDir dir;
    VLTCSVLogger logger(dir.file("log.csv"));
    ASSERT_TRUE(logger.open({}, {"return"}, nullptr));
    constexpr int kThreads = 4, kLines = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop changes it while the threads
        // run. Each thread fills its extra with a letter of its own.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                auto r = fullResult();
                r->setExtras(Dictionary{{"return", std::string(200, static_cast<char>('a' + t))}});
                logger.log(r);
            }
        });
    }
    for (auto& th : threads) th.join();
    logger.close(nullptr);
    std::istringstream in(readFile(dir.file("log.csv")));
    std::string line;
    // Skips the header, which has no block of letters.
    std::getline(in, line);
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        // The last 201 characters are the 200 letters and the closing comma. If two threads'
        // writes had mixed, the block would hold different letters or be broken by other cells.
        // The count then shows that none of the 4 times 50 lines was lost.
        std::string tail = line.substr(line.size() - 201);
        EXPECT_EQ(tail, std::string(200, tail[0]) + ",");
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(VLTLogger, ClearLogsRemovesEntriesOlderThanTwelveHours) {
    TempDir dir;
    auto clock = std::make_shared<foundation::VirtualClock>(std::chrono::system_clock::now());
    // Puts the virtual clock in place of the current one, so that the ages set here and the limit
    // in clearLogs are measured from the same moment.
    foundation::ScopedClock use(clock);
    auto age = [&](const std::string& name, int hours) {
        auto t = std::chrono::system_clock::to_time_t(clock->now() - std::chrono::hours(hours));
        struct timespec times[2] = {{t, 0}, {t, 0}};
        // AT_SYMLINK_NOFOLLOW sets the time of a link itself. Without it, ageing logs/link would
        // change its target.
        ASSERT_EQ(utimensat(AT_FDCWD, dir.file(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
    };
    std::filesystem::create_directories(dir.path() / "logs/old/inner");
    std::filesystem::create_directories(dir.path() / "logs/fresh");
    std::filesystem::create_directories(dir.path() / "target");
    dir.write("logs/13h.csv", "x");
    dir.write("logs/11h.csv", "x");
    dir.write("logs/fresh/13h.csv", "x");
    dir.write("logs/old/inner/new.csv", "x");
    dir.write("target/keep.csv", "x");
    std::filesystem::create_directory_symlink(dir.path() / "target", dir.path() / "logs/link");
    // Ages are set after everything has been created, because adding an entry renews the
    // modification time of its folder. 13 and 11 hours lie on either side of the limit.
    age("logs/13h.csv", 13);
    age("logs/11h.csv", 11);
    age("logs/fresh/13h.csv", 13);
    // The folder's own age decides: it goes with all it holds, the new file in inner included.
    age("logs/old", 13);
    age("logs/link", 13);
    age("target/keep.csv", 13);

    VLTLogger::clearLogs(dir.file("logs"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "logs/13h.csv"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "logs/11h.csv"));
    // A folder that is young enough stays but is searched, and the old file in it goes.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "logs/fresh/13h.csv"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "logs/fresh"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "logs/old"));
    // is_symlink looks at the link itself, whereas exists would follow it.
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "logs/link"));
    // Also 13 hours old, but reached through the link alone: the link is removed and not followed.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "target/keep.csv"));
}

TEST(VLTLogger, CreateLogPath) {
    TempDir dir;
    foundation::SystemLogCapture log;
    EXPECT_TRUE(VLTLogger::createLogPath(dir.file("a/b/c"), nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a/b/c"));
    EXPECT_TRUE(VLTLogger::createLogPath(dir.write("file", "x"), nullptr));  // anything existing will do
    foundation::ErrorPtr error;
    // The parent of this path is the plain file written above, so no folder can be made in it.
    EXPECT_FALSE(VLTLogger::createLogPath(dir.file("file/sub"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "cannot create folder " + dir.file("file/sub") + ": Not a directory");
    // One line per call, the failed one included. The check stands before the next call, which
    // would add a fourth.
    EXPECT_EQ(log.lines(), std::vector<std::string>(3, "createLogPath called"));

    // "~" names the folder the CSV logger writes into, never a folder called "~".
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // HOME now points into the temporary folder, so expanding "~" creates nothing in the real home
    // folder.
    setenv("HOME", dir.file("home").c_str(), 1);
    EXPECT_TRUE(VLTLogger::createLogPath("~/logs", nullptr));
    EXPECT_EQ(VLTCSVLogger("~/logs/x.csv").path(), dir.file("home/logs/x.csv"));
    setenv("HOME", home.c_str(), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "home/logs"));
    // A path taken literally would have left a folder called "~" in the working folder.
    EXPECT_FALSE(std::filesystem::exists("~"));
}

TEST(VLTCSVLogger, TimeStampedFileNameAndHomeExpansion) {
    auto clock = std::make_shared<foundation::VirtualClock>(
        std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));  // 2023-11-14 22:13:20 UTC
    foundation::ScopedClock use(clock);
    // The stamp comes from the virtual clock. The name is the given prefix, an underscore, date
    // and time, and .csv.
    EXPECT_EQ(VLTCSVLogger::timeStampedFileName("/tmp/Displayport/logs/DPLog"),
              "/tmp/Displayport/logs/DPLog_2023-11-14_22:13:20.csv");
    setenv("HOME", "/home/tester", 1);
    EXPECT_EQ(VLTCSVLogger("~/x.csv").path(), "/home/tester/x.csv");
    // A "~" that does not begin the path is an ordinary character.
    EXPECT_EQ(VLTCSVLogger("/a/~b.csv").path(), "/a/~b.csv");
}
