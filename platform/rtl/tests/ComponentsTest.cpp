#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Components.h"

namespace lumo {
namespace {

// Records what it hears and, when asked, drops a reference to a component that goes away.
class TListener : public TComponentBase {
public:
    TListener(TComponentBase* AOwner, std::vector<std::string>* Log)
        : TComponentBase(AOwner), Log(Log) {}
    TComponentBase* Watched = nullptr;
    std::vector<std::string>* Log;

protected:
    void Notification(TComponentBase* AComponent, TOperation Operation) override {
        TComponentBase::Notification(AComponent, Operation);
        Log->push_back(Name() + (Operation == TOperation::opInsert ? " +" : " -") +
                       AComponent->Name());
        if (Operation == TOperation::opRemove && AComponent == Watched) Watched = nullptr;
    }
};

TEST(Components, OwnerFreesWhatItOwnsLastFirst) {
    std::vector<std::string> Log;
    auto* Owner = TComponentBase::Create<TListener>(nullptr, &Log);
    Owner->SetName("Owner");
    auto* A = TComponentBase::Create<TListener>(Owner, &Log);
    A->SetName("A");
    auto* B = TComponentBase::Create<TListener>(Owner, &Log);
    B->SetName("B");
    EXPECT_EQ(Owner->ComponentCount(), 2);
    EXPECT_EQ(Owner->Components(1), B);
    EXPECT_EQ(Owner->Components(2), nullptr);
    EXPECT_EQ(Owner->FindComponent("b"), B);
    EXPECT_EQ(Owner->FindComponent(""), nullptr);
    EXPECT_EQ(B->Owner(), Owner);
    EXPECT_EQ(B->GetNamePath(), "B");
    EXPECT_THROW(B->SetName("a"), EComponentError);
    EXPECT_EQ(B->Name(), "B");

    Log.clear();
    A->Free();
    EXPECT_EQ(Owner->ComponentCount(), 1);
    // The owner hears of the removal and passes it on to what it still owns.
    EXPECT_EQ(Log, (std::vector<std::string>{"B -A", "A -A", "Owner -A"}));
    Owner->Free();  // frees B too; the sanitizer would report a leak otherwise
}

TEST(Components, FreeNotificationWorksBothWays) {
    std::vector<std::string> Log;
    auto* Watcher = TComponentBase::Create<TListener>(nullptr, &Log);
    Watcher->SetName("W");
    auto* Target = TComponentBase::Create<TListener>(nullptr, &Log);
    Target->SetName("T");
    Target->FreeNotification(Watcher);
    Target->FreeNotification(Watcher);  // once is enough
    Watcher->Watched = Target;
    Target->Free();
    EXPECT_EQ(Watcher->Watched, nullptr);
    EXPECT_EQ(Log, (std::vector<std::string>{"W -T"}));

    // When the watcher goes first, the target forgets it and tells no freed object later.
    auto* Other = TComponentBase::Create<TListener>(nullptr, &Log);
    Other->FreeNotification(Watcher);
    Watcher->Free();
    Log.clear();
    Other->Free();
    EXPECT_TRUE(Log.empty());
}

TEST(Components, ReparentingAndGlobalComponents) {
    auto* First = TComponentBase::Create<TComponentBase>(nullptr);
    auto* Second = TComponentBase::Create<TComponentBase>(nullptr);
    auto* Child = TComponentBase::Create<TComponentBase>(First);
    Child->SetName("Child");
    Second->InsertComponent(Child);
    EXPECT_EQ(First->ComponentCount(), 0);
    EXPECT_EQ(Child->Owner(), Second);
    auto* Twin = TComponentBase::Create<TComponentBase>(First);
    Twin->SetName("child");
    EXPECT_THROW(Second->InsertComponent(Twin), EComponentError);
    EXPECT_EQ(Twin->Owner(), First);

    Second->SetName("Second");
    RegisterGlobalComponent(Second);
    EXPECT_EQ(FindGlobalComponent("SECOND"), Second);
    First->Free();
    Second->Free();
    EXPECT_EQ(FindGlobalComponent("Second"), nullptr);
}

// A constructor that fails after the base joined the owner leaves the owner consistent.
class TFailing : public TComponentBase {
public:
    explicit TFailing(TComponentBase* AOwner) : TComponentBase(AOwner) { throw EComponentError("no"); }
};

TEST(Components, FailedConstructionLeavesTheOwnerClean) {
    auto* Owner = TComponentBase::Create<TComponentBase>(nullptr);
    EXPECT_THROW(TComponentBase::Create<TFailing>(Owner), EComponentError);
    EXPECT_EQ(Owner->ComponentCount(), 0);
    Owner->Free();
}

}  // namespace
}  // namespace lumo
