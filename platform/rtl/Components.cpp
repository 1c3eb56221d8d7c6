/*
 * Keeps components in an ownership tree and tears that tree down in a fixed order. Owner and child
 * point at each other through FComponents and FOwner, and free-notification links are stored on
 * both sides, so either end can be cut from the other. Insertions and removals pass through
 * Notification, which spreads them down the tree. Free runs RunDestruction before the C++
 * destructors, and FDestructionDone keeps the sequence from running twice. A separate process-wide
 * list, guarded by one mutex, serves lookups by global name.
 */
#include "rtl/Components.h"

#include <algorithm>
#include <mutex>

#include "rtl/Text.h"

namespace lumo {

namespace {

// Removes the first match only, which is enough because the lists it serves are kept free of
// duplicates; an absent item is ignored.
void Erase(std::vector<TComponentBase*>& List, TComponentBase* Item) {
    auto It = std::find(List.begin(), List.end(), Item);
    if (It != List.end()) List.erase(It);
}

// Function-local statics are built on first use, so registration also works from static
// initialisers elsewhere.
std::mutex& GlobalsLock() {
    static std::mutex M;
    return M;
}
std::vector<TComponentBase*>& Globals() {
    static std::vector<TComponentBase*> List;
    return List;
}

}  // namespace

const TClass* TComponentBase::StaticClass() {
    static const TClass Info(
        "TComponent", TPersistent::StaticClass(),
        {StrProp<TComponentBase>("Name", &TComponentBase::Name, &TComponentBase::SetName).NotStored(),
         OrdProp<TComponentBase>("Tag", TypeInfoInt64(), &TComponentBase::Tag, &TComponentBase::SetTag, 0)});
    return &Info;
}

// The owner's Notification runs here before derived constructors have started, so a handler sees
// only the base part. The name is still empty, so the duplicate check cannot fail.
TComponentBase::TComponentBase(TComponentBase* AOwner) {
    if (AOwner) AOwner->InsertComponent(this);
}

TComponentBase::~TComponentBase() {
    // Reached without Free only when a constructor failed: undo what the base had done.
    if (!FDestructionDone) RunDestruction();
}

void TComponentBase::Free() noexcept {
    RunDestruction();
    delete this;
}

void TComponentBase::RunDestruction() {
    if (FDestructionDone) return;
    FDestroying = true;
    // Leaves the global list first, so a lookup by name no longer finds a component that is being
    // torn down.
    UnregisterGlobalComponent(this);
    while (!FFreeNotifies.empty()) {
        TComponentBase* Partner = FFreeNotifies.back();
        // Both halves of the link are cut before the call, so the loop shrinks even if the partner
        // throws, and the partner will not later notify a freed object.
        FFreeNotifies.pop_back();
        Erase(Partner->FFreeNotifies, this);
        // Freeing never fails: a partner that throws has still been told.
        try {
            Partner->Notification(this, TOperation::opRemove);
        } catch (...) {
        }
    }
    while (!FComponents.empty()) {
        TComponentBase* Child = FComponents.back();
        FComponents.pop_back();
        // With the owner cleared, the child's own RunDestruction skips RemoveComponent and does
        // not touch the list being emptied here.
        Child->FOwner = nullptr;
        Child->Free();
    }
    if (FOwner) {
        try {
            FOwner->RemoveComponent(this);
        } catch (...) {
            // RemoveComponent notifies before it unlinks, so a throwing handler leaves the link in
            // place; it is cut by hand to keep the owner from holding a dangling pointer.
            Erase(FOwner->FComponents, this);
            FOwner = nullptr;
        }
    }
    FDestructionDone = true;
}

void TComponentBase::SetName(const std::string& NewName) {
    if (NewName == FName) return;
    if (FOwner && !NewName.empty()) {
        TComponentBase* Other = FOwner->FindComponent(NewName);
        // Finding itself is allowed, so a change of case only, such as "edit1" to "Edit1",
        // succeeds.
        if (Other && Other != this)
            throw EComponentError("A component named " + NewName + " already exists");
    }
    FName = NewName;
}

TComponentBase* TComponentBase::Components(int Index) const {
    if (Index < 0 || Index >= ComponentCount()) return nullptr;
    return FComponents[static_cast<size_t>(Index)];
}

TComponentBase* TComponentBase::FindComponent(const std::string& AName) const {
    if (AName.empty()) return nullptr;
    for (TComponentBase* C : FComponents)
        if (SameText(C->FName, AName)) return C;
    return nullptr;
}

void TComponentBase::InsertComponent(TComponentBase* AComponent) {
    if (!AComponent || AComponent->FOwner == this) return;
    // Checked before the old owner lets go, so a name clash throws with the component still where
    // it was.
    if (!AComponent->FName.empty() && FindComponent(AComponent->FName))
        throw EComponentError("A component named " + AComponent->FName + " already exists");
    if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
    Notification(AComponent, TOperation::opInsert);
}

void TComponentBase::RemoveComponent(TComponentBase* AComponent) {
    if (!AComponent || AComponent->FOwner != this) return;
    // Handlers run while the component is still in the list and still has its owner.
    Notification(AComponent, TOperation::opRemove);
    Erase(FComponents, AComponent);
    AComponent->FOwner = nullptr;
}

void TComponentBase::FreeNotification(TComponentBase* AComponent) {
    if (!AComponent || AComponent == this) return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
        FFreeNotifies.push_back(AComponent);
    auto& Theirs = AComponent->FFreeNotifies;
    if (std::find(Theirs.begin(), Theirs.end(), this) == Theirs.end()) Theirs.push_back(this);
}

void TComponentBase::RemoveFreeNotification(TComponentBase* AComponent) {
    if (!AComponent) return;
    Erase(FFreeNotifies, AComponent);
    Erase(AComponent->FFreeNotifies, this);
}

void TComponentBase::Notification(TComponentBase* AComponent, TOperation Operation) {
    if (Operation == TOperation::opRemove && AComponent) RemoveFreeNotification(AComponent);
    // Children may go away while they are told; walk a copy and skip those that went.
    std::vector<TComponentBase*> Children = FComponents;
    // Goes from the last inserted child to the first; each child repeats this for its own
    // children, so the news reaches the whole subtree.
    for (auto It = Children.rbegin(); It != Children.rend(); ++It)
        if (std::find(FComponents.begin(), FComponents.end(), *It) != FComponents.end())
            (*It)->Notification(AComponent, Operation);
}

void RegisterGlobalComponent(TComponentBase* Component) {
    if (!Component) return;
    std::lock_guard Lock(GlobalsLock());
    auto& List = Globals();
    // A component is listed once however often it is registered, so one unregister is enough.
    if (std::find(List.begin(), List.end(), Component) == List.end()) List.push_back(Component);
}

// Does nothing for a component that was never registered, which lets RunDestruction call it
// unconditionally.
void UnregisterGlobalComponent(TComponentBase* Component) {
    std::lock_guard Lock(GlobalsLock());
    Erase(Globals(), Component);
}

TComponentBase* FindGlobalComponent(const std::string& Name) {
    std::lock_guard Lock(GlobalsLock());
    for (TComponentBase* C : Globals())
        if (SameText(C->Name(), Name)) return C;
    return nullptr;
}

}  // namespace lumo
