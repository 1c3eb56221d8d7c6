#pragma once
// Helpers of the data-node tests: a fixture with the library started, a recorder of notify
// procs writing into one shared log, and an observer that keeps what it receives.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "spectro/LumoInit.h"
#include "base/zkData.h"
#include "base/zkDataObserver.h"

namespace lumo::test {

class WithLibrary : public ::testing::Test {
protected:
    void SetUp() override { InitializeLibrary(); }
    void TearDown() override { FinalizeLibrary(); }
};

using Log = std::vector<std::string>;

// Writes "<tag> <sender> <notification>" into Log for every proc call.
struct Recorder {
    Log* Out;
    std::string Tag;

    void Data(TZkDataNode* Sender, TZkDataNotify What) {
        Out->push_back(Tag + " " + Sender->GetName() + " " + ZkDataNotifyStrings[What]);
    }
    void Owner(TZkDataNode* Sender, TZkOwnerNotify What) {
        static const char* const Names[] = {"onInvalid",      "onNameChanged", "onRemoved",
                                            "onInserted",     "onAliasChanged", "onUpdated",
                                            "onRemoving",     "onAliasChanging"};
        Out->push_back(Tag + " " + Sender->GetName() + " " + Names[What]);
    }
    // Listens to Node's data and owner notifications.
    void Listen(TZkDataNode* Node) {
        Node->AddNotifyProc(DataProc());
        Node->AddNotifyProc(OwnerProc());
    }
    TZkDataNotifyProc DataProc() { return Method<&Recorder::Data>(this); }
    TZkOwnerNotifyProc OwnerProc() { return Method<&Recorder::Owner>(this); }
};

// Keeps every info it receives; logs "<tag> info <kind>".
class TestObserver : public TInterfacedObject, public virtual INotifyObserver {
public:
    explicit TestObserver(bool WhileUpdating = false, Log* Out = nullptr, std::string Tag = "obs")
        : WhileUpdating(WhileUpdating), Out(Out), Tag(std::move(Tag)) {}

    void* QueryInterface(const TGUID& IID) override {
        if (IID == INotifyObserver::IID) return static_cast<INotifyObserver*>(this);
        return TInterfacedObject::QueryInterface(IID);
    }
    bool Get_ObserveWhileUpdating() override { return WhileUpdating; }
    void Observing(const TIntf<INotifyInfo>& Info) override {
        Infos.push_back(Supports<IZkDataNotifyInfo>(Info));
        if (Out) Out->push_back(Tag + " info " + ZkDataNotifyStrings[Infos.back()->Get_What()]);
    }

    bool WhileUpdating;
    Log* Out;
    std::string Tag;
    std::vector<TIntf<IZkDataNotifyInfo>> Infos;
};

inline TIntf<TestObserver> Observe(TZkDataNode* Node, bool WhileUpdating = false,
                                   Log* Out = nullptr) {
    TIntf<TestObserver> Observer(new TestObserver(WhileUpdating, Out));
    Node->AttachObserver(TIntf<INotifyObserver>(Observer.get()));
    return Observer;
}

using NodePtr = TZkNodePtr;

// A node class of its own, to see which class a node was made with.
class LeafNode : public TZkNodeClassOf<LeafNode> {
public:
    static constexpr const char* ZkClassName = "TLeafNode";
};

// Stands for another node, as alias nodes do.
class PointerNode : public TZkNodeClassOf<PointerNode> {
public:
    static constexpr const char* ZkClassName = "TPointerNode";
    bool GetAliasTarget(TZkDataNode*& Result) const override {
        Result = Target;
        return true;
    }
    TZkDataNode* Target = nullptr;
};

// A node class whose data allocation fails, so its construction does.
class FailingAllocationNode : public TZkNodeClassOf<FailingAllocationNode> {
public:
    static constexpr const char* ZkClassName = "TFailingAllocationNode";
    bool AllocateData() override { throw Exception("no memory for cells"); }
};

// A node whose cell copy fails, to see what a failed copy leaves.
class FailingCopyNode : public TZkNodeClassOf<FailingCopyNode> {
public:
    static constexpr const char* ZkClassName = "TFailingCopyNode";
    bool AssignData(TZkDataNode*) override { throw Exception("copy failed"); }
};

inline TZkDataNode* Node(const std::string& Name, TZkDataNode* Owner) {
    return TZkDataNode::Create(Name, Owner, {});
}

}  // namespace lumo::test
