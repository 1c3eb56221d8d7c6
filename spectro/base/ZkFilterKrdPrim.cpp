#include "base/ZkFilterKrdPrim.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unistd.h>

#include "files/Files.h"
#include "rtl/Classes.h"
#include "rtl/Exceptions.h"
#include "rtl/Extended.h"
#include "rtl/FileNames.h"
#include "rtl/Format.h"
#include "rtl/NumberText.h"
#include "rtl/Separators.h"
#include "rtl/Text.h"
#include "base/zkDataUtil.h"
#include "base/zkDebug.h"
#include "base/zkNumNode.h"
#include "base/zkStringNode.h"
#include "base/zkSysUtils.h"

namespace lumo {

const char* const IdToken[KrdTokenCount] = {
    "[Data]",        "[Curve Information]", "[Curve Info]", "[CurveInfo]", "[Comment]", "Name",
    "X-MIN",         "X-MAX",               "X-Step",       "Type",        "NumberOfDataX",
    "NumberOfDataY", "X-Unit",              "Y-Unit",       "[",           "Data",
    "Class",         ""};

bool KRDResolveCurveNode = true;

namespace {

// Token numbers of the key words the reader acts on: a line's token is the index of its key in
// IdToken; a key that is none of them is a list header when it begins with "[", else tkOther.
enum TKrdToken : int {
    tkData = 0,
    tkCurveInformation = 1,
    tkCurveInfo = 2,
    tkCurveInfoShort = 3,
    tkComment = 4,
    tkName = 5,
    tkType = 9,
    tkNumberOfDataX = 10,
    tkNumberOfDataY = 11,
    tkXUnit = 12,
    tkYUnit = 13,
    tkListHeader = 14,
    tkDataStart = 15,
    tkClass = 16,
    tkOther = 17,
};

// The format of data lines when the caller gives none.
constexpr const char* DefaultLineFormat = "%1.5g";
constexpr const char* CurveNodeClassName = "TCurveNode";

bool IsNumeric(TZkDataType Type) { return NumTypes.Contains(Type); }

// ---- Writer ---------------------------------------------------------------------------------

// ": <the limits>" for a name past them, which the error's number alone would not tell.
std::string LimitNote(int Error) { return Error == ENAMETOOLONG ? ": " + station::files::ErrorText(Error) : ""; }

[[noreturn]] void CannotCreate(const std::string& FileName, int Error) {
    throw EInOutError(Format("Cannot create file \"%s\" (I/O error %d%s)", {FileName, Error, LimitNote(Error)}), Error);
}

[[noreturn]] void CannotWrite(const std::string& FileName, int Error) {
    throw EInOutError(Format("Cannot write file \"%s\" (I/O error %d%s)", {FileName, Error, LimitNote(Error)}), Error);
}

// The file being written, through a buffer, to the new version of the file; errors are
// EInOutError naming FileName.
class TKrdOutFile {
public:
    TKrdOutFile(const std::string& FileName, station::files::Replacement& File)
        : FFileName(FileName), FFile(File) {}

    void Line(std::string_view Text) {
        FBuffer.append(Text);
        FBuffer.push_back('\n');
        if (FBuffer.size() >= FlushSize) Flush();
    }

    void Flush() {
        if (const int Error = FFile.Write(FBuffer); Error != 0) CannotWrite(FFileName, Error);
        FBuffer.clear();
    }

private:
    static constexpr size_t FlushSize = 1 << 16;

    std::string FFileName;
    station::files::Replacement& FFile;
    std::string FBuffer;
};

// Characters that would make a text read back as something else.
constexpr std::string_view LineBreaks = "\r\n";
constexpr std::string_view NameStoppers = "\r\n=[]";
constexpr std::string_view TextPropertyStoppers = "\r\n=";

std::string CharName(char C) {
    switch (C) {
        case '\r':
        case '\n': return "a line break";
        case '\t': return "a TAB";
        default: return Format("\"%s\"", {C});
    }
}

// Raises when Text holds one of Forbidden: the file would read back shifted without a word.
void CheckText(std::string_view Text, std::string_view Forbidden, const char* What,
               const TZkDataNode* Node) {
    // One pass with a table: every data line is checked, and find_first_of searches the set
    // anew for each character.
    bool Stop[256] = {};
    for (const char C : Forbidden) Stop[static_cast<unsigned char>(C)] = true;
    size_t At = 0;
    while (At < Text.size() && !Stop[static_cast<unsigned char>(Text[At])]) ++At;
    if (At == Text.size()) return;
    throw Exception(Format("Cannot write %s of node \"%s\" to a KRD file: it holds %s",
                           {What, Node->GetName(), CharName(Text[At])}));
}

class TKrdWriter {
public:
    TKrdWriter(TKrdOutFile& File, const TProgressFunc& Progress, const std::string& NumberFormat)
        : FFile(File), FProgress(Progress), FNumberFormat(NumberFormat) {}

