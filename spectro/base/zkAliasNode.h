#pragma once
// The alias node: a data node that stands for another node of the tree, its target. Reads of
// dimensions, type, units, cells and axis values come from the target, cell writes go to it, and
// the alias mirrors the target's children as alias nodes of its own. The target is named by a
// path: when the target is deleted the alias keeps the path, goes empty, and attaches again as
// soon as a node exists at that path once more (its tracer watches for it).

#include <memory>
#include <string>

#include "base/zkData.h"

namespace lumo {

class TZkAliasNode : public TZkDataNode {
public:
    static TZkDataNodeClass StaticClass();
    TZkDataNodeClass ClassType() const override { return StaticClass(); }

    // A new alias attached to AliasNode (nil: detached).
    static TZkAliasNode* Create(const std::string& Name, TZkDataNode* Owner,
                                TZkDataNodeAttributes Attributes, TZkDataNode* AliasNode);

    // ---- Target ----

    TZkDataNode* GetAliasNode() const { return FAliasNode; }
    // Attaches to Node (rebuilding the mirror children) or detaches (nil). A node being
    // destroyed is refused, and so is one that would make a cycle: this alias, a node above or
    // below it, or a node whose sub-tree or alias chain leads to one of those. A refused target
    // changes nothing and raises nothing.
    void SetAliasNode(TZkDataNode* Node);
    // The target's full name, or the stored path while there is no target.
    std::string GetAliasPath() const;
    // Attaches to the node Path names below GetRootNode, or waits for it to appear; "" detaches
    // and forgets the path.
    void SetAliasPath(const std::string& Path);
    // The target's path relative to GetRootNode; GetAliasPath without a target.
    std::string GetRelativeAliasPath() const;
    // The root set with SetRootNode, else MainRoot.
    TZkDataNode* GetRootNode() const override;
    void SetRootNode(TZkDataNode* Node) { FRootNode = Node; }
    // When True the alias takes over the target's name and description whenever they change.
    bool GetSynchNameWithAlias() const { return FSynchNameWithAlias; }
    void SetSynchNameWithAlias(bool Value) { FSynchNameWithAlias = Value; }
    const TZkDataNodeTracer& GetTracer() const { return *FTracer; }

    // Frees the children and makes one mirror child per child of Source (nil: none).
    void CreateAliasCopy(TZkDataNode* Source);

    // The tracer found the path again.
    void TracerReoccured(TObject* Sender);
    // Registered on the target: its changes reach the alias's own listeners, its children's
    // arrivals and departures the mirror children.
    void DataNotifyProc(TZkDataNode* Sender, TZkDataNotify What);
    void OwnerNotifyProc(TZkDataNode* Node, TZkOwnerNotify What);

    // ---- Forwarding to the target (neutral values without one) ----

    bool GetAliasTarget(TZkDataNode*& Target) const override;
    // Neither cells nor children are streamed: they are the target's.
    bool DoWriteNodes() const override { return false; }
    int32_t GetXDim() const override;
    int32_t GetYDim() const override;
    // The structure and the axis values are the target's own business.
    void SetXDim(int32_t) override {}
    void SetYDim(int32_t) override {}
    void SetDataType(TZkDataType) override {}
    TZkDataType GetDataType() const override;
    std::string GetUnits(int32_t Index) const override;
    Extended GetExtended(int32_t X, int32_t Y) const override;
    void PutExtended(int32_t X, int32_t Y, Extended Value) override;
    using TZkDataNode::PutString;
    std::string GetString(int32_t X, int32_t Y, const std::string& Format) const override;
    void PutString(int32_t X, int32_t Y, const std::string& Format,
                   const std::string& Value) override;
    Extended GetX(int32_t Index) const override;
    void PutX(int32_t, Extended) override {}
    Extended GetY(int32_t Index) const override;
    void PutY(int32_t, Extended) override {}
    // The target's image plus one (an alias of an alias shows the same image as that alias).
    int32_t GetImageIndex(bool Selected) const override;
    // Closing the outermost bracket rebuilds the mirror children first.
    void EndUpdate() override;

protected:
    TZkAliasNode();
    void Destroy() noexcept override;

private:
    // Whether Node may become the target (see SetAliasNode).
    bool AcceptsTarget(TZkDataNode* Node) const;
    // The mirror child standing for Node, a child of the target: the one attached to it, or the
    // one that lost it when it was deleted.
    TZkAliasNode* FindMirror(const TZkDataNode* Node) const;

    TZkDataNode* FAliasNode = nullptr;
    std::string FAliasPath;
    std::unique_ptr<TZkDataNodeTracer> FTracer;
    TZkDataNode* FRootNode = nullptr;
    bool FSynchNameWithAlias = false;
    // The target whose deletion this alias heard last; compared, never used.
    const TZkDataNode* FLostTarget = nullptr;
};

// Start-up step (spectro/LumoInit.cpp): registers the class with the class registry.
void InitializeZkAliasNode();
void FinalizeZkAliasNode() noexcept;

}  // namespace lumo
