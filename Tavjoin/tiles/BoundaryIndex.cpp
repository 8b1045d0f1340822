/*
 * Loads the boundary table into memory once, sorted by id, and fetches the rings of one relation
 * on demand. A lookup finds the id by binary search, then follows the record's position into the
 * rings file, which holds a ring count and, for each ring, a point count followed by its points.
 * The writer produces the same little-endian layout from the same field tables, so a layout change
 * reaches both directions.
 */
#include "Tavjoin/tiles/BoundaryIndex.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "Tavjoin/ExtractError.h"
#include "platform/LittleEndian.h"
#include "platform/RecordLayout.h"

namespace tavra::tavjoin {

namespace {

namespace fs = std::filesystem;
using platform::GetLE;
using platform::PutLE;
using platform::layout::Field;
using platform::layout::FitsRecord;

// ID, MinLo, MinLa, MaxLo, MaxLa, Position.
constexpr std::array<Field, 6> kAdminLayout = {{{0, 8}, {8, 4}, {12, 4}, {16, 4}, {20, 4}, {24, 8}}};
// The last field has to end exactly at the record size, 24 + 8 = 32, because records are stepped
// through by that size.
static_assert(FitsRecord(kAdminLayout, kAdminLevelSize) && kAdminLayout.back().offset + 8 == kAdminLevelSize);
// X, Y, Z.
constexpr std::array<Field, 3> kPointLayout = {{{0, 8}, {8, 8}, {16, 8}}};
// X and Y are read and written through this table, while the 8 bytes of Z only count towards the
// 24-byte step.
static_assert(FitsRecord(kPointLayout, kRingPointSize));

std::vector<std::uint8_t> ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EExtractError("cannot open " + path.string());
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

BoundaryIndex::BoundaryIndex(const fs::path& utilityFolder) : ringsFile_(utilityFolder / kBoundaryRingsFile) {
  const fs::path tableFile = utilityFolder / kBoundaryTableFile;
  std::error_code ec;
  // With no table file the index stays empty and every lookup answers false; a failing existence
  // check counts as no file too.
  if (!fs::exists(tableFile, ec)) return;
  found_ = true;
  const std::vector<std::uint8_t> bytes = ReadWhole(tableFile);
  table_.resize(bytes.size() / kAdminLevelSize);  // a trailing partial record is ignored
  for (std::size_t i = 0; i < table_.size(); ++i) {
    const std::uint8_t* p = bytes.data() + i * kAdminLevelSize;
    TAdminLevel& a = table_[i];
    a.ID = GetLE<std::int64_t>(p + kAdminLayout[0].offset);
    a.MinLo = GetLE<std::int32_t>(p + kAdminLayout[1].offset);
    a.MinLa = GetLE<std::int32_t>(p + kAdminLayout[2].offset);
    a.MaxLo = GetLE<std::int32_t>(p + kAdminLayout[3].offset);
    a.MaxLa = GetLE<std::int32_t>(p + kAdminLayout[4].offset);
    a.Position = GetLE<std::int64_t>(p + kAdminLayout[5].offset);
  }
  // The binary search in LoadBoundaryRings depends on this order. Records sharing an id end up
  // side by side in no particular order, and the search takes the first of them.
  std::sort(table_.begin(), table_.end(), [](const TAdminLevel& a, const TAdminLevel& b) { return a.ID < b.ID; });
}

// False means that the id is unknown or has no rings, shown by a negative position. An id that
// should have rings but whose file cannot be opened, is cut short or holds impossible counts
// throws instead. The caller's `rings` is assigned only after everything has been read, so it is
// unchanged in both cases. Each call opens its own stream and changes no member.
bool BoundaryIndex::LoadBoundaryRings(std::int64_t id, TRings& rings) const {
  const auto it =
      std::lower_bound(table_.begin(), table_.end(), id, [](const TAdminLevel& a, std::int64_t v) { return a.ID < v; });
  if (it == table_.end() || it->ID != id || it->Position < 0) return false;
  std::ifstream in(ringsFile_, std::ios::binary);
  if (!in) throw EExtractError("cannot open " + ringsFile_.string());
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(in.tellg());
  auto position = static_cast<std::uint64_t>(it->Position);
  const auto where = [&](std::uint64_t at) { return ringsFile_.string() + ", offset " + std::to_string(at) + ": "; };
  // Checks the bounds before seeking, so a table position past the end of the file is caught at
  // the first read. Afterwards both `position` and the stream stand right behind the number, which
  // lets the ring's points be read without another seek.
  const auto readInt32 = [&](const char* what) {
    std::uint8_t b[4];
    if (position + 4 > size) throw EExtractError(where(position) + "the file ends inside " + what);
    in.seekg(static_cast<std::streamoff>(position));
    in.read(reinterpret_cast<char*>(b), 4);
    if (!in) throw EExtractError(where(position) + "cannot read " + what);
    position += 4;
    return GetLE<std::int32_t>(b);
  };
  // Dividing the remaining size avoids an overflowing product: with 40 bytes left, at most 10
  // rings are accepted. The read has already proved that `position` is within `size`, so the
  // subtraction cannot wrap.
  const std::int32_t ringCount = readInt32("a ring count");
  // Every ring needs at least its 4-byte point count.
  if (ringCount < 1 || static_cast<std::uint64_t>(ringCount) > (size - position) / 4) {
    throw EExtractError(where(position - 4) + "ring count " + std::to_string(ringCount) + " does not fit the file");
  }
  TRings out(static_cast<std::size_t>(ringCount));
  for (TRing& ring : out) {
    const std::int32_t points = readInt32("a point count");
    // With 100 bytes left at most 4 points of 24 bytes fit. A count of 0 is allowed and gives an
    // empty ring.
    if (points < 0 || static_cast<std::uint64_t>(points) > (size - position) / kRingPointSize) {
      throw EExtractError(where(position - 4) + "point count " + std::to_string(points) + " does not fit the file");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(points) * kRingPointSize);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) throw EExtractError(where(position) + "cannot read a ring");
    position += bytes.size();
    ring.resize(static_cast<std::size_t>(points));
    for (std::size_t k = 0; k < ring.size(); ++k) {
      ring[k].X = GetLE<std::int64_t>(bytes.data() + k * kRingPointSize + kPointLayout[0].offset);
      ring[k].Y = GetLE<std::int64_t>(bytes.data() + k * kRingPointSize + kPointLayout[1].offset);
    }
  }
  rings = std::move(out);
  return true;
}

// Builds both files in memory first, since each table record needs the offset its rings will get.
// The box fields of the records stay zero, and existing files are replaced.
void WriteBoundaryIndex(const fs::path& utilityFolder, const std::vector<std::pair<std::int64_t, TRings>>& boundaries) {
  std::vector<std::uint8_t> table;
  std::vector<std::uint8_t> rings;
  for (const auto& [id, set] : boundaries) {
    std::array<std::uint8_t, kAdminLevelSize> r{};
    PutLE<std::int64_t>(r.data() + kAdminLayout[0].offset, id);
    // The offset is the length of the ring data before this boundary is added. If the first
    // boundary has one ring of 4 points, it takes 4 + 4 + 96 = 104 bytes, so the second starts at
    // 104. A boundary without rings gets -1, which the lookup reports as not found.
    PutLE<std::int64_t>(r.data() + kAdminLayout[5].offset, set.empty() ? -1 : static_cast<std::int64_t>(rings.size()));
    table.insert(table.end(), r.begin(), r.end());
    if (set.empty()) continue;
    std::uint8_t n[4];
    PutLE<std::int32_t>(n, static_cast<std::int32_t>(set.size()));
    rings.insert(rings.end(), n, n + 4);
    for (const TRing& ring : set) {
      PutLE<std::int32_t>(n, static_cast<std::int32_t>(ring.size()));
      rings.insert(rings.end(), n, n + 4);
      for (const TRingPoint& p : ring) {
        // Z is not set and keeps the zero from the initialisation.
        std::array<std::uint8_t, kRingPointSize> b{};
        PutLE<std::int64_t>(b.data() + kPointLayout[0].offset, p.X);
        PutLE<std::int64_t>(b.data() + kPointLayout[1].offset, p.Y);
        rings.insert(rings.end(), b.begin(), b.end());
      }
    }
  }
  fs::create_directories(utilityFolder);
  std::ofstream(utilityFolder / kBoundaryTableFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
  std::ofstream(utilityFolder / kBoundaryRingsFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(rings.data()), static_cast<std::streamsize>(rings.size()));
}

}  // namespace tavra::tavjoin
