// The log-file writer: an observer of the debug controller that appends every debug message,
// with date and time, to a text file beside the library (or where the host asks).
#pragma once

#include <cstdint>
#include <string>

#include "rtl/Classes.h"
#include "base/zkCoreIntf.h"

namespace lumo {

// ptProgram: the library's folder; ptCurrentUser, ptAllUsers: not supported here; ptCustom: the
// folder of LogFileName.
enum class TzkLogPathType : uint8_t { ptProgram, ptCurrentUser, ptAllUsers, ptCustom };
using enum TzkLogPathType;

// What happens to a file that has grown beyond MaxLogFileSize at a header point: overwritten,
// kept as "<name>.bak", or kept as "<name>_mmddyyyy_hhnnss.bak".
enum class TzkLogDebugBakFileMode : uint8_t { bfmNoBAK, bfmSingleBAK, bfmBAKTimeStamp };
using enum TzkLogDebugBakFileMode;

// The file is opened and closed for every message. A failure never reaches the caller of Debug:
// it sets CannotLog (messages are dropped until the path is set again) and is shown through
// ShowCannotLogError.
class TzkDebugLogger : public TInterfacedPersistent, public virtual INotifyObserver {
public:
    // Enabled, with the log file beside the library ("<folder>/<library name>_Log.txt").
    TzkDebugLogger();

    static const TClass* StaticClass();
    const TClass* ClassType() const override { return StaticClass(); }
    void* QueryInterface(const TGUID& IID) override;

    bool GetEnabled() const { return FEnabled; }
    // Switching on finds (and creates) the folder again and starts a new header.
    void SetEnabled(bool Value);
    TzkLogPathType GetLogPathType() const { return FLogPathType; }
    // Raises "LogPathType not supported on this OS!" for ptCurrentUser and ptAllUsers while
    // enabled (the value is kept); while disabled it only stores the value.
    void SetLogPathType(TzkLogPathType Value);
    const std::string& GetLogFileName() const { return FLogFileName; }
    // The log file's full path; sets ptCustom.
    void SetLogFileName(const std::string& Value);
    const std::string& GetLogFilePathPrefix() const { return FLogFilePathPrefix; }
    void SetLogFilePathPrefix(const std::string& Value) { FLogFilePathPrefix = Value; }
    bool GetLogFileNameDontUseAppPrefix() const { return FLogFileNameDontUseAppPrefix; }
    void SetLogFileNameDontUseAppPrefix(bool Value) { FLogFileNameDontUseAppPrefix = Value; }
    TzkLogDebugBakFileMode GetBakFileMode() const { return FBakFileMode; }
    void SetBakFileMode(TzkLogDebugBakFileMode Value) { FBakFileMode = Value; }
    bool GetCreateBackupFiles() const { return FBakFileMode != bfmNoBAK; }
    void SetCreateBackupFiles(bool Value) { FBakFileMode = Value ? bfmSingleBAK : bfmNoBAK; }
    int32_t GetMaxLogFileSize() const { return FMaxLogFileSize; }
    void SetMaxLogFileSize(int32_t Value) { FMaxLogFileSize = Value; }
    bool GetAlwaysCheckLogFileSize() const { return FAlwaysCheckLogFileSize; }
    void SetAlwaysCheckLogFileSize(bool Value) { FAlwaysCheckLogFileSize = Value; }
    bool HeaderWritten() const { return FHeaderWritten; }
    bool CannotLog() const { return FCannotLog; }

    void CreateLogFilePath() { SetLogPathType(FLogPathType); }
    bool IsLogFileNameStored() const { return FLogPathType == ptCustom; }
    // A line on standard output; nothing is raised.
    void ShowCannotLogError(const std::string& Msg);

    bool Get_ObserveWhileUpdating() override { return true; }
    void Observing(const TIntf<INotifyInfo>& Info) override;

private:
    void WriteHeader();

    TzkLogPathType FLogPathType = ptProgram;
    std::string FLogFileName;
    std::string FLogFilePathPrefix;
    bool FLogFileNameDontUseAppPrefix = false;
    bool FHeaderWritten = false;
    TzkLogDebugBakFileMode FBakFileMode = bfmSingleBAK;
    int32_t FMaxLogFileSize = 0x100000;
    bool FAlwaysCheckLogFileSize = false;
    bool FCannotLog = false;
    bool FEnabled = false;
};

// The writer; nil before the library's initialisation and after its finalisation.
TzkDebugLogger* DebugLogger();

// Steps of the library's initialisation (created, attached to the debug controller, switched
// off) and finalisation (detached and freed).
void InitializeZkDebugLogger();
void FinalizeZkDebugLogger() noexcept;

}  // namespace lumo
