// Method pointers, interfaces, class descriptors with their registry, and the pointer list.

#include <gtest/gtest.h>

#include "rtl/Classes.h"
#include "rtl/Exceptions.h"
#include "rtl/List.h"
#include "rtl/Method.h"

namespace lumo {
namespace {

// Both methods have the signature int(int), so pointers to them share one TMethod type and can be
// compared with each other.
struct Counter {
    int Total = 0;
    int Add(int N) { return Total += N; }
    int Twice(int N) { return Total += 2 * N; }
};

TEST(MethodPointer, CallsAndComparesByMemberAndObject) {
    Counter A, B;
    const auto AddA = Method<&Counter::Add>(&A);
    EXPECT_EQ(AddA(3), 3);
    EXPECT_EQ(A.Total, 3);
    // Equality needs the same member and the same object: B fails on the object, Twice on the
    // member.
    EXPECT_TRUE(AddA == Method<&Counter::Add>(&A));
    EXPECT_FALSE(AddA == Method<&Counter::Add>(&B));
    EXPECT_FALSE(AddA == Method<&Counter::Twice>(&A));
    TMethod<int(int)> Empty;
    EXPECT_FALSE(Empty);
    EXPECT_TRUE(AddA);
    // The pointer rebuilt from the reference is still bound to A, whose Total is 3, so adding 1
    // gives 4.
    const auto Back = TMethod<int(int)>::FromRef(AddA.Ref());
    EXPECT_EQ(Back(1), 4);
}

TEST(Guid, ParsesAndPrints) {
    // Being constexpr, this also proves that Parse can run at compile time.
    constexpr TGUID G = TGUID::Parse("{D77D442A-E32C-4D28-A8FE-F7FC2544FC51}");
    EXPECT_EQ(G.D1, 0xD77D442Au);
    EXPECT_EQ(G.D4[7], 0x51);
    EXPECT_EQ(G.ToString(), "{D77D442A-E32C-4D28-A8FE-F7FC2544FC51}");
    EXPECT_FALSE(G == IInterface::IID);
}

class IProbe : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::Parse("{11111111-2222-3333-4444-555555555555}");
    virtual int Value() = 0;
};

// Reports its own destruction through a counter that belongs to the test, which must outlive the
// object.
class Probe : public TInterfacedObject, public virtual IProbe {
public:
    explicit Probe(int* Freed) : Freed(Freed) {}
    ~Probe() override { ++*Freed; }
    void* QueryInterface(const TGUID& IID) override {
        // The cast to IProbe* must come before the change to void*: the caller can only turn the
        // pointer back into the interface it asked for, and that base may lie at another address
        // than the object.
        if (IID == IProbe::IID) return static_cast<IProbe*>(this);
        return TInterfacedObject::QueryInterface(IID);
    }
    int Value() override { return 7; }
    int* Freed;
};

TEST(Interfaces, AreFreedWithTheLastReference) {
    int Freed = 0;
    {
        TIntf<IInterface> Any(static_cast<IProbe*>(new Probe(&Freed)));
        TIntf<IProbe> Asked = Supports<IProbe>(Any);
        ASSERT_TRUE(Asked);
        EXPECT_EQ(Asked->Value(), 7);
        EXPECT_TRUE(Supports(Any.get(), IProbe::IID));
        EXPECT_FALSE(Supports(Any.get(), TGUID::Parse("{00000000-0000-0000-0000-000000000001}")));
        // Asked still holds a reference after this, so the object lives on until the inner scope
        // ends and Freed goes from 0 to 1.
        Any.reset();
        EXPECT_EQ(Freed, 0);
    }
    EXPECT_EQ(Freed, 1);
}

TEST(ClassRegistry, FindsClassesByNameAndRefusesNamesakes) {
    const TClass Mine("TMine", TPersistent::StaticClass());
    // Differs from TMine in case alone, which is enough to clash because names are looked up
    // without regard to case.
    const TClass Other("TMINE", TObject::StaticClass());
    RegisterClass(&Mine);
    RegisterClass(&Mine);  // again: harmless
    EXPECT_EQ(GetClass("tmine"), &Mine);
    EXPECT_THROW(RegisterClass(&Other), EFilerError);
    EXPECT_TRUE(Mine.InheritsFrom(TObject::StaticClass()));
    EXPECT_FALSE(TObject::StaticClass()->InheritsFrom(&Mine));
    // One call undoes both registrations. It is needed because Mine is a local object and the
    // registry hands out its address.
    UnRegisterClass(&Mine);
    EXPECT_EQ(GetClass("TMine"), nullptr);
    // Caught by hand because EXPECT_THROW checks the type but not the message. FindClass raises
    // where GetClass returns null.
    try {
        FindClass("TMine");
        FAIL();
    } catch (const EClassNotFound& E) {
        EXPECT_STREQ(E.what(), "Class TMine not found");
    }
}

TEST(Persistent, UnknownSourcesCannotBeAssigned) {
    TPersistent A, B;
    try {
        A.Assign(&B);
        FAIL();
    } catch (const EConvertError& E) {
        EXPECT_STREQ(E.what(), "Cannot assign a TPersistent to a TPersistent");
    }
    EXPECT_THROW(A.Assign(nullptr), EConvertError);
}

TEST(PointerList, RaisesTheIndexErrorOutsideTheList) {
    TList List;
    int X = 0, Y = 0;
    List.Add(&X);
    // The list is now Y, X; the move below turns it into X, Y.
    List.Insert(0, &Y);
    EXPECT_EQ(List.IndexOf(&X), 1);
    List.Move(1, 0);
    EXPECT_EQ(List[0], &X);
    try {
        List.Get(2);
        FAIL();
    } catch (const EListError& E) {
        EXPECT_STREQ(E.what(), "List index out of bounds (2)");
    }
    // With two items, 2 would still be a valid place to insert, at the end, so 3 is the first that
    // must fail.
    EXPECT_THROW(List.Insert(3, &X), EListError);
    EXPECT_THROW(List.Move(0, 2), EListError);
    // Remove returns the index the item had, or -1 when it is not in the list.
    EXPECT_EQ(List.Remove(&Y), 1);
    EXPECT_EQ(List.Remove(&Y), -1);
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
}

}  // namespace
}  // namespace lumo
