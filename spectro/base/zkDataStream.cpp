#include "base/zkDataStream.h"

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Text.h"
#include "rtl/TypInfo.h"

namespace lumo {

namespace {

// ---- Writing ----

void WriteProperty(TStreamValueWriter& Writer, TZkDataNode* Node, const TPropInfo* Prop) {
    const TTypeKind Kind = Prop->Kind();
    if (tkStrings.Contains(Kind)) {
        const std::string Text = GetStrProp(Node, Prop);
        if (Text.empty()) return;
        Writer.WritePropName(Prop->Name);
        Writer.WriteString(Text);
        return;
    }
    if (Kind != TTypeKind::tkInteger && Kind != TTypeKind::tkInt64 &&
        Kind != TTypeKind::tkEnumeration && Kind != TTypeKind::tkBool &&
        Kind != TTypeKind::tkSet)
        return;  // no node class publishes other kinds
    const int64_t Value = GetOrdProp(Node, Prop);
    if (Prop->Default != NoDefault && Value == Prop->Default) return;
    Writer.WritePropName(Prop->Name);
    switch (Kind) {
        case TTypeKind::tkEnumeration:
            Writer.WriteIdent(GetEnumName(Prop->PropType, Value));
            break;
        case TTypeKind::tkBool:
            Writer.WriteBoolean(Value != 0);
            break;
        case TTypeKind::tkSet: {
            std::vector<std::string> Members;
            const TTypeInfo* Base = Prop->PropType->CompType;
            for (size_t I = 0; Base && I < Base->EnumNames.size() && I < 32; ++I)
                if (Value & (int64_t{1} << I)) Members.push_back(Base->EnumNames[I]);
            Writer.WriteSet(Members);
            break;
        }
        default:
            Writer.WriteInteger(Value);
            break;
    }
}

// A byte block property holding what Write puts into a stream.
template <class Fn>
void WriteBlock(TStreamValueWriter& Writer, const char* Name, Fn&& Write) {
    TMemoryStream Block;
    Write(&Block);
    Writer.WritePropName(Name);
    Writer.WriteBinary(Block.DataString());
}

// ---- Reading ----

// What a read shares across its nested node lists: the depth, and how many cells, axis values
// and rows the dimensions read may still claim. Every cell of a node with data costs at least a
// byte of its payload, so a budget from the stream's size keeps a stream from claiming memory
// it does not carry.
struct TReadState {
    int Depth = 0;
    int64_t CellBudget = 0;
};
thread_local TReadState ReadState;

class TDepthGuard {
public:
    explicit TDepthGuard(TStreamValueReader& Reader) {
        if (ReadState.Depth >= ZkNodeStreamMaxDepth)
            throw EReadError(
                Format("Node stream nested deeper than %d levels", {ZkNodeStreamMaxDepth}));
        if (ReadState.Depth == 0) {
            const uint64_t Left = std::min<uint64_t>(Reader.BytesLeft(), uint64_t{1} << 40);
            ReadState.CellBudget = static_cast<int64_t>(Left) * 4 + 1024;
        }
        ++ReadState.Depth;
    }
    ~TDepthGuard() { --ReadState.Depth; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;
};

// One property value as read, before it is applied.
struct TPropValue {
    TStreamValue Code = TStreamValue::Nil;
    int64_t Int = 0;
    std::string Text;  // texts and identifiers
    std::vector<std::string> Members;
};

TPropValue ReadPropValue(TStreamValueReader& Reader) {
    TPropValue V;
    V.Code = Reader.NextValue();
    switch (V.Code) {
        case TStreamValue::Int8:
        case TStreamValue::Int16:
        case TStreamValue::Int32:
        case TStreamValue::Int64: V.Int = Reader.ReadInteger(); break;
        case TStreamValue::String:
        case TStreamValue::LString: V.Text = Reader.ReadString(); break;
        case TStreamValue::Set: V.Members = Reader.ReadSet(); break;
        case TStreamValue::List:
        case TStreamValue::Binary: Reader.SkipValue(); break;
        default: V.Text = Reader.ReadIdent(); break;
    }
    return V;
}

bool IsInteger(TStreamValue Code) {
    return Code == TStreamValue::Int8 || Code == TStreamValue::Int16 ||
           Code == TStreamValue::Int32 || Code == TStreamValue::Int64;
}

bool IsIdent(TStreamValue Code) {
    return Code == TStreamValue::Ident || Code == TStreamValue::Nil ||
           Code == TStreamValue::False || Code == TStreamValue::True ||
           Code == TStreamValue::EndOfList;
}

bool FitsStorage(TOrdType Ord, int64_t Value) {
    auto Within = [Value](int64_t Low, int64_t High) { return Value >= Low && Value <= High; };
    switch (Ord) {
        case TOrdType::otSByte: return Within(INT8_MIN, INT8_MAX);
        case TOrdType::otUByte: return Within(0, UINT8_MAX);
        case TOrdType::otSWord: return Within(INT16_MIN, INT16_MAX);
        case TOrdType::otUWord: return Within(0, UINT16_MAX);
        case TOrdType::otSLong: return Within(INT32_MIN, INT32_MAX);
        case TOrdType::otULong: return Within(0, UINT32_MAX);
    }
    return false;
}

[[noreturn]] void InvalidValue(const TPropInfo* Prop) {
    throw EReadError(Format("Invalid property value for %s", {Prop->Name}));
}

// Charges a change of a node's dimensions against the read's budget.
void ChargeDimension(TZkDataNode* Node, const TPropInfo* Prop, int64_t Value) {
    const bool IsX = SameText(Prop->Name, "XDim");
    if (!Node->HasData() || (!IsX && !SameText(Prop->Name, "YDim"))) return;
    if (Value < 0) InvalidValue(Prop);
    const int64_t X = IsX ? Value : Node->GetXDim();
    const int64_t Y = IsX ? Node->GetYDim() : Value;
    if (X == Node->GetXDim() && Y == Node->GetYDim()) return;
    const int64_t Cost = X * Y + X + Y;
    if (Cost > ReadState.CellBudget)
        throw EReadError(
            Format("Node stream: dimensions %d x %d beyond the stream's size", {X, Y}));
    ReadState.CellBudget -= Cost;
}

void ApplyProperty(TZkDataNode* Node, const TPropInfo* Prop, const TPropValue& V) {
    const TTypeKind Kind = Prop->Kind();
    if (tkStrings.Contains(Kind)) {
        if (V.Code != TStreamValue::String && V.Code != TStreamValue::LString) InvalidValue(Prop);
        SetStrProp(Node, Prop, V.Text);
        return;
    }
    int64_t Ord = 0;
    switch (Kind) {
        case TTypeKind::tkInteger:
        case TTypeKind::tkInt64:
            if (!IsInteger(V.Code)) InvalidValue(Prop);
            if (Kind == TTypeKind::tkInteger && !FitsStorage(Prop->PropType->OrdType, V.Int))
                InvalidValue(Prop);
            ChargeDimension(Node, Prop, V.Int);
            Ord = V.Int;
            break;
        case TTypeKind::tkEnumeration:
        case TTypeKind::tkBool:
            if (!IsIdent(V.Code)) InvalidValue(Prop);
            Ord = GetEnumValue(Prop->PropType, V.Text);
            if (Ord < 0) InvalidValue(Prop);
            break;
        case TTypeKind::tkSet:
            if (V.Code != TStreamValue::Set) InvalidValue(Prop);
            for (const std::string& Member : V.Members) {
                const int Bit = GetEnumValue(Prop->PropType->CompType, Member);
                if (Bit < 0 || Bit >= 32) InvalidValue(Prop);
                Ord |= int64_t{1} << Bit;
            }
            break;
        default:
            InvalidValue(Prop);
    }
    SetOrdProp(Node, Prop, Ord);
}

// Reads and applies one property; False at the end of the record (an empty name is its
// end-of-list byte).
bool ReadProperty(TStreamValueReader& Reader, TZkDataNode* Node) {
    const std::string Name = Reader.ReadPropName();
    if (Name.empty()) return false;
    const bool IsData = SameText(Name, "Data");
    if (IsData || SameText(Name, "Nodes")) {
        if (Reader.NextValue() != TStreamValue::Binary) {
            Reader.SkipValue();
            return true;
        }
        TMemoryStream Block(Reader.ReadBinary());
        if (!IsData) {
            // An alias's children are the mirrors it makes itself.
            TZkDataNode* Target;
            if (Node->GetAliasTarget(Target)) return true;
            // A malformed child list is a malformed stream.
            Node->ReadNodes(&Block);
            return true;
        }
        try {
            Node->ReadData(&Block);
        } catch (const Exception&) {
            // A payload that does not fit the node leaves the cells read so far.
        }
        return true;
    }
    const TPropInfo* Prop = Node->ClassType()->FindProp(Name);
    if (!Prop) {
        Reader.SkipValue();
        return true;
    }
    const TPropValue Value = ReadPropValue(Reader);
    try {
        ApplyProperty(Node, Prop, Value);
    } catch (const Exception&) {
        // The node keeps the value it had.
    }
    return true;
}

// Reuses each child that Parent had before the read at most once, so that records of equal
// names make siblings of equal names instead of merging.
class TChildClaims {
public:
    explicit TChildClaims(TZkDataNode* Parent) : Parent_(Parent) {
        for (int32_t I = 0; Parent && I < Parent->GetNodeCount(); ++I)
            Unclaimed_.insert(Parent->GetNode(I));
    }
    // A child of that name not claimed yet; only current children are looked at, so a child
    // freed meanwhile is never touched.
    TZkDataNode* Claim(const std::string& Name) {
        for (int32_t I = 0; Parent_ && I < Parent_->GetNodeCount(); ++I) {
            TZkDataNode* Child = Parent_->GetNode(I);
            if (Child && Unclaimed_.count(Child) && SameText(Child->GetName(), Name)) {
                Unclaimed_.erase(Child);
                return Child;
            }
        }
        return nullptr;
    }

private:
    TZkDataNode* Parent_;
    std::unordered_set<const TZkDataNode*> Unclaimed_;
};

}  // namespace

// ---- Interface ----

void WriteNode(TZkDataNode* Node, TStreamValueWriter& Writer) {
    if (!Node) return;
    Writer.WriteListBegin();
    Writer.WriteString(Node->ClassName());
    Writer.WriteString(Node->GetName());
    for (const TPropInfo* Prop : Node->ClassType()->Props())
        if (IsStoredProp(Node, Prop)) WriteProperty(Writer, Node, Prop);
    if (Node->HasData())
        WriteBlock(Writer, "Data", [Node](TStream* Block) { Node->WriteData(Block); });
    if (Node->DoWriteNodes())
        WriteBlock(Writer, "Nodes", [Node](TStream* Block) { Node->WriteNodes(Block); });
    Writer.WriteListEnd();
}

void WriteNodeToStream(TZkDataNode* Node, TStreamValueWriter& Writer) {
    Writer.WriteListBegin();
    WriteNode(Node, Writer);
    Writer.WriteListEnd();
}

void WriteNodeToStream(TZkDataNode* Node, TStream* Stream) {
    if (!Stream) return;
    TStreamValueWriter Writer(*Stream);
    WriteNodeToStream(Node, Writer);
}

TZkDataNode* ReadNodeFromReader(TStreamValueReader& Reader, TZkDataNode* Parent) {
    TDepthGuard Depth(Reader);
    TChildClaims Claims(Parent);
    // Without Parent the node of the record being read belongs to this routine.
    TZkDataNode* Result = nullptr;
    try {
        Reader.ReadListBegin();
        while (!Reader.EndOfList()) {
            Reader.ReadListBegin();
            const std::string ClassName = Reader.ReadString();
            const auto* Class = dynamic_cast<const TZkDataNodeClassInfo*>(GetClass(ClassName));
            if (!Class) throw EReadError(Format("Class %s not found", {ClassName}));
            const std::string Name = Reader.ReadString();
            if (!Parent && Result) {
                // Only the last record's node is returned; an earlier one has nowhere to go.
                TZkDataNode* Earlier = Result;
                Result = nullptr;
                Earlier->Free();
            }
            TZkDataNode* Node = Claims.Claim(Name);
            Result = Node ? Node : Class->CreateNew(Name, Parent);
            while (ReadProperty(Reader, Result)) {
            }
        }
        Reader.ReadListEnd();
    } catch (...) {
        if (!Parent && Result) Result->Free();
        throw;
    }
    return Result;
}

TZkDataNode* ReadNodeFromStream(TStream* Stream, TZkDataNode* Parent) {
    if (!Stream) return nullptr;
    TStreamValueReader Reader(*Stream);
    return ReadNodeFromReader(Reader, Parent);
}

// ---- The node's own stream hooks ----

void TZkDataNode::WriteNodes(TStream* Stream) {
    TStreamValueWriter Writer(*Stream);
    Writer.WriteListBegin();
    for (int32_t I = 0; I < GetNodeCount(); ++I) WriteNode(GetNode(I), Writer);
    Writer.WriteListEnd();
}

void TZkDataNode::ReadNodes(TStream* Stream) { ReadNodeFromStream(Stream, this); }

}  // namespace lumo
