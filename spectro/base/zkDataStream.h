#pragma once
// The node object stream: a node tree as bytes and back, every node with its class name, name,
// stored published properties, cell payload ("Data") and children ("Nodes"), in the value
// encoding of the object stream. It is the deep-copy image of a node.
//
//   node stream   list start, one node record, list end
//   node record   list start, class name, node name, properties, list end
//   property      short name, value; "Data" and "Nodes" are byte blocks, "Nodes" holding a
//                 node list: list start, the children's records in index order, list end
//
// A property is written when its class stores it: a text when not empty, a number,
// enumeration, set or Boolean unless it equals its declared default.

#include "rtl/StreamValues.h"
#include "rtl/Streams.h"
#include "base/zkData.h"

namespace lumo {

// Deeper node lists are refused with a read error.
inline constexpr int ZkNodeStreamMaxDepth = 512;

// One node record.
void WriteNode(TZkDataNode* Node, TStreamValueWriter& Writer);
// A node stream: list start, the node's record, list end.
void WriteNodeToStream(TZkDataNode* Node, TStreamValueWriter& Writer);
void WriteNodeToStream(TZkDataNode* Node, TStream* Stream);

// Reads a node list into Parent and returns the node of its last record (nil for an empty
// list). A record reuses a child of Parent with its name (whatever its class) that was there
// before the read began, each such child once; otherwise it makes a node of its class under
// Parent. A property the class does not publish, a value of the wrong kind or a setter that
// fails is skipped. A malformed list, a class that is not a registered node class or nesting
// beyond ZkNodeStreamMaxDepth raises EReadError: nodes made so far stay under Parent, and
// without Parent they are freed.
TZkDataNode* ReadNodeFromReader(TStreamValueReader& Reader, TZkDataNode* Parent);
TZkDataNode* ReadNodeFromStream(TStream* Stream, TZkDataNode* Parent);

}  // namespace lumo
