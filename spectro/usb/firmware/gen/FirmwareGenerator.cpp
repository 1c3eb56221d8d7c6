/*
 * Builds images of pseudo-random bytes that meet given figures exactly. GenerateRecordImage fills
 * a memory picture, plans address and length pieces over it, sorts them and writes each as a
 * record. All random choices come from one seeded sequence, so adding, removing or reordering
 * draws changes the images made from the same seed. Figures that the plan cannot meet throw an
 * exception.
 */
#include "usb/firmware/gen/FirmwareGenerator.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace lumo::firmware_gen {

namespace {

constexpr std::uint32_t InternalEnd = 0x2000;
constexpr std::uint32_t RecordLength = 16;

// splitmix64: the same numbers from every compiler and standard library.
class TSeededNumbers {
public:
    explicit TSeededNumbers(std::uint64_t Seed) : FState(Seed) {}
    std::uint64_t Next() {
        std::uint64_t Z = (FState += 0x9E3779B97F4A7C15u);
        Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9u;
        Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBu;
        return Z ^ (Z >> 31);
    }
    std::uint32_t Below(std::uint32_t N) { return static_cast<std::uint32_t>(Next() % N); }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Next() >> 56); }

private:
    std::uint64_t FState;
};

[[noreturn]] void Refuse(const TRecordImageFigures& Figures, const std::string& Why) {
    throw std::runtime_error(std::string(Figures.Name) + ": " + Why);
}

// Count record lengths of 1..16 that add up to Total: full records, some of them cut short.
std::vector<std::uint32_t> SplitLengths(TSeededNumbers& Rng, std::uint32_t Count, std::uint32_t Total) {
    // Needs Count <= Total <= Count * 16, which both callers check first; otherwise Excess would
    // wrap or never reach 0. For 57 records and 765 bytes, 912 - 765 = 147 bytes are cut away.
    std::vector<std::uint32_t> Lengths(Count, RecordLength);
    std::uint32_t Excess = Count * RecordLength - Total;
    while (Excess > 0) {
        std::uint32_t& L = Lengths[Rng.Below(Count)];
        // L - 1 keeps at least one byte in each record. A record already down to one byte gets a
        // cut of 0, and the loop draws another.
        const std::uint32_t Cut = std::min({Excess, L - 1, 1 + Rng.Below(RecordLength - 1)});
        L -= Cut;
        Excess -= Cut;
    }
    return Lengths;
}

struct TPiece {
    std::uint32_t Address;
    std::uint32_t Length;
};

void AppendRecord(std::vector<std::uint8_t>& Out, std::uint8_t Type, std::uint16_t Address,
                  const std::uint8_t* Data, std::uint32_t Length) {
    const std::size_t Start = Out.size();
    Out.push_back(static_cast<std::uint8_t>(Length));
    Out.push_back(static_cast<std::uint8_t>(Address >> 8));
    Out.push_back(static_cast<std::uint8_t>(Address));
    Out.push_back(Type);
    Out.insert(Out.end(), Data, Data + Length);
    unsigned Sum = 0;
    for (std::size_t I = Start; I < Out.size(); ++I) Sum += Out[I];
    // A sum with low byte 0 gives 0x100, which the cast turns into 0.
    Out.push_back(static_cast<std::uint8_t>(0x100 - (Sum & 0xFF)));
}

}  // namespace

std::vector<std::uint8_t> GenerateRecordImage(const TRecordImageFigures& Figures) {
    TSeededNumbers Rng(Figures.Seed);
    const std::uint32_t Span = Figures.HighestAddress + 1;
    const auto Records = static_cast<std::uint32_t>(Figures.DataRecords);
    const auto Bytes = static_cast<std::uint32_t>(Figures.DataBytes);
    if (Span > 0x10000 || Records < 2) Refuse(Figures, "address span or record count out of range");
    std::vector<std::uint8_t> Memory(Span);
    for (std::uint8_t& B : Memory) B = Rng.Byte();

    std::vector<TPiece> Pieces;
    if (Bytes >= Span) {
        const std::uint32_t Surplus = Bytes - Span;
        // The surplus becomes one record: below 2 bytes it could not straddle, above 255 its
        // length would not fit the length byte. The span must reach InternalEnd + Surplus so that
        // this record stays inside Memory.
        if (Surplus < 2 || Surplus > 255 || Span < InternalEnd + Surplus ||
            Span < Records - 1 || Span > (Records - 1) * RecordLength)
            Refuse(Figures, "figures do not fit a covering firmware with one straddling record");
        std::uint32_t Address = 0;
        for (std::uint32_t L : SplitLengths(Rng, Records - 1, Span)) {
            Pieces.push_back({Address, L});
            Address += L;
        }
        // For FWLUMO7SW the span is 17445 and the surplus 17469 - 17445 = 24, so this record runs
        // from 0x1FF4 to 0x200B.
        Pieces.push_back({InternalEnd - Surplus / 2, Surplus});
    } else {
        const std::uint32_t Gap = Span - Bytes;
        const std::uint32_t Gaps = std::min<std::uint32_t>(4, Records - 1);
        if (Bytes < Records || Bytes > Records * RecordLength || Gap < Gaps)
            Refuse(Figures, "figures do not fit a loader with gaps");
        // Gaps open before a few records, never before the first: the image starts at 0.
        std::vector<bool> GapBefore(Records, false);
        // A place drawn twice is drawn again. This ends because Gaps is at most Records - 1, the
        // number of places.
        for (std::uint32_t Placed = 0; Placed < Gaps;) {
            const std::uint32_t I = 1 + Rng.Below(Records - 1);
            if (GapBefore[I]) continue;
            GapBefore[I] = true;
            ++Placed;
        }
        std::uint32_t Address = 0, GapsLeft = Gaps, GapBytesLeft = Gap;
        const std::vector<std::uint32_t> Lengths = SplitLengths(Rng, Records, Bytes);
        for (std::uint32_t I = 0; I < Records; ++I) {
            if (GapBefore[I]) {
                // The last gap takes the remainder so that the final record ends at
                // HighestAddress. For A3LOADER, 263 gap bytes make three gaps of 65 and one of 68.
                const std::uint32_t G = GapsLeft == 1 ? GapBytesLeft : Gap / Gaps;
                Address += G;
                GapBytesLeft -= G;
                --GapsLeft;
            }
            Pieces.push_back({Address, Lengths[I]});
            Address += Lengths[I];
        }
    }
    // The straddling piece was added last and moves to its address here. A stable sort keeps
    // pieces with equal addresses in the order they were added, whatever the library.
    std::stable_sort(Pieces.begin(), Pieces.end(),
                     [](const TPiece& A, const TPiece& B) { return A.Address < B.Address; });

    std::vector<std::uint8_t> Image;
    Image.reserve(Figures.Size);
    for (const TPiece& P : Pieces)
        AppendRecord(Image, 0, static_cast<std::uint16_t>(P.Address), Memory.data() + P.Address, P.Length);
    AppendRecord(Image, 1, 0, nullptr, 0);
    return Image;
}

std::vector<std::uint8_t> GenerateLoaderImage(const TLoaderFigures& Figures) {
    TSeededNumbers Rng(Figures.Seed);
    std::vector<std::uint8_t> Code(Figures.Size);
    for (std::uint8_t& B : Code) B = Rng.Byte();
    return Code;
}

}  // namespace lumo::firmware_gen
