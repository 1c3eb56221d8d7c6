// The writers that replace a file whole (multitrack file, ini write-back, zip archive, unpacking
// into a folder), onto what may stand at their path: a regular file behind a link is replaced
// and the link stays; a device node, FIFO or socket is written in place, nothing renamed,
// deleted or replaced by a regular file; a folder or a link loop is an error before anything is
// written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/TempFolder.h"
#include "base/ZkFilterKrdPrim.h"
#include "base/tests/KrdTestSupport.h"
#include "base/zkDebug.h"
#include "base/zkDebugLogger.h"
#include "base/zkZipFile.h"
#include "devices/tests/DeviceTestSupport.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/IniFiles.h"
#include "rtl/StdOut.h"
#include "seam/Seam.h"
#include "rtl/Streams.h"
#include "testing/FileFaults.h"
#include "testing/SaveTargets.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using lumo::testing::ReadFile;
using lumo::testing::TempFolder;
using lumo::testing::WriteFile;
using station::test::BoundSocket;
using station::test::FifoReader;
using station::test::Listing;

class FileWriters : public test::WithDevice {
protected:
    std::string Path(const std::string& Name) const { return Folder / Name; }
    TempFolder Folder;
};

// The writers' error for a path and the reason.
std::string CannotWrite(const std::string& File, int Error) {
    return "Cannot write file \"" + File + "\": " + std::strerror(Error) + " (" + std::to_string(Error) + ")";
}

struct Writer {
    const char* What;
    std::function<void(const std::string& Path)> Save;
    std::function<std::string(const std::string& File, int Error)> Message;
    bool ReadsFirst;  // reads the file before writing it: a FIFO, socket or device is refused unread
};

