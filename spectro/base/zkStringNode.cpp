/*
 * Stores a grid of texts and gives access to it by cell, by row and as a stream. GetString and
 * PutString go through two callbacks, which CreateNew points at the node's own GetStr and PutStr
 * and which Make replaces for a callback node. The row methods and the direct path of AssignData
 * work on the text storage itself and bypass the callbacks. AllocateData makes that storage and
 * DeallocateData drops it; without it the node's own callbacks read empty texts and store nothing.
 */
#include "base/zkStringNode.h"

#include <algorithm>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/NumberText.h"
#include "rtl/StreamValues.h"
#include "rtl/Text.h"
#include "base/zkDataObserver.h"

namespace lumo {

namespace {

// The lines of Text, split at CR, LF or CR LF; a final line break adds no empty line.
std::vector<std::string> SplitLines(const std::string& Text) {
    std::vector<std::string> Lines;
    size_t Start = 0;
    while (Start < Text.size()) {
        const size_t End = std::min(Text.find_first_of("\r\n", Start), Text.size());
        Lines.push_back(Text.substr(Start, End - Start));
        if (End == Text.size()) break;
        Start = End + 1;
        // An LF right after a CR belongs to the same break. Without this step "a\r\nb" would give
        // an empty line between a and b.
        if (Text[End] == '\r' && Start < Text.size() && Text[Start] == '\n') ++Start;
    }
    return Lines;
}

// The copy of the overlap that AssignData and ChangeSize share.
void CopyOverlap(std::vector<std::vector<std::string>>& To,
                 const std::vector<std::vector<std::string>>& From) {
    const size_t Rows = std::min(To.size(), From.size());
    for (size_t Y = 0; Y < Rows; ++Y) {
        // The count is taken row by row because SetRow can leave one row longer or shorter than
        // the others.
        const size_t Count = std::min(To[Y].size(), From[Y].size());
        std::copy_n(From[Y].begin(), Count, To[Y].begin());
    }
}

}  // namespace

// ---- TStringArray ----

TStringArray::TStringArray(int32_t XDim, int32_t YDim)
    : FXDim(XDim),
      FYDim(YDim),
      FRows(static_cast<size_t>(YDim), std::vector<std::string>(static_cast<size_t>(XDim))) {}

std::string TStringArray::GetItem(int32_t X, int32_t Y) const {
    // The test uses the real length of the row list, not FXDim, which SetRow leaves unchanged.
    if (Y < 0 || static_cast<size_t>(Y) >= FRows.size() || X < 0 ||
        static_cast<size_t>(X) >= FRows[static_cast<size_t>(Y)].size())
        return Format("Error x=%d y=%d", {X, Y});
    return FRows[static_cast<size_t>(Y)][static_cast<size_t>(X)];
}

void TStringArray::SetItem(int32_t X, int32_t Y, const std::string& Value) {
    if (Y < 0 || static_cast<size_t>(Y) >= FRows.size() || X < 0 ||
        static_cast<size_t>(X) >= FRows[static_cast<size_t>(Y)].size())
        return;
    FRows[static_cast<size_t>(Y)][static_cast<size_t>(X)] = Value;
}

bool TStringArray::AssignData(const TStringArray& Source) {
    try {
        CopyOverlap(FRows, Source.FRows);
    } catch (...) {
        // Cells copied before the failure keep their new texts.
        return false;
    }
    return true;
}

bool TStringArray::ChangeSize(int32_t XDim, int32_t YDim) {
    // The new lists are complete before the old ones go.
    std::vector<std::vector<std::string>> Rows(
        static_cast<size_t>(YDim), std::vector<std::string>(static_cast<size_t>(XDim)));
    CopyOverlap(Rows, FRows);
    FRows.swap(Rows);
    FXDim = XDim;
    FYDim = YDim;
    return true;
}

void TStringArray::SetRow(int32_t Y, std::vector<std::string> Texts) {
    // FXDim stays as it was, so the caller has to bring the column count in line afterwards. A Y
    // outside the rows makes at() throw.
    FRows.at(static_cast<size_t>(Y)) = std::move(Texts);
}

// ---- Class and construction ----

// Create and CreateCB: a node of the dimensions, made by CreateNew; a callback node when PutStr
// or GetStr are given.
TZkStringNode* TZkStringNode::Make(const std::string& Name, TZkDataNode* Owner, int32_t XDim, int32_t YDim,
                                   TZkDataNodeAttributes Attributes, const TZkPutStr* PutStr,
                                   const TZkGetStr* GetStr) {
    CheckDimensions(XDim, YDim, sizeof(std::string));
    return Construct(new TZkStringNode, [&](TZkStringNode* Node) {
        Node->FAttribute = Attributes;
        Node->FXDim = XDim;
        Node->FYDim = YDim;
        Node->CreateNew(Name, Owner);
        // One test serves for both pointers, as Create passes neither and CreateCB passes both.
        // The replacement has to follow CreateNew, which sets FOwnsData and both callbacks for an
        // owning node.
        if (!PutStr) return;
        Node->FOwnsData = false;
        Node->FPutStr = *PutStr;
        Node->FGetStr = *GetStr;
    });
}

TZkStringNode* TZkStringNode::Create(const std::string& Name, TZkDataNode* Owner, int32_t XDim,
                                     int32_t YDim, TZkDataNodeAttributes Attributes) {
    return Make(Name, Owner, XDim, YDim, Attributes, nullptr, nullptr);
}

TZkStringNode* TZkStringNode::CreateCB(const std::string& Name, TZkDataNode* Owner,
                                       int32_t XDim, int32_t YDim,
                                       TZkDataNodeAttributes Attributes, const TZkPutStr& PutStr,
                                       const TZkGetStr& GetStr) {
    return Make(Name, Owner, XDim, YDim, Attributes, &PutStr, &GetStr);
}

void TZkStringNode::CreateNew(const std::string& Name, TZkDataNode* Owner) {
    // Set before the base joins the owner, whose procs may already read the node.
    FPutStr = Method<&TZkStringNode::PutStr>(this);
    FGetStr = Method<&TZkStringNode::GetStr>(this);
    FDataType = dtString;
    FStringFormat = "%s";
    FOwnsData = true;
    TZkDataNode::CreateNew(Name, Owner);
}

bool TZkStringNode::AllocateData() {
    // A callback node has nothing to allocate and reports success.
    if (!FOwnsData) return true;
    try {
        FStringData = std::make_unique<TStringArray>(FXDim, FYDim);
    } catch (...) {
        FStringData.reset();
        return false;
    }
    return true;
}

bool TZkStringNode::DeallocateData() {
    FStringData.reset();
    return true;
}

// ---- Cells ----

int32_t TZkStringNode::GetXDim() const { return FStringData ? FStringData->GetXDim() : FXDim; }
int32_t TZkStringNode::GetYDim() const { return FStringData ? FStringData->GetYDim() : FYDim; }

std::string TZkStringNode::GetStr(TZkDataNode*, int32_t X, int32_t Y,
                                  const std::string& Fmt) const {
    if (!FStringData) return {};
    const std::string Cell = FStringData->GetItem(X, Y);
    // Formats come from callers and files: one that does not fit gives the bare text.
    try {
        // The format gets the cell text first and the unit second: "%s" gives the cell alone,
        // while "%s [%s]" with cell 5 and unit mm gives "5 [mm]".
        return Format(Fmt, {Cell, GetUnits(3)});
    } catch (const EConvertError&) {
        return Cell;
    }
}

void TZkStringNode::PutStr(TZkDataNode*, int32_t X, int32_t Y, const std::string&,
                           const std::string& Value) {
    if (FStringData) FStringData->SetItem(X, Y, Value);
}

std::string TZkStringNode::GetString(int32_t X, int32_t Y, const std::string& Fmt) const {
    if (!FGetStr) return {};
    return FGetStr(const_cast<TZkStringNode*>(this), X, Y, Fmt.empty() ? std::string("%s") : Fmt);
}

void TZkStringNode::PutString(int32_t X, int32_t Y, const std::string& Fmt,
                              const std::string& Value) {
    if (!FPutStr) return;
    // The old text has to be read before the callback runs. Both texts come through the get
    // callback, so a put callback that rejects or alters the value is reported by what the cell
    // then reads, not by the value passed in.
    const std::string Old = GetString(X, Y, Fmt);
    FPutStr(this, X, Y, Fmt, Value);
    const std::string New = GetString(X, Y, Fmt);
    DoNotify(dnUpdate);
    if (WantNotify() && Old != New)
        NotifyObservers(
            TIntf<INotifyInfo>(new TZkDataStringCellChangeNotifyInfo(this, X, Y, Old, New)));
}

Extended TZkStringNode::GetExtended(int32_t X, int32_t Y) const {
    // The empty format becomes "%s" in GetString, so an owning node adds no unit that would spoil
    // the conversion.
    Extended Value;
    return TryStrToFloat(GetString(X, Y, ""), Value) ? Value : 0;
}

void TZkStringNode::PutExtended(int32_t X, int32_t Y, Extended Value) {
    PutString(X, Y, "", FloatToStr(Value));
}

// ---- Structure ----

bool TZkStringNode::ChangeStruct(int32_t XDim, int32_t YDim, TZkDataType DataType) {
    // Equal dimensions change nothing but the data type, and no notification goes out.
    if (GetXDim() == XDim && GetYDim() == YDim) {
        FDataType = DataType;
        return true;
    }
    CheckDimensions(XDim, YDim, sizeof(std::string));
    const int32_t OldXDim = FXDim, OldYDim = FYDim;
    // The storage is resized before the dimension fields change, so a failed allocation leaves the
    // old texts and the old sizes in place.
    if (FStringData) FStringData->ChangeSize(XDim, YDim);
    FXDim = XDim;
    FYDim = YDim;
    DoNotify(dnChangeStruct);
    if (WantNotify())
        NotifyObservers(TIntf<INotifyInfo>(
            new TZkDataChangeStructNotifyInfo(this, OldXDim, OldYDim, XDim, YDim)));
    // The new type is stored after the notifications, so code that runs during them still finds
    // the old one.
    FDataType = DataType;
    return true;
}

bool TZkStringNode::AssignData(TZkDataNode* Source) {
    if (!Source) return false;
    TZkUpdateGuard Bracket(this);
    auto* Strings = dynamic_cast<TZkStringNode*>(Source);
    // Direct copying needs storage on both sides. It keeps this node's dimensions, takes only the
    // overlap and sends no cell info; other pairs go to the base class.
    if (Strings && FStringData && Strings->FStringData && FOwnsData && Strings->FOwnsData)
        return FStringData->AssignData(*Strings->FStringData);
    return TZkDataNode::AssignData(Source);
}

int32_t TZkStringNode::GetImageIndex(bool Selected) const {
    if (GetNodeCount() == 0) return 6;
    return Selected ? 2 : 0;
}

// ---- Lines ----

int32_t TZkStringNode::IndexOf(const std::string& S, int32_t Index) const {
    if (!FStringData || Index < 0 || Index > GetYDim() - 1) return -1;
    const std::vector<std::string>& Row = FStringData->Row(Index);
    for (size_t X = 0; X < Row.size(); ++X)
        if (SameText(Row[X], S)) return static_cast<int32_t>(X);
    return -1;
}

std::string TZkStringNode::ColToString(int32_t Index) const {
    if (!FStringData || Index < 0 || Index > GetYDim() - 1) return {};
    std::string Text;
    // Empty cells at the end of the row leave no trace once the trailing breaks are cut: "a", "",
    // "b", "" gives "a\n\nb", three lines from four columns.
    for (int32_t X = 0; X < GetXDim(); ++X) Text += FStringData->GetItem(X, Index) + "\n";
    while (!Text.empty() && (Text.back() == '\r' || Text.back() == '\n')) Text.pop_back();
    return Text;
}

void TZkStringNode::StringToCol(int32_t Index, const std::string& Text) {
    if (!FStringData || Index < 0 || Index > GetYDim() - 1) return;
    std::vector<std::string> Lines = SplitLines(Text);
    const auto Count = static_cast<int32_t>(Lines.size());
    // A single row takes the line count even when that is smaller: two lines turn 5 columns into
    // 2. With three rows the node stays at 5 columns, and the new row gets three empty texts.
    const int32_t XDim = GetYDim() == 1 ? Count : std::max(GetXDim(), Count);
    // A row shorter than the others would read as error texts.
    Lines.resize(static_cast<size_t>(XDim));
    FStringData->SetRow(Index, std::move(Lines));
    // SetRow changed only the one row list, and GetXDim answers the old count until this call.
    SetXDim(XDim);
}

void TZkStringNode::NodeToString(int32_t Index, std::vector<std::string>* Strings) {
    // An Index outside the rows empties the list, and a cell that holds line breaks itself comes
    // back as several entries.
    if (Strings) *Strings = SplitLines(ColToString(Index));
}

void TZkStringNode::StringsToNode(int32_t Index, const std::vector<std::string>& Strings,
                                  bool Resize) {
    if (Index < 0 || (Index >= GetYDim() && !Resize)) return;
    const auto Count = static_cast<int32_t>(std::min<size_t>(Strings.size(), INT32_MAX));
    if (Resize) {
        // Columns may shrink here but rows only grow: four strings with Index 2 turn a 6 x 1 node
        // into 4 x 3. An empty list still leaves one column.
        SetXDim(std::max(Count, 1));
        SetYDim(std::max(Index + 1, GetYDim()));
    }
    // Without Resize the surplus strings are dropped, and cells beyond the last string keep their
    // texts.
    const int32_t N = std::min(GetXDim(), Count);
    if (FStringData)
        for (int32_t I = 0; I < N; ++I) FStringData->SetItem(I, Index, Strings[static_cast<size_t>(I)]);
    DoNotify(dnUpdate);
}

// ---- Stream payload ----

void TZkStringNode::WriteData(TStream* Stream) {
    TStreamValueWriter Writer(*Stream);
    Writer.WriteListBegin();
    for (int32_t X = 0; X < GetXDim(); ++X) {
        Writer.WriteListBegin();
        // Reading through GetString lets a callback node write its creator's texts as well. A 2 x
        // 3 node gives two inner lists of three texts.
        for (int32_t Y = 0; Y < GetYDim(); ++Y) Writer.WriteString(GetString(X, Y, "%s"));
        Writer.WriteListEnd();
    }
    Writer.WriteListEnd();
}

void TZkStringNode::ReadData(TStream* Stream) {
    TStreamValueReader Reader(*Stream);
    Reader.ReadListBegin();
    // The 64-bit counters keep counting correctly when a stream holds more entries than an int32_t
    // can number; the casts below happen only after the range test.
    for (int64_t X = 0; !Reader.EndOfList(); ++X) {
        Reader.ReadListBegin();
        for (int64_t Y = 0; !Reader.EndOfList(); ++Y) {
            // The text is read even when its cell lies outside, since the reader has to move past
            // it to reach the next entry.
            const std::string Text = Reader.ReadString();
            // What lies outside the node's dimensions is dropped.
            if (X < GetXDim() && Y < GetYDim())
                PutString(static_cast<int32_t>(X), static_cast<int32_t>(Y), "%s", Text);
        }
        Reader.ReadListEnd();
    }
    Reader.ReadListEnd();
}

void InitializeZkStringNode() { RegisterClass(TZkStringNode::StaticClass()); }

void FinalizeZkStringNode() noexcept { UnRegisterClass(TZkStringNode::StaticClass()); }

}  // namespace lumo
