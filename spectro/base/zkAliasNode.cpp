/*
 * Implements a tree node that stands in for another node, its target. Values are read from and
 * written to the target, while its sub-tree is mirrored by child aliases, each pointing at one
 * child of the target. SetAliasNode is the centre: it moves the listeners and the tracer to the
 * new target and has CreateAliasCopy rebuild the mirrors. The listeners, DataNotifyProc and
 * OwnerNotifyProc, then keep the copy current. When the target is deleted, its path is kept and
 * FTracer waits for a node to appear there, which leads back to SetAliasNode through
 * TracerReoccured.
 */
#include "base/zkAliasNode.h"

#include <unordered_set>
#include <vector>

#include "base/zkDataObserver.h"
#include "base/zkDataUtil.h"

namespace lumo {

namespace {

bool IsDestroying(const TZkDataNode* Node) {
    return Node && Node->GetState().Contains(dnsDestroying);
}

}  // namespace

TZkDataNodeClass TZkAliasNode::StaticClass() {
    // Built once, on the first call, so every call returns the same address.
    static const TZkDataNodeClassInfo Class(
        "TZkAliasNode", TZkDataNode::StaticClass(),
        []() -> TZkDataNode* { return new TZkAliasNode; }, [] {
            // The dimensions, type and units written are the target's; reading them back does
            // nothing, as the alias's setters ignore them.
            std::vector<TPropInfo> Props = ZkCellNodeProps(true, NoDefault);
            Props.push_back(OrdProp<TZkAliasNode>("SynchNameWithAlias", TypeInfoBoolean(),
                                                  &TZkAliasNode::GetSynchNameWithAlias,
                                                  &TZkAliasNode::SetSynchNameWithAlias));
            Props.push_back(StrProp<TZkAliasNode>("AliasPath", &TZkAliasNode::GetAliasPath,
                                                  &TZkAliasNode::SetAliasPath));
            return Props;
        }());
    return &Class;
}

TZkAliasNode::TZkAliasNode() : FTracer(std::make_unique<TZkDataNodeTracer>()) {
    FTracer->OnReoccur = Method<&TZkAliasNode::TracerReoccured>(this);
}

TZkAliasNode* TZkAliasNode::Create(const std::string& Name, TZkDataNode* Owner,
                                   TZkDataNodeAttributes Attributes, TZkDataNode* AliasNode) {
    // The order matters: the attributes are set before CreateNew gets the name and owner, and the
    // target comes last because AcceptsTarget looks at the alias's place in the tree.
    return Construct(new TZkAliasNode, [&](TZkAliasNode* Node) {
        Node->FAttribute = Attributes;
        Node->CreateNew(Name, Owner);
        Node->SetAliasNode(AliasNode);
    });
}

void TZkAliasNode::Destroy() noexcept {
    // Set first, so that SetAliasNode refuses a new target from here on but still accepts null.
    FState.Include(dnsDestroying);
    try {
        SetAliasNode(nullptr);
    } catch (...) {
        // A listener's exception must not stop the destruction.
    }
    // Only after the detaching, which still uses the tracer. SetAliasPath and TracerReoccured take
    // a null FTracer as the sign of a destroyed alias.
    FTracer.reset();
    TZkDataNode::Destroy();
}

// ---- Target ----

bool TZkAliasNode::AcceptsTarget(TZkDataNode* Node) const {
    // Mirroring Node copies its sub-tree and, through aliases in it, their targets' sub-trees.
    // None of these may be this alias or lie above or below it, or the copy would never end.
    std::vector<TZkDataNode*> Pending{Node};
    // A node reached twice, by ownership and through an alias, is visited once; otherwise aliases
    // pointing at each other would keep the loop running.
    std::unordered_set<const TZkDataNode*> Seen{Node};
    auto Visit = [&](TZkDataNode* Next) {
        if (Next && Seen.insert(Next).second) Pending.push_back(Next);
    };
    while (!Pending.empty()) {
        TZkDataNode* Current = Pending.back();
        Pending.pop_back();
        // Example: this alias sits in N, and the target T contains an alias of N. The walk goes
        // from T to that alias and on to N, which lies above this alias, so T is refused.
        if (Current == this || IsParent(Current) || Current->IsParent(this)) return false;
        for (int32_t I = 0; I < Current->GetNodeCount(); ++I) Visit(Current->GetNode(I));
        TZkDataNode* Target;
        if (Current->GetAliasTarget(Target)) Visit(Target);
    }
    return true;
}

void TZkAliasNode::SetAliasNode(TZkDataNode* Node) {
    if (Node == FAliasNode || IsDestroying(Node)) return;
    // Null skips these checks, so detaching also works during destruction.
    if (Node && (IsDestroying(this) || !AcceptsTarget(Node))) return;

    DoNotify(dnAliasChanging);
    DoNotify(this, onAliasChanging);
    FState.Include(dnsAliasChanging);
    BeginUpdate();
    // Runs after success and failure alike, so the update count, the state flag and the
    // changing/changed notifications stay paired. The flag is cleared before the last two calls,
    // so listeners see a finished change.
    auto Finish = [&] {
        if (WantNotify()) {
            TIntf<TZkCustomDataNotifyInfo> Info(new TZkCustomDataNotifyInfo(this, dnAliasChanged));
            Info->SetAffectedParts({apData, apCalib, apStruct});
            Info->Set_AffectedCells(MaxAffectedCells);
            NotifyObservers(TIntf<INotifyInfo>(Info.get()));
        }
        SilentEndUpdate();
        FState.Exclude(dnsAliasChanging);
        DoNotify(dnAliasChanged);
        DoNotify(this, onAliasChanged);
    };
    try {
        // A listener left on the old target would be called after this alias is gone.
        if (FAliasNode) {
            FAliasNode->DelNotifyProc(Method<&TZkAliasNode::DataNotifyProc>(this));
            FAliasNode->DelNotifyProc(Method<&TZkAliasNode::OwnerNotifyProc>(this));
        }
        FAliasNode = Node;
        FTracer->SetDataNode(Node);
        if (Node) {
            Node->AddNotifyProc(Method<&TZkAliasNode::DataNotifyProc>(this));
            Node->AddNotifyProc(Method<&TZkAliasNode::OwnerNotifyProc>(this));
        }
        // With a null target this just removes the mirrors.
        CreateAliasCopy(Node);
    } catch (...) {
        Finish();
        throw;
    }
    Finish();
}

std::string TZkAliasNode::GetAliasPath() const {
    // While attached, the path is taken from the target and so follows renames; FAliasPath counts
    // only without a target.
    return FAliasNode ? FAliasNode->GetFullName() : FAliasPath;
}

void TZkAliasNode::SetAliasPath(const std::string& Path) {
    // Detaching first makes the later test of FAliasNode tell whether this call found a target.
    // SetAliasNode may refuse the node found, for instance one above this alias, and then the path
    // is stored and waited for.
    SetAliasNode(nullptr);
    if (!FTracer) return;  // destroyed
    if (Path.empty()) {
        FAliasPath.clear();
        FTracer->SetDataNodePath("");
        return;
    }
    TZkDataNode* Root = GetRootNode();
    if (Root) {
        TZkDataNode* Node = Root->FindNode(Path, false);
        if (Node && !IsDestroying(Node)) SetAliasNode(Node);
    }
    if (FAliasNode) return;
    FAliasPath = Path;
    // Wait for the path: anchored at the deepest node of it that exists.
    FTracer->SetDataNode(nullptr);
    FTracer->SetOwnerNode(Root);
    FTracer->SetRelativePath(Path);
}

std::string TZkAliasNode::GetRelativeAliasPath() const {
    TZkDataNode* Root = GetRootNode();
    return Root && FAliasNode ? GetRelativePath(Root, FAliasNode) : GetAliasPath();
}

TZkDataNode* TZkAliasNode::GetRootNode() const {
    return FRootNode ? FRootNode : TZkDataNode::GetRootNode();
}

void TZkAliasNode::TracerReoccured(TObject*) {
    if (FTracer) SetAliasNode(FTracer->GetDataNode());
}

// True even without a target: the result says that this node is an alias, so callers have to test
// Target for null.
bool TZkAliasNode::GetAliasTarget(TZkDataNode*& Target) const {
    Target = FAliasNode;
    return true;
}

// ---- Mirror children ----

void TZkAliasNode::CreateAliasCopy(TZkDataNode* Source) {
    // Both brackets below close with the base EndUpdate: the mirrors were just built, so the
    // rebuild of this class's EndUpdate would only build them once more.
    TZkUpdateGuard Bracket(this, true);
    Clear(false);
    for (int32_t I = 0; Source && I < Source->GetNodeCount(); ++I) {
        TZkDataNode* Child = Source->GetNode(I);
        if (!Child) continue;
        // Create sets the target of the mirror, which in turn copies that child's children, so the
        // recursion covers the whole sub-tree.
        TZkAliasNode* Mirror = Create(Child->GetName(), this, {dnaDoNotRename}, Child);
        {
            TZkUpdateGuard MirrorBracket(Mirror, true);
            Mirror->SetXUnit(Child->GetUnits(1));
            Mirror->SetYUnit(Child->GetUnits(2));
            Mirror->SetDataUnit(Child->GetUnits(3));
            // Adds to the mirror's own attributes, which keeps dnaDoNotRename.
            Mirror->SetAttribute(Mirror->GetAttribute() + Child->GetAttribute());
            Mirror->SetStringFormat(Child->GetStringFormat());
            Mirror->SetDescription(Child->GetDescription());
        }
    }
}

// A mirror whose target was just deleted has no FAliasNode any more and is found by FLostTarget. A
// live match wins, because a new node may have the address of a deleted one. FLostTarget is only
// compared here, not followed.
TZkAliasNode* TZkAliasNode::FindMirror(const TZkDataNode* Node) const {
    TZkAliasNode* Lost = nullptr;
    for (int32_t I = 0; I < GetNodeCount(); ++I) {
        auto* Mirror = dynamic_cast<TZkAliasNode*>(GetNode(I));
        if (!Mirror) continue;
        if (Mirror->FAliasNode == Node) return Mirror;
        if (!Lost && Mirror->FLostTarget == Node) Lost = Mirror;
    }
    return Lost;
}

void TZkAliasNode::DataNotifyProc(TZkDataNode* Sender, TZkDataNotify What) {
    if (!Sender || Sender != FAliasNode) return;
    // A mirror child, whose owner is an alias, follows its target's name and description in any
    // case; other aliases do so if the property is set.
    const bool Synch = FSynchNameWithAlias || dynamic_cast<TZkAliasNode*>(GetOwner());
    switch (What) {
        case dnUpdated:
            CreateAliasCopy(FAliasNode);
            DoNotify(dnUpdated);
            break;
        case dnDelete:
            FLostTarget = Sender;
            // Read before detaching, while the sender can still give its full name.
            FAliasPath = Sender->GetFullName();
            SetAliasNode(nullptr);
            // Path refers to FAliasPath itself in this call, so SetAliasPath must not change that
            // field while it still needs Path. The deleted node may still be in the tree; its
            // destroying state keeps it from being picked again.
            SetAliasPath(FAliasPath);
            break;
        case dnNameChanged:
            if (Synch) SetName(Sender->GetName());
            break;
        case dnDescriptionChanged:
            if (Synch) SetDescription(Sender->GetDescription());
            break;
        default:
            DoNotify(What);
            break;
    }
}

void TZkAliasNode::OwnerNotifyProc(TZkDataNode* Node, TZkOwnerNotify What) {
    // Deeper descendants of the target are the business of the mirror children.
    if (!Node || !FAliasNode || Node->GetOwner() != FAliasNode) return;
    if (What == onRemoved) {
        if (TZkAliasNode* Mirror = FindMirror(Node)) {
            // A locked mirror is still in use elsewhere, so it is taken out of the tree but not
            // freed.
            if (Mirror->GetLocked())
                Mirror->SetOwner(nullptr);
            else
                Mirror->Free();
        }
    } else if (What == onInserted) {
        // Created without an owner and inserted afterwards, so the mirror already has its target
        // and children when it enters the tree.
        Create(Node->GetName(), nullptr, {dnaDoNotRename}, Node)->SetOwner(this);
    }
}

// ---- Forwarding ----

int32_t TZkAliasNode::GetXDim() const { return FAliasNode ? FAliasNode->GetXDim() : 0; }
int32_t TZkAliasNode::GetYDim() const { return FAliasNode ? FAliasNode->GetYDim() : 0; }

TZkDataType TZkAliasNode::GetDataType() const {
    return FAliasNode ? FAliasNode->GetDataType() : dtUnknown;
}

std::string TZkAliasNode::GetUnits(int32_t Index) const {
    return FAliasNode ? FAliasNode->GetUnits(Index) : std::string();
}

Extended TZkAliasNode::GetExtended(int32_t X, int32_t Y) const {
    return FAliasNode ? FAliasNode->GetExtended(X, Y) : 0;
}

void TZkAliasNode::PutExtended(int32_t X, int32_t Y, Extended Value) {
    // Without a target the value is dropped silently, just as the getters return zero or empty
    // values.
    if (FAliasNode) FAliasNode->PutExtended(X, Y, Value);
}

std::string TZkAliasNode::GetString(int32_t X, int32_t Y, const std::string& Format) const {
    return FAliasNode ? FAliasNode->GetString(X, Y, Format) : std::string();
}

void TZkAliasNode::PutString(int32_t X, int32_t Y, const std::string& Format,
                             const std::string& Value) {
    if (FAliasNode) FAliasNode->PutString(X, Y, Format, Value);
}

Extended TZkAliasNode::GetX(int32_t Index) const { return FAliasNode ? FAliasNode->GetX(Index) : 0; }
Extended TZkAliasNode::GetY(int32_t Index) const { return FAliasNode ? FAliasNode->GetY(Index) : 0; }

int32_t TZkAliasNode::GetImageIndex(bool Selected) const {
    if (!FAliasNode) return TZkDataNode::GetImageIndex(Selected) + 1;
    TZkDataNode* Target;
    const int32_t Index = FAliasNode->GetImageIndex(Selected);
    // The image of an alias follows that of its target. A target with image 4 gives 5; an alias of
    // that alias also gives 5, as the one has already been added.
    return FAliasNode->GetAliasTarget(Target) ? Index : Index + 1;
}

void TZkAliasNode::EndUpdate() {
    // Rebuilds just once, when the outermost bracket closes, and while the update is still open.
    // If that fails, the base call still has to lower the count, or the node would stay in update
    // mode.
    if (GetUpdateCount() == 1) {
        try {
            CreateAliasCopy(FAliasNode);
        } catch (...) {
            TZkDataNode::EndUpdate();
            throw;
        }
    }
    TZkDataNode::EndUpdate();
}

void InitializeZkAliasNode() { RegisterClass(TZkAliasNode::StaticClass()); }

// Passes the same class object that was registered.
void FinalizeZkAliasNode() noexcept { UnRegisterClass(TZkAliasNode::StaticClass()); }

}  // namespace lumo
