/*
 * Reads, writes and generates the relief coefficient tables, one fixed-size record per zoom, and
 * the sharpening switches stored beside them. Loading goes from whole file to record to checked
 * fields, and encoding reverses it, with the reserved bytes carried through unchanged.
 * LoadCoeffRelief and SaveCoeffRelief handle the three files of a set together. The remaining
 * functions pick the quarter of a record for a view scale and compute default tables from the
 * zoom.
 */
#include "viewer/layers/relief/CoeffReliefFiles.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <vector>

#include "platform/Extended80.h"
#include "platform/LittleEndian.h"
#include "platform/Numeric.h"
#include "platform/PathNoCase.h"
#include "platform/OutputFile.h"
#include "platform/PosixFile.h"

namespace tavra::viewer {

namespace {

// Byte offsets of a record.
constexpr std::size_t kPartSize = 8;
// The four quarters fill bytes 0 to 31, the extended-precision scale bytes 32 to 41, and
// single-byte fields the rest up to 48. The assertions below stop the build if a size changes
// without its offsets.
constexpr std::size_t kScaleAt = 32;
constexpr std::size_t kDecalijAt = 42;
constexpr std::size_t kEcartZAt = 43;
constexpr std::size_t kReserved44At = 44;
constexpr std::size_t kOmbreAt = 45;
constexpr std::size_t kReserved46At = 46;
static_assert(kPartSize * kCoeffReliefParts == kScaleAt);
static_assert(kScaleAt + platform::kExtendedSize == kDecalijAt);
static_assert(kReserved46At + 2 == kCoeffReliefRecordSize);

constexpr long double kEquatorMetres = 40'075'016.686L;
constexpr long double kScaleUnit = 1'944'000'000.0L;

// The file's bytes; a missing or unreadable file raises the file error, a
// short one names its size.
std::vector<std::uint8_t> ReadAtLeast(const std::filesystem::path& file, std::size_t size) {
  std::vector<std::uint8_t> bytes = platform::ReadRegularFile(file, "relief file");
  // Only a short file is refused; bytes beyond the expected size are ignored by the callers.
  if (bytes.size() < size) {
    throw ReliefCodecError(file.string() + ": " + std::to_string(bytes.size()) + " bytes, " + std::to_string(size) +
                           " expected");
  }
  return bytes;
}

}  // namespace

// Only the shift and the scale factor are checked; the other bytes are taken as they are. `where`
// opens the error text, so it should name the file and record.
TCoeffRelief DecodeCoeffRelief(std::span<const std::uint8_t, kCoeffReliefRecordSize> b, const std::string& where) {
  TCoeffRelief r;
  for (std::size_t p = 0; p < kCoeffReliefParts; ++p) {
    const std::uint8_t* g = b.data() + p * kPartSize;
    TCoeffReliefPart& part = r.Parts[p];
    part.Shift = g[0];
    part.CoeffMult = g[1];
    part.GrilleRelief = g[2];
    part.Reserved3 = g[3];
    part.GainHundredths = platform::GetLE<std::uint16_t>(g + 4);
    part.Sharpen = g[6];
    part.Reserved7 = g[7];
    if (part.Shift > kCoeffReliefMaxShift) {
      throw ReliefCodecError(where + ": quarter " + std::to_string(p) + " has a shift of " +
                             std::to_string(part.Shift) + ", above 15");
    }
  }
  r.ScaleFactor = platform::ExtendedFromBytes(b.data() + kScaleAt);
  // CoeffReliefPartOf divides by a quarter of this value, so zero, negative, infinite and NaN
  // scales are refused here.
  if (!std::isfinite(r.ScaleFactor) || r.ScaleFactor <= 0) {
    throw ReliefCodecError(where + ": the scale factor is not a finite positive number");
  }
  r.Decalij = b[kDecalijAt];
  r.EcartZ = b[kEcartZAt];
  r.Reserved44 = b[kReserved44At];
  // The byte is signed: 0xF0 is read as -16.
  r.Ombre = static_cast<std::int8_t>(b[kOmbreAt]);
  r.Reserved46 = {b[kReserved46At], b[kReserved46At + 1]};
  return r;
}

// Nothing is checked here. The caller keeps each shift within kCoeffReliefMaxShift and the scale
// finite and positive, or DecodeCoeffRelief refuses the record when it is read back.
void EncodeCoeffRelief(const TCoeffRelief& r, std::span<std::uint8_t, kCoeffReliefRecordSize> b) {
  for (std::size_t p = 0; p < kCoeffReliefParts; ++p) {
    std::uint8_t* g = b.data() + p * kPartSize;
    const TCoeffReliefPart& part = r.Parts[p];
    g[0] = part.Shift;
    g[1] = part.CoeffMult;
    g[2] = part.GrilleRelief;
    g[3] = part.Reserved3;
    // The low byte goes first: 300 is stored as 2C 01.
    platform::PutLE<std::uint16_t>(g + 4, part.GainHundredths);
    g[6] = part.Sharpen;
    g[7] = part.Reserved7;
  }
  const platform::ExtendedBytes scale = platform::ExtendedToBytes(r.ScaleFactor);
  std::copy(scale.begin(), scale.end(), b.begin() + kScaleAt);
  b[kDecalijAt] = r.Decalij;
  b[kEcartZAt] = r.EcartZ;
  b[kReserved44At] = r.Reserved44;
  b[kOmbreAt] = static_cast<std::uint8_t>(r.Ombre);
  b[kReserved46At] = r.Reserved46[0];
  b[kReserved46At + 1] = r.Reserved46[1];
}

// Record n belongs to zoom n + kCoeffReliefFirstZoom, and the error text names that zoom. One bad
// record fails the whole file.
TCoeffReliefTable ReadCoeffReliefFile(const std::filesystem::path& file) {
  const std::vector<std::uint8_t> bytes = ReadAtLeast(file, kCoeffReliefFileSize);
  TCoeffReliefTable table;
  for (std::size_t n = 0; n < table.size(); ++n) {
    const std::span<const std::uint8_t, kCoeffReliefRecordSize> record(bytes.data() + n * kCoeffReliefRecordSize,
                                                                       kCoeffReliefRecordSize);
    table[n] =
        DecodeCoeffRelief(record, file.string() + ", record of zoom " + std::to_string(n + kCoeffReliefFirstZoom));
  }
  return table;
}

std::vector<std::uint8_t> EncodeCoeffReliefTable(const TCoeffReliefTable& table) {
  std::vector<std::uint8_t> bytes(kCoeffReliefFileSize);
  for (std::size_t n = 0; n < table.size(); ++n) {
    EncodeCoeffRelief(table[n], std::span<std::uint8_t, kCoeffReliefRecordSize>(
                                    bytes.data() + n * kCoeffReliefRecordSize, kCoeffReliefRecordSize));
  }
  return bytes;
}

// The table is encoded in full before the file is touched.
void WriteCoeffReliefFile(const std::filesystem::path& file, const TCoeffReliefTable& table) {
  const std::vector<std::uint8_t> bytes = EncodeCoeffReliefTable(table);
  platform::WriteFileReplacing(file, bytes.data(), bytes.size(), "relief coefficient file");
}

void SaveCoeffRelief(const std::filesystem::path& utilsFolder, const TCoeffReliefSet& set) {
  struct Content {
    const char* name;
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // All three contents are encoded before any output is opened.
  const std::array<Content, 3> contents{{
      {kSphericCoeffReliefFile, "relief coefficient file", EncodeCoeffReliefTable(set.Spheric)},
      {kMercatorCoeffReliefFile, "relief coefficient file", EncodeCoeffReliefTable(set.Mercator)},
      {kStrengthSharpenFile, "sharpening switch file",
       std::vector<std::uint8_t>(set.StrengthSharpen.begin(), set.StrengthSharpen.end())},
  }};
  std::vector<platform::OutputFile> outputs;
  outputs.reserve(contents.size());
  for (const Content& c : contents) {
    const std::filesystem::path target = platform::ResolveNoCase(utilsFolder, c.name);
    // A non-empty answer is the error text. Throwing here comes before the first Commit, so no old
    // file has been replaced yet.
    if (const std::string taken = platform::TakenOutputName(target, c.what); !taken.empty())
      throw platform::FileError(taken);
    outputs.emplace_back(target, c.what);
    outputs.back().Write(c.bytes.data(), c.bytes.size());
  }
  // Every file is whole under its temporary name: only now are the old ones replaced.
  for (platform::OutputFile& out : outputs) out.Commit();
}

// Entry k stands for half zoom k + kStrengthSharpenFirstHalfZoom; entries from
// kStrengthSharpenFirstOn upwards are 1, the others 0.
TStrengthSharpen DefaultStrengthSharpen() {
  TStrengthSharpen switches{};
  for (std::size_t k = 0; k < switches.size(); ++k) {
    switches[k] = static_cast<int>(k) + kStrengthSharpenFirstHalfZoom >= kStrengthSharpenFirstOn ? 1 : 0;
  }
  return switches;
}

// Both coefficient files must exist, and a missing one raises an error. Only the switch file is
// created when absent.
TCoeffReliefSet LoadCoeffRelief(const std::filesystem::path& utilsFolder) {
  TCoeffReliefSet set;
  set.Spheric = ReadCoeffReliefFile(platform::ResolveNoCase(utilsFolder, kSphericCoeffReliefFile));
  set.Mercator = ReadCoeffReliefFile(platform::ResolveNoCase(utilsFolder, kMercatorCoeffReliefFile));
  const std::filesystem::path switches = platform::ResolveNoCase(utilsFolder, kStrengthSharpenFile);
  std::error_code ec;
  if (!std::filesystem::exists(switches, ec)) {
    const TStrengthSharpen defaults = DefaultStrengthSharpen();
    platform::WriteFileReplacing(switches, defaults.data(), defaults.size(), "sharpening switch file");
  }
  // Fresh defaults are read back from disk, so a new file and an existing one pass the same size
  // check.
  const std::vector<std::uint8_t> bytes = ReadAtLeast(switches, kStrengthSharpenSize);
  std::copy_n(bytes.begin(), kStrengthSharpenSize, set.StrengthSharpen.begin());
  return set;
}

int CoeffReliefPartOf(long double viewScale, const TCoeffRelief& record) noexcept {
  const long double s = record.ScaleFactor;
  // The range from s to 2s, one zoom step, is cut into four equal parts. With s = 4 a part is 1
  // wide, so a view scale of 6.5 gives 2.5, cut to quarter 2.
  const long double quarters = std::trunc((viewScale - s) / (s / 4));
  // Written as a negation so that NaN gives 0 too, like a scale below s. The upper limit is
  // applied before the cast, so a huge scale cannot overflow int.
  if (!(quarters > 0)) return 0;
  return quarters >= 3 ? 3 : static_cast<int>(quarters);
}

// The scale doubles with each zoom, which is what lets CoeffReliefPartOf treat s to 2s as one
// step.
long double CoeffReliefZoomScale(int zoom) noexcept {
  return 256.0L * std::ldexp(1.0L, zoom) / kScaleUnit;
}

// EcartZ is not set here: the gain uses the value a new TCoeffRelief starts with.
TCoeffReliefTable MakeDefaultCoeffRelief() {
  TCoeffReliefTable table;
  for (int n = 0; n < kCoeffReliefZooms; ++n) {
    const int zoom = n + kCoeffReliefFirstZoom;
    TCoeffRelief& record = table[static_cast<std::size_t>(n)];
    record.ScaleFactor = CoeffReliefZoomScale(zoom);
    for (int p = 0; p < kCoeffReliefParts; ++p) {
      const long double level = zoom + p / 4.0L;
      // Metres per pixel at the equator: level 10 gives 40,075,016.686 / 262,144, about 152.87.
      const long double metres = kEquatorMetres / (256.0L * std::pow(2.0L, level));
      // Heights are exaggerated below level 13: level 10 gives 2^(3/3) = 2, and from 13 up the
      // factor stays 1.
      const long double exaggeration = std::max(1.0L, std::pow(2.0L, (13.0L - level) / 3.0L));
      const long double gain = exaggeration * record.EcartZ / metres;
      // Takes the largest shift that keeps the multiplier within a byte, for the finest rounding.
      // A gain of 0.1308 gives 267.9 at shift 11, too large, and 133.9 at shift 10, so the part
      // stores 134 and 10.
      int shift = kCoeffReliefMaxShift;
      while (shift > 0 && gain * std::ldexp(1.0L, shift) > 255.0L) --shift;
      TCoeffReliefPart& part = record.Parts[static_cast<std::size_t>(p)];
      part.Shift = static_cast<std::uint8_t>(shift);
      // The lower limit keeps a tiny gain from rounding to a multiplier of 0; the upper one holds
      // when even shift 0 exceeds 255.
      part.CoeffMult = static_cast<std::uint8_t>(
          std::clamp<std::int64_t>(platform::RoundEven64(gain * std::ldexp(1.0L, shift)), 1, 255));
      // Derived from the rounded multiplier, so it states the gain really stored: 134 * 100 / 1024
      // rounds to 13. The largest value, 25,500, fits 16 bits.
      part.GainHundredths =
          static_cast<std::uint16_t>(platform::RoundEven64(part.CoeffMult * 100.0L / std::ldexp(1.0L, shift)));
    }
  }
  return table;
}

}  // namespace tavra::viewer
