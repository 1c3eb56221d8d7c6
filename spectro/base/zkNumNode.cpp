/*
 * Keeps a two-dimensional grid of numbers with one calibration value per column (X) and per row
 * (Y), either in byte blocks the node owns or behind caller-supplied get and put procs. Cells are
 * held in the node's data type and converted to and from Extended on each access. GetExtended and
 * PutExtended go through the procs, which on an owning node lead to Get and Put and from there to
 * the unchecked FastGet and FastPut. The blocks, dimensions and data type must always agree,
 * because cell offsets are computed from them. Writers notify after the change, and value changes
 * are reported to observers with old and new values.
 */
#include "base/zkNumNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/StreamValues.h"
#include "base/zkDataObserver.h"
#include "base/zkDataUtil.h"
#include "base/zkSysUtils.h"

namespace lumo {

namespace {

// Bytes of an Extended image: an axis value, a dtExtended cell.
constexpr int32_t kExtendedSize = 10;

// The nearest float of the narrower type; beyond its range the infinity of the sign (the cast
// itself is undefined there).
template <class Float>
Float ToNarrowerFloat(Extended Value, Extended RoundsToInfinity) {
    // NaN fails every comparison, so the overflow test below would not catch it; it is answered
    // first.
    if (std::isnan(Value)) return std::numeric_limits<Float>::quiet_NaN();
    if (std::fabs(Value) >= RoundsToInfinity)
        return std::signbit(Value) ? -std::numeric_limits<Float>::infinity()
                                   : std::numeric_limits<Float>::infinity();
    return static_cast<Float>(Value);
}

// Half an ulp above the largest finite value: from here on the rounding gives infinity.
const Extended kSingleOverflow = std::ldexp(1.0L, 128) - std::ldexp(1.0L, 103);
// The largest double is 2^1024 - 2^971 and its half ulp is 2^970. The sum is formed in long double
// because 2^1024 itself is beyond double.
const Extended kDoubleOverflow = std::ldexp(1.0L, 1024) - std::ldexp(1.0L, 970);

// Copies bytes instead of casting the pointer, since a cell inside a byte block need not be
// aligned for T.
template <class T>
T Load(const uint8_t* P) {
    T V;
    std::memcpy(&V, P, sizeof V);
    return V;
}

template <class T>
void Store(uint8_t* P, T V) {
    std::memcpy(P, &V, sizeof V);
}

// Index is not checked here or in StoreAxisValue; callers compare it with the block size first.
Extended LoadAxisValue(const std::vector<uint8_t>& Block, int32_t Index) {
    return UnpackExtended(Block.data() + static_cast<size_t>(Index) * kExtendedSize);
}

void StoreAxisValue(std::vector<uint8_t>& Block, int32_t Index, Extended Value) {
    PackExtended(Value, Block.data() + static_cast<size_t>(Index) * kExtendedSize);
}

}  // namespace

Extended ReadNumElement(const uint8_t* Element, TZkDataType DataType) {
    switch (DataType) {
        case dtByte: return Load<uint8_t>(Element);
        case dtWord: return Load<uint16_t>(Element);
        case dtInteger:
        case dtLongint: return Load<int32_t>(Element);
        case dtSingle: return Load<float>(Element);
        case dtDouble:
        case dtDateTime: return Load<double>(Element);
        // Untrusted images of invalid encodings come back as NaN.
        case dtExtended: return UnpackExtended(Element);
        case dtUnknown:
        case dtString: break;
    }
    // Types without a numeric image read as 0, and WriteNumElement leaves their bytes untouched.
    return 0;
}

void WriteNumElement(uint8_t* Element, TZkDataType DataType, Extended Value) {
    // Round gives INT64_MIN (low bits 0) for NaN, infinities and values outside int64.
    const auto Bits = [&] { return static_cast<uint64_t>(Round(Value)); };
    // Integer cells keep only the low bits of the rounded value, without clamping: 300 stored as
    // dtByte becomes 44, and -1 stored as dtWord reads back as 65535.
    switch (DataType) {
        case dtByte: Store(Element, static_cast<uint8_t>(Bits())); break;
        case dtWord: Store(Element, static_cast<uint16_t>(Bits())); break;
        case dtInteger:
        case dtLongint: Store(Element, static_cast<uint32_t>(Bits())); break;
        case dtSingle: Store(Element, ToNarrowerFloat<float>(Value, kSingleOverflow)); break;
        case dtDouble:
        case dtDateTime: Store(Element, ToNarrowerFloat<double>(Value, kDoubleOverflow)); break;
        case dtExtended: PackExtended(Value, Element); break;
        case dtUnknown:
        case dtString: break;
    }
}

// ---- Class and construction ----

// Create and CreateCB: a node of the dimensions and type, made by CreateNew; a callback node
// when PutNum or GetNum are given.
TZkNumNode* TZkNumNode::Make(const std::string& Name, TZkDataNode* Owner, int32_t XDim, int32_t YDim,
                             TZkDataType DataType, TZkDataNodeAttributes Attributes, const TZkPutNum* PutNum,
                             const TZkGetNum* GetNum) {
    // Checked before the node is allocated. dtUnknown is measured as dtExtended because CreateNew
    // turns it into that type.
    CheckDimensions(XDim, YDim, SzData[DataType == dtUnknown ? dtExtended : DataType]);
    return Construct(new TZkNumNode, [&](TZkNumNode* Node) {
        Node->FAttribute = Attributes;
        Node->FXDim = XDim;
        Node->FYDim = YDim;
        Node->FDataType = DataType;
        Node->CreateNew(Name, Owner);
        if (!PutNum) return;
        // Must follow CreateNew, which marks the node as owning and installs its own Put and Get.
        // FGetX stays on GetXPrim, which asks GetNum for the axis values of a callback node.
        Node->FOwnsData = false;
        Node->FPutNum = *PutNum;
        Node->FGetNum = *GetNum;
    });
}

TZkNumNode* TZkNumNode::Create(const std::string& Name, TZkDataNode* Owner, int32_t XDim,
                               int32_t YDim, TZkDataType DataType,
                               TZkDataNodeAttributes Attributes) {
    return Make(Name, Owner, XDim, YDim, DataType, Attributes, nullptr, nullptr);
}

TZkNumNode* TZkNumNode::CreateCB(const std::string& Name, TZkDataNode* Owner, int32_t XDim,
                                 int32_t YDim, TZkDataType DataType,
                                 TZkDataNodeAttributes Attributes, const TZkPutNum& PutNum,
                                 const TZkGetNum& GetNum) {
    return Make(Name, Owner, XDim, YDim, DataType, Attributes, &PutNum, &GetNum);
}

void TZkNumNode::CreateNew(const std::string& Name, TZkDataNode* Owner) {
    // Set before the base joins the owner, whose procs may already read the node.
    FPutNum = Method<&TZkNumNode::Put>(this);
    FGetNum = Method<&TZkNumNode::Get>(this);
    FGetX = Method<&TZkNumNode::GetXPrim>(this);
    FStringFormat = "%g";
    FOwnsData = true;
    if (FDataType == dtUnknown) FDataType = dtExtended;
    TZkDataNode::CreateNew(Name, Owner);
}

// ---- Blocks ----

TZkNumNode::TBlocks TZkNumNode::MakeBlocks(int32_t XDim, int32_t YDim, TZkDataType DataType) {
    // The blocks come back zero-filled. A 3 by 4 node of dtExtended gets 120 bytes of cells, 30 of
    // X values and 40 of Y values.
    CheckDimensions(XDim, YDim, SzData[DataType]);
    TBlocks Blocks;
    Blocks.Cells.resize(static_cast<size_t>(XDim) * static_cast<size_t>(YDim) *
                        static_cast<size_t>(SzData[DataType]));
    Blocks.XValues.resize(static_cast<size_t>(XDim) * kExtendedSize);
    Blocks.YValues.resize(static_cast<size_t>(YDim) * kExtendedSize);
    return Blocks;
}

bool TZkNumNode::AllocateData() {
    // Whatever the blocks held is discarded; a callback node ends up with empty ones.
    FBlocks = FOwnsData ? MakeBlocks(FXDim, FYDim, FDataType) : TBlocks{};
    return true;
}

bool TZkNumNode::DeallocateData() {
    // The dimensions stay as they are. Until the next allocation Element finds no cell, so FastGet
    // gives 0 and FastPut does nothing.
    if (FOwnsData) FBlocks = TBlocks{};
    return true;
}

const uint8_t* TZkNumNode::Element(int32_t X, int32_t Y) const {
    const size_t Size = static_cast<size_t>(SzData[FDataType]);
    // Cells of one X lie together, Y running fastest: with FYDim = 4, cell (2, 1) has index 9.
    // Only the flat index is checked, so the caller must keep Y below FYDim; (0, 5) would address
    // cell (1, 1).
    const int64_t Index = int64_t{X} * FYDim + Y;
    if (Size == 0 || Index < 0 || static_cast<uint64_t>(Index) >= FBlocks.Cells.size() / Size)
        return nullptr;
    return FBlocks.Cells.data() + static_cast<size_t>(Index) * Size;
}

Extended TZkNumNode::FastGet(int32_t X, int32_t Y) const {
    const uint8_t* P = Element(X, Y);
    return P ? ReadNumElement(P, FDataType) : 0;
}

void TZkNumNode::FastPut(int32_t X, int32_t Y, const Extended& Value) {
    // Element is const so that reading and writing can share it; the cast is valid because this
    // method is not const and the node owns the bytes.
    if (const uint8_t* P = Element(X, Y)) WriteNumElement(const_cast<uint8_t*>(P), FDataType, Value);
}

void TZkNumNode::FastPutX(int32_t Index, const Extended& Value) {
    // A negative index turns into a huge size_t, so this one comparison rejects both ends of the
    // range.
    if (static_cast<size_t>(Index) < FBlocks.XValues.size() / kExtendedSize)
        StoreAxisValue(FBlocks.XValues, Index, Value);
}

// ---- Cells ----

Extended TZkNumNode::Get(TZkDataNode*, int32_t X, int32_t Y) const {
    // Each coordinate is tested on its own, which the flat index check in Element cannot do. Out
    // of range raises here, whereas FastGet returns 0 for a missing cell.
    if (X < 0 || X > FXDim - 1 || Y < 0 || Y > FYDim - 1)
        throw Exception(Format("RangeError in TZkNumNode.Get X=%d; Y=%d (%s)", {X, Y, FName}));
    return FastGet(X, Y);
}

void TZkNumNode::Put(TZkDataNode*, int32_t X, int32_t Y, Extended Value) {
    if (X < 0 || X > FXDim - 1 || Y < 0 || Y > FYDim - 1)
        throw Exception(Format("RangeError in TZkNumNode.Put X=%d; Y=%d", {X, Y}));
    FastPut(X, Y, Value);
}

Extended TZkNumNode::GetExtended(int32_t X, int32_t Y) const {
    // A node without a get proc reads as 0. The proc takes a non-const node, hence the cast.
    return FGetNum ? FGetNum(const_cast<TZkNumNode*>(this), X, Y) : 0;
}

void TZkNumNode::PutExtended(int32_t X, int32_t Y, Extended Value) {
    if (!FPutNum) return;
    // The old value must be fetched before the put. Without observers both reads are skipped,
    // which spares a callback node two extra calls.
    const bool Observed = WantNotify();
    const Extended Old = Observed ? GetExtended(X, Y) : 0;
    FPutNum(this, X, Y, Value);
    // Read back, so the comparison sees the value as stored.
    const Extended New = Observed ? GetExtended(X, Y) : 0;
    DoNotify(dnUpdate);
    if (Observed && !SafeSameValue(Old, New))
        NotifyObservers(
            TIntf<INotifyInfo>(new TZkDataExtendedCellChangeNotifyInfo(this, X, Y, Old, New)));
}

void TZkNumNode::FillChar(Extended Value) {
    // Raises before anything is touched unless the node owns dtExtended cells, the type whose
    // packed image is copied below. Axis values are not changed.
    if (!FOwnsData) throw Exception("NumNode.FillChar not supported on Callback-Nodes!");
    if (FDataType != dtExtended) throw Exception("NumNode.FillChar: cannot handle DataType!");
    uint8_t Image[kExtendedSize];
    PackExtended(Value, Image);
    for (size_t Offset = 0; Offset + sizeof Image <= FBlocks.Cells.size(); Offset += sizeof Image)
        std::memcpy(FBlocks.Cells.data() + Offset, Image, sizeof Image);
    if (WantNotify()) {
        // One notice covers the whole fill: it names the data part and MaxAffectedCells instead of
        // reporting cell by cell.
        TIntf<TZkCustomDataNotifyInfo> Info(new TZkCustomDataNotifyInfo(this, dnUpdate));
        Info->SetAffectedParts({apData});
        Info->Set_AffectedCells(MaxAffectedCells);
        NotifyObservers(TIntf<INotifyInfo>(Info.get()));
    }
}

// ---- Axis values ----

Extended TZkNumNode::GetX(int32_t Index) const {
    // Without an FGetX proc the index serves as its own axis value.
    return FGetX ? FGetX(const_cast<TZkNumNode*>(this), Index) : Index;
}

Extended TZkNumNode::GetXPrim(TZkDataNode*, int32_t Index) const {
    if (Index < 0 || Index > FXDim - 1)
        throw Exception(Format("RangeError in TZkNumNode(%s).GetX AIndex=%d", {FName, Index}));
    if (FOwnsData)
        return static_cast<size_t>(Index) < FBlocks.XValues.size() / kExtendedSize
                   ? LoadAxisValue(FBlocks.XValues, Index)
                   : 0;
    // A callback node is asked for an X value with Y = -1, and GetY asks with X = -1, so a GetNum
    // proc must be ready for these. Without a proc the index is returned.
    return FGetNum ? FGetNum(const_cast<TZkNumNode*>(this), Index, -1) : Index;
}

void TZkNumNode::PutX(int32_t Index, Extended Value) {
    // Out of range is ignored here, while reading such an index through GetXPrim raises.
    if (Index < 0 || Index > FXDim - 1) return;
    const Extended Old = GetX(Index);
    if (static_cast<size_t>(Index) < FBlocks.XValues.size() / kExtendedSize)
        StoreAxisValue(FBlocks.XValues, Index, Value);
    DoNotify(dnUpdate);
    // The argument, not a re-read value: a callback node stores nothing and still reports.
    if (WantNotify() && !SafeSameValue(Old, Value))
        NotifyObservers(
            TIntf<INotifyInfo>(new TZkDataXCalibChangeNotifyInfo(this, Index, Old, Value)));
}

Extended TZkNumNode::GetY(int32_t Index) const {
    if (Index < 0 || Index > FYDim - 1)
        throw Exception(Format("RangeError in TZkNumNode.GetY AIndex=%d", {Index}));
    if (FOwnsData)
        return static_cast<size_t>(Index) < FBlocks.YValues.size() / kExtendedSize
                   ? LoadAxisValue(FBlocks.YValues, Index)
                   : 0;
    return FGetNum ? FGetNum(const_cast<TZkNumNode*>(this), -1, Index) : Index;
}

void TZkNumNode::PutY(int32_t Index, Extended Value) {
    // The block size test also stops callback nodes, whose Y block is empty: unlike PutX, they
    // return without any notification.
    if (Index < 0 || Index > FYDim - 1 ||
        static_cast<size_t>(Index) >= FBlocks.YValues.size() / kExtendedSize)
        return;
    const Extended Old = GetY(Index);
    StoreAxisValue(FBlocks.YValues, Index, Value);
    DoNotify(dnUpdate);
    if (WantNotify() && !SafeSameValue(Old, Value))
        NotifyObservers(
            TIntf<INotifyInfo>(new TZkDataYCalibChangeNotifyInfo(this, Index, Old, Value)));
}

// ---- Structure ----

bool TZkNumNode::ChangeStruct(int32_t XDim, int32_t YDim, TZkDataType DataType) {
    // An unchanged structure succeeds without reallocating and without notifying.
    if (XDim == FXDim && YDim == FYDim && DataType == FDataType) return true;
    CheckDimensions(XDim, YDim, SzData[DataType]);
    const int32_t OldXDim = FXDim, OldYDim = FYDim;
    const TZkDataType OldType = FDataType;

    // A callback node has no cells to convert; only its description changes, and the procs must
    // answer for the new dimensions.
    if (!FOwnsData) {
        FXDim = XDim;
        FYDim = YDim;
        FDataType = DataType;
    } else {
        // False only when a node that had a dimension is reduced to 0 by 0: nothing is copied then
        // and no bulk update is signalled.
        const bool Keep = !(XDim == 0 && YDim == 0 && !(OldXDim == 0 && OldYDim == 0));
        // Everything that can fail happens before the node changes.
        TBlocks New = MakeBlocks(XDim, YDim, DataType);
        if (Keep) {
            // Only the overlap of old and new survives; added cells and axis values stay 0.
            const int32_t NX = std::min(XDim, OldXDim), NY = std::min(YDim, OldYDim);
            std::copy_n(FBlocks.XValues.begin(), static_cast<size_t>(NX) * kExtendedSize,
                        New.XValues.begin());
            std::copy_n(FBlocks.YValues.begin(), static_cast<size_t>(NY) * kExtendedSize,
                        New.YValues.begin());
            // Cells are copied one at a time because their position depends on YDim: going from 2
            // by 3 to 2 by 5 moves cell (1, 0) from index 3 to 5. Each value passes through
            // Extended, so a change to an integer type rounds it. FastGet still needs the old
            // blocks, dimensions and type, so this has to precede the assignments below.
            const size_t NewSize = static_cast<size_t>(SzData[DataType]);
            if (NewSize > 0)
                for (int32_t X = 0; X < NX; ++X)
                    for (int32_t Y = 0; Y < NY; ++Y)
                        WriteNumElement(New.Cells.data() + (static_cast<size_t>(X) * YDim + Y) * NewSize,
                                        DataType, FastGet(X, Y));
        }
        FBlocks = std::move(New);
        FXDim = XDim;
        FYDim = YDim;
        FDataType = DataType;
        // Listeners hear the copy back into the node as the bulk copy it is.
        if (Keep) {
            BeginNotifyUpdate();
            EndNotifyUpdate(false);
        }
    }
    // Sent once the new structure is in place, so a listener reading the node sees the new
    // dimensions.
    DoNotify(dnChangeStruct);
    if (WantNotify())
        NotifyObservers(TIntf<INotifyInfo>(new TZkDataNumChangeStructNotifyInfo(
            this, OldXDim, OldYDim, XDim, YDim, OldType, DataType)));
    return true;
}

void TZkNumNode::AssignCells(TZkDataNode* Source, int32_t NX, int32_t NY) {
    // Without blocks there is nothing for FastPut to fill, so a callback node leaves the work to
    // the base class.
    if (!FOwnsData) return TZkDataNode::AssignCells(Source, NX, NY);
    // An owning numeric node at the end of the alias chain is read directly.
    auto* Direct = dynamic_cast<TZkNumNode*>(GetAliasDestination(Source));
    // The shortcut needs a source that owns its cells and covers NX by NY, because FastGet does
    // not check X and Y separately. Otherwise each value is fetched through Source's GetExtended.
    if (Direct && (Direct->IsCallback() || Direct->FXDim < NX || Direct->FYDim < NY)) Direct = nullptr;
    for (int32_t Y = 0; Y < NY; ++Y)
        for (int32_t X = 0; X < NX; ++X) FastPut(X, Y, Direct ? Direct->FastGet(X, Y) : Source->GetExtended(X, Y));
}

// ---- Stream payload ----

void TZkNumNode::WriteData(TStream* Stream) {
    // A callback node writes its values through a temporary owning copy.
    TZkNodeOwner<TZkNumNode> Copy;
    if (!FOwnsData) {
        // The copy has no owner, and the smart pointer releases it when the method ends, also on
        // an exception.
        Copy.reset(Create("Dummy", nullptr, GetXDim(), GetYDim(), FDataType, {dnaSystem}));
        Copy->AssignData(this);
    }
    const TBlocks& Blocks = Copy ? Copy->FBlocks : FBlocks;
    TStreamValueWriter Writer(*Stream);
    Writer.WriteListBegin();
    // The order X values, Y values, cells is part of the stream format; ReadData relies on it.
    for (const std::vector<uint8_t>* Block : {&Blocks.XValues, &Blocks.YValues, &Blocks.Cells}) {
        Writer.WriteListBegin();
        Writer.Write(Block->data(), Block->size());
        Writer.WriteListEnd();
    }
    Writer.WriteListEnd();
}

void TZkNumNode::ReadData(TStream* Stream) {
    // Gives an owning node zeroed blocks of the size expected below, so FXDim, FYDim and FDataType
    // must be set before the call.
    AllocateData();
    // The sizes come from the node, whose dimensions and type precede the payload.
    const size_t Sizes[3] = {static_cast<size_t>(FXDim) * kExtendedSize,
                             static_cast<size_t>(FYDim) * kExtendedSize,
                             static_cast<size_t>(FXDim) * static_cast<size_t>(FYDim) *
                                 static_cast<size_t>(SzData[FDataType])};
    std::vector<uint8_t>* Blocks[3] = {&FBlocks.XValues, &FBlocks.YValues, &FBlocks.Cells};
    TStreamValueReader Reader(*Stream);
    Reader.ReadListBegin();
    for (int I = 0; I < 3; ++I) {
        // Each block sits in its own list, in the order WriteData uses. A callback node still has
        // to consume the bytes, or the reader would not stand at the list end that follows.
        Reader.ReadListBegin();
        // A callback node has no blocks: its payload is read and dropped.
        if (Blocks[I]->size() == Sizes[I])
            Reader.Read(Blocks[I]->data(), Sizes[I]);
        else
            Reader.SkipBytes(Sizes[I]);
        Reader.ReadListEnd();
    }
    Reader.ReadListEnd();
}

// Paired with FinalizeZkNumNode, which takes the same class out of the registry again.
void InitializeZkNumNode() { RegisterClass(TZkNumNode::StaticClass()); }

void FinalizeZkNumNode() noexcept { UnRegisterClass(TZkNumNode::StaticClass()); }

}  // namespace lumo
