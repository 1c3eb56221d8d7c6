/*
 * Implements lists over TList, which stores plain pointers. The method list and the calibration
 * list own heap copies of their entries and free them in Notify when an entry is deleted, whereas
 * the object list only refers to its objects. The sorted list finds entries and insert positions
 * with one Search, and the calibration builds on it to replace, remove and interpolate points.
 */
#include "base/zkClasses.h"

#include <memory>

namespace lumo {

// ---- TMethodList ----

TMethodList::~TMethodList() { Clear(); }

// The copy stays with the unique_ptr until TList::Add has returned, so an exception while the list
// grows frees it.
void TMethodList::Add(const TMethodRef& Method) {
    auto Entry = std::make_unique<TMethodRef>(Method);
    TList::Add(Entry.get());
    Entry.release();
}

int32_t TMethodList::IndexOf(const TMethodRef& Method) const {
    for (int32_t I = 0; I < Count(); ++I)
        if (this->Method(I) == Method) return I;
    return -1;
}

void TMethodList::Remove(const TMethodRef& Method) {
    const int32_t Index = IndexOf(Method);
    if (Index >= 0) Delete(Index);
}

// The destructor calls this too, while the Notify override of this class is still in force; in the
// base destructor the entries would no longer reach it.
void TMethodList::Clear() {
    while (Count() > 0) Delete(0);
    TList::Clear();
}

const TMethodRef& TMethodList::Method(int32_t Index) const {
    return *static_cast<const TMethodRef*>(Get(Index));
}

void TMethodList::Notify(void* Item, TListNotification Action) {
    if (Action == TListNotification::lnDeleted) delete static_cast<TMethodRef*>(Item);
}

// ---- TZkSortedList ----

bool TZkSortedList::Search(void* Key, int32_t& Index) const {
    Index = Count();
    bool Found = false;
    if (Sorted) {
        int32_t Low = 0;
        int32_t High = Count() - 1;
        while (Low <= High) {
            const int32_t Mid = Low + (High - Low) / 2;
            const int32_t C = Compare(KeyOf(Get(Mid)), Key);
            if (C < 0) {
                Low = Mid + 1;
            } else {
                High = Mid - 1;
                if (C == 0) {
                    Found = true;
                    // Without duplicates this ends the loop with Index at Mid, since High is
                    // already Mid - 1. With duplicates the search goes on to the left: in 2, 5, 5,
                    // 7 a search for 5 hits index 1, then sees 2 at index 0 and ends with Low = 1,
                    // the first 5.
                    if (!AllowDuplicates) Low = Mid;
                }
            }
        }
        Index = Low;
    } else if (Count() > 0) {
        for (Index = 0; Index < Count(); ++Index)
            if (Compare(KeyOf(Get(Index)), Key) == 0) return true;
        Index = Count() - 1;
    }
    return Found;
}

void TZkSortedList::Insert(void* Item) {
    if (!Sorted) {
        Add(Item);
        return;
    }
    int32_t Index;
    // The result does not matter here, because Index is a valid insert position whether or not the
    // key was found.
    Search(KeyOf(Item), Index);
    TList::Insert(Index, Item);
}

int32_t TZkSortedList::IndexOf(void* Item) const {
    int32_t Index;
    if (!Search(KeyOf(Item), Index)) return -1;
    if (!AllowDuplicates) return Index;
    // Search gives the first entry with an equal key; from there the pointer itself decides.
    for (; Index < Count(); ++Index)
        if (Get(Index) == Item) return Index;
    return -1;
}

// ---- TZkCalibration ----

TZkCalibration::~TZkCalibration() { Clear(); }

int32_t TZkCalibration::Compare(void* A, void* B) const {
    const int32_t ChannelA = static_cast<const TCalibRec*>(A)->Channel;
    const int32_t ChannelB = static_cast<const TCalibRec*>(B)->Channel;
    // Subtracting the two comparisons gives -1, 0 or 1 without the overflow that subtracting
    // distant channels could cause.
    return (ChannelA > ChannelB) - (ChannelA < ChannelB);
}

void TZkCalibration::Notify(void* Item, TListNotification Action) {
    if (Action == TListNotification::lnDeleted) delete static_cast<TCalibRec*>(Item);
}

void TZkCalibration::SetCalibPoint(int32_t Channel, Extended Value) {
    auto Point = std::make_unique<TCalibRec>(TCalibRec{Channel, Value});
    int32_t Index;
    if (Search(Point.get(), Index)) Delete(Index);
    // Insert searches afresh, so the Index used for the deletion is not needed again.
    Insert(Point.get());
    Point.release();
}

bool TZkCalibration::DeleteCalibPoint(int32_t Channel) {
    // A record on the stack will do as key, because Compare reads nothing but Channel.
    TCalibRec Key{Channel, 0};
    int32_t Index;
    if (!Search(&Key, Index)) return false;
    Delete(Index);
    return true;
}

TCalibRec TZkCalibration::GetCalibRec(int32_t Index) const {
    if (Index >= Count()) return {};
    return Rec(Index);
}

Extended TZkCalibration::GetCalibrated(int32_t Channel) const {
    const int32_t N = Count();
    if (N == 0) return Channel;
    // A single point shifts the scale with slope 1: with 105 at channel 100, channel 103 gives
    // 108. The 64-bit difference cannot overflow.
    if (N == 1) return static_cast<Extended>(int64_t{Channel} - Rec(0).Channel) + Rec(0).Value;
    TCalibRec Key{Channel, 0};
    int32_t I;
    if (Search(&Key, I)) return Rec(I).Value;
    // A is the anchor of the line through A and B: the point above Channel inside the range,
    // the first point below it and in the first interval, the last point above it.
    int32_t A;
    int32_t B;
    if (I <= 1) {
        A = 0;
        B = 1;
    } else if (I == N) {
        A = N - 1;
        B = N - 2;
    } else {
        A = I;
        B = I - 1;
    }
    const TCalibRec& PA = Rec(A);
    const TCalibRec& PB = Rec(B);
    const auto Run = static_cast<Extended>(int64_t{PB.Channel} - PA.Channel);
    const auto Distance = static_cast<Extended>(int64_t{PA.Channel} - Channel);
    // With 100 at channel 10 and 200 at channel 20, channel 15 gives I = 1, Run = 10 and Distance
    // = -5, hence 100 - 100 / 10 * -5 = 150.
    return PA.Value - (PB.Value - PA.Value) / Run * Distance;
}

void TZkCalibration::Assign(const TZkCalibration* Source) {
    Clear();
    if (!Source) return;
    // The flags must be set before the loop, because Insert places the points according to Sorted.
    Sorted = Source->Sorted;
    AllowDuplicates = Source->AllowDuplicates;
    for (int32_t I = 0; I < Source->Count(); ++I) {
        auto Point = std::make_unique<TCalibRec>(Source->Rec(I));
        Insert(Point.get());
        Point.release();
    }
}

// ---- TZkObjectList ----

TZkObjectList::TZkObjectList(TComponentBase* AOwner) : TComponentBase(AOwner) {}

TZkObjectList::~TZkObjectList() { Clear(); }

const TClass* TZkObjectList::StaticClass() {
    static const TClass Class("TZkObjectList", TComponentBase::StaticClass());
    return &Class;
}

void TZkObjectList::Add(TObject* Obj) {
    if (FList.IndexOf(Obj) < 0) FList.Add(Obj);
}

void TZkObjectList::Delete(int32_t Index) {
    if (Index < FList.Count()) FList.Delete(Index);
}

void TZkObjectList::Clear() {
    while (FList.Count() > 0) Delete(0);
}

TObject* TZkObjectList::GetObject(int32_t Index) const {
    return Index < FList.Count() ? static_cast<TObject*>(FList.Get(Index)) : nullptr;
}

}  // namespace lumo
