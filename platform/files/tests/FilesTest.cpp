#include "files/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "testing/FileFaults.h"
#include "testing/SaveTargets.h"
#include "testing/TempFolder.h"

namespace station::files {
namespace {

using test::FileCall;
using test::FileFaults;
using test::Listing;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

std::vector<std::string> Names(const std::vector<std::string>& Listed) {
    std::vector<std::string> Out;
    for (const std::string& L : Listed) Out.push_back(L.substr(0, L.find(' ')));
    return Out;
}

bool HasTemp(const std::string& Dir) {
    for (const std::string& Name : Names(Listing(Dir)))
        if (Name.find(".tmp-") != std::string::npos) return true;
    return false;
}

ino_t Inode(const std::string& Path) {
    struct stat St {};
    return ::stat(Path.c_str(), &St) == 0 ? St.st_ino : 0;
}

// Names taken by anything (a file, another user's file, a FIFO, a link to nothing) are skipped
// without being opened: their content stays and a FIFO does not hold the creation.
TEST(CreateOwnFileTest, TakenNamesAreSkippedNeverOpened) {
    TempFolder Dir;
    WriteFile(Dir / "log.csv", "theirs");
    ASSERT_EQ(::chmod((Dir / "log.csv").c_str(), 0), 0);
    ASSERT_EQ(::mkfifo((Dir / "log_2.csv").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("nowhere", (Dir / "log_3.csv").c_str()), 0);
    const auto Name = [&](int Attempt) {
        return Attempt == 0 ? Dir / "log.csv" : Dir / ("log_" + std::to_string(Attempt + 1) + ".csv");
    };
    OwnFile File = CreateOwnFile(Name, 10, O_WRONLY | O_APPEND, 0640);
    ASSERT_EQ(File.error, 0) << ErrorText(File.error);
    EXPECT_EQ(File.path, Dir / "log_4.csv");
    ::close(File.fd);
    ::chmod((Dir / "log.csv").c_str(), 0600);
    EXPECT_EQ(ReadFile(Dir / "log.csv"), "theirs");
    EXPECT_FALSE(std::filesystem::exists(Dir / "nowhere"));

    File = CreateOwnFile(Name, 3, O_WRONLY, 0640);
    EXPECT_EQ(File.fd, -1);
    EXPECT_EQ(File.error, EEXIST);
}

// A number whose companion name is taken (by a file or a FIFO) is skipped as well, so the file
// and the companion made after it share the first number free for both.
TEST(CreateOwnFileTest, ANameWhoseCompanionIsTakenIsSkipped) {
    TempFolder Dir;
    WriteFile(Dir / "log_system.log", "theirs");
    ASSERT_EQ(::mkfifo((Dir / "log_2_system.log").c_str(), 0600), 0);
    WriteFile(Dir / "log_3.csv", "theirs");
    const auto Name = [&](int Attempt) {
        return Attempt == 0 ? Dir / "log.csv" : Dir / ("log_" + std::to_string(Attempt + 1) + ".csv");
    };
    const auto Companion = [](const std::string& Path) { return Path.substr(0, Path.size() - 4) + "_system.log"; };
    OwnFile File = CreateOwnFile(Name, 10, O_WRONLY, 0640, Companion);
    ASSERT_EQ(File.error, 0) << ErrorText(File.error);
    EXPECT_EQ(File.path, Dir / "log_4.csv");
    ::close(File.fd);
    EXPECT_FALSE(std::filesystem::exists(Dir / "log.csv"));
    EXPECT_FALSE(std::filesystem::exists(Dir / "log_2.csv"));
    EXPECT_EQ(ReadFile(Dir / "log_system.log"), "theirs");

    File = CreateOwnFile(Name, 2, O_WRONLY, 0640, Companion);
    EXPECT_EQ(File.fd, -1);
    EXPECT_EQ(File.error, EEXIST);
}

TEST(ReadRegularFileTest, AnythingButARegularFileIsRefusedWithoutWaiting) {
    TempFolder Dir;
    ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0600), 0);
    WriteFile(Dir / "file", "text\n");
    std::string Data;
    EXPECT_EQ(ReadRegularFile(Dir / "fifo", Data), kNotRegular);
    EXPECT_EQ(ReadRegularFile(Dir.Path(), Data), EISDIR);
    EXPECT_EQ(ReadRegularFile("/dev/null", Data), kNotRegular);
    EXPECT_EQ(ReadRegularFile(Dir / "missing", Data), ENOENT);
    EXPECT_EQ(ReadRegularFile(Dir / "file", Data, 3), EFBIG);
    Data.clear();
    EXPECT_EQ(ReadRegularFile(Dir / "file", Data), 0);
    EXPECT_EQ(Data, "text\n");
    EXPECT_EQ(ErrorText(kNotRegular), "not a regular file");
    int Fd = -1;
    EXPECT_EQ(OpenWithoutWaiting(Dir / "fifo", O_WRONLY), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(OpenRegularFile(Dir / "fifo", Fd), kNotRegular);
    EXPECT_EQ(Fd, -1);
}

// A failed read is named and nothing of the file is kept; an interrupted read is made again.
TEST(ReadRegularFileTest, ReadFaultsAreNamedAndNothingHalfReadIsKept) {
    TempFolder Dir;
    const std::string File = Dir / "big";
    const std::string Content(200 * 1024, 'x');  // read whole at the first read; the second finds the end
    WriteFile(File, Content);
    struct Case {
        const char* name;
        int failAt;  // 0: every read interrupted once
        int expected;
    };
    for (const Case& C : {Case{"EIO at the first read", 1, EIO}, Case{"EIO at the second read", 2, EIO},
                          Case{"EINTR at every read", 0, 0}}) {
        SCOPED_TRACE(C.name);
        FileFaults Faults;
        if (C.failAt > 0) Faults.FailAt(FileCall::Read, C.failAt, EIO);
        else Faults.Interrupt(FileCall::Read);
        std::string Data = "kept";
        EXPECT_EQ(ReadRegularFile(File, Data), C.expected);
        EXPECT_EQ(Data, C.expected == 0 ? "kept" + Content : "kept");
        char* Buffer = reinterpret_cast<char*>(1);
        size_t Size = 1;
        if (C.failAt > 0) Faults.FailAt(FileCall::Read, Faults.Count(FileCall::Read) + C.failAt, EIO);
        EXPECT_EQ(station_read_regular_file(File.c_str(), SIZE_MAX, &Buffer, &Size), C.expected);
        EXPECT_EQ(std::string(Buffer ? Buffer : "", Size), C.expected == 0 ? Content : "");
        std::free(Buffer);
    }
}

TEST(ReadRegularFileTest, TheCFormGivesABufferOfItsOwn) {
    TempFolder Dir;
    WriteFile(Dir / "file", "text\n");
    ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        size_t maxSize;
        int expected;
        const char* content;
    };
    for (const Case& C : {Case{Dir / "file", 5, 0, "text\n"}, Case{Dir / "file", 4, EFBIG, ""},
                          Case{Dir / "fifo", 100, STATION_FILE_NOT_REGULAR, ""}, Case{Dir.Path(), 100, EISDIR, ""},
                          Case{Dir / "missing", 100, ENOENT, ""}}) {
        SCOPED_TRACE(C.path);
        char* Data = nullptr;
        size_t Size = 99;
        EXPECT_EQ(station_read_regular_file(C.path.c_str(), C.maxSize, &Data, &Size), C.expected);
        EXPECT_EQ(Size, std::strlen(C.content));
        EXPECT_STREQ(Data ? Data : "", C.content);  // NUL after the bytes
        EXPECT_EQ(Data == nullptr, C.expected != 0);
        std::free(Data);
    }
}

// Every caller that makes a folder gets the same answer for the same tree.
TEST(MakeFoldersTest, OneAnswerForEachTree) {
    TempFolder Dir;
    WriteFile(Dir / "file", "x");
    ASSERT_TRUE(std::filesystem::create_directory(Dir / "there"));
    ASSERT_EQ(::symlink("there", (Dir / "to-there").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (Dir / "dangling").c_str()), 0);
    struct Case {
        std::string path;
        int expected;
    };
    for (const Case& C : {Case{Dir / "a/b/c", 0}, Case{Dir / "a/b/c", 0}, Case{Dir / "d/e//f/", 0},
                          Case{Dir / "there", 0}, Case{Dir / "to-there/g", 0}, Case{"", ENOENT},
                          Case{Dir / "file", ENOTDIR}, Case{Dir / "file/h", ENOTDIR}, Case{Dir / "dangling", ENOTDIR},
                          Case{Dir / "dangling/i", ENOTDIR}}) {
        SCOPED_TRACE(C.path);
        EXPECT_EQ(MakeFolders(C.path), C.expected);
        EXPECT_EQ(station_make_folders(C.path.c_str()), C.expected);
        if (C.expected == 0) {
            EXPECT_TRUE(std::filesystem::is_directory(C.path));
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(Dir / "there/g"));

    // A refused step is its errno; the parents made before it stay.
    FileFaults Faults;
    const auto Steps = std::count(Dir.Path().begin(), Dir.Path().end(), '/');  // of the temporary folder
    Faults.FailAt(FileCall::Mkdir, static_cast<int>(Steps) + 3, EACCES);
    EXPECT_EQ(MakeFolders(Dir / "j/k/l/m"), EACCES);
    EXPECT_TRUE(std::filesystem::is_directory(Dir / "j/k"));
    EXPECT_FALSE(std::filesystem::exists(Dir / "j/k/l"));
}

TEST(RemoveFileTest, RemovesOrSaysWhyNot) {
    TempFolder Dir;
    WriteFile(Dir / "file", "x");
    ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(RemoveFile(Dir / "file"), 0);
    EXPECT_EQ(station_remove_file((Dir / "fifo").c_str()), 0);
    EXPECT_EQ(RemoveFile(Dir / "file"), ENOENT);
    EXPECT_EQ(RemoveFile(Dir.Path()), EISDIR);
    EXPECT_TRUE(Listing(Dir.Path()).empty());
}

// What stands at a path, with links followed and not (the C form gives the same), and a link's text.
TEST(StatusOfTest, EachKindWithAndWithoutItsLinksAndALinksText) {
    TempFolder Dir;
    WriteFile(Dir / "file", "abc");
    ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(Dir / "file", Dir / "link");
    std::filesystem::create_symlink(Dir / "none", Dir / "dangling");
    struct Case {
        std::string name;
        int followed;  // the errno, or 0 with Kind
        FileKind kind;
        int itself;
        FileKind linkKind;
    };
    const Case Cases[] = {
        {"file", 0, FileKind::Regular, 0, FileKind::Regular},
        {".", 0, FileKind::Folder, 0, FileKind::Folder},
        {"fifo", 0, FileKind::Fifo, 0, FileKind::Fifo},
        {"link", 0, FileKind::Regular, 0, FileKind::Link},
        {"dangling", ENOENT, {}, 0, FileKind::Link},
        {"none", ENOENT, {}, ENOENT, {}},
        {"file/x", ENOTDIR, {}, ENOTDIR, {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.name);
        FileStatus Status;
        ASSERT_EQ(StatusOf(Dir / C.name, Status), C.followed);
        if (C.followed == 0) {
            EXPECT_EQ(Status.kind, C.kind);
        }
        ASSERT_EQ(StatusOf(Dir / C.name, Status, false), C.itself);
        if (C.itself == 0) {
            EXPECT_EQ(Status.kind, C.linkKind);
        }
        EXPECT_EQ(IsRegularFile(Dir / C.name), C.followed == 0 && C.kind == FileKind::Regular);
        EXPECT_EQ(IsFolder(Dir / C.name), C.followed == 0 && C.kind == FileKind::Folder);
    }
    struct stat St {};
    ASSERT_EQ(::stat((Dir / "file").c_str(), &St), 0);
    station_file_status C{};
    ASSERT_EQ(station_file_status_of((Dir / "link").c_str(), 1, &C), 0);
    EXPECT_EQ(C.kind, STATION_FILE_REGULAR);
    EXPECT_EQ(C.size, 3);
    EXPECT_EQ(C.inode, St.st_ino);
    EXPECT_EQ(C.modified.tv_nsec, St.st_mtim.tv_nsec);
    EXPECT_EQ(station_file_status_of((Dir / "link").c_str(), 0, &C), 0);
    EXPECT_EQ(C.kind, STATION_FILE_LINK);
    EXPECT_EQ(station_file_status_of((Dir / "none").c_str(), 0, &C), ENOENT);
    std::string Target;
    EXPECT_EQ(ReadLink(Dir / "link", Target), 0);
    EXPECT_EQ(Target, Dir / "file");
    EXPECT_EQ(ReadLink(Dir / "file", Target), EINVAL);
    const std::string Long(600, 'x');
    std::filesystem::create_symlink(Long, Dir / "long");
    EXPECT_EQ(ReadLink(Dir / "long", Target), 0);
    EXPECT_EQ(Target, Long);
}

// A listing names what the folder holds, or why it cannot: the seam fails it like the kernel.
TEST(ListFolderTest, NamesTheEntriesOrSaysWhyNot) {
    TempFolder Dir;
    WriteFile(Dir / "b", "");
    WriteFile(Dir / ".a", "");
    std::filesystem::create_directory(Dir / "c");
    std::vector<std::string> Names = {"left over"};
    ASSERT_EQ(ListFolder(Dir.Path(), Names), 0);
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, (std::vector<std::string>{".a", "b", "c"}));
    EXPECT_EQ(ListFolder(Dir / "none", Names), ENOENT);
    EXPECT_EQ(ListFolder(Dir / "b", Names), ENOTDIR);
    EXPECT_TRUE(Names.empty());
    FileFaults Faults;
    Faults.FailAt(FileCall::List, 1, EACCES);
    EXPECT_EQ(ListFolder(Dir.Path(), Names), EACCES);
    EXPECT_TRUE(Names.empty());
    EXPECT_EQ(ListFolder(Dir.Path(), Names), 0);
    EXPECT_EQ(Names.size(), 3u);
}

// The old-entry walk: old files and links go, an old folder goes whole, a new folder keeps what
// is new in it, and a link is never followed. A delete the seam fails leaves its entry.
TEST(RemoveOlderThanTest, OldEntriesGoAndLinksAreNotFollowed) {
    TempFolder Dir, Outside;
    const int64_t Cutoff = 1'000'000'000;
    const auto Age = [](const std::string& Path, int64_t Seconds) {
        const timespec Times[2] = {{Seconds, 0}, {Seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), Times, AT_SYMLINK_NOFOLLOW), 0) << Path;
    };
    const auto Build = [&] {
        WriteFile(Outside / "old", "keep");
        Age(Outside / "old", Cutoff - 10);
        WriteFile(Dir / "old", "");
        WriteFile(Dir / "new", "");
        std::filesystem::create_directories(Dir / "oldFolder/sub");
        WriteFile(Dir / "oldFolder/sub/new", "");
        std::filesystem::create_directory(Dir / "newFolder");
        WriteFile(Dir / "newFolder/old", "");
        WriteFile(Dir / "newFolder/new", "");
        std::filesystem::create_symlink(Outside.Path(), Dir / "newLink");
        std::filesystem::create_symlink(Outside.Path(), Dir / "oldLink");
        for (const char* Old : {"old", "oldFolder", "newFolder/old", "oldLink"}) Age(Dir / Old, Cutoff - 1);
        for (const char* New : {"new", "oldFolder/sub", "oldFolder/sub/new", "newFolder", "newFolder/new", "newLink"})
            Age(Dir / New, Cutoff);
    };
    Build();
    EXPECT_EQ(RemoveOlderThan(Dir.Path(), Cutoff, 64), 0);
    std::vector<std::string> Names;
    ASSERT_EQ(ListFolder(Dir.Path(), Names), 0);
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, (std::vector<std::string>{"new", "newFolder", "newLink"}));
    ASSERT_EQ(ListFolder(Dir / "newFolder", Names), 0);
    EXPECT_EQ(Names, (std::vector<std::string>{"new"}));
    EXPECT_EQ(ReadFile(Outside / "old"), "keep");
    EXPECT_EQ(RemoveOlderThan(Dir / "none", Cutoff, 64), ENOENT);

