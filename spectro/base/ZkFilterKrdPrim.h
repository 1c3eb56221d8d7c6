#pragma once
// KRD spectrum files: the library's text format for a data-node tree (spectra, calibrations,
// transmissions). One file holds one saved node: a curve-information section that names it, an
// optional comment, a list section of properties for each child that has children of its own,
// and a data section for each node that holds a matrix of values.
//
// Files are 8-bit text; the writer ends lines with LF and writes numbers with "." whatever the
// process-wide separators; the reader accepts LF, CR LF and CR, "." or "," as decimal point and
// keys in any letter case.

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/Method.h"
#include "base/zkData.h"

namespace lumo {

// Progress in percent; answering True asks the reader or writer to abort. An abort once asked
// for stays asked for.
using TProgressFunc = TMethod<bool(int32_t AProgress)>;

// The key words of the format, in the order that numbers a line's token.
inline constexpr int KrdTokenCount = 18;
extern const char* const IdToken[KrdTokenCount];

// Whether the reader returns the curve's data node (True) or the node made for the
// curve-information section. True unless a caller changes it.
extern bool KRDResolveCurveNode;

// Writes Node and its children as a KRD file; NumberFormat formats the numeric cells and X
// values ("%1.5g" when empty; property values then fall back to "%0.4g"). A nil Node writes
// nothing. Limit: the nesting below a node that holds values of its own is not kept. Its
// descendants are read back beside it, and one of a single column without children of its own
// (a property) as an empty node named by its path ("Node/Child"), without its value; below a
// node without values the tree reads back as written. The file is written beside the path
// ("<name>.tmp-<pid>-XXXXXX.station") and renamed over it once whole; only then is the previous file kept as
// FileName with the extension ".bak" (where that can be made), so an abort, an error or the end
// of the process leaves the path and its ".bak" as they were. Where the folder takes no new
// file, the previous file is overwritten in place, its bytes kept in memory and written back
// after an abort or an error; when that fails too, the error says "the previous file could not
// be restored".
// A link is followed: what it leads to is backed up beside itself and written anew, and the link
// stays. A device node or FIFO is written in place: nothing is renamed or deleted, a FIFO without
// a reader is an error at once, and a reader that leaves is an error (EPIPE), not a signal.
// Raises EInOutError when the file cannot be written (a folder at FileName included: EISDIR,
// nothing renamed) and Exception when a text of the tree cannot be stored in the format (a line
// break, a TAB in a multi-row text cell, "=", "[" or "]" in a section or property name, "=" in a
// text property).
void WriteDataNodeToQuorlin(const std::string& FileName, TZkDataNode* Node,
                            const TProgressFunc& Progress, const std::string& NumberFormat);

// Text as a text property of a KRD file can hold it, for texts that only inform (the paths and
// names among a spectrum's measurement conditions): the reader ends a property's value at the
// next "=" and its line at a line break. A text that holds "=", CR or LF is written with "%",
// "=", CR and LF as "%25", "%3D", "%0D" and "%0A"; any other text stands as it is.
std::string KrdPropertyText(std::string_view Text);

// What the reader kept of a file that is not whole: the first data section that holds fewer
// data lines than its NumberOfDataX (lines missing, a line it could not read, or the file ending
// inside the section or its last line), or the curve's data section missing altogether. The
// reader keeps what it read and says nothing; a caller that needs the whole file (a calibration)
// refuses it. Empty for a whole file.
struct TKrdReadReport {
    std::string Cut;
};

// Reads a KRD file into a new tree under Parent (nil: owned by the caller) and returns its head,
// named after the file; nil for an empty file, a file without a curve, or an abort. Problems in
// single lines go to the debug controller and reading goes on. Raises EInOutError when the file
// cannot be read. Report, when given, says what of the file was cut short.
TZkDataNode* ReadQuorlinToDataNode(const std::string& FileName, TZkDataNode* Parent,
                                   const TProgressFunc& Progress, TKrdReadReport* Report = nullptr);

// The reader over file contents already in memory; FileName names the file in messages and
// gives the head its name.
TZkDataNode* ReadQuorlinFromText(const std::string& FileName, std::string_view Text,
                                 TZkDataNode* Parent, const TProgressFunc& Progress,
                                 TKrdReadReport* Report = nullptr);

}  // namespace lumo