    void WriteCurveNode(TZkDataNode* Node);
    void ReportProgress(int32_t Percent) {
        if (FProgress && FProgress(Percent)) FAborted = true;
    }
    bool Aborted() const { return FAborted; }

private:
    void WriteComment(TZkDataNode* Comment);
    void WriteListNode(TZkDataNode* List, const std::string& Prefix);
    void WriteProperties(TZkDataNode* Node, const std::string& Prefix);
    void WriteDataSection(TZkDataNode* Node);
    // One section more of the saved node's children is done.
    void SectionDone(int32_t ChildCount) {
        ++FSections;
        ReportProgress(static_cast<int32_t>(Round(static_cast<Extended>(FSections) * 100 / ChildCount)));
    }
    // The node's own text of a cell; a numeric cell that is not a number or infinite, which
    // the node shows as an empty text, is written as the reader's "NAN", "INF" or "-INF".
    std::string CellText(const TZkDataNode* Node, int32_t X, int32_t Y, const std::string& Format) const;
    std::string NumberText(Extended Value, const std::string& Format) const;
    const std::string& LineFormat() const {
        static const std::string Default = DefaultLineFormat;
        return FNumberFormat.empty() ? Default : FNumberFormat;
    }

    TKrdOutFile& FFile;
    const TProgressFunc& FProgress;
    const std::string& FNumberFormat;
    bool FAborted = false;
    int32_t FSections = 0;
};

std::string NonFiniteText(Extended Value) {
    if (std::isnan(Value)) return "NAN";
    return Value < 0 ? "-INF" : "INF";
}

bool IsNonFinite(Extended Value) {
    return std::isnan(Value) || std::isinf(static_cast<double>(Value));
}

std::string TKrdWriter::NumberText(Extended Value, const std::string& Format) const {
    if (IsNonFinite(Value)) return NonFiniteText(Value);
    return FormatAsExtended(Value, "", Format);
}

std::string TKrdWriter::CellText(const TZkDataNode* Node, int32_t X, int32_t Y,
                                 const std::string& Format) const {
    std::string Text = Node->GetString(X, Y, Format);
    if (Text.empty() && IsNumeric(Node->GetDataType())) {
        const Extended Value = Node->GetExtended(X, Y);
        if (IsNonFinite(Value)) Text = NonFiniteText(Value);
    }
    return Text;
}

void TKrdWriter::WriteCurveNode(TZkDataNode* Node) {
    CheckText(Node->GetName(), LineBreaks, "the name", Node);
    FFile.Line("[Curve Information]");
    FFile.Line("Name=" + Node->GetName());
    const int32_t ChildCount = Node->GetNodeCount();
    if (ChildCount == 0) {
        FFile.Line("Data=" + Node->GetName());
        FFile.Line("");
        WriteDataSection(Node);
        return;
    }

    if (Node->GetDataType() == dtUnknown) {
        for (int32_t I = 0; I < ChildCount; ++I) {
            const TZkDataNode* Child = Node->GetNode(I);
            if (Child->GetAttribute().Contains(dnaDoNotSave)) continue;
            CheckText(Child->GetName(), LineBreaks, "the name", Child);
            FFile.Line("Data=" + Child->GetName());
            break;
        }
        FFile.Line(std::string("Class=") + CurveNodeClassName);
    } else {
        FFile.Line("Data=" + Node->GetName());
        FFile.Line("Class=" + Node->ClassName());
    }
    FFile.Line("");

    TZkDataNode* Comment = Node->FindChild("Comment");
    if (Comment) WriteComment(Comment);

    for (int32_t I = 0; I < ChildCount && !FAborted; ++I) {
        TZkDataNode* Child = Node->GetNode(I);
        if (Child->GetNodeCount() == 0) continue;
        if (!Child->GetAttribute().Contains(dnaDoNotSave)) WriteListNode(Child, "");
        SectionDone(ChildCount);
    }
    if (!Node->GetAttribute().Contains(dnaHidden)) {
        for (int32_t I = 0; I < ChildCount && !FAborted; ++I) {
            TZkDataNode* Child = Node->GetNode(I);
            if (Child->GetNodeCount() > 0 || Child == Comment) continue;
            WriteDataSection(Child);
            SectionDone(ChildCount);
        }
    }
    if (!FAborted && Node->GetDataType() != dtUnknown) {
        WriteDataSection(Node);
        SectionDone(ChildCount);
    }
}

void TKrdWriter::WriteComment(TZkDataNode* Comment) {
    FFile.Line("[Comment]");
    // A node without rows has no text to give.
    if (Comment->GetYDim() > 0) {
        for (int32_t I = 0; I < Comment->GetXDim(); ++I) {
            const std::string Text = Comment->GetString(I, 0, "%s");
            CheckText(Text, LineBreaks, "a comment line", Comment);
            FFile.Line(Text);
        }
    }
    FFile.Line("");
}

void TKrdWriter::WriteListNode(TZkDataNode* List, const std::string& Prefix) {
    CheckText(List->GetName(), NameStoppers, "the name", List);
    if (List->GetXDim() < 2) {
        FFile.Line("[" + Prefix + List->GetName() + "]");
        WriteProperties(List, "");
        FFile.Line("");
        return;
    }
    WriteDataSection(List);
    const std::string ChildPrefix = Prefix + List->GetName() + "/";
    for (int32_t I = 0; I < List->GetNodeCount(); ++I) {
        TZkDataNode* Child = List->GetNode(I);
        if (!Child->GetAttribute().Contains(dnaDoNotSave)) WriteListNode(Child, ChildPrefix);
    }
}

void TKrdWriter::WriteProperties(TZkDataNode* Node, const std::string& Prefix) {
    for (int32_t I = 0; I < Node->GetNodeCount(); ++I) {
        TZkDataNode* Child = Node->GetNode(I);
        if (Child->GetAttribute().Contains(dnaDoNotSave)) continue;
        if (Child->GetXDim() >= 1 && Child->GetYDim() >= 1) {
            CheckText(Child->GetName(), NameStoppers, "the name", Child);
            const bool IsText = Child->GetDataType() == dtString;
            const std::string Format = IsText ? "%s" : FNumberFormat;
            const std::string Unit = Child->GetUnits(3);
            CheckText(Unit, NameStoppers, "the data unit", Child);
            std::string Value = CellText(Child, 0, 0, Format);
            // The reader takes a property's first value up to the next "=".
            CheckText(Value, IsText ? TextPropertyStoppers : LineBreaks, "a text cell", Child);
            std::string Key = Prefix + Child->GetName();
            if (!Unit.empty()) Key += " [" + Unit + "]";
            FFile.Line(Key + "=" + Value);
            for (int32_t R = 1; R < Child->GetXDim(); ++R) {
                Value = CellText(Child, R, 0, Format);
                CheckText(Value, LineBreaks, "a text cell", Child);
                FFile.Line("\t" + Value);
            }
        }
        if (Child->GetNodeCount() > 0) WriteProperties(Child, Prefix + Child->GetName() + "/");
    }
}

void TKrdWriter::WriteDataSection(TZkDataNode* Node) {
    if (Node->GetAttribute().Contains(dnaDoNotSave)) return;
    CheckText(Node->GetName(), NameStoppers, "the name", Node);
    const TZkDataType Type = Node->GetDataType();
    const bool Numeric = IsNumeric(Type);
    const int32_t XDim = Node->GetXDim();
    const int32_t YDim = Node->GetYDim();

    FFile.Line("[Data]");
    FFile.Line("Name=" + Node->GetName());
    FFile.Line(std::string("Type=") + DataTypeNames[Type]);
    FFile.Line("NumberOfDataX=" + IntToStr(XDim));
    FFile.Line("NumberOfDataY=" + IntToStr(Numeric ? int64_t{YDim} + 1 : YDim));
    if (Numeric) {
        if (XDim >= 1) {
            FFile.Line("X-MIN=" + Format("%g", {Node->GetX(0)}));
            FFile.Line("X-MAX=" + Format("%g", {Node->GetX(XDim - 1)}));
        }
        const std::string XUnit = RevertToOldUnitTexts(Node->GetUnits(1));
        const std::string DataUnit = RevertToOldUnitTexts(Node->GetUnits(3));
        CheckText(XUnit, "\r\n=", "the X unit", Node);
        CheckText(DataUnit, "\r\n=", "the data unit", Node);
        FFile.Line("X-Unit=" + XUnit);
        FFile.Line("Y-Unit=" + DataUnit);
    }
    FFile.Line("Data");

    std::string Line;
    if (Numeric) {
        const std::string& Format = LineFormat();
        for (int32_t X = 0; X < XDim; ++X) {
            Line = NumberText(Node->GetX(X), Format);
            for (int32_t Y = 0; Y < YDim; ++Y) {
                Line += '\t';
                Line += CellText(Node, X, Y, Format);
            }
            CheckText(Line, LineBreaks, "a number text", Node);
            FFile.Line(Line);
        }
    } else {
        // A TAB separates the rows, so only a single-row node may hold one in a text.
        const std::string_view Forbidden = YDim > 1 ? "\r\n\t" : LineBreaks;
        for (int32_t X = 0; X < XDim; ++X) {
            Line.clear();
            for (int32_t Y = 0; Y < YDim; ++Y) {
                const std::string Text = Node->GetString(X, Y, "%s");
                CheckText(Text, Forbidden, "a text cell", Node);
                if (Y > 0) Line += '\t';
                Line += Text;
            }
            FFile.Line(Line);
        }
    }
    FFile.Line("");
}

// Writes the tree through File to its end; whether the progress callback asked for an abort.
bool WriteTree(TKrdOutFile& File, TZkDataNode* Node, const TProgressFunc& Progress,
               const std::string& NumberFormat) {
    TKrdWriter Writer(File, Progress, NumberFormat);
    Writer.WriteCurveNode(Node);
    Writer.ReportProgress(100);
    File.Flush();
    return Writer.Aborted();
}

}  // namespace

std::string KrdPropertyText(std::string_view Text) {
    if (Text.find_first_of(TextPropertyStoppers) == std::string_view::npos) return std::string(Text);
    std::string Result;
    for (const char C : Text) {
        switch (C) {
            case '%': Result += "%25"; break;
            case '=': Result += "%3D"; break;
            case '\r': Result += "%0D"; break;
            case '\n': Result += "%0A"; break;
            default: Result += C;
        }
    }
    return Result;
}

// A regular file is replaced whole, its previous version kept as its ".bak"; a device node, FIFO
// or socket is written where it stands (files/Files.h). A save that fails or is aborted leaves
// the path as it was.
void WriteDataNodeToQuorlin(const std::string& FileName, TZkDataNode* Node,
                            const TProgressFunc& Progress, const std::string& NumberFormat) {
    if (!Node) return;
    ScopedSeparators Separators('.', ',');

    station::files::Replacement File(FileName, station::files::Backup::Keep);
    if (File.Error() != 0 && File.InPlace())
        throw EInOutError(Format("Cannot open file \"%s\" (I/O error %d)", {FileName, File.Error()}), File.Error());
    if (File.Error() != 0) CannotCreate(FileName, File.Error());
    TKrdOutFile Out(FileName, File);
    if (WriteTree(Out, Node, Progress, NumberFormat)) return;
    const int Error = File.Commit();
    if (Error == 0) return;
    if (File.RestoreError() == 0) CannotWrite(FileName, Error);
    throw EInOutError(Format("Cannot write file \"%s\" (I/O error %d); the previous file could not be "
                             "restored: \"%s\" (I/O error %d)",
                             {FileName, Error, File.Path(), File.RestoreError()}),
                      Error);
}

namespace {

// ---- Reader ---------------------------------------------------------------------------------

// The whole file is read into memory; anything larger than this is no spectrum file.
constexpr int64_t MaxKrdFileSize = 256 * 1024 * 1024;

std::string ReadKrdFile(const std::string& FileName) {
    std::string Data;
    bool Opened = false;
    const int Error = station::files::ReadRegularFile(FileName, Data, MaxKrdFileSize, &Opened);
    if (Error != 0 && !Opened) RaiseDataFileOpenError(FileName, Error);
    if (Error == EFBIG)
        throw EInOutError(Format("File \"%s\" is too large for a KRD file", {FileName}), EFBIG);
    if (Error != 0)
        throw EInOutError(Format("Cannot read file \"%s\" (I/O error %d)", {FileName, Error}), Error);
    return Data;
}

// Whether Trim would leave nothing of Text: it holds only control characters and blanks.
bool IsBlank(std::string_view Text) {
    for (const char C : Text)
        if (static_cast<unsigned char>(C) > ' ') return false;
    return true;
}

// The key of a line: the text before the first TAB or "=".
std::string_view LineKey(std::string_view Line) {
    return Line.substr(0, std::min(Line.find_first_of("\t="), Line.size()));
}

// The value of a line: the text after the first "=" up to the next one.
std::string_view LineValue(std::string_view Line) {
    const size_t Equal = Line.find('=');
    if (Equal == std::string_view::npos) return {};
    const std::string_view Rest = Line.substr(Equal + 1);
    return Rest.substr(0, std::min(Rest.find('='), Rest.size()));
}

int ClassifyLine(std::string_view Line) {
    const std::string_view Key = LineKey(Line);
    for (int I = 0; I < KrdTokenCount; ++I)
        if (SameText(Key, IdToken[I])) return I;
    return !Key.empty() && Key[0] == '[' ? tkListHeader : tkOther;
}

// A count of a data section: an integer that must not be negative.
int32_t ReadCount(std::string_view Value, int Token) {
    const int32_t Count = StrToInt(Value);
    if (Count < 0)
        throw Exception(Format("%s must not be negative (%d)", {IdToken[Token], Count}));
    return Count;
}

// The kind of a property value, which chooses the class of its node.
enum class TValueKind { Integer, Float, Text };

TValueKind ValueKind(std::string_view Value, Extended& Number) {
    Number = 0;
    // A leading zero that starts no decimal fraction marks a text such as 007.
    if (Value.size() >= 2 && Value[0] == '0' && Value[1] != '.' && Value[1] != ',')
        return TValueKind::Text;
    int32_t Integer;
    if (StrInt(Value, Integer)) {
        Number = Integer;
        return TValueKind::Integer;
    }
    if (StrFloat(Value, Number)) return TValueKind::Float;
    return TValueKind::Text;
}

bool IsAliasClass(const TClass* Class) {
    for (; Class; Class = Class->ClassParent())
        if (SameText(Class->ClassName(), "TZkAliasNode")) return true;
    return false;
}

// The node class a curve's "Class" line names; a plain data node for anything else (the name
// is then forgotten). An alias node made from a file would have no target to stand for.
TZkDataNodeClass CurveRootClass(std::string& ClassName) {
    const auto* Class = dynamic_cast<const TZkDataNodeClassInfo*>(GetClass(ClassName));
    if (Class && Class->InheritsFrom(TZkDataNode::StaticClass()) && !IsAliasClass(Class))
        return Class;
    ClassName.clear();
    return TZkDataNode::StaticClass();
}

void ReportError(const std::string& Message) {
    if (TzkDebugController* Controller = ZkDebugController())
        Controller->DebugError(nullptr, Message);
}

class TKrdReader {
public:
    TKrdReader(const std::string& FileName, const TProgressFunc& Progress, TKrdReadReport* Report)
        : FFileName(FileName), FProgress(Progress), FReport(Report) {}

