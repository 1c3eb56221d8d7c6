#pragma once
// Unit texts of spectral radiometric quantities (an older form without brackets, a newer one
// with them), the number formats of data nodes ("%" format strings), and the tree routines that
// make nodes and paths on demand and relate nodes by relative paths and aliases.

#include <array>
#include <string>
#include <string_view>

#include "rtl/Extended.h"
#include "base/zkData.h"

namespace lumo {

// Matched by index; the superscript two is the single byte 0xB2.
extern const std::array<const char*, 5> OldUnitTexts;
extern const std::array<const char*, 5> NewUnitTexts;

// The new form of an old unit text (compared without regard to A-Z case); other texts unchanged.
std::string ConvertOldUnitTexts(std::string_view text);
// The old form of a new unit text; other texts unchanged.
std::string RevertToOldUnitTexts(std::string_view text);

// `format` without any "%s".
std::string RemoveUnitsFromFormat(std::string_view format);

// The pattern ("0.00", "0.00E+0"; empty for the general form) of a pattern-based float
// formatter that matches the last numeric placeholder of `format`.
std::string ConvertStringFormatToFloatFormat(std::string_view format);

// The text of a numeric cell: `format` ("%0.4g" when empty) applied to the value and the unit
// text, or, when it holds "%s%s", to the value scaled to an engineering prefix, the prefix and
// the unit. Empty for NaN, for a value that is infinite as a double, and when the format does
// not fit its arguments.
std::string FormatAsExtended(Extended value, std::string_view units, std::string_view format);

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

}  // namespace lumo