    std::filesystem::remove_all(Dir / "newFolder");
    std::filesystem::remove_all(Dir / "newLink");
    Build();
    FileFaults Faults;
    Faults.FailFrom(FileCall::Unlink, 1, EACCES);
    EXPECT_EQ(RemoveOlderThan(Dir.Path(), Cutoff, 64), 0);
    EXPECT_TRUE(std::filesystem::exists(Dir / "old"));
    EXPECT_TRUE(std::filesystem::exists(Dir / "newFolder/old"));
    EXPECT_EQ(RemoveFile(Dir / "old"), EACCES);
    EXPECT_GT(Faults.Count(FileCall::Unlink), 4);
}

// A held folder is refused to every other holder until its holder ends.
TEST(HoldFolderTest, ASecondHolderIsRefusedUntilTheFirstEnds) {
    TempFolder Dir;
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) _exit(HoldFolder(Dir.Path()) == 0 ? 0 : 1);
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    EXPECT_EQ(HoldFolder(Dir.Path()), 0);  // the child's hold ended with it
    EXPECT_EQ(station_hold_folder(Dir.Path().c_str()), EWOULDBLOCK);
    WriteFile(Dir / "file", "");
    EXPECT_EQ(HoldFolder(Dir / "file"), ENOTDIR);
    EXPECT_EQ(HoldFolder(Dir / "none"), ENOENT);
}

