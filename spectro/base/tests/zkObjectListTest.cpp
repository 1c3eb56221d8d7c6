#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "base/zkClasses.h"

namespace lumo {
namespace {

TEST(ZkObjectList, HoldsEachObjectOnceWithoutOwningIt) {
    auto* Owner = TComponentBase::Create<TComponentBase>(nullptr);
    auto* List = TComponentBase::Create<TZkObjectList>(Owner);
    TPersistent A, B;
    List->Add(&A);
    List->Add(&B);
    List->Add(&A);
    EXPECT_EQ(List->GetCount(), 2);
    EXPECT_EQ(List->GetObject(1), &B);
    EXPECT_EQ(List->GetObject(2), nullptr);
    EXPECT_THROW(List->GetObject(-1), EListError);
    List->Delete(5);  // beyond the end: nothing
    EXPECT_THROW(List->Delete(-1), EListError);
    List->Delete(0);
    EXPECT_EQ(List->GetObject(0), &B);
    List->Add(&A);
    List->Clear();
    EXPECT_EQ(List->GetCount(), 0);
    List->Add(&A);
    Owner->Free();  // frees the list with its owner; A and B stay (they are on the stack)
    EXPECT_EQ(A.ClassName(), "TPersistent");
}

}  // namespace
}  // namespace lumo