    void ReportProgress(int32_t Percent) {
        if (FProgress && FProgress(Percent)) FAborted = true;
    }
    TZkDataNode* Read(std::string_view Text, TZkDataNode* Parent);

private:
    bool Eof() const { return FPos >= FText.size(); }
    bool AtLineEnd(size_t Pos) const {
        return Pos >= FText.size() || FText[Pos] == '\r' || FText[Pos] == '\n';
    }
    // Whether what was read last ended with its line end: a file cut inside a line has none.
    bool LineEnded() const {
        return FPos > 0 && (FText[FPos - 1] == '\n' || FText[FPos - 1] == '\r');
    }
    // Keeps the first thing of the file that was cut short for the caller's report.
    void NoteCut(const std::string& What) {
        if (FReport && FReport->Cut.empty()) FReport->Cut = What;
    }
    // Notes a data section that holds fewer lines than it declares, or whose last line the file
    // ends in.
    void NoteShortSection(const std::string& Name, int32_t Lines, int32_t Declared) {
        if (Lines < Declared)
            NoteCut(Format("data section \"%s\" holds %d of its %d lines", {Name, Lines, Declared}));
        else if (Declared > 0 && !LineEnded())
            NoteCut(Format("data section \"%s\" ends inside its last line", {Name}));
    }
    // Past the line end at Pos (LF, CR LF or CR).
    size_t SkipLineEnd(size_t Pos) const;
    // Reads the next line into FLine and classifies it; reports progress.
    void ReadLine();
    // The next value of the numeric data lines, which form one stream of values; HasComma
    // tells whether it holds a ",". A plain decimal number (a sign, digits, "." and digits) is
    // read on the way into Value, as TextToFloat reads it, and Parsed is set.
    std::string_view ReadNumberText(bool& HasComma, bool& Parsed, Extended& Value);
    // Reads a plain decimal number at Pos that ends where the value's text ends, and moves Pos
    // past it; false when the text is anything else or TextToFloat would take the long way.
    bool ReadPlainNumber(size_t& Pos, Extended& Value) const;
    // The class of the character at Pos (ccLineEnd past the text's end).
    uint8_t CharClass(size_t Pos) const;

