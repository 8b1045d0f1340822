/*
 * Reads two binary tables of fixed-size little-endian records into the globals BoundaryBoxes and
 * PopulationTable and finds rows by 64-bit id. Both readers share ReadRecords and differ only in
 * the decoder they pass; the lookups in these tables share BinarySearch and differ in how they
 * fetch the id. The files must hold their rows in ascending id order, because the rows are neither
 * sorted nor checked after reading. While PopulationTable is empty, a population lookup finds
 * nothing.
 */
#include "viewer/foundation/StartDataTables.h"

#include <fstream>
#include <iterator>

#include "viewer/foundation/TavraGlobalCTV.h"

namespace tavra::viewer {

TTabBoxID BoundaryBoxes;
TabTrelNodePop PopulationTable;

namespace {

// Field offsets of the two records.
constexpr std::size_t kIdOffset = 0;
constexpr std::size_t kMinLoOffset = 8, kMinLaOffset = 12, kMaxLoOffset = 16, kMaxLaOffset = 20;
constexpr std::size_t kIdRelOffset = 8, kPopOffset = 16;

constexpr TCountryRow kCountries[] = {
    {424314830, 60189, 0, 1, 18307628},
    {424313760, 1428125, 0, 2, 12764780},
    {424317935, 148838, 0, 3, 10366089},
};

template <typename T>
T ReadLE(const unsigned char* p) noexcept {
  // Assembled from the highest byte down, so the result does not depend on the host's byte order:
  // 10 27 00 00 gives 0x2710 = 10000. The final cast restores the sign, so four FF bytes read as a
  // 32-bit value give -1.
  std::uint64_t v = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) v = (v << 8) | p[i];
  return static_cast<T>(v);
}

template <typename Record, typename Decode>
std::vector<Record> ReadRecords(const std::filesystem::path& file, Decode decode) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ETavraException("cannot open start-data file " + file.string());
  std::vector<Record> table;
  // A read that gets fewer bytes than a full record fails and ends the loop, so an incomplete tail
  // is dropped and an empty file gives an empty table.
  unsigned char record[kStartDataRecordSize];
  while (in.read(reinterpret_cast<char*>(record), kStartDataRecordSize)) table.push_back(decode(record));
  return table;
}

// Needs ids in ascending order. On a miss k is the last row probed, not an insertion point, and it
// is 0 for an empty table, so k may index the table only after a true result.
template <typename Table, typename Id>
bool BinarySearch(const Table& table, std::size_t& k, std::int64_t id, Id idOf) noexcept {
  k = 0;
  std::size_t lo = 0, hi = table.size();
  while (lo < hi) {
    k = lo + (hi - lo) / 2;
    const std::int64_t v = idOf(table[k]);
    if (v == id) return true;
    if (v < id)
      lo = k + 1;
    else
      hi = k;
  }
  return false;
}

}  // namespace

std::span<const TCountryRow> CountryTable() noexcept {
  return kCountries;
}

TTabBoxID ReadBoundaryBoxes(const std::filesystem::path& file) {
  return ReadRecords<TboxID>(file, [](const unsigned char* r) {
    return TboxID{ReadLE<std::int64_t>(r + kIdOffset), ReadLE<std::int32_t>(r + kMinLoOffset),
                  ReadLE<std::int32_t>(r + kMinLaOffset), ReadLE<std::int32_t>(r + kMaxLoOffset),
                  ReadLE<std::int32_t>(r + kMaxLaOffset)};
  });
}

TabTrelNodePop ReadPopulationTable(const std::filesystem::path& file) {
  return ReadRecords<TrelNodePop>(file, [](const unsigned char* r) {
    return TrelNodePop{ReadLE<std::int64_t>(r + kIdOffset), ReadLE<std::int64_t>(r + kIdRelOffset),
                       ReadLE<std::int64_t>(r + kPopOffset)};
  });
}

void LoadStartDataTables(const std::filesystem::path& utilsFolder) {
  BoundaryBoxes = ReadBoundaryBoxes(utilsFolder / kBoundaryBoxFile);
  PopulationTable = ReadPopulationTable(utilsFolder / kPopulationFile);
}

bool SearchBoxID(const TTabBoxID& table, std::size_t& k, std::int64_t id) noexcept {
  return BinarySearch(table, k, id, [](const TboxID& b) { return b.ID; });
}

bool SearchPopulation(std::int64_t id, std::size_t& k) noexcept {
  return BinarySearch(PopulationTable, k, id, [](const TrelNodePop& p) { return p.IdNode; });
}

// A linear scan, because kCountries is not in id order (424314830 stands before 424313760). On a
// miss k equals the number of rows.
bool SearchCountry(std::int64_t id, std::size_t& k) noexcept {
  for (k = 0; k < std::size(kCountries); ++k)
    if (kCountries[k].IdNode == id) return true;
  return false;
}

std::optional<std::int64_t> StartDataPopulation(std::int64_t nodeId) {
  std::size_t k = 0;
  if (!SearchPopulation(nodeId, k)) return std::nullopt;
  return PopulationTable[k].Pop;
}

}  // namespace tavra::viewer
