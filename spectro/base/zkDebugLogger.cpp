/*
 * Turns the debug controller's notifications into lines of a text file. While logging is enabled,
 * setting the path type or the file name prepares the folder, settles the name and asks for a new
 * header. Observing writes that header before the next message, then appends the message. The size
 * limit is checked when a header is due, or before each message with FAlwaysCheckLogFileSize.
 * InitializeZkDebugLogger must run after the debug controller is made, or the logger is not
 * attached.
 */
#include "base/zkDebugLogger.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "files/Files.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/FileNames.h"
#include "rtl/Format.h"
#include "rtl/StdOut.h"
#include "base/LumoLogTexts.h"
#include "base/zkDebug.h"
#include "base/zkSysUtils.h"

namespace lumo {

namespace {

TzkDebugLogger* FDebugLogger = nullptr;

[[noreturn]] void RaiseIo(const std::string& What, const std::string& Path) {
    // Taken before the strings are built, which could change errno. Callers that hold an error
    // code of their own put it into errno first.
    int Err = errno;
    throw EInOutError(What + " \"" + Path + "\": " + std::strerror(Err), Err);
}

// -1 when there is no such file.
int64_t FileSize(const std::string& Path) {
    station::files::FileStatus Status;
    // A folder, or a path whose status cannot be read, counts as no file too.
    if (station::files::StatusOf(Path, Status) != 0 || Status.kind == station::files::FileKind::Folder) return -1;
    return Status.size;
}

// Writes Text to Path: appended to an existing file, or into a new empty one, as whole lines (a
// write cut short by a full disk or a size limit is cut back to the last line end). A special
// file is opened without waiting for a reader (a FIFO without one fails at once), and a reader
// that leaves is a write error, not SIGPIPE.
void WriteText(const std::string& Path, const std::string& Text, bool Create) {
    // Appending does not ask for a missing file to be created, so WriteHeader has to make it with
    // Create before the first message.
    const int Flags = O_WRONLY | O_CLOEXEC | (Create ? O_CREAT | O_TRUNC : O_APPEND);
    station::files::AppendingFile File;
    if (const int Err = File.Open(Path, Flags, 0666, true); Err != 0) {
        errno = Err;
        RaiseIo(Create ? "Cannot create file" : "Cannot open file", Path);
    }
    int Err = Text.empty() ? 0 : File.Append(Text);
    // The file is closed even after a failed append. The error of closing counts only when
    // appending had none, so the first cause is the one reported.
    if (const int CloseErr = File.Close(); Err == 0) Err = CloseErr;
    if (Err != 0) {
        errno = Err;
        RaiseIo("Cannot write file", Path);
    }
}

// Month, day and year, then the time: 5 March 2024, 14:07:09 gives "03052024_140709".
std::string TimeStamp(TDateTime When) {
    DateTimeParts P = DecodeDateTime(When);
    return Format("%.2d%.2d%.4d_%.2d%.2d%.2d",
                  {P.month, P.day, P.year, P.hour, P.minute, P.second});
}

const TTypeInfo* LogPathTypeInfo() {
    static const TTypeInfo T =
        EnumTypeInfo("TzkLogPathType", {"ptProgram", "ptCurrentUser", "ptAllUsers", "ptCustom"});
    return &T;
}

const TTypeInfo* BakFileModeInfo() {
    static const TTypeInfo T = EnumTypeInfo("TzkLogDebugBakFileMode",
                                            {"bfmNoBAK", "bfmSingleBAK", "bfmBAKTimeStamp"});
    return &T;
}

}  // namespace

const TClass* TzkDebugLogger::StaticClass() {
    using L = TzkDebugLogger;
    // LogFileName is stored for ptCustom only, because SetLogPathType works the name out for
    // ptProgram. CreateBackupFiles and BakFileMode both set FBakFileMode; applied in this order,
    // the second decides, so bfmBAKTimeStamp is not reduced to bfmSingleBAK.
    static const TClass Class(
        "TzkDebugLogger", TInterfacedPersistent::StaticClass(),
        {OrdProp<L>("Enabled", TypeInfoBoolean(), &L::GetEnabled, &L::SetEnabled),
         StrProp<L>("LogFilePathPrefix", &L::GetLogFilePathPrefix, &L::SetLogFilePathPrefix),
         OrdProp<L>("LogFileNameDontUseAppPrefix", TypeInfoBoolean(),
                    &L::GetLogFileNameDontUseAppPrefix, &L::SetLogFileNameDontUseAppPrefix),
         OrdProp<L>("LogPathType", LogPathTypeInfo(), &L::GetLogPathType, &L::SetLogPathType),
         StrProp<L>("LogFileName", &L::GetLogFileName, &L::SetLogFileName)
             .StoredIf(&L::IsLogFileNameStored),
         OrdProp<L>("CreateBackupFiles", TypeInfoBoolean(), &L::GetCreateBackupFiles,
                    &L::SetCreateBackupFiles),
         OrdProp<L>("BakFileMode", BakFileModeInfo(), &L::GetBakFileMode, &L::SetBakFileMode),
         OrdProp<L>("MaxLogFileSize", TypeInfoInteger(), &L::GetMaxLogFileSize,
                    &L::SetMaxLogFileSize),
         OrdProp<L>("AlwaysCheckLogFileSize", TypeInfoBoolean(), &L::GetAlwaysCheckLogFileSize,
                    &L::SetAlwaysCheckLogFileSize)});
    return &Class;
}

TzkDebugLogger::TzkDebugLogger() {
    SetLogPathType(ptProgram);  // disabled still: stores the value only
    SetEnabled(true);
}

void* TzkDebugLogger::QueryInterface(const TGUID& IID) {
    if (IID == INotifyObserver::IID) return static_cast<INotifyObserver*>(this);
    return TInterfacedPersistent::QueryInterface(IID);
}

void TzkDebugLogger::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    // Must be set before the call below, which does no more than store its value while the logger
    // is disabled. Enabling it twice starts no second header, because of the test above.
    FEnabled = Value;
    if (Value) SetLogPathType(FLogPathType);
}

