#pragma once
// Tree utilities of the data nodes, beside the tree core of zkDataUtil: unique child names,
// aliases, walks in document order, the "FileInfo" sub-tree naming the file a tree came from,
// deep copies under copy options, memory images of a node, and single values by path.
//
// Nil arguments give nil, "" or the default instead of failing.

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/DateTime.h"
#include "rtl/Extended.h"
#include "rtl/Set.h"
#include "rtl/Variant.h"
#include "base/zkAliasNode.h"
#include "base/zkData.h"
#include "base/zkDataUtil.h"

namespace lumo {

// ---- Names ----

// A child name free under Owner: Name itself (unless AlwaysNumber or Name is empty), then Name
// followed by 2, 3, ... (with AlwaysNumber by 1, 2, ...). A name counts as free when no child
// has it or the child that has it is Node. Owner nil: Name.
std::string UniqueDataName(const TZkDataNode* Owner, const std::string& Name,
                           const TZkDataNode* Node, bool AlwaysNumber);
// Frees every child of Node; a locked child is detached instead, as its holder frees it.
void DeleteChildNodes(TZkDataNode* Node);
// The last "\"-separated piece of Path ("" when Path ends with "\").
std::string ExtractDataElement(std::string_view Path);
// Every piece of Path but the last, each followed by "\" ("" without "\").
std::string ExtractDataPath(std::string_view Path);
// The first node below Node, in pre-order, whose Tag is Tag; below its children only when
// Recursive. Node itself is not tested.
TZkDataNode* FindNodeByTag(const TZkDataNode* Node, int32_t Tag, bool Recursive);

// ---- Aliases ----

// The first child of Owner that is an alias of Target.
TZkAliasNode* FindAlias(const TZkDataNode* Owner, const TZkDataNode* Target);
// The alias node at Name below Owner if there is one (wherever it points), else a new alias of
// Target there with {dnaSystem}. Nil when Target or Owner is nil.
TZkAliasNode* CreateAlias(TZkDataNode* Target, const std::string& Name, TZkDataNode* Owner);

// ---- Walking the tree in document order ----

TZkDataNode* GetNextSibling(const TZkDataNode* Node);
TZkDataNode* GetPrevSibling(const TZkDataNode* Node);
TZkDataNode* GetLastChild(const TZkDataNode* Node);
// The last child of the last child ..., Node itself without children.
TZkDataNode* GetLastSubNode(TZkDataNode* Node);
// The next node in pre-order below Root (nil: MainRoot), passing over nodes that carry one of
// the attributes in Exclude together with their sub-trees; nil after the last one.
TZkDataNode* GetNext(TZkDataNode* Node, TZkDataNodeAttributes Exclude, const TZkDataNode* Root);
// The previous node in pre-order: the previous sibling that is not excluded, down to its last
// sub-node, else the owner; nil when that is Root (nil: MainRoot).
TZkDataNode* GetPrev(TZkDataNode* Node, TZkDataNodeAttributes Exclude, const TZkDataNode* Root);
// Owner steps from Node up to Root (nil: MainRoot); all of Node's owners when Root is none of
// them.
int32_t GetLevel(const TZkDataNode* Node, const TZkDataNode* Root);
// The node Index + 1 steps of GetNext(., [], nil) after Node; nil when the walk ends first or
// Index is negative.
TZkDataNode* GetAbsoluteChildNode(TZkDataNode* Node, int32_t Index);

// ---- The file a tree came from ----

// Builds or refreshes below Owner the sub-tree "FileInfo" (a plain node) with the string nodes
// "Name" (FileName as given) and "DateTime" (DateTime as "yyyy-mm-dd hh:nn:ss"), one cell each,
// all three with exactly the attributes {dnaSystem, dnaReadOnly, dnaDoNotSave}; returns
// "FileInfo".
TZkDataNode* MakeFileInfoNode(const std::string& FileName, TDateTime DateTime, TZkDataNode* Owner);
// The same with the file's modification time; nil, and nothing made, when the file is missing.
TZkDataNode* MakeFileInfoNode(const std::string& FileName, TZkDataNode* Owner);
std::string FindFileInfoFileName(const TZkDataNode* Node);
std::string FindFileInfoFileDateTime(const TZkDataNode* Node);
// The file name, then ", " (after a name) and the date-time when it is there.
std::string FindFileInfoComplete(const TZkDataNode* Node);
void ClearFileInfoNode(TZkDataNode* Node);

// ---- Copying (CopyDataNode and its options are in the tree core, zkDataUtil) ----

// An independent deep copy through the node object stream, moved under NewOwner (nil: none).
TZkDataNode* CopyNode(TZkDataNode* Source, TZkDataNode* NewOwner);

// ---- Memory images (the node object stream) ----

// Buffer becomes nil, and for a node a block of Size bytes holding its stream, which the caller
// releases with std::free. Size is not touched for nil.
void WriteNodeToMemory(TZkDataNode* Node, void*& Buffer, int32_t& Size);
// The node Size bytes at Buffer hold, without owner; it belongs to the caller.
TZkDataNode* ReadNodeFromMemory(const void* Buffer, int32_t Size);

// ---- Values by path (cell (0, 0)) ----

Extended GetDataNodeValueExtended(const TZkDataNode* Root, std::string_view Path,
                                  Extended Default);
std::string GetDataNodeValueString(const TZkDataNode* Root, std::string_view Path,
                                   const std::string& Default);
// A number for a numeric data type, else the cell's text.
Variant GetDataNodeValue(const TZkDataNode* Root, std::string_view Path, const Variant& Default);
// Into the direct child Name of Node; nothing when there is none.
void SetDataNodeValue(TZkDataNode* Node, std::string_view Name, Extended Value);
void SetDataNodeValue(TZkDataNode* Node, std::string_view Name, const std::string& Value);
// Into the node at Path below Root, made as a numeric (string) node when missing, grown to at
// least one cell of dtExtended (dtString).
void SetDataNodeValueForce(TZkDataNode* Root, std::string_view Path, Extended Value);
void SetDataNodeValueForce(TZkDataNode* Root, std::string_view Path, const std::string& Value);
// The node at Path below Root (made when missing) as one dtExtended cell holding Value, with the
// data unit, the number format and Attributes plus dnaSystem.
TZkDataNode* AllocateNum(std::string_view Path, TZkDataNode* Root, const std::string& DataUnit,
                         const std::string& Format, TZkDataNodeAttributes Attributes,
                         Extended Value);
// The node at Path below Root (made when missing) as one dtString cell holding Value, with
// Attributes plus dnaSystem.
TZkDataNode* AllocateStr(std::string_view Path, TZkDataNode* Root, const std::string& Value,
                         TZkDataNodeAttributes Attributes);
// The cell nearest to the axis values (X, Y), the nearest channels clamped to the grid; NaN for
// a nil or empty node.
Extended Get2DDataValue(const TZkDataNode* Node, Extended X, Extended Y);

}  // namespace lumo