    void Dispatch();
    bool ReadCurveInfo();
    void ReadComment();
    struct TPendingProperty {
        std::string Name;
        std::string Unit;
        std::vector<std::string> Values;
    };
    void ReadListSection();
    // Makes the node of a property read so far, if any, and empties Property's values.
    void MakeProperty(TZkDataNode* List, TPendingProperty& Property);
    void ReadDataSection();
    void ReadDataLines(const std::string& Name, TZkDataType Type, int32_t NX, int32_t NY,
                       const std::string& XUnit, const std::string& YUnit);
    int32_t ReadNumbers(const std::string& Name, int32_t NX, int32_t NY,
                        std::vector<Extended>& Values);
    void ReadStringLines(TZkStringNode* Node, int32_t NX, int32_t NY);
    // Takes Cells from what is left of the file's cell budget; raises when it does not reach.
    void Charge(int64_t Cells, const std::string& Name);
    TZkDataNode* Finish(TZkDataNode* Parent);

    const std::string& FFileName;
    const TProgressFunc& FProgress;
    TKrdReadReport* FReport;
    bool FAborted = false;
    std::string_view FText;
    size_t FPos = 0;
    int64_t FCharsRead = 0;
    std::string FLine;
    int FToken = tkOther;
    // The cells the data sections may still make: the file's values and texts take at least
    // a byte each, so a tree never holds many more cells than the file has bytes.
    int64_t FCellBudget = 0;
    TZkDataNode* FRoot = nullptr;
    std::string FDataName;
    std::string FClassName;
};

size_t TKrdReader::SkipLineEnd(size_t Pos) const {
    if (Pos < FText.size() && FText[Pos] == '\r') ++Pos;
    if (Pos < FText.size() && FText[Pos] == '\n') ++Pos;
    return Pos;
}

void TKrdReader::ReadLine() {
    const size_t Start = FPos;
    while (!AtLineEnd(FPos)) ++FPos;
    FLine.assign(FText.substr(Start, FPos - Start));
    FPos = SkipLineEnd(FPos);
    FCharsRead += static_cast<int64_t>(FLine.size());
    FToken = ClassifyLine(FLine);
    ReportProgress(static_cast<int32_t>(
        Round(static_cast<Extended>(FCharsRead) * 100 / static_cast<Extended>(FText.size()))));
}

// What a character is to the numeric data lines.
constexpr uint8_t ccSeparator = 1, ccLineEnd = 2, ccComma = 4, ccBlank = 8;
constexpr auto CharClasses = [] {
    std::array<uint8_t, 256> c{};
    c['\t'] = ccSeparator | ccBlank;
    c[' '] = ccSeparator | ccBlank;
    c[';'] = ccSeparator;
    c['\r'] = ccLineEnd;
    c['\n'] = ccLineEnd;
    c[','] = ccComma;
    return c;
}();

uint8_t TKrdReader::CharClass(size_t Pos) const {
    return Pos < FText.size() ? CharClasses[static_cast<unsigned char>(FText[Pos])] : ccLineEnd;
}

bool TKrdReader::ReadPlainNumber(size_t& Pos, Extended& Value) const {
    const char* const Text = FText.data();
    const char* P = Text + Pos;
    const char* const End = Text + FText.size();
    auto IsDigit = [](char C) { return C >= '0' && C <= '9'; };
    bool Negative = false;
    if (P < End && (*P == '+' || *P == '-')) Negative = *P++ == '-';
    const char* const DigitsStart = P;
    while (P < End && *P == '0') ++P;  // leading zeros
    const char* const First = P;
    uint64_t Digits = 0;  // wraps beyond 19 digits, which DecimalToFloat refuses
    for (; P < End && IsDigit(*P); ++P) Digits = Digits * 10 + static_cast<unsigned>(*P - '0');
    ptrdiff_t Count = P - DigitsStart;
    ptrdiff_t Significant = P - First;
    int Power = 0;
    if (P < End && *P == '.') {
        const char* const Fraction = ++P;
        if (Significant == 0)
            while (P < End && *P == '0') ++P;
        const char* const FractionDigits = P;
        for (; P < End && IsDigit(*P); ++P) Digits = Digits * 10 + static_cast<unsigned>(*P - '0');
        Significant += P - FractionDigits;
        Count += P - Fraction;
        Power = static_cast<int>(Fraction - P);
    }
    const auto After = static_cast<size_t>(P - Text);
    if (Count == 0 || !(CharClass(After) & (ccSeparator | ccLineEnd))) return false;
    if (!DecimalToFloat(Negative, Digits, static_cast<int>(std::min<ptrdiff_t>(Significant, 99)), Power, Value))
        return false;
    Pos = After;
    return true;
}

std::string_view TKrdReader::ReadNumberText(bool& HasComma, bool& Parsed, Extended& Value) {
    // One table look-up per character: the data lines are most of a file.
    const size_t Begin = FPos;
    size_t Pos = FPos;
    while (CharClass(Pos) & ccSeparator) ++Pos;
    const size_t Start = Pos;
    Parsed = ReadPlainNumber(Pos, Value);
    HasComma = false;
    if (!Parsed) {
        uint8_t Seen = 0;
        for (uint8_t C; !((C = CharClass(Pos)) & (ccSeparator | ccLineEnd)); ++Pos) Seen |= C;
        HasComma = Seen & ccComma;
    }
    const std::string_view Number = FText.substr(Start, Pos - Start);
    if (!(CharClass(Pos) & ccLineEnd)) ++Pos;
    // A line holding nothing more but blanks is done.
    size_t Rest = Pos;
    while (CharClass(Rest) & ccBlank) ++Rest;
    if (AtLineEnd(Rest)) {
        FCharsRead += static_cast<int64_t>(Rest - Begin);
        FPos = SkipLineEnd(Rest);
    } else {
        FCharsRead += static_cast<int64_t>(Pos - Begin);
        FPos = Pos;
    }
    return Number;
}

TZkDataNode* TKrdReader::Read(std::string_view Text, TZkDataNode* Parent) {
    if (Text.empty()) return nullptr;
    FText = Text;
    FCellBudget = 2 * static_cast<int64_t>(Text.size()) + 1024;
    try {
        Dispatch();
    } catch (...) {
        FreeAndNil(FRoot);
        throw;
    }
    return Finish(Parent);
}

TZkDataNode* TKrdReader::Finish(TZkDataNode* Parent) {
    if (!FRoot) return nullptr;
    TZkDataNode* Result = FRoot;
    TZkDataNode* Data = FRoot->FindChild(FDataName);
    if (!Data && !FDataName.empty())
        NoteCut(Format("the data section \"%s\" of the curve is missing", {FDataName}));
    const TClass* RootClass = FRoot->ClassType();
    if (Data && KRDResolveCurveNode &&
        (RootClass == TZkDataNode::StaticClass() || RootClass == TZkNumNode::StaticClass())) {
        Data->SetName(ExtractFileName(FFileName));
        Data->SetOwner(Parent);
        for (int32_t I = FRoot->GetNodeCount() - 1; I >= 0; --I) FRoot->GetNode(I)->SetOwner(Data);
        FreeAndNil(FRoot);
        Result = Data;
    } else {
        FRoot->SetOwner(Parent);
        FRoot = nullptr;
    }
    if (FAborted) {
        Result->Free();
        return nullptr;
    }
    return Result;
}

void TKrdReader::Dispatch() {
    ReadLine();
    bool HasCurve = false;
    while (!Eof() && !FAborted) {
        switch (FToken) {
            case tkData:
                if (HasCurve)
                    ReadDataSection();
                else
                    ReadLine();
                break;
            case tkCurveInformation:
            case tkCurveInfo:
            case tkCurveInfoShort:
                HasCurve = ReadCurveInfo();
                if (HasCurve) {
                    const TZkDataNodeClass Class = CurveRootClass(FClassName);
                    FreeAndNil(FRoot);
                    FRoot = Class->Create(ExtractFileName(FFileName), nullptr, {dnaLoaded});
                }
                break;
            case tkComment:
                if (HasCurve)
                    ReadComment();
                else
                    ReadLine();
                break;
            case tkListHeader:
                if (HasCurve)
                    ReadListSection();
                else
                    ReadLine();
                break;
            default: ReadLine(); break;
        }
    }
}

bool TKrdReader::ReadCurveInfo() {
    bool Found = false;
    while (!Eof()) {
        ReadLine();
        try {
            switch (FToken) {
                case tkName: Found = true; break;
                case tkDataStart:
                    FDataName = LineValue(FLine);
                    Found = true;
                    break;
                case tkClass:
                    FClassName = LineValue(FLine);
                    Found = true;
                    break;
                case tkListHeader: return true;
                case tkOther: return Found;
                default: break;
            }
        } catch (const Exception& E) {
            ReportError(Format("Warning loading \"%s\": Reading curve info line \"%s\" caused error %s.",
                               {FFileName, FLine, E.Message()}));
        }
    }
    return Found;
}

void TKrdReader::ReadComment() {
    std::vector<std::string> Lines;
    while (!Eof()) {
        ReadLine();
        if (FToken != tkOther) break;
        Lines.push_back(FLine);
    }
    while (!Lines.empty() && Lines.back().empty()) Lines.pop_back();
    if (Lines.empty()) return;
    TZkStringNode* Comment = TZkStringNode::Create("Comment", FRoot, 1, 1, {});
    Comment->StringsToNode(0, Lines, true);
}

void TKrdReader::ReadListSection() {
    const std::string SectionName = GetWord(FLine, 2, TSysCharSet{'[', ']'});
    TZkDataNode* List = TZkDataNode::Create(SectionName, FRoot, {dnaLoaded});
    // A property's node is made once its last continuation line is read, in its final size.
    TPendingProperty Property;
    bool Started = false;
    // Continuation lines of a property line without a name go with it.
    bool Skipping = false;
    while (!Eof()) {
        ReadLine();
        if (FToken == tkData || FToken == tkListHeader) break;
        if (FLine.empty()) continue;
        const std::string_view Line = FLine;
        if (Line[0] == '\t') {
            if (Skipping) continue;
            if (!Started) Property.Name = SectionName;
            Started = true;
            Property.Values.emplace_back(Line.substr(1));
            continue;
        }
        MakeProperty(List, Property);
        Started = true;
        const std::string_view Key = Line.substr(0, std::min(Line.find('='), Line.size()));
        const size_t Bracket = Key.find_first_of("[]");
        Property.Name = TrimRight(Key.substr(0, std::min(Bracket, Key.size())));
        Property.Unit.clear();
        if (Bracket != std::string_view::npos) {
            const std::string_view Rest = Key.substr(Bracket + 1);
            Property.Unit = Rest.substr(0, std::min(Rest.find_first_of("[]"), Rest.size()));
        }
        Skipping = Property.Name.empty();
        if (!Skipping) Property.Values.emplace_back(LineValue(Line));
    }
    MakeProperty(List, Property);
}

void TKrdReader::MakeProperty(TZkDataNode* List, TPendingProperty& Property) {
    if (Property.Values.empty()) return;
    std::vector<std::string> Parts;
    GetWords(Property.Name, TSysCharSet{'/'}, Parts);
    TZkDataNode* Owner = List;
    for (size_t I = 0; I + 1 < Parts.size(); ++I)
        if (!Parts[I].empty()) Owner = ForceNode(Owner, Parts[I], TZkDataNode::StaticClass());
    const std::string& Last = Parts.empty() ? Property.Name : Parts.back();
    const auto Columns = static_cast<int32_t>(Property.Values.size());

    // The first value's kind chooses the class; the others go in whatever their kind.
    Extended Number;
    const TValueKind Kind = ValueKind(Property.Values[0], Number);
    TZkDataNode* Node;
    if (Kind == TValueKind::Text)
        Node = TZkStringNode::Create(Last, Owner, Columns, 1, {dnaLoaded});
    else
        Node = TZkNumNode::Create(Last, Owner, Columns, 1,
                                  Kind == TValueKind::Integer ? dtLongint : dtExtended, {dnaLoaded});
    Node->SetDataUnit(Property.Unit);
    const std::string& StringFormat = Node->GetStringFormat();
    if (!Property.Unit.empty() && Kind != TValueKind::Text && !StringFormat.empty() &&
        StringFormat.find("%s") == std::string::npos)
        Node->SetStringFormat(StringFormat + " %s");

    {
        TZkUpdateGuard Bracket(Node);
        for (int32_t I = 0; I < Columns; ++I) {
            const std::string& Value = Property.Values[static_cast<size_t>(I)];
            // A text node keeps its texts as written, numbers included ("1.50" stays "1.50").
            if (Kind == TValueKind::Text || ValueKind(Value, Number) == TValueKind::Text)
                Node->PutString(I, 0, Value);
            else
                Node->PutExtended(I, 0, Number);
        }
    }
    Property.Values.clear();
}

void TKrdReader::ReadDataSection() {
    std::string Name;
    std::string XUnit;
    std::string YUnit;
    TZkDataType Type = dtUnknown;
    int32_t NX = 0;
    int32_t NY = 0;
    // Whether the data lines were reached, and whether they are being read.
    bool Reached = false;
    bool InData = false;
    while (!Eof()) {
        ReadLine();
        const std::string Line = FLine;
        try {
            const std::string_view Value = LineValue(Line);
            switch (FToken) {
                case tkName: Name = Value; break;
                case tkType: Type = FindDataType(Value); break;
                case tkNumberOfDataX: NX = ReadCount(Value, FToken); break;
                case tkNumberOfDataY: NY = ReadCount(Value, FToken); break;
                case tkXUnit: XUnit = ConvertOldUnitTexts(Value); break;
                case tkYUnit: YUnit = ConvertOldUnitTexts(Value); break;
                case tkDataStart:
                    Reached = InData = true;
                    ReadDataLines(Name, Type, NX, NY, XUnit, YUnit);
                    InData = false;
                    break;
                case tkListHeader:
                case tkOther: return;
                default: break;
            }
        } catch (const Exception& E) {
            if (InData) NoteCut(Format("data section \"%s\" could not be read", {Name}));
            InData = false;
            ReportError(Format("Warning loading \"%s\": Reading line \"%s\" caused error %s.",
                               {FFileName, Line, E.Message()}));
        }
    }
    // The file ended inside the section's header.
    if (!Reached) NoteCut(Format("data section \"%s\" ends before its data lines", {Name}));
}

void TKrdReader::Charge(int64_t Cells, const std::string& Name) {
    if (Cells > FCellBudget)
        throw Exception(Format("Node %s needs more cells than the file can fill", {Name}));
    FCellBudget -= Cells;
}

void TKrdReader::ReadDataLines(const std::string& Name, TZkDataType Type, int32_t NX, int32_t NY,
                               const std::string& XUnit, const std::string& YUnit) {
    // Every value of a data line takes at least one byte.
    const auto Left = static_cast<int64_t>(FText.size() - FPos);
    const int64_t PerLine = std::max(NY, 1);
    if (PerLine > Left + 1)
        throw Exception(Format("%d values per data line cannot fit in the %d bytes left",
                               {NY, Left}));
    if (Type == dtString) {
        // A text section ends with the file: it has the lines there are, up to NX.
        int64_t Lines = 0;
        for (size_t Pos = FPos; Lines < NX && Pos < FText.size(); ++Lines) {
            while (!AtLineEnd(Pos)) ++Pos;
            Pos = SkipLineEnd(Pos);
        }
        Charge(Lines * PerLine, Name);
        const auto Columns = static_cast<int32_t>(Lines);
        TZkStringNode* Node = TZkStringNode::Create(Name, FRoot, Columns, NY, {dnaLoaded});
        Node->SetXUnit(XUnit);
        Node->SetYUnit(XUnit);
        Node->SetDataUnit(XUnit);
        ReadStringLines(Node, Columns, NY);
        NoteShortSection(Name, Node->GetXDim(), NX);
        return;
    }

    // The values are read first, so the node is made in the size the file fills.
    const int32_t Rows = NY > 1 ? NY - 1 : 0;
    std::vector<Extended> Values;
    const int32_t Columns = NY == 0 ? NX : ReadNumbers(Name, NX, NY, Values);
    if (NY > 0) NoteShortSection(Name, Columns, NX);
    Charge(int64_t{Columns} + Rows + int64_t{Columns} * Rows, Name);
    TZkNumNode* Node = TZkNumNode::Create(Name, FRoot, Columns, Rows,
                                          Type == dtUnknown ? dtExtended : Type, {dnaLoaded});
    Node->SetXUnit(XUnit);
    Node->SetYUnit(YUnit);
    Node->SetDataUnit(YUnit);
    TZkUpdateGuard Bracket(Node);
    // Inside the update bracket of this new node, with no one observing it, PutX and
    // PutExtended come to storing the values: they are stored directly.
    const bool Observed = Node->WantNotify();
    size_t Next = 0;
    for (int32_t X = 0; X < Columns && Next < Values.size(); ++X) {
        if (Observed)
            Node->PutX(X, Values[Next++]);
        else
            Node->FastPutX(X, Values[Next++]);
        for (int32_t Y = 0; Y < Rows; ++Y) {
            if (Observed)
                Node->PutExtended(X, Y, Values[Next++]);
            else
                Node->FastPut(X, Y, Values[Next++]);
        }
    }
}

// Each data line holds the X value of its column and then the column's cells. Returns the
// number of whole columns read into Values.
int32_t TKrdReader::ReadNumbers(const std::string& Name, int32_t NX, int32_t NY,
                                std::vector<Extended>& Values) {
    // Every value takes a byte of what is left of the text at least.
    Values.reserve(static_cast<size_t>(std::min<int64_t>(int64_t{NX} * NY, static_cast<int64_t>(FText.size() - FPos) + 1)));
    for (int32_t I = 0; I < NX; ++I) {
        for (int32_t J = 0; J < NY; ++J) {
            // Read in place as Str2Float reads: StrFloat, which changes a "," into ".", then the
            // names of NaN and the infinities, else the error. A plain number was read on the
            // way; a text without a comma goes to the number grammar at once.
            Extended& Value = Values.emplace_back();
            bool HasComma = false, Parsed = false;
            const std::string_view Text = ReadNumberText(HasComma, Parsed, Value);
            if (Parsed) continue;
            if (J == 0 && IsBlank(Text)) {
                Values.pop_back();
                return I;
            }
            try {
                if (!(HasComma ? StrFloat(Text, Value) : TextToFloat(Text, Value, '.'))) {
                    Values.pop_back();
                    Values.push_back(Str2Float(Text));
                }
            } catch (const EConvertError&) {
                ReportError(Format("Error loading \"%s\". Aborted filling Node %s since row %d, "
                                   "column %d could not be parsed (\"%s\")",
                                   {FFileName, Name, I + 1, J, Text}));
                return I;
            }
        }
    }
    return NX;
}

// Each data line holds the texts of its column, separated by TAB when there are several rows.
void TKrdReader::ReadStringLines(TZkStringNode* Node, int32_t NX, int32_t NY) {
    TZkUpdateGuard Bracket(Node);
    std::vector<std::string> Texts;
    for (int32_t I = 0; I < NX; ++I) {
        ReadLine();
        int32_t J = 0;
        try {
            if (NY == 1) {
                Node->PutString(I, 0, FLine);
            } else {
                GetWords(FLine, TSysCharSet{'\t'}, Texts);
                for (; J < NY; ++J)
                    Node->PutString(I, J,
                                    J < static_cast<int32_t>(Texts.size())
                                        ? Texts[static_cast<size_t>(J)]
                                        : std::string());
            }
        } catch (const Exception&) {
            ReportError(Format("Error loading \"%s\". Aborted filling Node %s since row %d, "
                               "column %d could not be parsed (%s)",
                               {FFileName, Node->GetName(), I + 1, J + 1, FLine}));
            Node->SetXDim(I);
            break;
        }
    }
}

}  // namespace

TZkDataNode* ReadQuorlinToDataNode(const std::string& FileName, TZkDataNode* Parent,
                                   const TProgressFunc& Progress, TKrdReadReport* Report) {
    TKrdReader Reader(FileName, Progress, Report);
    Reader.ReportProgress(0);
    return Reader.Read(ReadKrdFile(FileName), Parent);
}

TZkDataNode* ReadQuorlinFromText(const std::string& FileName, std::string_view Text,
                                 TZkDataNode* Parent, const TProgressFunc& Progress,
                                 TKrdReadReport* Report) {
    TKrdReader Reader(FileName, Progress, Report);
    Reader.ReportProgress(0);
    return Reader.Read(Text, Parent);
}

}  // namespace lumo
