// The relief coefficient files of the start data's Utils folder: per tile
// zoom 3 .. 20 a 48-byte record of shading coefficients for each quarter of
// the zoom, one file for the spherical projection and one for the flat ones,
// and the per-half-zoom strong-sharpening switches. Records are read and
// written byte by byte; reserved bytes come back unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "viewer/layers/relief/JpegLs16Model.h"

namespace tavra::viewer {

inline constexpr std::size_t kCoeffReliefRecordSize = 48;
inline constexpr int kCoeffReliefFirstZoom = 3;
inline constexpr int kCoeffReliefZooms = 18;  // tile zooms 3 .. 20
inline constexpr std::size_t kCoeffReliefFileSize = kCoeffReliefRecordSize * kCoeffReliefZooms;
inline constexpr int kCoeffReliefParts = 4;  // quarters of a zoom
inline constexpr int kCoeffReliefMaxShift = 15;
inline constexpr int kStrengthSharpenFirstHalfZoom = 6;
inline constexpr std::size_t kStrengthSharpenSize = 35;  // half-zooms 6 .. 40
inline constexpr int kStrengthSharpenFirstOn = 30;       // default: on from half-zoom 30

inline constexpr const char* kSphericCoeffReliefFile = "SphericCoeffReliefNew.bin";
inline constexpr const char* kMercatorCoeffReliefFile = "MercatorCoeffReliefNew.bin";
inline constexpr const char* kStrengthSharpenFile = "Strengthsharpen.bin";

// One quarter of a zoom.
struct TCoeffReliefPart {
  std::uint8_t Shift = 0;  // right shift of the multiplied height differences, 0 .. 15
  std::uint8_t CoeffMult = 0;
  std::uint8_t GrilleRelief = 1;
  std::uint8_t Reserved3 = 0;
  std::uint16_t GainHundredths = 0;  // round(CoeffMult * 100 / 2^Shift), shown by the dialog
  std::uint8_t Sharpen = 0;          // 1: shade the finest tiles from their smoothed grid
  std::uint8_t Reserved7 = 0;
};

struct TCoeffRelief {
  std::array<TCoeffReliefPart, kCoeffReliefParts> Parts{};
  long double ScaleFactor = 0;  // the view scale factor where the zoom starts
  std::uint8_t Decalij = 137;
  std::uint8_t EcartZ = 38;
  std::uint8_t Reserved44 = 0;
  std::int8_t Ombre = 0;
  std::array<std::uint8_t, 2> Reserved46{};
};

using TCoeffReliefTable = std::array<TCoeffRelief, kCoeffReliefZooms>;
using TStrengthSharpen = std::array<std::uint8_t, kStrengthSharpenSize>;

// What the viewer loads at start.
struct TCoeffReliefSet {
  TCoeffReliefTable Spheric{};   // TabCoeffSpheric
  TCoeffReliefTable Mercator{};  // TabCoeffMercator
  TStrengthSharpen StrengthSharpen{};
};

// One record from 48 bytes; raises ReliefCodecError naming `where` when the
// scale factor is not finite and positive or a shift is above 15.
TCoeffRelief DecodeCoeffRelief(std::span<const std::uint8_t, kCoeffReliefRecordSize> bytes, const std::string& where);
void EncodeCoeffRelief(const TCoeffRelief& record, std::span<std::uint8_t, kCoeffReliefRecordSize> out);

// A coefficient file: its first 864 bytes, 18 records. Raises (naming the
// file and record) for a missing or short file and for a refused record.
TCoeffReliefTable ReadCoeffReliefFile(const std::filesystem::path& file);
// Writes under a temporary name in the same folder, then renames.
void WriteCoeffReliefFile(const std::filesystem::path& file, const TCoeffReliefTable& table);
// The 864 bytes of a coefficient file.
std::vector<std::uint8_t> EncodeCoeffReliefTable(const TCoeffReliefTable& table);

// Writes the three files into `utilsFolder` (an existing file's name matched
// without regard to case): each under a temporary name first, and only once
// all three are written in full are they renamed over the old ones. Raises
// FileError naming the file when one cannot be written; the old files then
// stay as they were.
void SaveCoeffRelief(const std::filesystem::path& utilsFolder, const TCoeffReliefSet& set);

// 0 for half-zooms 6 .. 29, 1 for 30 .. 40.
TStrengthSharpen DefaultStrengthSharpen();

// Reads both coefficient files from `utilsFolder` (names matched without
// regard to case); writes the switch file from the defaults when it does not
// exist, then reads it. Raises for a missing or damaged file.
TCoeffReliefSet LoadCoeffRelief(const std::filesystem::path& utilsFolder);

// The quarter of the zoom that a view scale factor lies in: trunc((scale - S)
// / (S / 4)) clamped to 0 .. 3.
int CoeffReliefPartOf(long double viewScale, const TCoeffRelief& record) noexcept;

// The start data's coefficients. The zoom z starts at the scale factor
// S(z) = 256 * 2^z / 1,944,000,000; each quarter spans a quarter of a doubling.
// A quarter's gain CoeffMult / 2^Shift is E * EcartZ / m, where m is the
// ground size in metres of a pixel at the quarter's start on the equator
// (40,075,016.686 / (256 * 2^l), l = z + p/4) and E = max(1, 2^((13 - l) / 3))
// exaggerates the slopes of small scales: a real 45-degree slope lies at
// EcartZ * E in the shading table. The shift is the largest (up to 15) that
// keeps CoeffMult within a byte.
TCoeffReliefTable MakeDefaultCoeffRelief();
long double CoeffReliefZoomScale(int zoom) noexcept;

}  // namespace tavra::viewer
