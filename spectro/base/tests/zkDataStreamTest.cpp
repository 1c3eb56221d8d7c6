// The node object stream: exact bytes of small nodes, round trips of sub-trees, what the reader
// skips and what it refuses.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/tests/NodeTestSupport.h"
#include "base/zkAliasNode.h"
#include "base/zkDataEdit.h"
#include "base/zkDataStream.h"
#include "base/zkNumNode.h"
#include "base/zkStringNode.h"
#include "rtl/StreamValues.h"

namespace lumo {
namespace zk_data_stream_test {
namespace {

using namespace std::string_literals;
using test::Node;
using test::NodePtr;

// The round trips use this with Read. It takes a plain pointer and leaves the node with its owner,
// so a NodePtr is passed with get().
std::string Streamed(TZkDataNode* Node) {
    TMemoryStream Stream;
    WriteNodeToStream(Node, &Stream);
    return Stream.DataString();
}

// With a null Parent the result has no owner, so the tests wrap it in a NodePtr. With a Parent the
// result hangs below it and goes when the parent is freed, so it must not be wrapped as well.
TZkDataNode* Read(const std::string& Bytes, TZkDataNode* Parent) {
    TMemoryStream Stream(Bytes);
    return ReadNodeFromStream(&Stream, Parent);
}

// Bytes made with the value writer.
std::string Bytes(const std::function<void(TStreamValueWriter&)>& Write) {
    TMemoryStream Stream;
    TStreamValueWriter Writer(Stream);
    Write(Writer);
    return Stream.DataString();
}

// A node stream of one record: class, name, then whatever Props writes.
std::string Record(const std::string& Class, const std::string& Name,
                   const std::function<void(TStreamValueWriter&)>& Props) {
    // Two lists are open at once: the outer one holds the records, the inner one is the record
    // itself. Both ends are needed, since a stream that stops before them is refused with
    // EReadError.
    return Bytes([&](TStreamValueWriter& W) {
        W.WriteListBegin();
        W.WriteListBegin();
        W.WriteString(Class);
        W.WriteString(Name);
        Props(W);
        W.WriteListEnd();
        W.WriteListEnd();
    });
}

// "Class:Name" of Node and, in brackets, of its descendants.
std::string Shape(const TZkDataNode* Node) {
    // The sub-tree First of the round trip gives "TZkDataNode:First(TZkDataNode:Inner
    // TZkNumNode:Spectrum)". A leaf has no brackets, and siblings are parted by one blank, so a
    // changed class, name, order or level changes the text.
    std::string Text = Node->ClassName() + ":" + Node->GetName();
    if (Node->GetNodeCount() == 0) return Text;
    Text += "(";
    for (int32_t I = 0; I < Node->GetNodeCount(); ++I)
        Text += (I ? " " : "") + Shape(Node->GetNode(I));
    return Text + ")";
}

// The 10 bytes of an Extended; a 32-bit count.
std::string Ext(Extended Value) { return std::string(reinterpret_cast<const char*>(&Value), 10); }
std::string Count(uint32_t Value) {
    // The lowest byte comes first: 78 gives 4E 00 00 00.
    std::string Bytes(4, '\0');
    for (int B = 0; B < 4; ++B) Bytes[B] = static_cast<char>(Value >> (8 * B));
    return Bytes;
}

// The fixture starts the library for each test. The reader needs the registered classes to turn a
// class name into a node, and the alias tests need MainRoot as the place where paths begin. Nodes
// put under MainRoot are not freed by the tests, as they go with the root.
class NodeStream : public test::WithLibrary {};

TEST_F(NodeStream, PlainNodesAsBytes) {
    NodePtr A(Node("A", nullptr));
    // In order: two list starts, class, name, the property Name with its value, two list ends. A
    // property name has just a length byte before it, a text value has 06 and then the length. The
    // literals are split where a letter such as A would be read as one more digit of the hex
    // escape, and the s suffix keeps the zero bytes.
    EXPECT_EQ(Streamed(A.get()), "\x01\x01\x06\x0BTZkDataNode\x06\x01" "A\x04Name\x06\x01" "A\x00\x00"s);

    NodePtr Unnamed(Node("", nullptr));
    // An empty name still takes its place in the record as a text of length 0, but the property
    // Name is left out.
    EXPECT_EQ(Streamed(Unnamed.get()), "\x01\x01\x06\x0BTZkDataNode\x06\x00\x00\x00"s);

    A->SetDescription("Dark");
    A->SetAttribute({dnaSystem, dnaHidden});  // never stored
    Node("B", A.get());
    const std::string Child = "\x01\x01\x06\x0BTZkDataNode\x06\x01" "B\x04Name\x06\x01" "B\x00\x00"s;
    // The children form a complete node stream of their own inside one byte block. Here it is 28
    // bytes long, written as a 32-bit count: the size byte 1C and three zero bytes. The hidden
    // attribute set above leaves no trace in the bytes.
    EXPECT_EQ(Streamed(A.get()), "\x01\x01\x06\x0BTZkDataNode\x06\x01" "A\x04Name\x06\x01" "A"
                                 "\x0B" "Description\x06\x04" "Dark"
                                 "\x05Nodes\x0A"s + std::string(1, char(Child.size())) +
                                     "\x00\x00\x00"s + Child + "\x00\x00"s);
}

TEST_F(NodeStream, NumericNodeAsBytes) {
    NodePtr N(TZkNumNode::Create("N", nullptr, 3, 1, dtExtended, {}));
    for (int32_t X = 0; X < 3; ++X) {
        N->PutX(X, 400 + X);
        N->PutExtended(X, 0, X + 0.5L);
    }
    // Three X values, one value for the single row and three cells make 7 numbers of 10 bytes.
    // With the four pairs of marker bytes that is 70 + 8 = 78, the count expected in front of the
    // block.
    const std::string Payload = "\x01\x01"s + Ext(400) + Ext(401) + Ext(402) + "\x00\x01"s +
                                Ext(0) + "\x00\x01"s + Ext(0.5) + Ext(1.5) + Ext(2.5) +
                                "\x00\x00"s;
    EXPECT_EQ(Streamed(N.get()),
              "\x01\x01\x06\x0ATZkNumNode\x06\x01N\x04Name\x06\x01N"
              "\x04XDim\x02\x03\x04YDim\x02\x01\x08" "DataType\x07\x0A" "dtExtended"
              "\x0CStringFormat\x06\x02%g\x04" "Data\x0A"s +
                  Count(78) + Payload + "\x00\x00"s);

    N->ChangeStruct(0, 0, dtUnknown);  // the declared default is not written
    const std::string Bytes = Streamed(N.get());
    // Leaving out defaults is decided per property and class: a dimension of 0 is still written,
    // and an alias node does write its dtUnknown.
    EXPECT_EQ(Bytes.find("DataType"), std::string::npos);
    EXPECT_NE(Bytes.find("XDim\x02\x00"s), std::string::npos);
}

// A dimension read from a stream decides how much memory a node asks for, so one the stream cannot
// back up is passed over without an error, and reading goes on with the next property.
TEST_F(NodeStream, DimensionsBeyondTheStreamAreSkipped) {
    const std::string Stream = Record("TZkNumNode", "Huge", [](TStreamValueWriter& W) {
        W.WritePropName("XDim");
        W.WriteInteger(100000000);
        W.WritePropName("YDim");
        W.WriteInteger(2);
        W.WritePropName("YDim");  // beyond 32 bits
        // Cut to 32 bits this value would be 0 and would overwrite the 2 read before. The final
        // YDim of 2 shows that the whole value was checked first.
        W.WriteInteger(int64_t{1} << 40);
        W.WritePropName("XDim");
        W.WriteInteger(-1);
    });
    NodePtr N(Read(Stream, nullptr));
    ASSERT_NE(N, nullptr);
    EXPECT_EQ(N->GetXDim(), 0);
    EXPECT_EQ(N->GetYDim(), 2);
}

TEST_F(NodeStream, SubTreesComeBackWithClassesNamesAndOrder) {
    NodePtr Source(Node("Top", nullptr));
    TZkDataNode* First = Node("First", Source.get());
    Node("Inner", First);
    Node("Second", Source.get())->SetDescription("The second");
    // A node without a name must come back as a child in its own place, so it is set between two
    // named ones.
    Node("", Source.get());
    TZkNumNode* Spectrum = TZkNumNode::Create("Spectrum", First, 2, 2, dtSingle, {});
    Spectrum->SetXUnit("nm");
    Spectrum->SetStringFormat("%.3f");
    Spectrum->PutX(1, 380);
    Spectrum->PutY(1, 7);
    Spectrum->PutExtended(1, 1, 0.25);
    TZkStringNode* Comment = TZkStringNode::Create("Comment", Source.get(), 2, 1, {});
    // 300 characters do not fit the single length byte used for short texts.
    Comment->PutString(1, 0, std::string(300, 'c'));  // a long text
    // The target lies under MainRoot and outside the copied tree. It stays alive, so the copy can
    // find the same node again by its path.
    TZkAliasNode::Create("Link", Source.get(), {}, Node("Dev", MainRoot));

    NodePtr Copy(Read(Streamed(Source.get()), nullptr));
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Shape(Copy.get()), Shape(Source.get()));
    EXPECT_EQ(Copy->GetNode(1)->GetDescription(), "The second");
    const TZkDataNode* SpectrumCopy = Copy->FindNode("First\\Spectrum");
    EXPECT_TRUE(IsDataEqual(SpectrumCopy, Spectrum));
    EXPECT_EQ(SpectrumCopy->GetUnits(1), "nm");
    EXPECT_EQ(SpectrumCopy->GetStringFormat(), "%.3f");
    EXPECT_EQ(Copy->FindChild("Comment")->GetString(1, 0, ""), std::string(300, 'c'));
    // The copied alias points to the very node the source points to, not to a copy of it.
    EXPECT_EQ(static_cast<TZkAliasNode*>(Copy->FindChild("Link"))->GetAliasNode(),
              MainRoot->FindChild("Dev"));
    EXPECT_EQ(Copy->GetOwner(), nullptr);
    // Writing the copy again also compares the stored properties that the checks above do not
    // name.
    EXPECT_EQ(Streamed(Copy.get()), Streamed(Source.get()));
}

TEST_F(NodeStream, ReadingIntoAParentReusesItsChildrenOnce) {
    NodePtr Source(Node("P", nullptr));
    Node("Same", Source.get())->SetDescription("first");
    Node("Same", Source.get())->SetDescription("second");
    const std::string Stream = Streamed(Source.get());

    NodePtr Parent(Node("Parent", nullptr));
    TZkAliasNode* Existing = TZkAliasNode::Create("P", Parent.get(), {}, nullptr);
    // The record is matched to an existing child by its name alone. The node found keeps its
    // class, and the properties are read into it.
    TZkDataNode* Result = Read(Stream, Parent.get());
    EXPECT_EQ(Result, Existing);  // of another class, reused all the same
    EXPECT_EQ(Parent->GetNodeCount(), 1);
    // An alias takes no children from a stream: its children are its mirrors.
    EXPECT_EQ(Existing->GetNodeCount(), 0);

    NodePtr Plain(Node("Parent", nullptr));
    TZkDataNode* P = Node("P", Plain.get());
    Read(Stream, Plain.get());
    // The first record creates "Same" under P. The second one finds that name taken, but a child
    // already used in this reading is not used again. Otherwise there would be one node, described
    // as "second".
    ASSERT_EQ(P->GetNodeCount(), 2);  // two records of one name stay two nodes
    EXPECT_EQ(P->GetNode(0)->GetDescription(), "first");
    EXPECT_EQ(P->GetNode(1)->GetDescription(), "second");
}

TEST_F(NodeStream, SkipsWhatTheClassDoesNotTake) {
    const std::string Stream = Record("TZkDataNode", "N", [](TStreamValueWriter& W) {
        W.WritePropName("Colour");  // not published
        // A value of an unknown property has to be passed over as a whole, with nested lists, or
        // the reader would take its content for the next property name.
        W.WriteListBegin();
        W.WriteInteger(1);
        W.WriteListEnd();
        W.WritePropName("Description");  // a value of the wrong kind
        W.WriteInteger(7);
        W.WritePropName("State");  // read-only
        W.WriteSet({"dnsReading"});
        W.WritePropName("Attribute");  // published, though never written
        W.WriteSet({"dnaHidden", "dnaTagged"});
        W.WritePropName("Attribute");  // no such member
        // One unknown member drops the whole set, so the attributes from the property before stay
        // as they were.
        W.WriteSet({"dnaNone"});
        W.WritePropName("Data");  // a plain node has no cells
        W.WriteBinary("\x01\x00"s);
        W.WritePropName("Nodes");  // not a byte block
        W.WriteString("x");
        W.WritePropName("name");  // letter case ignored
        W.WriteString("Renamed");
    });
    NodePtr N(Read(Stream, nullptr));
    ASSERT_NE(N, nullptr);
    EXPECT_EQ(N->GetName(), "Renamed");
    // Without a stored description the name is returned, which shows that the number 7 was not
    // taken as a text.
    EXPECT_EQ(N->GetDescription(), "Renamed");
    EXPECT_EQ(N->GetState(), TZkDataNodeStates{});
    EXPECT_EQ(N->GetAttribute(), (TZkDataNodeAttributes{dnaHidden, dnaTagged}));
    EXPECT_EQ(N->GetNodeCount(), 0);
}

TEST_F(NodeStream, RefusesMalformedStreams) {
    struct Case {
        // Message is null where only the exception type counts. An exception other than EReadError
        // is not caught below and fails the test.
        const char* What;
        std::string Bytes;
        const char* Message;
    };
    const Case Cases[] = {
        {"unregistered class", Record("TZkNoSuchNode", "N", [](auto&) {}),
         "Class TZkNoSuchNode not found"},
        {"class of no node", Record("TZkDataNodeTracer", "N", [](auto&) {}),
         "Class TZkDataNodeTracer not found"},
        {"text for a list", "\x06\x01X"s, nullptr},
        {"record without end", "\x01\x01\x06\x0BTZkDataNode\x06\x01N"s, nullptr},
        {"unknown code", "\x01\x01\x06\x0BTZkDataNode\x06\x01N\x01X\x0E\x00\x00"s, nullptr},
    };
    for (const Case& C : Cases) {
        try {
            Read(C.Bytes, nullptr);
            ADD_FAILURE() << C.What;
        } catch (const EReadError& E) {
            if (C.Message) {
                EXPECT_STREQ(E.what(), C.Message) << C.What;
            }
        }
    }
    // A list without records is well formed, so the result is null and nothing is thrown.
    EXPECT_EQ(Read("\x01\x00"s, nullptr), nullptr);  // an empty list
}

TEST_F(NodeStream, TruncatedAndCorruptedStreamsFailCleanly) {
    NodePtr Source(Node("Top", nullptr));
    Node("Inner", Node("First", Source.get()))->SetDescription("text");
    TZkAliasNode::Create("Alias", Source.get(), {}, Node("Dev", MainRoot));
    const std::string Stream = Streamed(Source.get());

    NodePtr Parent(Node("Parent", nullptr));
    for (size_t Size = 0; Size < Stream.size(); ++Size) {
        EXPECT_THROW(Read(Stream.substr(0, Size), nullptr), EReadError) << Size;
        // The first cut that is long enough to hold class and name creates Top under Parent.
        // Longer cuts find it by name and reuse it, which is why one child is left after the loop
        // and not one per cut.
        EXPECT_THROW(Read(Stream.substr(0, Size), Parent.get()), EReadError) << Size;
    }
    // Nodes read before the failure stay under the parent.
    EXPECT_EQ(Parent->GetNodeCount(), 1);

    for (size_t At = 0; At < Stream.size(); ++At) {
        std::string Bytes = Stream;
        // The mask is not zero, so every byte really changes; the opening 01, for instance,
        // becomes 5B. Some changes still give a readable stream, so both a result and EReadError
        // are accepted, and the NodePtr frees what was read.
        Bytes[At] = static_cast<char>(Bytes[At] ^ 0x5A);
        try {
            NodePtr Result(Read(Bytes, nullptr));
        } catch (const EReadError&) {
        }
    }
}

TEST_F(NodeStream, NestingIsBounded) {
    // Builds from the inside out. Depth 0 is an empty list, and each step wraps it in one more
    // record, so Nested(D) makes the reader go through D + 1 lists. That puts the limit between
    // the two calls below.
    auto Nested = [](int Depth) {
        std::string Inner = "\x01\x00"s;
        for (int I = 0; I < Depth; ++I) {
            std::string Count(4, '\0');
            // Each record adds 31 bytes to the 2 of the empty list. After nine records the size is
            // 281, or 19 01 00 00, so one byte would not do for the count.
            for (int B = 0; B < 4; ++B) Count[B] = static_cast<char>(Inner.size() >> (8 * B));
            Inner = "\x01\x01\x06\x0BTZkDataNode\x06\x01N\x05Nodes\x0A"s + Count + Inner +
                    "\x00\x00"s;
        }
        return Inner;
    };
    NodePtr Deep(Read(Nested(ZkNodeStreamMaxDepth - 1), nullptr));
    EXPECT_NE(Deep, nullptr);
    EXPECT_THROW(Read(Nested(ZkNodeStreamMaxDepth), nullptr), EReadError);
}

TEST_F(NodeStream, AliasesCarryTheirPathAndAttachOnReading) {
    TZkDataNode* Target = Node("Target", Node("Dev", MainRoot));
    Node("Child", Target);
    NodePtr Holder(Node("Holder", nullptr));
    TZkAliasNode* Alias = TZkAliasNode::Create("L", Holder.get(), {}, Target);
    Alias->SetSynchNameWithAlias(true);
    const std::string Stream = Streamed(Alias);
    // The child mirrored from Target is not written, as there is no Nodes property. Of the two 09
    // bytes in a row, the first is the value true and the second is the length of "AliasPath". The
    // path starts below MainRoot and has no leading separator.
    EXPECT_EQ(Stream, "\x01\x01\x06\x0CTZkAliasNode\x06\x01L\x04Name\x06\x01L"
                      "\x04XDim\x02\x00\x04YDim\x02\x00\x08" "DataType\x07\x09" "dtUnknown"
                      "\x12SynchNameWithAlias\x09\x09" "AliasPath\x06\x0A" "Dev\\Target"
                      "\x00\x00"s);

    NodePtr Attached(Read(Stream, nullptr));
    auto* Copy = dynamic_cast<TZkAliasNode*>(Attached.get());
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Copy->GetAliasNode(), Target);
    EXPECT_TRUE(Copy->GetSynchNameWithAlias());
    // The stream held no children, so this one was made when the alias attached to Target.
    EXPECT_EQ(Copy->GetNodeCount(), 1);  // its own mirror

    // Frees Dev with Target and its child, so the path leads nowhere during the next reading. This
    // is no error: the alias keeps the path and waits.
    Target->GetOwner()->Free();
    NodePtr Waiting(Read(Stream, nullptr));
    auto* Later = static_cast<TZkAliasNode*>(Waiting.get());
    EXPECT_EQ(Later->GetAliasNode(), nullptr);
    EXPECT_EQ(Later->GetAliasPath(), "Dev\\Target");
    TZkDataNode* Again = Node("Target", Node("Dev", MainRoot));
    // Creating a node at the stored path is enough to attach, with no second reading. Copy, which
    // lost its target when Dev was freed, finds the new one the same way.
    EXPECT_EQ(Later->GetAliasNode(), Again);
    EXPECT_EQ(Copy->GetAliasNode(), Again);
}

}  // namespace
}  // namespace zk_data_stream_test
}  // namespace lumo
