/*
 * Finds, walks, copies and fills the nodes of a data tree through free functions that keep no
 * state of their own. The walks are built from sibling and last-child steps and fall back on
 * MainRoot when no Root is given. The forcing setters and the Allocate functions get their node
 * from ForcePath and set its cell structure before they write cell (0, 0), while the getters only
 * look a node up and make nothing. CopyNode and the memory images both send the node through the
 * node object stream in a TMemoryStream.
 */
#include "base/zkDataTree.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Streams.h"
#include "base/zkDataStream.h"
#include "base/zkNumNode.h"
#include "base/zkStringNode.h"
#include "base/zkSysUtils.h"

namespace lumo {

namespace {

// One shared attribute is enough to exclude a node; an empty Exclude excludes nothing.
bool Excluded(const TZkDataNode* Node, TZkDataNodeAttributes Exclude) {
    return !(Node->GetAttribute() * Exclude).Empty();
}

}  // namespace

// ---- Names ----

std::string UniqueDataName(const TZkDataNode* Owner, const std::string& Name,
                           const TZkDataNode* Node, bool AlwaysNumber) {
    if (!Owner) return Name;
    // With children "Peak" and "Peak2", the name "Peak" gives "Peak3": counter 1 tries the bare
    // name, 2 and 3 append the number. An empty Name starts at "1", since a bare empty candidate
    // is not offered.
    for (int32_t Counter = 1;; ++Counter) {
        const std::string Candidate = Counter == 1 && !AlwaysNumber && !Name.empty()
                                          ? Name
                                          : Format("%s%d", {Name, Counter});
        const TZkDataNode* Found = Owner->FindChild(Candidate, false);
        if (!Found || Found == Node) return Candidate;
    }
}

void DeleteChildNodes(TZkDataNode* Node) {
    if (!Node) return;
    // The index has no step in the loop head: when a child leaves the list, the next one slides
    // into its place and is met at the same I.
    for (int32_t I = 0; I < Node->GetNodeCount();) {
        TZkDataNode* Child = Node->GetNode(I);
        // Taken before the child goes, so that the comparison below shows whether the list really
        // became shorter.
        const int32_t Count = Node->GetNodeCount();
        if (Child && Child->GetLocked())
            Child->SetOwner(nullptr);
        else if (Child)
            Child->Free();
        // An entry that stayed (a nil one, or one a listener put back) is passed over.
        if (Node->GetNodeCount() >= Count) ++I;
    }
}

std::string ExtractDataElement(std::string_view Path) {
    // For "A\B\C" this gives "C" and ExtractDataPath gives "A\B\", so the two results joined are
    // Path again.
    const size_t Last = Path.rfind('\\');
    return std::string(Last == std::string_view::npos ? Path : Path.substr(Last + 1));
}

std::string ExtractDataPath(std::string_view Path) {
    const size_t Last = Path.rfind('\\');
    return Last == std::string_view::npos ? std::string() : std::string(Path.substr(0, Last + 1));
}

TZkDataNode* FindNodeByTag(const TZkDataNode* Node, int32_t Tag, bool Recursive) {
    if (!Node) return nullptr;
    // Each child is tested before its own sub-tree, and that sub-tree before the next sibling,
    // which makes the first match the first in pre-order.
    for (TZkDataNode* Child : ChildrenOf(Node)) {
        if (Child->Tag == Tag) return Child;
        if (Recursive)
            if (TZkDataNode* Found = FindNodeByTag(Child, Tag, true)) return Found;
    }
    return nullptr;
}

// ---- Aliases ----

TZkAliasNode* FindAlias(const TZkDataNode* Owner, const TZkDataNode* Target) {
    // A nil Target has to stop here, or it would match an alias whose GetAliasNode is nil.
    if (!Owner || !Target) return nullptr;
    for (TZkDataNode* Child : ChildrenOf(Owner))
        if (auto* Alias = dynamic_cast<TZkAliasNode*>(Child); Alias && Alias->GetAliasNode() == Target)
            return Alias;
    return nullptr;
}

TZkAliasNode* CreateAlias(TZkDataNode* Target, const std::string& Name, TZkDataNode* Owner) {
    if (!Target || !Owner) return nullptr;
    // An alias found here is returned without being pointed at Target. A node of another class
    // fails the cast, and the call goes on to create the alias.
    if (auto* Existing = dynamic_cast<TZkAliasNode*>(Owner->FindNode(Name, false))) return Existing;
    return TZkAliasNode::Create(Name, Owner, {dnaSystem}, Target);
}

// ---- Walking ----

TZkDataNode* GetNextSibling(const TZkDataNode* Node) {
    if (!Node || !Node->GetOwner()) return nullptr;
    // For the last child this asks for an index one past the end and relies on GetNode answering
    // nil, which is what ends the sibling loops below. GetPrevSibling and GetLastChild rely on the
    // same answer for index -1.
    return Node->GetOwner()->GetNode(Node->GetNodeIndex() + 1);
}

TZkDataNode* GetPrevSibling(const TZkDataNode* Node) {
    if (!Node || !Node->GetOwner()) return nullptr;
    return Node->GetOwner()->GetNode(Node->GetNodeIndex() - 1);
}

TZkDataNode* GetLastChild(const TZkDataNode* Node) {
    return Node ? Node->GetNode(Node->GetNodeCount() - 1) : nullptr;
}

TZkDataNode* GetLastSubNode(TZkDataNode* Node) {
    while (TZkDataNode* Last = GetLastChild(Node)) Node = Last;
    return Node;
}

// Goes down first, then sideways, then up. With Root holding A and B, and A holding A1, the steps
// from Root are A, A1, B, nil: A1 has no child or sibling, so the climb reaches A and takes its
// sibling B. Node itself is not tested against Exclude, only the candidates are.
TZkDataNode* GetNext(TZkDataNode* Node, TZkDataNodeAttributes Exclude, const TZkDataNode* Root) {
    if (!Node) return nullptr;
    if (!Root) Root = MainRoot;
    for (TZkDataNode* Child : ChildrenOf(Node))
        if (!Excluded(Child, Exclude)) return Child;
    // The walk ends with Root's sub-tree, also when it starts at Root.
    for (const TZkDataNode* Current = Node; Current && Current != Root;
         Current = Current->GetOwner()) {
        // Owners passed on the way up are not returned, as pre-order has visited them already;
        // only their later siblings are candidates.
        for (TZkDataNode* Sibling = GetNextSibling(Current); Sibling;
             Sibling = GetNextSibling(Sibling))
            if (!Excluded(Sibling, Exclude)) return Sibling;
    }
    return nullptr;
}

TZkDataNode* GetPrev(TZkDataNode* Node, TZkDataNodeAttributes Exclude, const TZkDataNode* Root) {
    if (!Root) Root = MainRoot;
    if (!Node || Node == Root) return nullptr;
    // Exclude is applied to the siblings only; the last sub-node of the chosen sibling, or the
    // owner, is returned without a test.
    for (TZkDataNode* Sibling = GetPrevSibling(Node); Sibling; Sibling = GetPrevSibling(Sibling))
        if (!Excluded(Sibling, Exclude)) return GetLastSubNode(Sibling);
    TZkDataNode* Owner = Node->GetOwner();
    return Owner == Root ? nullptr : Owner;
}

int32_t GetLevel(const TZkDataNode* Node, const TZkDataNode* Root) {
    if (!Node) return 0;
    if (!Root) Root = MainRoot;
    int32_t Level = 0;
    for (const TZkDataNode* Owner = Node->GetOwner(); Owner; Owner = Owner->GetOwner()) {
        // Counted before the comparison, so the step onto Root is included: a child of Root has
        // level 1, a grandchild level 2.
        ++Level;
        if (Owner == Root) break;
    }
    return Level;
}

TZkDataNode* GetAbsoluteChildNode(TZkDataNode* Node, int32_t Index) {
    if (Index < 0) return nullptr;
    // Index 0 makes one step. The walk is bounded by MainRoot and not by Node, so after Node's
    // sub-tree it goes on with the siblings that follow. A nil Node ends the loop at once.
    for (int32_t Step = 0; Node && Step <= Index; ++Step) Node = GetNext(Node, {}, nullptr);
    return Node;
}

// ---- The file a tree came from ----

TZkDataNode* MakeFileInfoNode(const std::string& FileName, TDateTime DateTime, TZkDataNode* Owner) {
    // Nodes of these names that exist already are kept whatever their class, so a second call
    // refreshes the same sub-tree instead of adding another. With a nil Owner the new "FileInfo"
    // has no owner.
    TZkDataNode* Info = ForceNode(Owner, "FileInfo", TZkDataNode::StaticClass(), false);
    TZkDataNode* Name = ForceNode(Info, "Name", TZkStringNode::StaticClass(), false);
    TZkDataNode* Date = ForceNode(Info, "DateTime", TZkStringNode::StaticClass(), false);
    for (TZkDataNode* Node : {Info, Name, Date}) Node->SetAttribute({dnaSystem, dnaReadOnly, dnaDoNotSave});
    // The node is cut to a single cell before the text goes in, so nothing but cell (0, 0) remains
    // from earlier content.
    Name->ChangeStruct(1, 1, dtString);
    Name->PutString(0, 0, "", FileName);
    Date->ChangeStruct(1, 1, dtString);
    Date->PutString(0, 0, "", DateTimeToStr(DateTime));
    return Info;
}

TZkDataNode* MakeFileInfoNode(const std::string& FileName, TZkDataNode* Owner) {
    TDateTime Age;
    // The file is checked before the tree is touched, so a "FileInfo" from an earlier call stays
    // as it was when the file is missing.
    if (!FileAge(FileName, Age)) return nullptr;
    return MakeFileInfoNode(FileName, Age, Owner);
}

std::string FindFileInfoFileName(const TZkDataNode* Node) {
    return GetDataNodeValueString(Node, "FileInfo\\Name", "");
}

std::string FindFileInfoFileDateTime(const TZkDataNode* Node) {
    return GetDataNodeValueString(Node, "FileInfo\\DateTime", "");
}

std::string FindFileInfoComplete(const TZkDataNode* Node) {
    std::string Text = FindFileInfoFileName(Node);
    // The presence of the node decides, not its text. With the name "run.dat" the result is
    // "run.dat, " and the date-time; without a name it is the date-time alone.
    if (Node && Node->FindNode("FileInfo\\DateTime", false)) {
        if (!Text.empty()) Text += ", ";
        Text += FindFileInfoFileDateTime(Node);
    }
    return Text;
}

void ClearFileInfoNode(TZkDataNode* Node) {
    // Only a direct child of Node is looked for; a "FileInfo" deeper in the tree is left alone.
    TZkDataNode* Info = Node ? Node->FindChild("FileInfo", false) : nullptr;
    if (!Info) return;
    if (Info->GetLocked())
        Info->SetOwner(nullptr);
    else
        Info->Free();
}

// ---- Copying ----

TZkDataNode* CopyNode(TZkDataNode* Source, TZkDataNode* NewOwner) {
    if (!Source) return nullptr;
    TMemoryStream Image;
    WriteNodeToStream(Source, &Image);
    // Writing leaves the position at the end of the image, so it has to go back to the start
    // before the reader can find the list.
    Image.SetPosition(0);
    // Read without a parent on purpose: given NewOwner, the reader would reuse a child that has
    // the record's name and overwrite it instead of making a separate copy.
    TZkDataNode* Copy = ReadNodeFromStream(&Image, nullptr);
    if (Copy && NewOwner) {
        // Until SetOwner has succeeded nobody owns the copy, so it is freed here before the
        // exception goes on to the caller.
        try {
            Copy->SetOwner(NewOwner);
        } catch (...) {
            Copy->Free();
            throw;
        }
    }
    return Copy;
}

// ---- Memory images ----

void WriteNodeToMemory(TZkDataNode* Node, void*& Buffer, int32_t& Size) {
    // Cleared first, so that the caller holds nil and not an old pointer when any later step
    // raises.
    Buffer = nullptr;
    if (!Node) return;
    TMemoryStream Image;
    WriteNodeToStream(Node, &Image);
    const std::string& Bytes = Image.DataString();
    // Size is a 32-bit signed number, so a longer image could not be reported and is refused
    // before memory is taken.
    if (Bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EWriteError("Node image larger than 2 GiB");
    // Taken with malloc because the caller releases it with std::free; delete would not match.
    Buffer = std::malloc(Bytes.size());
    if (!Buffer) throw std::bad_alloc();
    std::memcpy(Buffer, Bytes.data(), Bytes.size());
    Size = static_cast<int32_t>(Bytes.size());
}

TZkDataNode* ReadNodeFromMemory(const void* Buffer, int32_t Size) {
    if (!Buffer) return nullptr;
    // The bytes are copied into the stream's string, so Buffer is not needed after the call and
    // stays the caller's. A negative Size counts as 0, as the cast to size_t would turn it into a
    // huge length.
    TMemoryStream Image(std::string(static_cast<const char*>(Buffer),
                                    static_cast<size_t>(Size > 0 ? Size : 0)));
    return ReadNodeFromStream(&Image, nullptr);
}

// ---- Values by path ----

Extended GetDataNodeValueExtended(const TZkDataNode* Root, std::string_view Path,
                                  Extended Default) {
    const TZkDataNode* Node = Root ? Root->FindNode(Path, false) : nullptr;
    // Default stands for a missing node only; a node that exists answers with its own cell,
    // whatever that holds.
    return Node ? Node->GetExtended(0, 0) : Default;
}

std::string GetDataNodeValueString(const TZkDataNode* Root, std::string_view Path,
                                   const std::string& Default) {
    const TZkDataNode* Node = Root ? Root->FindNode(Path, false) : nullptr;
    return Node ? Node->GetString(0, 0, "") : Default;
}

Variant GetDataNodeValue(const TZkDataNode* Root, std::string_view Path, const Variant& Default) {
    const TZkDataNode* Node = Root ? Root->FindNode(Path, false) : nullptr;
    if (!Node) return Default;
    // The node's data type picks the kind of the result, not the cell's content: digits in a
    // string node come back as text.
    if (NumTypes.Contains(Node->GetDataType())) return Variant(Node->GetExtended(0, 0));
    return Variant(Node->GetString(0, 0, ""));
}

void SetDataNodeValue(TZkDataNode* Node, std::string_view Name, Extended Value) {
    // Looks only among direct children and leaves the cell structure as it is, unlike the forcing
    // variants, which take a path and adjust the node first.
    if (TZkDataNode* Child = Node ? Node->FindChild(Name, false) : nullptr)
        Child->PutExtended(0, 0, Value);
}

void SetDataNodeValue(TZkDataNode* Node, std::string_view Name, const std::string& Value) {
    if (TZkDataNode* Child = Node ? Node->FindChild(Name, false) : nullptr)
        Child->PutString(0, 0, "", Value);
}

void SetDataNodeValueForce(TZkDataNode* Root, std::string_view Path, Extended Value) {
    // The class matters only when the node has to be made; an existing node keeps its class. A
    // Path without pieces leads to Root itself, which then receives the value.
    TZkDataNode* Node = ForcePath(Root, Path, TZkNumNode::StaticClass());
    if (!Node) return;
    // Existing dimensions are kept and only raised to 1: a 5 by 3 grid stays 5 by 3, a 0 by 0 one
    // becomes 1 by 1. The data type becomes dtExtended in either case.
    Node->ChangeStruct(std::max(Node->GetXDim(), 1), std::max(Node->GetYDim(), 1), dtExtended);
    Node->PutExtended(0, 0, Value);
}

void SetDataNodeValueForce(TZkDataNode* Root, std::string_view Path, const std::string& Value) {
    TZkDataNode* Node = ForcePath(Root, Path, TZkStringNode::StaticClass());
    if (!Node) return;
    Node->ChangeStruct(std::max(Node->GetXDim(), 1), std::max(Node->GetYDim(), 1), dtString);
    Node->PutString(0, 0, "", Value);
}

TZkDataNode* AllocateNum(std::string_view Path, TZkDataNode* Root, const std::string& DataUnit,
                         const std::string& Format, TZkDataNodeAttributes Attributes,
                         Extended Value) {
    TZkDataNode* Node = ForcePath(Root, Path, TZkNumNode::StaticClass());
    if (!Node) return nullptr;
    // Unlike SetDataNodeValueForce, this sets exactly one cell even when the node had a larger
    // grid.
    Node->ChangeStruct(1, 1, dtExtended);
    Node->SetAttribute(Attributes + TZkDataNodeAttributes{dnaSystem});
    Node->SetDataUnit(DataUnit);
    Node->SetStringFormat(Format);
    Node->PutExtended(0, 0, Value);
    return Node;
}

TZkDataNode* AllocateStr(std::string_view Path, TZkDataNode* Root, const std::string& Value,
                         TZkDataNodeAttributes Attributes) {
    TZkDataNode* Node = ForcePath(Root, Path, TZkStringNode::StaticClass());
    if (!Node) return nullptr;
    Node->ChangeStruct(1, 1, dtString);
    Node->SetAttribute(Attributes + TZkDataNodeAttributes{dnaSystem});
    Node->PutString(0, 0, "", Value);
    return Node;
}

Extended Get2DDataValue(const TZkDataNode* Node, Extended X, Extended Y) {
    if (!Node || Node->IsEmpty()) return std::numeric_limits<Extended>::quiet_NaN();
    Extended Delta;
    // With 10 columns the result is held within 0 to 9, so an X beyond the axis reads the edge
    // column. The inner max keeps the upper bound from falling below 0, which std::clamp does not
    // allow. Delta is required by the call but not used, as no interpolation between cells takes
    // place.
    const int32_t Col = std::clamp(Node->CalibXToChannelInterpol(X, Delta), 0,
                                   std::max(Node->GetXDim() - 1, 0));
    const int32_t Row = std::clamp(Node->CalibYToChannelInterpol(Y, Delta), 0,
                                   std::max(Node->GetYDim() - 1, 0));
    return Node->GetExtended(Col, Row);
}

}  // namespace lumo
