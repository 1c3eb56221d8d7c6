// The device base class: spectrum files, the geometry of the VISO probe, and the multitrack
// buffer with its file.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <numbers>

#include "base/ZkFilterKrdPrim.h"
#include "base/zkNumNode.h"
#include "devices/MultiTrack.h"
#include "devices/Prim.h"
#include "rtl/Format.h"

namespace lumo {

// ---- Spectrum files ------------------------------------------------------------------------

int16_t TLumoHardwarePrim::SaveSpectrum(const std::string& FileName) {
    // A set that never held a spectrum would be written as one all the same.
    if (!CurrentSet->HasSpectrum) RaiseLumoError(ErrorNoSpectrum);
    // The node is labelled at the moment of saving, so the file carries the axis length and unit
    // in force now, not those at the time of the scan.
    DataNode->SetXDim(VisiblePixels);
    DataNode->SetXUnit("nm");
    DataNode->SetDataUnit(CalibrationUnit);
    SaveData(FileName, DataNode);
    return 0;
}

// Node is set to null first and filled last, so after a false result or an exception the caller
// finds null there. A tree passed in through Node is not freed, and on true the new tree belongs
// to the caller.
bool TLumoHardwarePrim::LoadData(const std::string& FileName, TZkDataNode*& Node, const std::string& Kind) {
    Node = nullptr;
    // A file that is not there is no data; one that is there but cannot be read raises.
    struct stat St {};
    if (FileName.empty() || (::stat(FileName.c_str(), &St) != 0 && (errno == ENOENT || errno == ENOTDIR)))
        return false;
    TKrdReadReport Report;
    // Tree owns the node while the report is checked. RefuseCutFile may throw, and releasing
    // before that check would leak a partly read tree.
    TZkNodePtr Tree(ReadQuorlinToDataNode(FileName, nullptr, nullptr, &Report));
    RefuseCutFile(Kind, FileName, Report);
    Node = Tree.release();
    return Node != nullptr;
}

// An empty Cut means the file was read to its end. Otherwise its text closes the message, and Kind
// goes in as the word that tells the user which sort of file failed.
void TLumoHardwarePrim::RefuseCutFile(const std::string& Kind, const std::string& FileName,
                                      const TKrdReadReport& Report) {
    if (!Report.Cut.empty())
        throw ELumoError(Format("%s file \"%s\" is cut short: %s", {Kind, FileName, Report.Cut}),
                         ErrorFileCutShort);
}

void TLumoHardwarePrim::SaveData(const std::string& FileName, TZkDataNode* Node) {
    // Read as printf does, the format keeps five significant digits: 0.01234567 is written as
    // 0.012346, so a reloaded spectrum is not bit-identical to the one in memory.
    WriteDataNodeToQuorlin(FileName, Node, nullptr, "%1.5g");
}

// ---- VISO probe ----------------------------------------------------------------------------

double TLumoHardwarePrim::GetViso100ApertureSize(int32_t Aperture) const {
    // The negative size marks an aperture outside the table. CalculateVISOSpotSize hands it on
    // unchanged, so its callers can tell a bad aperture from a spot of 0.
    if (Aperture < 0 || Aperture >= Viso100Count) return -1.0;
    return VisoApertureSizes[Aperture];
}

// The aperture size is scaled by a factor linear in the distance. With size 2, distance 500,
// denominator 10 and offset 1 it is 2 * (50 / 10 - 1) = 8.
double TLumoHardwarePrim::CalculateVISOSpotSize(Extended Distance, int32_t Aperture) const {
    const Extended Size = GetViso100ApertureSize(Aperture);
    if (Size <= 0) return static_cast<double>(Size);
    if (DistanceDenominator == 0) return 0;
    return static_cast<double>(Size * ((Distance / 10) / DistanceDenominator - DistanceOffset));
}

// The full angle in degrees that the spot subtends, as twice the angle of its half width. Distance
// and SpotSize must share one length unit, as only their ratio counts: a spot of 200 at distance
// 100 gives 2 * atan(1), which is 90 degrees.
double TLumoHardwarePrim::CalculateVISOFieldOfView(Extended Distance, Extended SpotSize) const {
    if (Distance == 0) return 0;
    const Extended Radians = 2 * std::atan(SpotSize / (2 * Distance));
    return static_cast<double>(Radians * 180 / std::numbers::pi_v<Extended>);
}

double TLumoHardwarePrim::GetViso100SpotSize() const {
    return CalculateVISOSpotSize(GetViso100Distance(), GetViso100());
}

double TLumoHardwarePrim::GetViso100FieldOfView() const {
    return CalculateVISOFieldOfView(GetViso100Distance(), GetViso100SpotSize());
}

// ---- Multitrack buffer and file ------------------------------------------------------------

int32_t TLumoHardwarePrim::MultiTrackInit(int32_t Tracks) {
    // Checked before MultiTrackDone, so that a refused call leaves the present buffer alone.
    if (Tracks < 0) RaiseLumoError(ErrorInvalidParameter);
    MultiTrackDone();
    // The size of one track in bytes, at two bytes a sample: 1024 pixels give 2048. Code that
    // counts samples therefore halves it.
    MultiTrackSize = 2 * GetPixels();
    MultiTrackData.resize(static_cast<size_t>(Tracks) * static_cast<size_t>(MultiTrackSize / 2));
    // Set after the allocation, so that a resize that throws does not announce rows that were not
    // allocated.
    MultiTrackCount = Tracks;
    return 0;
}

// A view into the shared buffer, not a copy: a later MultiTrackInit or MultiTrackLoadData makes it
// stale. With 1024 samples a row, track 2 starts at sample 2048. A track out of range gives an
// empty span, so callers test its size.
std::span<uint16_t> TLumoHardwarePrim::MultiTrackRow(int32_t Track) {
    if (Track < 0 || Track >= MultiTrackCount) return {};
    const size_t RowLength = static_cast<size_t>(MultiTrackSize / 2);
    return std::span<uint16_t>(MultiTrackData).subspan(static_cast<size_t>(Track) * RowLength,
                                                      RowLength);
}

int32_t TLumoHardwarePrim::MultiTrackSaveData(const std::string& FileName) {
    TMultiTrackHeader Header;
    Header.ConfigFileName = ConfigFileName;
    Header.CalibrationFileName = CalibrationFileName;
    Header.TransmissionFileName = TransmissionFileName;
    // The settings come from the multitrack set, not the current set, which may have changed since
    // the tracks were taken.
    Header.AmpOffset = MultiTrackSet.AmpOffset;
    Header.IntegrationTime = MultiTrackSet.IntegrationTime;
    Header.Accumulations = MultiTrackSet.Accumulations;
    Header.CheckStart = MultiTrackSet.CheckStart;
    Header.CheckStop = MultiTrackSet.CheckStop;
    Header.DelayTime = MultiTrackSet.DelayTime;
    Header.MaxADCValue = MultiTrackSet.MaxADCValue;
    Header.NewDensityFilter = MultiTrackSet.NewDensityFilter;
    Header.Viso100 = MultiTrackSet.Viso100;
    Header.Background = MultiTrackSet.Background;
    Header.TrackCount = MultiTrackCount;
    // The tracks' own length, so that the file reads back after a change of the pixel count.
    Header.Pixels = MultiTrackCount > 0 ? MultiTrackSize / 2 : GetPixels();
    SaveMultiTrackFile(FileName, Header, MultiTrackData, static_cast<size_t>(MultiTrackSize / 2));
    return 0;
}

int32_t TLumoHardwarePrim::MultiTrackLoadData(const std::string& FileName) {
    TMultiTrackContents File;
    // Read into a local first; -1 means nothing was loaded, while 0 is a file that holds no
    // tracks.
    if (!LoadMultiTrackFile(FileName, GetPixels(), File)) return -1;
    // The whole file has been read: only now does the device change.
    const TMultiTrackHeader& H = File.Header;
    MultiTrackSet.AmpOffset = H.AmpOffset;
    MultiTrackSet.IntegrationTime = H.IntegrationTime;
    MultiTrackSet.Accumulations = H.Accumulations;
    MultiTrackSet.CheckStart = static_cast<int16_t>(H.CheckStart);
    MultiTrackSet.CheckStop = static_cast<int16_t>(H.CheckStop);
    MultiTrackSet.DelayTime = H.DelayTime;
    MultiTrackSet.MaxADCValue = H.MaxADCValue;
    MultiTrackSet.NewDensityFilter = static_cast<int16_t>(H.NewDensityFilter);
    MultiTrackSet.Viso100 = static_cast<int16_t>(H.Viso100);
    MultiTrackSet.Background = H.Background;
    // The swap avoids copying the samples, and the former tracks are freed with File on return. H
    // stays valid, as the header is not touched.
    MultiTrackData.swap(File.Tracks);
    MultiTrackCount = H.TrackCount;
    // Rows are cut by the current pixel count, the same figure that was given to the loader.
    // Buffer, count and size must change together, since MultiTrackRow computes its offsets from
    // them.
    MultiTrackSize = 2 * GetPixels();
    return H.TrackCount;
}

}  // namespace lumo