void TzkDebugLogger::SetLogFileName(const std::string& Value) {
    // The name has to be in place first: SetLogPathType takes the folder for ptCustom from it.
    FLogFileName = Value;
    FHeaderWritten = false;
    SetLogPathType(ptCustom);
}

void TzkDebugLogger::SetLogPathType(TzkLogPathType Value) {
    FLogPathType = Value;
    if (!FEnabled) return;
    std::string Folder;
    switch (Value) {
        case ptProgram: Folder = HomePath(); break;
        case ptCustom: Folder = ExtractFilePath(FLogFileName); break;
        default: throw Exception("LogPathType not supported on this OS!");
    }
    FCannotLog = false;
    // "/var/log/" becomes "/var/log", but the root "/" is kept, as it would otherwise turn into an
    // empty name.
    if (Folder.size() > 1 && Folder.back() == PathDelim) Folder.pop_back();
    // A name without folder lives in the current folder, which exists.
    if (!Folder.empty() && !station::files::IsFolder(Folder)) {
        if (station::files::MakeFolders(Folder) != 0) {
            FCannotLog = true;
            ShowCannotLogError(Format("Error creating log file in directory \"%s\"", {Folder}));
        }
    }
    if (FLogPathType != ptCustom)
        FLogFileName = IncludeTrailingPathDelimiter(Folder) +
                       ExtractFileName(MyUserFileName("")) + "_Log.txt";
    FHeaderWritten = false;
    FCannotLog = false;
}

void TzkDebugLogger::ShowCannotLogError(const std::string& Msg) {
    // Written directly, not through the debug controller, which would bring the text back to this
    // logger's Observing.
    if (WriteStdOutLine(Msg) != 0) WriteStdErrLine(Msg);
}

