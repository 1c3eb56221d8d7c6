#pragma once
// The tree core of the data nodes: the routines that make nodes and paths on demand, copy
// nodes under copy options and relate nodes by relative paths and aliases. The unit texts and
// number formats (zkDataFormat) come with it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Set.h"
#include "base/zkData.h"
#include "base/zkDataFormat.h"

namespace lumo {

// ---- Tree core --------------------------------------------------------------------------
// Paths are those of the data nodes: names separated by "\", letter case ignored. Relative
// paths: "." is the start node; each leading "..\" climbs to the owner; the way down gives each
// name with a "\" before it; a path that only climbs is "..", "..\.." and so on.

// The direct child of Owner called Name (found by name, whatever its class), or else a new node
// of NodeClass made under Owner (without attributes). Owner nil: a new node without owner.
// With ExactClass a child of another class than exactly NodeClass is replaced: the new node
// takes its place with a copy of its children, cells, attributes, format, units and
// description, and the old one is freed (detached when it is locked).
TZkDataNode* ForceNode(TZkDataNode* Owner, const std::string& Name, TZkDataNodeClass NodeClass,
                       bool ExactClass = false);
// The node at Path below Root, making the missing steps: plain data nodes on the way, a node of
// NodeClass at the end. Empty pieces are skipped and ".." is an ordinary name; an existing last
// node is returned whatever its class. An empty path gives Root; a nil Root gives nil.
TZkDataNode* ForcePath(TZkDataNode* Root, std::string_view Path, TZkDataNodeClass NodeClass);
// The relative path from Base to Target; Target's full name when they share no tree; "" when
// either is nil.
std::string GetRelativePath(const TZkDataNode* Base, const TZkDataNode* Target);
// The node a relative path names from Node: "." is Node; leading "..\" groups climb (staying at
// a root); the rest goes through FindNode. A node being destroyed counts as not found.
TZkDataNode* FindNodeRelative(TZkDataNode* Node, std::string_view Path);
// Follows alias nodes to the first node that is none; nil for a nil node, an alias without
// target or a chain that comes back to a node it passed.
TZkDataNode* GetAliasDestination(TZkDataNode* Node);
// Whether Destination may be Node's alias target: neither Node itself nor one of its owners
// (True when either is nil).
bool IsValidAlias(const TZkDataNode* Node, const TZkDataNode* Destination);

// ---- Copying ----

enum TZkCopyDataNodeOption : uint8_t {
    cdnIncludeChildNodes,
    cdnCopyData,
    cdnAssign,
    cdnResolveAlias,
    cdnNoClear,
    cdnAssignFormat,
    cdnAssignUnits,
    cdnAssignStruct,
    cdnNoRootAssign,
    cdnAssignDescription,
};
using TZkCopyDataNodeOptions = Set<TZkCopyDataNodeOption>;

// Copies Source into Dest as Options say and returns Dest:
//   cdnResolveAlias       copy from the end of Source's alias chain;
//   cdnAssign             the attributes (not Dest's own with cdnNoRootAssign);
//   cdnAssignFormat/Units the number format and the unit texts;
//   cdnAssignDescription  the description;
//   cdnCopyData           structure and cells (cdnAssignStruct: the structure only);
//   cdnIncludeChildNodes  Dest's unlocked children freed (not with cdnNoClear), then every child
//                         of Source copied below Dest, with these options.
// Children are taken as they were before the copy, and one that holds Dest is passed over, so a
// node copied into its own sub-tree is copied once.
TZkDataNode* CopyDataNode(TZkDataNode* Source, TZkDataNode* Dest, TZkCopyDataNodeOptions Options);
// Copies Source into the child NewName of NewOwner, made with Source's class when there is none
// (beside Source when Source is that child). When copying raises, a node made here is freed, and
// the result is nil.
TZkDataNode* CopyDataNode(TZkDataNode* Source, TZkCopyDataNodeOptions Options,
                          TZkDataNode* NewOwner, const std::string& NewName);
TZkDataNode* CopyDataNode(TZkDataNode* Source, TZkCopyDataNodeOptions Options,
                          TZkDataNode* NewOwner);

// The children of Node as they are now.
std::vector<TZkDataNode*> ChildrenOf(const TZkDataNode* Node);

}  // namespace lumo
