/*
 * Checks that the debug controller prints messages, passes them to its observers in order, and
 * goes on doing so when an observer throws or the output fails. A recorder plays the observer: it
 * notes what it hears, and its hook lets a test act in the middle of a notification. The fixture
 * captures the printed lines, so printed and heard messages can be compared. The recorders live on
 * the stack of a test, which has to detach them before it returns.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/StdOut.h"
#include "base/zkDebug.h"
#include "testing/FileFaults.h"

namespace lumo {
namespace {

// An observer that is not reference counted and runs a hook for every message.
class TRecorder : public TInterfacedPersistent, public virtual INotifyObserver {
public:
    explicit TRecorder(std::string Name) : Name(std::move(Name)) {}
    // The cast comes before the conversion to void*, because with virtual inheritance the
    // interface part may lie at another address than the object itself.
    void* QueryInterface(const TGUID& IID) override {
        if (IID == INotifyObserver::IID) return static_cast<INotifyObserver*>(this);
        return TInterfacedPersistent::QueryInterface(IID);
    }
    bool Get_ObserveWhileUpdating() override { return false; }
    void Observing(const TIntf<INotifyInfo>& Info) override {
        TIntf<IZkDebugNotifyInfo> Debug = Supports<IZkDebugNotifyInfo>(Info);
        Heard.push_back(Name + ":" + Debug->Get_Message());
        LastType = Debug->Get_MessageType();
        LastSender = Debug->Get_Sender();
        LastSubjectIsController = Info->Get_Subject().get() == ZkDebugController();
        // Runs last, so the message is already recorded when a hook throws or detaches this
        // observer.
        if (Hook) Hook();
    }
    TIntf<INotifyObserver> Intf() { return TIntf<INotifyObserver>(this); }

    std::string Name;
    std::vector<std::string> Heard;
    // Starts as a type other than the dmtError that a test expects, so a recorder that heard
    // nothing cannot pass by accident.
    TZkDebugMessageType LastType = dmtForceDisplay;
    TObject* LastSender = nullptr;
    bool LastSubjectIsController = false;
    std::function<void()> Hook;
};

class DebugController : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeZkDebug();
        // The sink refers to this fixture, so TearDown puts the previous one back before the
        // fixture goes.
        Previous = SetStdOutSink([this](std::string_view Line) { Out.emplace_back(Line); });
    }
    void TearDown() override {
        SetStdOutSink(Previous);
        FinalizeZkDebug();
    }
    TzkDebugController& C() { return *ZkDebugController(); }

    std::vector<std::string> Out;
    StdOutSink Previous;
};

TEST_F(DebugController, HexDumpLines) {
    const uint8_t Three[] = {0x41, 0x0A, 0xFF};
    C().DebugBinary(nullptr, "Title", Three, 3, dmtInfo);
    std::string Line = "0000: 41 0A FF";
    // The offset takes 6 characters and 16 bytes take 48; two more blanks put the text column at
    // 56, and it ends at 72. Here 0x41 shows as A, 0x0A as a dot, and 0xFF is passed through.
    Line.resize(56, ' ');
    Line += "A.\xFF";
    Line.resize(72, ' ');
    EXPECT_EQ(Out, (std::vector<std::string>{"Title", Line}));

    Out.clear();
    C().DebugBinary(nullptr, "Empty", Three, 0, dmtInfo);
    EXPECT_EQ(Out, (std::vector<std::string>{"Empty"}));

    // One byte more than 65536, which forces an offset past FFFF. The values run through the 95
    // printable characters from 0x20 to 0x7E, so none of them turns into a dot.
    std::vector<uint8_t> Bytes(0x10001);
    for (size_t I = 0; I < Bytes.size(); ++I) Bytes[I] = static_cast<uint8_t>(0x20 + I % 95);
    Out.clear();
    // 17 bytes fill one row of 16 and leave a single byte, 0x20 + 16 = 0x30, for the second.
    C().DebugBinary(nullptr, "Big", Bytes.data(), 17, dmtInfo);
    ASSERT_EQ(Out.size(), 3u);
    EXPECT_EQ(Out[1], "0000: 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F    !\"#$%&'()*+,-./");
    Line = "0010: 30";
    Line.resize(56, ' ');
    Line += "0";
    Line.resize(72, ' ');
    EXPECT_EQ(Out[2], Line);

    // Past 0xFFFF the offset grows while the bytes keep their columns.
    Out.clear();
    C().DebugBinary(nullptr, "Big", Bytes.data(), static_cast<uint32_t>(Bytes.size()), dmtInfo);
    ASSERT_EQ(Out.size(), 1u + 4097u);
    // Row FFF0 starts with byte 65520, and 65520 mod 95 is 65, so its value is 0x20 + 65 = 0x61.
    // Byte 65536 leaves 81, which gives 0x71, the letter q.
    EXPECT_EQ(Out[4096].substr(0, 9), "FFF0: 61 ");
    // The fifth offset digit uses up the blank after the colon. The text still starts at column
    // 56, but the row is one character longer than the usual 72.
    EXPECT_EQ(Out[4097].size(), 73u);
    EXPECT_EQ(Out[4097].substr(0, 9), "10000:71 ");
    EXPECT_EQ(Out[4097][56], 'q');
}

TEST_F(DebugController, ObserversInAttachOrderEachOnce) {
    TRecorder A("A"), B("B");
    C().AttachObserver(A.Intf());
    C().AttachObserver(B.Intf());
    // Attaching A again must neither add it twice nor move it behind B.
    C().AttachObserver(A.Intf());
    EXPECT_TRUE(C().HasObservers());
    EXPECT_FALSE(C().Updating());

    std::vector<std::string> Order;
    A.Hook = [&] { Order.push_back("A"); };
    B.Hook = [&] { Order.push_back("B"); };
    C().Debug(&A, "info", dmtInfo);
    C().DebugError(nullptr, "code %d", {-57});
    EXPECT_EQ(Order, (std::vector<std::string>{"A", "B", "A", "B"}));
    EXPECT_EQ(A.Heard, (std::vector<std::string>{"A:info", "A:code -57"}));
    EXPECT_EQ(Out, (std::vector<std::string>{"info", "code -57"}));
    EXPECT_EQ(B.LastType, dmtError);
    // The first message had A as its sender, so the null comes from the second one.
    EXPECT_EQ(B.LastSender, nullptr);
    EXPECT_TRUE(B.LastSubjectIsController);

    C().DetachObserver(A.Intf());
    C().DetachObserver(B.Intf());
    EXPECT_FALSE(C().HasObservers());
}

TEST_F(DebugController, ObserversMayDetachThemselvesAndOthers) {
    TRecorder A("A"), B("B"), D("D");
    for (TRecorder* R : {&A, &B, &D}) C().AttachObserver(R->Intf());
    // Changes the list while the controller is going through it. B, detached before its turn, must
    // not hear even the current message, and D behind it must not be skipped.
    A.Hook = [&] {
        C().DetachObserver(A.Intf());
        C().DetachObserver(B.Intf());
    };
    C().Debug(nullptr, "one", dmtInfo);
    C().Debug(nullptr, "two", dmtInfo);
    EXPECT_EQ(A.Heard, (std::vector<std::string>{"A:one"}));
    EXPECT_TRUE(B.Heard.empty());
    EXPECT_EQ(D.Heard, (std::vector<std::string>{"D:one", "D:two"}));
    C().DetachObserver(D.Intf());
}

// Standard output that cannot be written stops the printing, never the observers: they hear of
// the failure once, as an error, and every message after it.
TEST_F(DebugController, DebugNeverRaises) {
    TRecorder A("A"), B("B");
    C().AttachObserver(A.Intf());
    C().AttachObserver(B.Intf());
    // A is attached first, so it throws before B's turn, and what B hears shows that the
    // notification went on.
    A.Hook = [] { throw Exception("observer failed"); };
    SetStdOutSink({});
    station::test::FileFaults Faults;
    // With the sink removed the controller writes to the real standard output and flushes it,
    // which is where the injected ENOSPC strikes.
    Faults.FailFrom(station::test::FileCall::Fflush, 1, ENOSPC);
    // A format that does not fit its arguments sends the format itself.
    EXPECT_NO_THROW(C().Debug(nullptr, "%d items", {"text"}, dmtForceDisplay));
    EXPECT_NO_THROW(C().Debug(nullptr, "later", dmtInfo));
    EXPECT_EQ(B.Heard, (std::vector<std::string>{"B:%d items", "B:Cannot write to standard output: " +
                                                                std::string(std::strerror(ENOSPC)),
                                                 "B:later"}));
    // One flush for both messages: after the failure the controller does not try standard output
    // again.
    EXPECT_EQ(Faults.Count(station::test::FileCall::Fflush), 1);
    C().DetachObserver(A.Intf());
    C().DetachObserver(B.Intf());
}

TEST_F(DebugController, InfoAndLockCounter) {
    TIntf<INotifyInfo> Info(new TZkDebugNotifyInfo(nullptr, "m", dmtError));
    EXPECT_TRUE(Info->Contains(IZkDebugNotifyInfo::IID));
    EXPECT_TRUE(Info->Contains(INotifyInfo::IID));
    EXPECT_FALSE(Info->Contains(INotifySubject::IID));
    // The info is not itself a subject, but Get_Subject leads to the controller, compared here
    // through the same interface.
    EXPECT_EQ(Supports<INotifySubject>(ZkDebugController()).get(), Info->Get_Subject().get());
    C().BeginLock();
    C().BeginLock();
    C().EndLock();
    // The lock is a counter: two calls of BeginLock and one of EndLock leave it at 1, still
    // locked.
    EXPECT_TRUE(C().IsLocked());
    C().EndLock();
    EXPECT_FALSE(C().IsLocked());
}

}  // namespace
}  // namespace lumo
