// The viewer's built-in feature catalogue: every OSM feature kind the system
// knows, as a tree of groups and features with its key=value rule, its
// identifier, and the node, line and area feature numbers (N, L, A) under
// which the builder files matching elements into the store tiles.
//
// The rows are compiled in from NewTreeViewZoomFinal.txt, the same table that
// the builder reads from the program root as its rules file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "UnitCommune/FeatureTable.h"

namespace tavra::viewer {

inline constexpr std::size_t kBuiltInCatalogueRowCount = 803;
// Feature number of an element kind that the feature does not have.
inline constexpr std::uint16_t kNoFeatureNumber = pbf::kNoFeature;
// Fields of a row, separated by TAB.
inline constexpr std::size_t kCatalogueFieldCount = pbf::kFeatureTableColumns;

// One parsed catalogue row. A group row has an empty KV and 65535 in all six numbers.
struct TFeatureBase1 {
  std::int32_t Num = 0;
  std::int32_t level = 0;
  std::uint16_t N = kNoFeatureNumber;
  std::uint16_t L = kNoFeatureNumber;
  std::uint16_t A = kNoFeatureNumber;
  std::string NoeudText;  // occurrence digit followed by the display name
  std::string CheckList;  // identifier of the feature
  std::string KV;         // conditions "[key]=value" separated by one blank
  std::string Area;       // "areayes" when a closed way may also be an area
  std::uint16_t ZoomN = kNoFeatureNumber;
  std::uint16_t ZoomL = kNoFeatureNumber;
  std::uint16_t ZoomA = kNoFeatureNumber;
};

using TabTFeatureBase1 = std::vector<TFeatureBase1>;

// The catalogue as parsed at style loading.
extern TabTFeatureBase1 FeatureBase1Table;

// The 803 built-in rows in row order, each the text of one row without line end.
std::span<const std::string_view> BuiltInCatalogueRows() noexcept;

// Parses row `line` (from 1) of the table; a row with fewer than 3 fields, a
// Num or level that is not an integer or a feature number that is not one in
// 0..65535 raises ETavraException naming the line and the field.
TFeatureBase1 ParseFeatureBase1Row(std::string_view row, std::size_t line);

// Clears the table and appends one parsed row per built-in row, in row order.
void BuildFeatureBase1(TabTFeatureBase1& table);

// The land-cover and water area numbers: residential area, farmland, glacier,
// global forest, water, scrub, grassland, heath, desert, bare rock, fell,
// scree, reservoir, basin, grass, orchard, vineyard, riverbank, dock, the eight
// forest and wood kinds, and meadow.
bool IsBuiltInAreaFeature(std::uint32_t area) noexcept;

}  // namespace tavra::viewer