void TzkDebugLogger::WriteHeader() {
    int64_t Size = FileSize(FLogFileName);
    // At the default limit a file of exactly 1048576 bytes is still appended to, while one byte
    // more makes it give way. With bfmBAKTimeStamp, "x_Log.txt" is then moved to a name such as
    // "x_Log_03052024_140709.bak".
    if (Size > FMaxLogFileSize) {
        if (FBakFileMode != bfmNoBAK) {
            std::string Backup = FBakFileMode == bfmBAKTimeStamp
                                     ? Format("%s_%s.bak", {ChangeFileExt(FLogFileName, ""),
                                                            TimeStamp(Now())})
                                     : station::files::BackupPathOf(FLogFileName);
            // The old log is only given up once it is safe under the backup name, which it takes
            // over in one step.
            if (const int Err = station::files::RenameFile(FLogFileName, Backup); Err != 0 && Err != ENOENT) {
                errno = Err;
                RaiseIo("Cannot move log file to", Backup);
            }
        }
        // This empties the file, so it comes after the move: a failed move raises above and leaves
        // the old log whole. ENOENT passes, as a file that is gone has nothing to keep.
        WriteText(FLogFileName, "", true);
    } else if (Size < 0) {
        WriteText(FLogFileName, "", true);
    } else {
        WriteText(FLogFileName, "\n" LUMO_LOG_RUN_SEPARATOR "\n", false);
    }
    // In all three cases the file exists by now, so the header can be appended.
    WriteText(FLogFileName,
              Format(LUMO_LOG_FILE_HEADER_FORMAT, {MyFileName(false), GetVersion()}) + "\n",
              false);
}

void TzkDebugLogger::Observing(const TIntf<INotifyInfo>& Info) {
    if (FCannotLog || !FEnabled) return;
    TIntf<IZkDebugNotifyInfo> Debug = Supports<IZkDebugNotifyInfo>(Info);
    if (!Debug) return;
    // Clearing the flag sends the message through WriteHeader, which measures the file again and
    // moves or empties it.
    if (FAlwaysCheckLogFileSize && FileSize(FLogFileName) > FMaxLogFileSize)
        FHeaderWritten = false;
    try {
        if (!FHeaderWritten) {
            // Set before the attempt. If WriteHeader raises, FCannotLog stops further messages,
            // and SetLogPathType clears both flags when the path is set again.
            FHeaderWritten = true;
            WriteHeader();
        }
        WriteText(FLogFileName, DateTimeToStr(Now()) + LUMO_LOG_MESSAGE_AFTER + Debug->Get_Message() + "\n", false);
    } catch (const Exception& E) {
        FCannotLog = true;
        ShowCannotLogError(
            Format("Cannot log to file \"%s\"! Error message: %s", {FLogFileName, E.Message()}));
    }
}

TzkDebugLogger* DebugLogger() { return FDebugLogger; }

void InitializeZkDebugLogger() {
    if (FDebugLogger) return;
    FDebugLogger = new TzkDebugLogger;
    if (TzkDebugController* Controller = ZkDebugController())
        Controller->AttachObserver(TIntf<INotifyObserver>(FDebugLogger));
    // The constructor switches logging on and so prepares the folder and the name. From here the
    // logger stays attached but ignores messages until a host enables it.
    FDebugLogger->SetEnabled(false);
}

void FinalizeZkDebugLogger() noexcept {
    if (!FDebugLogger) return;
    // Detaching comes before the delete because the controller's reference does not keep the
    // logger alive, and the next message would reach a freed object.
    if (TzkDebugController* Controller = ZkDebugController())
        Controller->DetachObserver(TIntf<INotifyObserver>(FDebugLogger));
    delete FDebugLogger;
    FDebugLogger = nullptr;
}

}  // namespace lumo
