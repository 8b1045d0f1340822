// Tables of the start data that the tile manager reads when it is created:
// the boxes of boundary relations ("IDBoxBoundaryNew.bin") and the
// populations of place nodes ("FicPopNodeRel.bin") of one program root, plus
// the built-in table of countries by area. Both files are sequences of 24-byte little-endian
// records with no header, in ascending id order; a trailing part shorter
// than a record is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavra::viewer {

inline constexpr const char* kBoundaryBoxFile = "IDBoxBoundaryNew.bin";
inline constexpr const char* kPopulationFile = "FicPopNodeRel.bin";
inline constexpr std::size_t kStartDataRecordSize = 24;

struct TboxID {
  std::int64_t ID = 0;
  std::int32_t MinLo = 0, MinLa = 0, MaxLo = 0, MaxLa = 0;  // 1e-7 degree
};
struct TrelNodePop {
  std::int64_t IdNode = 0;
  std::int64_t IdRel = 0;
  std::int64_t Pop = 0;
};
struct TCountryRow {
  std::int64_t IdNode = 0;  // -1: no place node known for the country
  std::int32_t IdRel = 0;
  std::int32_t Zero = 0;
  std::int32_t Rank = 0;
  std::int32_t Area = 0;
};
static_assert(sizeof(TCountryRow) == kStartDataRecordSize);
inline constexpr std::int64_t kNoCountryNode = -1;
inline constexpr std::size_t kCountryCount = 226;

// A row of the country table with what names it.
struct TCountryInfo {
  TCountryRow Row;
  std::string_view Iso2;      // ISO 3166-1 alpha-2 code, upper case
  std::string_view Name;      // English short name (UTF-8)
  std::string_view Language;  // ISO 639-1 code of the main official language
};

using TTabBoxID = std::vector<TboxID>;
using TabTrelNodePop = std::vector<TrelNodePop>;

// The two tables of one program root. Each map holds the tables of its own
// root (its tile manager keeps them), so two maps on two roots never see each
// other's; they are not changed once read, and any thread may search them.
struct TStartDataTables {
  TTabBoxID Boxes;
  TabTrelNodePop Populations;

  // The population of place node `nodeId`, when the table holds it.
  std::optional<std::int64_t> Population(std::int64_t nodeId) const noexcept;
};

// The countries by decreasing area, ranks 1 to 226 in table order.
std::span<const TCountryRow> CountryTable() noexcept;
// The same rows with their codes, names and languages.
std::span<const TCountryInfo> CountryInfos() noexcept;

// Read a whole start-data file; a file that cannot be opened raises
// ETavraException naming it.
TTabBoxID ReadBoundaryBoxes(const std::filesystem::path& file);
TabTrelNodePop ReadPopulationTable(const std::filesystem::path& file);
// The files' bytes for a table (records in the table's order).
std::vector<std::uint8_t> EncodeBoundaryBoxes(const TTabBoxID& table);
std::vector<std::uint8_t> EncodePopulationTable(const TabTrelNodePop& table);
// Both tables from a start-data Utils folder.
TStartDataTables LoadStartDataTables(const std::filesystem::path& utilsFolder);

// Binary searches in signed id order; k = the last position probed (0 for an
// empty table).
bool SearchBoxID(const TTabBoxID& table, std::size_t& k, std::int64_t id) noexcept;
bool SearchPopulation(const TabTrelNodePop& table, std::size_t& k, std::int64_t id) noexcept;
// Linear search of the country table by node id (rows without a node never match).
bool SearchCountry(std::int64_t id, std::size_t& k) noexcept;
// Linear search by ISO 3166-1 alpha-2 code, in any case.
bool SearchCountryByCode(std::string_view iso2, std::size_t& k) noexcept;

}  // namespace tavra::viewer