// A replaced file: the new content under the previous mode, the previous version as ".bak"
// (made over the older one), links followed, no temporary file left.
TEST(ReplacementTest, ReplacesBesideAndKeepsTheBackup) {
    TempFolder Dir;
    const std::string File = Dir / "a.krd";
    WriteFile(File, "v1");
    WriteFile(Dir / "a.bak", "v0");
    ASSERT_EQ(::chmod(File.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("a.krd", (Dir / "link").c_str()), 0);
    Replacement R(Dir / "link", Backup::Keep);
    ASSERT_EQ(R.Error(), 0);
    EXPECT_EQ(R.Write("v"), 0);
    EXPECT_EQ(R.Write("2"), 0);
    EXPECT_EQ(ReadFile(File), "v1");
    EXPECT_EQ(R.Commit(), 0);
    EXPECT_TRUE(R.BackupMade());
    EXPECT_EQ(Listing(Dir.Path()),
              (std::vector<std::string>{"a.bak = v1", "a.krd = v2", "link -> a.krd"}));
    struct stat St {};
    ASSERT_EQ(::stat(File.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0640u);

    // Nothing there, and no backup asked: just the file.
    EXPECT_EQ(ReplaceFile(Dir / "new", "n"), 0);
    EXPECT_EQ(ReadFile(Dir / "new"), "n");
    EXPECT_FALSE(std::filesystem::exists(Dir / "new.bak"));
    EXPECT_EQ(BackupPathOf("/d.x/a.b.krd"), "/d.x/a.b.bak");
    EXPECT_EQ(BackupPathOf("/d.x/a"), "/d.x/a.bak");
    EXPECT_EQ(BackupPathOf("a.bak"), "a.bak.bak");
    char Backup[12];
    EXPECT_EQ(station_backup_path("d/log.txt", Backup, sizeof Backup), 0);
    EXPECT_STREQ(Backup, "d/log.bak");
    EXPECT_EQ(station_backup_path("d/longer.txt", Backup, sizeof Backup), ENAMETOOLONG);
}

// A save that fails anywhere leaves the path and its ".bak" as they were and no temporary file:
// every write, the sync and the rename, with a full disk, a size limit and a refusal.
TEST(ReplacementTest, AFailureAnywhereLeavesThePathAsItWas) {
    TempFolder Dir;
    const std::string File = Dir / "f";
    const std::string Data(200000, 'x');
    const auto Save = [&] {
        Replacement R(File, Backup::Keep);
        for (size_t At = 0; At < Data.size(); At += 50000)
            if (const int E = R.Write(std::string_view(Data).substr(At, 50000)); E != 0) return E;
        return R.Commit();
    };
    int Writes = 0;
    {
        FileFaults Count;
        WriteFile(File, "old");
        ASSERT_EQ(Save(), 0);
        Writes = Count.Count(FileCall::Write);
    }
    ASSERT_GE(Writes, 4);
    struct Fault {
        FileCall Call;
        int Error;
    };
    for (const Fault F : {Fault{FileCall::Write, ENOSPC}, Fault{FileCall::Write, EFBIG},
                          Fault{FileCall::Fsync, EIO}, Fault{FileCall::Rename, EIO}}) {
        const int Last = F.Call == FileCall::Write ? Writes : 1;
        for (int Nth = 1; Nth <= Last; ++Nth) {
            WriteFile(File, "old");
            WriteFile(File + ".bak", "older");
            FileFaults Faults;
            Faults.FailAt(F.Call, Nth, F.Error, F.Call == FileCall::Write ? 1000 : 0);
            EXPECT_EQ(Save(), F.Error) << Nth;
            EXPECT_EQ(Listing(Dir.Path()), (std::vector<std::string>{"f = old", "f.bak = older"})) << Nth;
        }
    }
    // EINTR at every write is no failure.
    FileFaults Faults;
    Faults.Interrupt(FileCall::Write);
    EXPECT_EQ(Save(), 0);
    EXPECT_EQ(ReadFile(File), Data);
    EXPECT_FALSE(HasTemp(Dir.Path()));
}

// A ".bak" name taken by a folder is skipped: the save holds.
TEST(ReplacementTest, ABackupNameTakenByAFolderIsSkipped) {
    TempFolder Dir;
    const std::string File = Dir / "f";
    WriteFile(File, "old");
    ASSERT_TRUE(std::filesystem::create_directory(File + ".bak"));
    EXPECT_EQ(ReplaceFile(File, "new", Backup::Keep), 0);
    EXPECT_EQ(Listing(Dir.Path()), (std::vector<std::string>{"f = new", "f.bak/"}));
}

// Where no hard link can be made (FAT, exFAT: EPERM), the backup is a copy under the previous
// file's mode: each save that succeeds leaves the version before it as ".bak". A copy that
// cannot be made fails the save, with the path and its ".bak" as they were.
TEST(ReplacementTest, WhereNoHardLinkCanBeMadeTheBackupIsACopy) {
    TempFolder Dir;
    const std::string File = Dir / "f.krd";
    WriteFile(File, "v0");
    ASSERT_EQ(::chmod(File.c_str(), 0640), 0);
    FileFaults Faults;
    Faults.FailFrom(FileCall::Link, 1, EPERM);
    for (const auto& [Version, Before] : {std::pair{"v1", "v0"}, std::pair{"v2", "v1"}, std::pair{"v3", "v2"}}) {
        EXPECT_EQ(ReplaceFile(File, Version, Backup::Keep), 0);
        EXPECT_EQ(Listing(Dir.Path()),
                  (std::vector<std::string>{std::string("f.bak = ") + Before, std::string("f.krd = ") + Version}));
        struct stat St {};
        ASSERT_EQ(::stat((Dir / "f.bak").c_str(), &St), 0);
        EXPECT_EQ(St.st_mode & 07777, 0640u);
    }
    EXPECT_GE(Faults.Count(FileCall::Link), 3);
    for (const FileCall Call : {FileCall::Read, FileCall::Write, FileCall::Fsync}) {
        Faults.FailAt(Call, Faults.Count(Call) + (Call == FileCall::Fsync ? 2 : 1), EIO);  // the copy's
        EXPECT_EQ(ReplaceFile(File, "v4", Backup::Keep), EIO);
        EXPECT_EQ(Listing(Dir.Path()), (std::vector<std::string>{"f.bak = v2", "f.krd = v3"}));
    }
}

// A pid no process has: a child that has ended and been waited for.
pid_t EndedPid() {
    const pid_t Child = ::fork();
    if (Child == 0) ::_exit(0);
    ::waitpid(Child, nullptr, 0);
    return Child;
}

// The next save of a path deletes only the temporary files of ended saves of it: the module's
// names whose program has ended and that nothing holds locked. A live program's (this one's,
// unlocked: the moment between its creation and its lock), other paths' and the user's own
// files named like temporary files stay.
TEST(ReplacementTest, KilledSavesTemporaryFilesAreCleanedByALaterSave) {
    TempFolder Dir;
    const std::string Ended = std::to_string(EndedPid());
    const std::string Mine = std::to_string(::getpid());
    const std::vector<std::string> Kept = {
        "f.krd.tmp-" + Ended + "-Lock01.station",  // locked: a program of another pid namespace
        "f.krd.tmp-" + Mine + "-Ab3dE9.station",    // this program's, not yet locked
        "f.krd.tmp-2024v1", "f.krd.tmp-Ab3dE9", "f.krd.tmp-XXXXXX", "f.krd.tmp-backup",
        "f.krd.tmp-" + Ended + "-Ab3dE9",           // not the module's name
        "f.krd.tmp-" + Ended + "-Ab3dE.station",
        "g.krd.tmp-" + Ended + "-Ab3dE9.station",   // another path's
    };
    for (const std::string& Name : Kept) WriteFile(Dir / Name, Name);
    WriteFile(Dir / ("f.krd.tmp-" + Ended + "-Ab3dE9.station"), "killed");
    WriteFile(Dir / ("f.krd.tmp-" + Ended + "-Zz9yX8.station"), "killed");
    const int Lock = ::open((Dir / Kept[0]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(Lock, LOCK_EX), 0);
    EXPECT_EQ(ReplaceFile(Dir / "f.krd", "new", Backup::Keep), 0);
    ::close(Lock);
    std::vector<std::string> Expected = Kept;
    Expected.push_back("f.krd");
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Names(Listing(Dir.Path())), Expected);
}

// Names of up to 255 bytes and paths of up to 4095 save with their backup beside them; where the
// backup's name or the room for the temporary file's would pass the limits, the save fails with
// ENAMETOOLONG, named with the limits, and nothing changes (no overwrite in place).
TEST(ReplacementTest, LongNamesSaveWithTheirBackupOrFailNamingTheLimit) {
    TempFolder Dir;
    // A folder whose path has Size bytes, under Dir.
    const auto FolderOf = [&](size_t Size) {
        std::string Path = Dir.Path();
        while (Path.size() < Size) {
            const size_t Left = Size - Path.size();  // a step takes a slash and at least a byte
            Path += "/" + std::string(Left <= 201 ? Left - 1 : std::min<size_t>(200, Left - 3), 'd');
            std::filesystem::create_directory(Path);
        }
        return Path;
    };
    const struct {
        size_t Folder, Name;
        const char* Extension;
        bool Saves;
    } Cases[] = {
        {0, 246, ".krd", true}, {0, 255, ".krd", true}, {0, 251, "", true},
        {0, 252, "", false},      // its ".bak" would have 256 bytes
        {3900, 194, ".krd", true},  // a path of 4095 bytes
        {4054, 40, ".krd", true},   // the longest folder that leaves room for a temporary name
        {4055, 39, ".krd", false},
    };
    for (const auto& C : Cases) {
        const std::string Folder = C.Folder == 0 ? Dir.Path() : FolderOf(C.Folder);
        ASSERT_EQ(Folder.size(), C.Folder == 0 ? Dir.Path().size() : C.Folder);
        const std::string Name = std::string(C.Name - std::strlen(C.Extension), 'n') + C.Extension;
        const std::string File = Folder + "/" + Name;
        SCOPED_TRACE(std::to_string(C.Name) + "-byte name in a " + std::to_string(Folder.size()) + "-byte folder");
        WriteFile(File, "v1");
        const std::vector<std::string> Before = Listing(Folder);
        if (C.Saves) {
            EXPECT_EQ(ReplaceFile(File, "v2", Backup::Keep), 0);
            EXPECT_EQ(ReadFile(File), "v2");
            EXPECT_EQ(ReadFile(BackupPathOf(File)), "v1");
            EXPECT_EQ(Listing(Folder).size(), Before.size() + 1);
            EXPECT_EQ(ReplaceFile(File, "v3"), 0);
            EXPECT_EQ(ReadFile(File), "v3");
        } else {
            EXPECT_EQ(ReplaceFile(File, "v2", Backup::Keep), ENAMETOOLONG);
            EXPECT_EQ(Listing(Folder), Before);
        }
        ::unlink(File.c_str());
        ::unlink(BackupPathOf(File).c_str());
    }
    const std::string Text = ErrorText(ENAMETOOLONG);
    EXPECT_NE(Text.find("255 bytes"), std::string::npos) << Text;
    EXPECT_NE(Text.find("4095 bytes"), std::string::npos) << Text;
    EXPECT_STREQ(station_file_error_text(ENAMETOOLONG), Text.c_str());
}

// A file system that keeps no modes (fchmod ENOSYS or EPERM, as some FUSE file systems answer)
// saves all the same, with its backup; a mode refused for another reason fails the save.
TEST(ReplacementTest, AModeTheFileSystemCannotKeepIsNoFailure) {
    TempFolder Dir;
    const std::string File = Dir / "f.krd";
    static int Refusal = 0;
    SystemCalls NoModes = RealSystemCalls();
    NoModes.fchmod = [](int, mode_t) {
        errno = Refusal;
        return -1;
    };
    SystemCalls NoModesNoLinks = NoModes;
    NoModesNoLinks.link = [](const char*, const char*) {
        errno = EPERM;
        return -1;
    };
    for (const SystemCalls* Table : {&NoModes, &NoModesNoLinks}) {
        for (const int Error : {ENOSYS, EPERM, EIO}) {
            SCOPED_TRACE(ErrorText(Error));
            WriteFile(File, "v1");
            std::filesystem::remove(Dir / "f.bak");
            Refusal = Error;
            const SystemCalls* Previous = SetSystemCalls(Table);
            const int Saved = ReplaceFile(File, "v2", Backup::Keep);
            SetSystemCalls(Previous);
            if (Error == EIO) {
                EXPECT_EQ(Saved, EIO);
                EXPECT_EQ(Listing(Dir.Path()), (std::vector<std::string>{"f.krd = v1"}));
            } else {
                EXPECT_EQ(Saved, 0);
                EXPECT_EQ(Listing(Dir.Path()), (std::vector<std::string>{"f.bak = v1", "f.krd = v2"}));
            }
        }
    }
}

// A folder that refuses the temporary file or the rename: the file is overwritten in place,
// without a backup; a failure there puts the previous bytes back.
TEST(ReplacementTest, ARefusingFolderGetsTheFileOverwrittenInPlace) {
    TempFolder Dir;
    const std::string File = Dir / "f";
    for (const FileCall Refused : {FileCall::Open, FileCall::Rename}) {
        WriteFile(File, "old");
        WriteFile(File + ".bak", "older");
        const ino_t Before = Inode(File);
        FileFaults Faults;
        Faults.FailAt(Refused, 1, Refused == FileCall::Open ? EACCES : EPERM);
        EXPECT_EQ(ReplaceFile(File, "new", Backup::Keep), 0);
        EXPECT_EQ(Inode(File), Before);
        EXPECT_EQ(Listing(Dir.Path()), (std::vector<std::string>{"f = new", "f.bak = older"}));
    }
    {
        WriteFile(File, "old");
        FileFaults Faults;
        Faults.FailAt(FileCall::Open, 1, EACCES);
        Faults.FailAt(FileCall::Write, 1, ENOSPC, 2);
        Replacement R(File);
        EXPECT_EQ(R.Write("new"), 0);
        EXPECT_EQ(R.Commit(), ENOSPC);
        EXPECT_EQ(R.RestoreError(), 0);
        EXPECT_EQ(ReadFile(File), "old");
    }
    // Nothing there: nothing to write over, and nothing is made.
    std::filesystem::remove(File);
    FileFaults Faults;
    Faults.FailAt(FileCall::Open, 1, EACCES);
    Replacement R(File);
    EXPECT_EQ(R.Error(), EACCES);
    EXPECT_EQ(R.Commit(), EACCES);
    EXPECT_EQ(Listing(Dir.Path()), (std::vector<std::string>{"f.bak = older"}));
}

// The same with the kernel's refusals: a sticky folder with another user's 0666 file, and a
// folder the user may not write over a file the user may; run as "nobody".
TEST(ReplacementTest, StickyAndUnwritableFoldersAsAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    std::optional<TempFolder> Held;
    TempFolder Base;
    const std::string Reach = test::ReachableBy(test::Nobody, Base.Path(), Held);
    if (Reach.empty()) GTEST_SKIP() << "nobody reaches no temporary folder";
    ASSERT_EQ(::chmod(Reach.c_str(), 0755), 0);
    const std::string Sticky = Reach + "/sticky";
    const std::string Closed = Reach + "/closed";
    ASSERT_TRUE(std::filesystem::create_directory(Sticky));
    ASSERT_TRUE(std::filesystem::create_directory(Closed));
    ASSERT_EQ(::chmod(Sticky.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(Closed.c_str(), 0755), 0);
    WriteFile(Sticky + "/s.krd", "root's");
    ASSERT_EQ(::chmod((Sticky + "/s.krd").c_str(), 0666), 0);
    WriteFile(Closed + "/c.ini", "old");
    ASSERT_EQ(::chown((Closed + "/c.ini").c_str(), test::Nobody, test::Nobody), 0);
    const std::string Result = test::InChild(
        [&] {
            return std::to_string(ReplaceFile(Sticky + "/s.krd", "new", Backup::Keep)) + " " +
                   std::to_string(ReplaceFile(Closed + "/c.ini", "new", Backup::Keep));
        },
        test::Nobody);
    EXPECT_EQ(Result, "0 0");
    EXPECT_EQ(Listing(Sticky), (std::vector<std::string>{"s.krd = new"}));
    EXPECT_EQ(Listing(Closed), (std::vector<std::string>{"c.ini = new"}));
}

// A FIFO and the process's own descriptors are written where they stand; /dev/stdout over a
// file writes at the descriptor's place and keeps the file.
TEST(ReplacementTest, SpecialFilesAndDescriptorsAreWrittenWhereTheyStand) {
    TempFolder Dir;
    ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0600), 0);
    {
        Replacement R(Dir / "fifo");
        EXPECT_TRUE(R.InPlace());
        EXPECT_EQ(R.Error(), ENXIO);  // no reader: at once
    }
    {
        test::FifoReader Reader(Dir / "fifo");
        ASSERT_TRUE(Reader.Opened());
        EXPECT_EQ(ReplaceFile(Dir / "fifo", "through", Backup::Keep), 0);
        EXPECT_EQ(Reader.Drain(), "through");
    }
    const std::string Out = Dir / "out";
    const int Fd = ::open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(::write(Fd, "before;", 7), 7);
    const ino_t Before = Inode(Out);
    for (const std::string& Path : {"/proc/self/fd/" + std::to_string(Fd), "/dev/fd/" + std::to_string(Fd)})
        EXPECT_EQ(ReplaceFile(Path, "saved;", Backup::Keep), 0) << Path;
    ASSERT_EQ(::write(Fd, "after", 5), 5);
    ::close(Fd);
    EXPECT_EQ(Inode(Out), Before);
    EXPECT_EQ(ReadFile(Out), "before;saved;saved;after");
    EXPECT_FALSE(HasTemp(Dir.Path()));

    int Pipe[2];
    ASSERT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
    EXPECT_EQ(ReplaceFile("/proc/self/fd/" + std::to_string(Pipe[1]), "piped"), 0);
    ::close(Pipe[1]);
    char Buffer[16] = {};
    EXPECT_EQ(::read(Pipe[0], Buffer, sizeof Buffer), 5);
    ::close(Pipe[0]);
    EXPECT_STREQ(Buffer, "piped");
}

// Appended lines stay whole: a text cut short goes whole (its inner line ends too), the failure
// is latched and nothing is written after it; EINTR is retried.
TEST(LineAppenderTest, TheFirstFailureLeavesWholeLinesAndIsLatched) {
    TempFolder Dir;
    const std::string File = Dir / "log";
    for (const int Error : {ENOSPC, EFBIG, EACCES}) {
        WriteFile(File, "first\n");
        const int Fd = ::open(File.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(Fd, 0);
        LineAppender Log(Fd, false, true);
        FileFaults Faults;
        Faults.Interrupt(FileCall::Write);
        Faults.FailAt(FileCall::Write, 2, Error, 9);
        EXPECT_EQ(Log.Append("second\n"), 0);
        EXPECT_EQ(Log.Append("third\nfourth\n"), Error);
        EXPECT_EQ(Log.Append("fifth\n"), Error);
        EXPECT_EQ(Log.Error(), Error);
        EXPECT_FALSE(Log.LineCut());
        ::close(Fd);
        EXPECT_EQ(ReadFile(File), "first\nsecond\n");
    }
    {
        // A line begun by one text and cut in the next goes whole.
        const int Fd = ::open(File.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        LineAppender Log(Fd, false);
        FileFaults Faults;
        Faults.FailAt(FileCall::Write, 2, ENOSPC, 3);
        EXPECT_EQ(Log.Append("begun"), 0);
        EXPECT_EQ(Log.Append(" and ended\n"), ENOSPC);
        ::close(Fd);
        EXPECT_EQ(ReadFile(File), "first\nsecond\n");
    }
    // A failed sync latches too.
    const int Fd = ::open(File.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    LineAppender Log(Fd, false, true);
    FileFaults Faults;
    Faults.FailAt(FileCall::Fsync, 1, EIO);
    EXPECT_EQ(Log.Append("x\n"), EIO);
    EXPECT_EQ(Log.Append("y\n"), EIO);
    ::close(Fd);
    EXPECT_EQ(ReadFile(File), "first\nsecond\nx\n");
}

// An appending file owns its descriptor (closed with it, handed on by a move) and names its
// failure: the text cut back, or where it could not be, the line it left.
TEST(AppendingFileTest, OwnsItsDescriptorAndNamesItsFailure) {
    TempFolder Dir;
    const std::string File = Dir / "log";
    int Fd = -1;
    {
        AppendingFile Log;
        EXPECT_EQ(Log.Append("x\n"), EBADF);
        ASSERT_EQ(Log.Open(File, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600, true), 0);
        Fd = Log.Descriptor();
        EXPECT_EQ(Log.Append("first\n"), 0);
        AppendingFile Moved = std::move(Log);
        EXPECT_FALSE(Log.IsOpen());
        EXPECT_EQ(Moved.Append("second\n"), 0);
    }
    EXPECT_EQ(::fcntl(Fd, F_GETFD), -1);
    EXPECT_EQ(ReadFile(File), "first\nsecond\n");
    EXPECT_EQ(AppendingFile().Open(Dir / "none/log", O_WRONLY | O_APPEND, 0, false), ENOENT);

    for (const bool CutBack : {true, false}) {
        AppendingFile Log(::open(File.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC), File, false);
        FileFaults Faults;
        Faults.FailAt(FileCall::Write, 1, ENOSPC, 3);
        if (!CutBack) Faults.FailAt(FileCall::Ftruncate, 1, EIO);
        EXPECT_EQ(Log.Append("third\n"), ENOSPC);
        EXPECT_EQ(Log.Append("fourth\n"), ENOSPC);
        EXPECT_EQ(Log.FailureText(), "unable to write file " + File + (CutBack ? "" : " (its last line is cut)"));
        EXPECT_EQ(Log.Close(), 0);
        EXPECT_EQ(ReadFile(File), CutBack ? "first\nsecond\n" : "first\nsecond\nthi");
    }
}

TEST(WriteAllTest, AReaderThatLeftIsEpipeNotASignal) {
    int Pipe[2];
    ASSERT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
    ::close(Pipe[0]);
    struct sigaction Default {}, Previous{};
    Default.sa_handler = SIG_DFL;
    ASSERT_EQ(::sigaction(SIGPIPE, &Default, &Previous), 0);
    EXPECT_EQ(WriteAll(Pipe[1], "x", true), EPIPE);
    ::sigaction(SIGPIPE, &Previous, nullptr);
    ::close(Pipe[1]);
}

// Standard output and standard error whose reader left: EPIPE for the caller, never SIGPIPE,
// whatever the program's SIGPIPE disposition.
TEST(WriteStdOutLineTest, AReaderThatLeftIsEpipeNotASignal) {
    int Pipe[2];
    ASSERT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
    ::close(Pipe[0]);  // before the fork: no process holds a read end while the child writes
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        if (::dup2(Pipe[1], STDOUT_FILENO) < 0 || ::dup2(Pipe[1], STDERR_FILENO) < 0) ::_exit(90);
        const int Out = WriteStdOutLine("to standard output");
        const int Err = station_write_stderr_line("to standard error");
        ::_exit(Out == EPIPE && Err == EPIPE ? 0 : 91);
    }
    ::close(Pipe[1]);
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status)) << "signal " << WTERMSIG(Status);
    EXPECT_EQ(WEXITSTATUS(Status), 0);
}

TEST(WriteStdOutLineTest, AFailedFlushReachesTheCaller) {
    FileFaults Faults;
    Faults.Interrupt(FileCall::Fflush);
    EXPECT_EQ(WriteStdOutLine("interrupted, then written"), 0);
    Faults.FailAt(FileCall::Fflush, 2, ENOSPC);
    EXPECT_EQ(WriteStdOutLine("lost"), ENOSPC);
    EXPECT_EQ(station_write_stdout_line("written"), 0);
}

}  // namespace
}  // namespace station::files
