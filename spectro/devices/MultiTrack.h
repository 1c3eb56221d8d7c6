#pragma once
// The multitrack data file: tracks of 16-bit counts acquired one after another, stored with the
// device's file names and the parameter set they were taken with. Binary, little-endian:
//
//   short string  "MultitrackData 1.0"
//   short string  ×3   configuration, calibration and transmission file names
//   tagged float       AmpOffset
//   tagged integer ×8  IntegrationTime, Accumulations, CheckStart, CheckStop, DelayTime,
//                      MaxADCValue, NewDensityFilter, Viso100
//   4096 singles       Background
//   tagged integer     track count N
//   tagged integer     pixels per track
//   N × (tagged string "Track%5.5d", the track's counts)
//
// A short string is a length byte and up to 255 bytes. A tagged integer is a type byte and the
// value in the smallest of 2 (int8), 3 (int16), 4 (int32); a tagged float is type 5 and a 10-byte
// x87 extended value; a tagged string is type 6 with a length byte or type 12 with a 32-bit
// length, then the bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devices/CommonTypes.h"

namespace lumo {

inline constexpr std::string_view MultiTrackIdentifier = "MultitrackData 1.0";

// A track buffer: track after track, each a row of counts.
using TMultiTrackBuffer = std::vector<uint16_t>;

// Everything the file holds besides the tracks' counts.
struct TMultiTrackHeader {
    std::string ConfigFileName;
    std::string CalibrationFileName;
    std::string TransmissionFileName;
    // The stored fields of the tracks' parameter set. Integers as written; a reader storing
    // them in 16-bit fields keeps the low 16 bits.
    double AmpOffset = 0;
    int32_t IntegrationTime = 0;
    int32_t Accumulations = 0;
    int32_t CheckStart = 0;
    int32_t CheckStop = 0;
    int32_t DelayTime = 0;
    int32_t MaxADCValue = 0;
    int32_t NewDensityFilter = 0;
    int32_t Viso100 = 0;
    TFloatArray Background{};
    int32_t TrackCount = 0;
    int32_t Pixels = 0;  // counts per track
};

// The file's bytes: Header, then Header.TrackCount tracks of RowLength counts each, taken one
// after another from Tracks (which holds at least TrackCount × RowLength counts). Names longer
// than 255 bytes are cut to their first 255.
std::string RenderMultiTrackFile(const TMultiTrackHeader& Header, std::span<const uint16_t> Tracks,
                                 size_t RowLength);

// Writes the file through a temporary file renamed over FileName; raises EInOutError, leaving
// any previous file as it was.
void SaveMultiTrackFile(const std::string& FileName, const TMultiTrackHeader& Header,
                        std::span<const uint16_t> Tracks, size_t RowLength);

// A file as read: its header and the counts of all its tracks (TrackCount × Pixels).
struct TMultiTrackContents {
    TMultiTrackHeader Header;
    TMultiTrackBuffer Tracks;
};

// Reads a multitrack file whose tracks must have DevicePixels counts. False, with Contents
// untouched, when the file's first string is complete but not the identifier. Raises
// EInOutError when the file cannot be opened or read, and EReadError, naming the row or value,
// when it ends early or holds more tracks than its remaining bytes can hold (both with code
// ErrorFileCutShort: the file is cut short), holds a type its row does not allow, a negative
// track count, or a pixel count outside 0..4096 or other than DevicePixels (with tracks);
// nothing larger than the file is ever allocated.
bool LoadMultiTrackFile(const std::string& FileName, int32_t DevicePixels,
                        TMultiTrackContents& Contents);

}  // namespace lumo
