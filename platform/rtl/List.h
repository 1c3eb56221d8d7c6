#pragma once
// TList: the ordered list of untyped pointers that the run-time's containers build on. An index
// outside 0 .. Count - 1 raises EListError "List index out of bounds (%d)". Descendants that own
// what the pointers refer to release it in Notify.

#include <cstdint>
#include <vector>

#include "rtl/Classes.h"

namespace lumo {

class TList : public TObject {
public:
    enum class TListNotification { lnAdded, lnExtracted, lnDeleted };

    TList() = default;
    ~TList() override;
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
    void* Get(int32_t Index) const;
    void Put(int32_t Index, void* Item);
    void* operator[](int32_t Index) const { return Get(Index); }

    int32_t Add(void* Item);
    // Index may be Count (appends).
    void Insert(int32_t Index, void* Item);
    void Delete(int32_t Index);
    // Deletes the first entry equal to Item; its former index, or -1.
    int32_t Remove(void* Item);
    int32_t IndexOf(void* Item) const;
    void Move(int32_t CurIndex, int32_t NewIndex);
    virtual void Clear();

    [[noreturn]] static void Error(int32_t Index);

protected:
    virtual void Notify(void* Item, TListNotification Action);

private:
    void CheckIndex(int32_t Index) const;
    std::vector<void*> Items_;
};

}  // namespace lumo