TEST_F(FileWriters, SpecialFilesAreWrittenInPlaceFoldersAndLoopsRefused) {
    Device->SetPixels(16);
    ASSERT_EQ(Device->MultiTrackInit(2), 0);
    TZipFile Archive;
    Archive.AddFile("a.txt", 0);
    Archive.SetUncompressed(0, "abc");
    const Writer Writers[] = {
        {"multitrack save", [&](const std::string& P) { Device->MultiTrackSaveData(P); }, CannotWrite, false},
        {"ini write-back",
         [](const std::string& P) {
             TMemIniFile Ini(P);
             Ini.WriteString("Spectrometer", "Pixel", "16");
             Ini.UpdateFile();
         },
         // The ini is read first, and a link loop is not.
         [](const std::string& File, int Error) {
             return Error == ELOOP ? "Cannot read ini file \"" + File + "\": " + std::strerror(Error) + " (40)"
                                   : CannotWrite(File, Error);
         },
         true},
        {"zip archive save", [&](const std::string& P) { Archive.SaveToFile(P); }, CannotWrite, false},
        {"unpacking into a folder",
         [](const std::string& P) {
             TZipFile Zip;
             Zip.AddFile(fs::path(P).filename().string(), 0);
             Zip.SetUncompressed(0, "abc");
             TMemoryStream Stream;
             Zip.SaveToStream(Stream);
             Stream.SetPosition(0);
             TZipFile::UnZipToDirectory(Stream, fs::path(P).parent_path().string());
         },
         [](const std::string&, int) -> std::string { return "Errors occured during UnZipToDirectory"; }, false},
    };

    ASSERT_EQ(::mkfifo(Path("p").c_str(), 0600), 0);
    fs::create_symlink("p", Path("lp"));
    const BoundSocket Socket(Path("s"));
    ASSERT_TRUE(Socket.Bound());
    // Null and full devices of its own where the test may make them (a writer that replaced
    // them would then replace no system file), else the system's through links.
    if (::mknod(Path("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        fs::create_symlink("/dev/null", Path("null"));
    if (::mknod(Path("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0)
        fs::create_symlink("/dev/full", Path("full"));
    fs::create_directory(Path("dir"));
    WriteFile(Path("dir/in"), "kept");
    fs::create_symlink("dir", Path("ld"));
    fs::create_symlink("loop", Path("loop"));
    const std::vector<std::string> Before = Listing(Folder.Path());

    struct Target {
        const char* What;
        const char* Name;
        bool Reader;
        int Error;  // 0: the bytes reach the special file
    };
    const Target Targets[] = {
        {"FIFO with a reader", "p", true, 0},
        {"link to a FIFO with a reader", "lp", true, 0},
        {"FIFO without a reader", "p", false, ENXIO},
        {"link to a FIFO without a reader", "lp", false, ENXIO},
        {"socket", "s", false, ENXIO},
        {"device node", "null", false, 0},
        {"full device", "full", false, ENOSPC},
        {"folder", "dir", false, EISDIR},
        {"link to a folder", "ld", false, EISDIR},
        {"link loop", "loop", false, ELOOP},
    };
    for (const Writer& W : Writers) {
        W.Save(Path("reference"));
        const std::string Bytes = ReadFile(Path("reference"));
        fs::remove(Path("reference"));
        ASSERT_FALSE(Bytes.empty()) << W.What;
        for (const Target& T : Targets) {
            const std::string What = std::string(W.What) + " onto a " + T.What;
            const std::string File = Path(T.Name);
            std::optional<FifoReader> Reader;
            if (T.Reader) {
                ASSERT_TRUE(Reader.emplace(Path("p")).Opened()) << What;
            }
            std::string Error = "(none)";
            try {
                W.Save(File);
            } catch (const EInOutError& E) {
                Error = E.Message() + " (" + std::to_string(E.ErrorCode()) + ")";
            } catch (const Exception& E) {
                Error = E.Message();
            }
            const bool Refused = W.ReadsFirst && T.Error != EISDIR && T.Error != ELOOP;
            EXPECT_EQ(Error, Refused          ? "Cannot read ini file \"" + File + "\": not a regular file (22)"
                             : T.Error == 0 ? "(none)"
                                            : W.Message(File, T.Error))
                << What;
            if (Reader) {
                EXPECT_EQ(Reader->Drain(), Refused ? "" : Bytes) << What;
            }
            EXPECT_EQ(Listing(Folder.Path()), Before) << What;
        }
    }
}

// Through links to a regular file, or to none yet, the file at the end is replaced or made
// and the links stay; no temporary file is left.
TEST_F(FileWriters, LinksAreFollowedAndStay) {
    fs::create_directory(Path("sub"));
    WriteFile(Path("sub/f.ini"), "[S]\nk=old\n");
    fs::create_symlink("sub/f.ini", Path("l.ini"));
    fs::create_symlink("l.ini", Path("ll.ini"));
    fs::create_symlink("sub/new.ini", Path("dangling.ini"));
    for (const char* Name : {"ll.ini", "dangling.ini"}) {
        TMemIniFile Ini(Path(Name));
        Ini.WriteString("S", "k", "new");
        Ini.UpdateFile();
    }
    EXPECT_EQ(Listing(Folder.Path()),
              (std::vector<std::string>{"dangling.ini -> sub/new.ini", "l.ini -> sub/f.ini", "ll.ini -> l.ini",
                                        "sub/", "sub/f.ini = [S]\r\nk=new\r\n", "sub/new.ini = [S]\r\nk=new\r\n"}));
}

// Every writer meets a full disk, a file-size limit and a refusal at each of its writes (some of
// the bytes landed first): the replacing writers report it and leave the previous file as it was,
// with no temporary file beside it; the library's log reports it once and ends with a whole line.
// An interrupted write (EINTR) at every write is no failure.
TEST_F(FileWriters, EveryWriterMeetsEachFaultAtEachWrite) {
    using station::test::FileCall;
    using station::test::FileFaults;
    Device->SetPixels(16);
    ASSERT_EQ(Device->MultiTrackInit(2), 0);
    TZipFile Archive;
    Archive.AddFile("a.txt", 0);
    Archive.SetUncompressed(0, std::string(100000, 'z'));
    // More than one buffer of the KRD writer.
    std::vector<Extended> X(20000);
    for (size_t I = 0; I < X.size(); ++I) X[I] = static_cast<Extended>(I);
    TZkNodePtr Curve(test::Curve("Big", nullptr, X, {X}));
    std::vector<std::string> Shown;
    station::ScopedOverride<StdOutSink> Captured(&SetStdOutSink, [&](std::string_view L) { Shown.emplace_back(L); });
    // The log's lines carry the time: one fixed time, so every save writes the same bytes.
    station::ScopedOverride<ClockFunction> FixedClock{SetClock, [] { return EncodeDateTime(2024, 3, 5, 14, 7, 9, 0); }};
    // Each save: whether it failed (the writer's report seen).
    struct FaultWriter {
        const char* What;
        std::function<bool(const std::string& Path)> Save;
        bool Appends;  // the library's log: the file grows by whole lines, or not at all
    };
    // Whether a save raised the writers' EInOutError.
    const auto Raises = [](const std::function<void()>& Save) {
        try {
            Save();
        } catch (const EInOutError&) {
            return true;
        }
        return false;
    };
    const FaultWriter Writers[] = {
        {"KRD save",
         [&](const std::string& P) { return Raises([&] { WriteDataNodeToQuorlin(P, Curve.get(), nullptr, "%1.5g"); }); },
         false},
        {"multitrack save", [&](const std::string& P) { return Raises([&] { Device->MultiTrackSaveData(P); }); }, false},
        {"ini write-back",
         [&](const std::string& P) {
             return Raises([&] {
                 TMemIniFile Ini(P);
                 Ini.WriteString("Spectrometer", "Pixel", "16");
                 Ini.UpdateFile();
             });
         },
         false},
        {"zip archive save", [&](const std::string& P) { return Raises([&] { Archive.SaveToFile(P); }); }, false},
        {"library log",
         [](const std::string& P) {
             TzkDebugLogger Log;
             Log.SetLogFileName(P);
             TIntf<INotifyObserver> Observer(&Log);
             ZkDebugController()->AttachObserver(Observer);
             ZkDebugController()->Debug(nullptr, "first line", dmtInfo);
             ZkDebugController()->Debug(nullptr, "second line", dmtInfo);
             ZkDebugController()->DetachObserver(Observer);
             return Log.CannotLog();
         },
         true},
    };
    const std::string Previous = "[Old]\nkept=1\n";
    const std::string File = Path("f.out");
    for (const FaultWriter& W : Writers) {
        WriteFile(File, Previous);
        int Writes = 0;
        {
            FileFaults Counted;
            ASSERT_FALSE(W.Save(File)) << W.What;
            Writes = Counted.Count(FileCall::Write);
        }
        const std::string Whole = ReadFile(File);
        fs::remove(Path("f.bak"));
        ASSERT_GE(Writes, 1) << W.What;
        for (const int Error : {ENOSPC, EFBIG, EACCES}) {
            for (int Nth = 1; Nth <= Writes; ++Nth) {
                const std::string What = std::string(W.What) + ", " + std::strerror(Error) + " at write " + std::to_string(Nth);
                WriteFile(File, Previous);
                Shown.clear();
                bool Failed = false;
                {
                    FileFaults Faults;
                    Faults.FailAt(FileCall::Write, Nth, Error, 5);
                    Failed = W.Save(File);
                }
                EXPECT_TRUE(Failed) << What;
                const std::vector<std::string> Left = Listing(Folder.Path());
                ASSERT_EQ(Left.size(), 1u) << What;  // no temporary file
                const std::string After = ReadFile(File);
                if (!W.Appends) {
                    EXPECT_EQ(After, Previous) << What;
                    continue;
                }
                EXPECT_EQ(Whole.substr(0, After.size()), After) << What;
                EXPECT_EQ(After.back(), '\n') << What;
                EXPECT_EQ(std::count_if(Shown.begin(), Shown.end(),
                                        [](const std::string& L) { return L.starts_with("Cannot log to file"); }),
                          1)
                    << What;
            }
        }
        WriteFile(File, Previous);
        {
            FileFaults Faults;
            Faults.Interrupt(FileCall::Write);
            EXPECT_FALSE(W.Save(File)) << W.What;
        }
        EXPECT_EQ(ReadFile(File), Whole) << W.What;
        fs::remove(File);
        fs::remove(Path("f.bak"));
    }
}

// Where no hard link can be made (FAT, exFAT: link() fails EPERM), three saves each of a
// calibration and a spectrum: each leaves the version before it as ".bak".
TEST_F(FileWriters, SavesWhereNoHardLinkCanBeMadeKeepTheVersionBefore) {
    using station::test::FileCall;
    using station::test::FileFaults;
    Device->SetPixels(16);
    Device->SetVisiblePixels(16);
    for (int32_t P = 0; P < 16; ++P) Device->SetXArray(P, 400 + P);
    struct Saver {
        const char* What;
        const char* File;
        const char* Backup;
        std::function<void(int Version)> Save;
    };
    const Saver Savers[] = {
        {"calibration", "cal.krd", "cal.bak",
         [&](int Version) {
             Device->SpectralSensitivity.fill(static_cast<float>(Version));
             Device->SaveCalibration(Path("cal.krd"), 0, 100000);
         }},
        {"spectrum", "spectrum.krd", "spectrum.bak",
         [&](int Version) {
             for (int32_t P = 0; P < 16; ++P) Device->SetData(P, Version + P / 100.0);
             ASSERT_EQ(Device->SaveSpectrum(Path("spectrum.krd")), 0);
         }},
    };
    FileFaults Faults;
    Faults.FailFrom(FileCall::Link, 1, EPERM);
    for (const Saver& S : Savers) {
        std::string Before;
        for (int Version = 1; Version <= 3; ++Version) {
            S.Save(Version);
            const std::string Saved = ReadFile(Path(S.File));
            if (Version > 1) {
                EXPECT_NE(Saved, Before) << S.What << " " << Version;
                EXPECT_EQ(ReadFile(Path(S.Backup)), Before) << S.What << " " << Version;
            }
            Before = Saved;
        }
    }
    EXPECT_GE(Faults.Count(FileCall::Link), 4);
    EXPECT_EQ(Listing(Folder.Path()).size(), 4u);  // no temporary file
}

}  // namespace
}  // namespace lumo
