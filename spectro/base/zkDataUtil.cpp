/*
 * Finds or makes nodes by name and path, resolves relative paths and alias chains, and copies
 * nodes under a set of options. The two main CopyDataNode overloads call each other: one fills a
 * given destination, the other finds or makes the destination under an owner, and each level of
 * children passes through both. ForceNode uses the same copy when it replaces a node of the wrong
 * class. Freeing or copying nodes can change the child lists, so loops that do so run over a
 * ChildrenOf snapshot and check each entry again before touching it.
 */
#include "base/zkDataUtil.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Text.h"
#include "base/zkSysUtils.h"

namespace lumo {

// ---- Tree core ----

TZkDataNode* ForceNode(TZkDataNode* Owner, const std::string& Name, TZkDataNodeClass NodeClass,
                       bool ExactClass) {
    if (!NodeClass) NodeClass = TZkDataNode::StaticClass();
    TZkDataNode* Old = Owner ? Owner->FindChild(Name, false) : nullptr;
    // With ExactClass the classes must be identical; a node of a derived class is replaced too.
    if (Old && (!ExactClass || Old->ClassType() == NodeClass)) return Old;
    if (!Old) return NodeClass->CreateNew(Name, Owner);

    // The replacement joins the tree only once the old node has left it, in its place, so that
    // paths to the name (an alias's, a tracer's) find the new node.
    TZkDataNode* New = NodeClass->CreateNew(Name, nullptr);
    // The copy is finished while the old node is still in place, so a failure here leaves the tree
    // unchanged.
    try {
        CopyDataNode(Old, New,
                     {cdnIncludeChildNodes, cdnCopyData, cdnAssign, cdnAssignFormat,
                      cdnAssignUnits, cdnAssignDescription});
    } catch (...) {
        New->Free();
        throw;
    }
    // Read before the old node leaves its owner, since its place cannot be asked for afterwards.
    const int32_t Index = Old->GetNodeIndex();
    if (Old->GetLocked())
        Old->SetOwner(nullptr);
    else
        Old->Free();
    // If the old node was the last of three, Index is 2 and the count is now 2, so the new node
    // goes to the end. The min keeps the index valid if more children left along with the old one.
    New->InsertNode(Owner, std::min(Index, Owner->GetNodeCount()));
    return New;
}

TZkDataNode* ForcePath(TZkDataNode* Root, std::string_view Path, TZkDataNodeClass NodeClass) {
    if (!Root) return nullptr;
    std::vector<std::string> Pieces;
    GetWords(Path, TSysCharSet{'\\'}, Pieces);
    // Leading, trailing and doubled separators yield empty pieces; dropping them makes "\A\\B\"
    // the same as "A\B".
    std::erase_if(Pieces, [](const std::string& Piece) { return Piece.empty(); });
    TZkDataNode* Node = Root;
    for (size_t I = 0; I < Pieces.size(); ++I) {
        TZkDataNode* Child = Node->FindChild(Pieces[I], false);
        if (!Child) {
            const bool Last = I + 1 == Pieces.size();
            // Only the last piece gets NodeClass, the ones before it become plain nodes. For "A\B"
            // with a number class, A is plain and B numeric. Nodes that exist are passed through
            // whatever their class.
            const TZkDataNodeClass Class =
                Last && NodeClass ? NodeClass : TZkDataNode::StaticClass();
            Child = Class->Create(Pieces[I], Node, {});
        }
        Node = Child;
    }
    return Node;
}

std::string GetRelativePath(const TZkDataNode* Base, const TZkDataNode* Target) {
    if (!Base || !Target) return {};
    if (Base == Target) return ".";
    auto DropTrailingSeparator = [](std::string& Path) {
        if (!Path.empty() && Path.back() == '\\') Path.pop_back();
    };
    std::string Result;
    const TZkDataNode* Current = Base;
    // Climbs from Base until Target is reached or lies below Current, adding one "..\" per step.
    // From Root\A\B to Root\A\C one step reaches A, which contains C, so the result is ".."
    // followed by C's path from A. From Root\A\B to Root it is "..\..".
    while (Current && Current != Target) {
        if (Target->IsParent(Current)) {
            DropTrailingSeparator(Result);
            return Result + Target->GetPath(Current, true, false);
        }
        Current = Current->GetOwner();
        Result += "..\\";
    }
    DropTrailingSeparator(Result);
    // Current is nil here when the two nodes share no owner; the collected steps are then dropped
    // for the full name.
    return Current == Target ? Result : Target->GetFullName();
}

TZkDataNode* FindNodeRelative(TZkDataNode* Node, std::string_view Path) {
    if (!Node) return nullptr;
    if (Path == ".") return Node;
    while (Path.starts_with("..\\")) {
        // At a node without owner the step is consumed but the position stays, so surplus "..\"
        // pieces do not fail.
        if (TZkDataNode* Owner = Node->GetOwner()) Node = Owner;
        Path.remove_prefix(3);
    }
    TZkDataNode* Found = Node->FindNode(Path, false);
    // A node already being destroyed counts as not found, so that callers do not take hold of it.
    return Found && Found->GetState().Contains(dnsDestroying) ? nullptr : Found;
}

TZkDataNode* GetAliasDestination(TZkDataNode* Node) {
    std::vector<const TZkDataNode*> Passed;
    TZkDataNode* Target = nullptr;
    while (Node && Node->GetAliasTarget(Target)) {
        // Added before the test, so an alias of itself is caught as well. For A to B to A, the
        // second round finds A among the passed nodes and gives nil instead of looping for ever.
        Passed.push_back(Node);
        if (std::find(Passed.begin(), Passed.end(), Target) != Passed.end()) return nullptr;
        Node = Target;
    }
    return Node;
}

bool IsValidAlias(const TZkDataNode* Node, const TZkDataNode* Destination) {
    if (!Node || !Destination) return true;
    // An alias may point neither at itself nor at one of its own owners.
    return Destination != Node && !Node->IsParent(Destination);
}

// Takes a copy of the child list without its nil entries, so the caller can free or add children
// while looping. The pointers are not kept up to date, and Node must not be nil.
std::vector<TZkDataNode*> ChildrenOf(const TZkDataNode* Node) {
    std::vector<TZkDataNode*> Result;
    for (int32_t I = 0; I < Node->GetNodeCount(); ++I)
        if (TZkDataNode* Child = Node->GetNode(I)) Result.push_back(Child);
    return Result;
}

namespace {

// Whether Node is still among Owner's children (Node itself is not touched: it may be gone).
bool IsChildOf(const TZkDataNode* Node, const TZkDataNode* Owner) {
    for (int32_t I = 0; I < Owner->GetNodeCount(); ++I)
        if (Owner->GetNode(I) == Node) return true;
    return false;
}

}  // namespace

TZkDataNode* CopyDataNode(TZkDataNode* Source, TZkDataNode* Dest, TZkCopyDataNodeOptions Options) {
    TZkDataNode* Src = Options.Contains(cdnResolveAlias) ? GetAliasDestination(Source) : Source;
    if (!Source || !Src || !Dest) return Dest;
    // Assign comes first, so the format, units and description options below have the last word on
    // those properties.
    if (Options.Contains(cdnAssign) && !Options.Contains(cdnNoRootAssign)) Dest->Assign(Src);
    if (Options.Contains(cdnAssignFormat)) Dest->SetStringFormat(Src->GetStringFormat());
    if (Options.Contains(cdnAssignUnits)) {
        Dest->SetXUnit(Src->GetUnits(1));
        Dest->SetYUnit(Src->GetUnits(2));
        Dest->SetDataUnit(Src->GetUnits(3));
    }
    if (Options.Contains(cdnAssignDescription)) Dest->SetDescription(Src->GetDescription());
    if (Options.Contains(cdnCopyData)) {
        Dest->ChangeStruct(Source->GetXDim(), Source->GetYDim(), Source->GetDataType());
        Dest->CopyData(Src);
    } else if (Options.Contains(cdnAssignStruct)) {
        Dest->ChangeStruct(Src->GetXDim(), Src->GetYDim(), Src->GetDataType());
    }
    // A node's children copied onto itself are what they are.
    if (!Options.Contains(cdnIncludeChildNodes) || Dest == Source) return Dest;

    if (!Options.Contains(cdnNoClear)) {
        // As Clear(True), but Source survives when it lies below Dest.
        for (TZkDataNode* Child : ChildrenOf(Dest)) {
            // The membership test has to come first: freeing one child may have taken others with
            // it, and the remaining tests would then read a freed node.
            if (!IsChildOf(Child, Dest) || Child == Source || Child->IsChildNode(Source) ||
                Child->GetLocked())
                continue;
            Child->Free();
        }
    }
    // cdnNoRootAssign holds for the topmost node only; without it in the set, the children are
    // assigned whenever cdnAssign is given.
    const TZkCopyDataNodeOptions ChildOptions = Options - TZkCopyDataNodeOptions{cdnNoRootAssign};
    for (TZkDataNode* Child : ChildrenOf(Source)) {
        // A child gone meanwhile is not touched; one holding Dest would copy the copy again.
        if (!IsChildOf(Child, Source) || Child == Dest || Child->IsChildNode(Dest)) continue;
        // A child of this name left in Dest is reused and merged into. The result is not looked
        // at, so a child whose copy fails does not stop the others.
        CopyDataNode(Child, ChildOptions, Dest, Child->GetName());
    }
    return Dest;
}

TZkDataNode* CopyDataNode(TZkDataNode* Source, TZkCopyDataNodeOptions Options,
                          TZkDataNode* NewOwner, const std::string& NewName) {
    TZkDataNode* Src = Options.Contains(cdnResolveAlias) ? GetAliasDestination(Source) : Source;
    if (!Source || !Src) return nullptr;
    // Has to be asked before ForceNode, after which a child of that name exists in any case.
    const bool Existed = NewOwner && NewOwner->FindChild(NewName, false);
    TZkDataNode* Node = ForceNode(NewOwner, NewName, Src->ClassType(), false);
    bool Made = !Existed;
    // Copying a node under its own owner and name makes ForceNode hand back the source itself; a
    // separate node is created then, so that the source is not its own destination.
    if (Node == Source || Node == Src) {
        Node = Src->ClassType()->Create(NewName, NewOwner, Source->GetAttribute());
        Made = true;
    }
    try {
        CopyDataNode(Source, Node, Options);
    } catch (...) {
        // A node that was there before keeps what was copied into it.
        if (Made) Node->Free();
        return nullptr;
    }
    return Node;
}

TZkDataNode* CopyDataNode(TZkDataNode* Source, TZkCopyDataNodeOptions Options,
                          TZkDataNode* NewOwner) {
    // The name is that of Source even when cdnResolveAlias makes the content come from the alias's
    // destination.
    return Source ? CopyDataNode(Source, Options, NewOwner, Source->GetName()) : nullptr;
}

}  // namespace lumo
