#pragma once
// Small containers of the library: the method list that holds notify procedures, the sorted list
// with its bisection search, the calibration-point list built on it, and the object list.

#include <cstdint>

#include "rtl/Components.h"
#include "rtl/Extended.h"
#include "rtl/List.h"
#include "rtl/Method.h"

namespace lumo {

// A list of method pointers; the same method may stand in it more than once.
class TMethodList : public TList {
public:
    ~TMethodList() override;

    // Appends a copy of Method (no duplicate check).
    void Add(const TMethodRef& Method);
    template <class Sig>
    void Add(const TMethod<Sig>& Method) {
        Add(Method.Ref());
    }
    // Index of the first entry equal to Method, -1 if none.
    int32_t IndexOf(const TMethodRef& Method) const;
    template <class Sig>
    int32_t IndexOf(const TMethod<Sig>& Method) const {
        return IndexOf(Method.Ref());
    }
    // Deletes the first entry equal to Method, if any.
    void Remove(const TMethodRef& Method);
    template <class Sig>
    void Remove(const TMethod<Sig>& Method) {
        Remove(Method.Ref());
    }
    void Clear() override;

    const TMethodRef& Method(int32_t Index) const;
    // The entry at Index as a method pointer of type Sig (the type it was added as).
    template <class Sig>
    TMethod<Sig> Item(int32_t Index) const {
        return TMethod<Sig>::FromRef(Method(Index));
    }

protected:
    void Notify(void* Item, TListNotification Action) override;
};

// A list of items kept in the order of a key that descendants define (KeyOf, Compare) and
// searched by bisection while Sorted.
class TZkSortedList : public TList {
public:
    // Whether equal keys may stand in the list more than once.
    bool AllowDuplicates = false;
    // Whether the items stand in key order and are searched by bisection.
    bool Sorted = true;

    virtual void* KeyOf(void* Item) const { return Item; }
    // Negative when Key1 sorts before Key2, 0 when equal, positive after.
    virtual int32_t Compare(void* Key1, void* Key2) const = 0;

    // Sorted: inserts Item at its key position, before any equal item; an item whose key is
    // present while duplicates are not allowed goes before the equal item too. Not sorted:
    // appends.
    virtual void Insert(void* Item);
    using TList::Insert;
    // Sorted: True when Key is present, Index naming the first equal item when duplicates are
    // allowed (some equal item otherwise) or else the position where Key would be inserted.
    // Not sorted: a linear scan; when Key is absent Index ends at Count - 1 (Count when empty).
    virtual bool Search(void* Key, int32_t& Index) const;
    // The index of the entry with Item's key (of Item itself when duplicates are allowed), -1
    // when there is none.
    int32_t IndexOf(void* Item) const;
};

// One calibration point.
struct TCalibRec {
    int32_t Channel = 0;
    Extended Value = 0;
};

// Calibration points in ascending channel order, at most one per channel, and the calibrated
// value of any channel by linear interpolation between them and extrapolation beyond them.
class TZkCalibration : public TZkSortedList {
public:
    ~TZkCalibration() override;

    int32_t Compare(void* A, void* B) const override;

    // Sets the value of Channel, replacing its point or adding one.
    void SetCalibPoint(int32_t Channel, Extended Value);
    // Removes the point of Channel; False when there is none.
    bool DeleteCalibPoint(int32_t Channel);
    // A copy of entry Index; Channel 0 and Value 0 at or beyond the count.
    TCalibRec GetCalibRec(int32_t Index) const;
    int32_t GetChannel(int32_t Index) const { return GetCalibRec(Index).Channel; }
    Extended GetAlias(int32_t Index) const { return GetCalibRec(Index).Value; }
    Extended GetCalibrated(int32_t Channel) const;
    // Replaces every point by copies of Source's (nil: none), taking its flags too.
    void Assign(const TZkCalibration* Source);

protected:
    void Notify(void* Item, TListNotification Action) override;

private:
    const TCalibRec& Rec(int32_t Index) const { return *static_cast<const TCalibRec*>(Get(Index)); }
};

// A component that holds a duplicate-free list of objects without owning them.
class TZkObjectList : public TComponentBase {
public:
    explicit TZkObjectList(TComponentBase* AOwner);

    static const TClass* StaticClass();
    const TClass* ClassType() const override { return StaticClass(); }

    // Appends Obj unless it is in the list already.
    virtual void Add(TObject* Obj);
    // Removes the entry at Index (the object stays alive); nothing at or beyond the count, a
    // negative Index raises the list's index error.
    virtual void Delete(int32_t Index);
    virtual void Clear();
    int32_t GetCount() const { return FList.Count(); }
    // nil at or beyond the count; a negative Index raises the list's index error.
    TObject* GetObject(int32_t Index) const;

protected:
    ~TZkObjectList() override;

private:
    TList FList;
};

}  // namespace lumo
