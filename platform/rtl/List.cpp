/*
 * Implements the pointer list on a vector; Put, Add, Insert and Delete report their changes to the
 * virtual Notify after the vector is updated. Null items are stored but not reported, and Move
 * reports nothing, as no item comes or goes.
 */
#include "rtl/List.h"

#include "rtl/Format.h"

namespace lumo {

// Does not call Notify: a descendant's part is already destroyed here, so one that releases items
// there must call Clear in its own destructor.
TList::~TList() { Items_.clear(); }

void TList::Error(int32_t Index) {
    throw EListError(Format("List index out of bounds (%d)", {Index}));
}

void TList::CheckIndex(int32_t Index) const {
    if (Index < 0 || Index >= Count()) Error(Index);
}

void* TList::Get(int32_t Index) const {
    CheckIndex(Index);
    return Items_[static_cast<size_t>(Index)];
}

void TList::Put(int32_t Index, void* Item) {
    CheckIndex(Index);
    void* Old = Items_[static_cast<size_t>(Index)];
    Items_[static_cast<size_t>(Index)] = Item;
    if (Old != Item) {
        if (Old) Notify(Old, TListNotification::lnDeleted);
        if (Item) Notify(Item, TListNotification::lnAdded);
    }
}

int32_t TList::Add(void* Item) {
    Items_.push_back(Item);
    if (Item) Notify(Item, TListNotification::lnAdded);
    return Count() - 1;
}

void TList::Insert(int32_t Index, void* Item) {
    if (Index < 0 || Index > Count()) Error(Index);
    Items_.insert(Items_.begin() + Index, Item);
    if (Item) Notify(Item, TListNotification::lnAdded);
}

void TList::Delete(int32_t Index) {
    CheckIndex(Index);
    void* Item = Items_[static_cast<size_t>(Index)];
    Items_.erase(Items_.begin() + Index);
    if (Item) Notify(Item, TListNotification::lnDeleted);
}

int32_t TList::Remove(void* Item) {
    const int32_t Index = IndexOf(Item);
    if (Index >= 0) Delete(Index);
    return Index;
}

int32_t TList::IndexOf(void* Item) const {
    for (int32_t I = 0; I < Count(); ++I)
        if (Items_[static_cast<size_t>(I)] == Item) return I;
    return -1;
}

void TList::Move(int32_t CurIndex, int32_t NewIndex) {
    if (CurIndex == NewIndex) return;
    // Both indices are checked before the erase. NewIndex is the item's final position: moving 0
    // to 2 in a, b, c gives b, c, a.
    CheckIndex(NewIndex);
    void* Item = Get(CurIndex);
    Items_.erase(Items_.begin() + CurIndex);
    Items_.insert(Items_.begin() + NewIndex, Item);
}

void TList::Clear() {
    while (Count() > 0) Delete(Count() - 1);
}

void TList::Notify(void*, TListNotification) {}

}  // namespace lumo
