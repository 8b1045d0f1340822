/*
 * Turns the compiled-in catalogue rows into TFeatureBase1 records and tells whether an area number
 * belongs to a fixed set. BuildFeatureBase1 hands each row with its number from 1 to
 * ParseFeatureBase1Row, which leaves the splitting to pbf::ParseFeatureTableRow and raises its
 * problem text as an exception. The area test needs no table and works before any is built.
 */
#include "viewer/foundation/style/FeatureCatalogue.h"

#include <array>
#include <bitset>
#include <optional>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

TabTFeatureBase1 FeatureBase1Table;

namespace {

// Area numbers below 256 of the land-cover and water features; 573 (meadow) is tested apart.
constexpr std::array<std::uint8_t, 27> kBuiltInAreaNumbers = {
    2, 6, 22, 23, 25, 28, 29, 30, 32, 34, 35, 36, 37, 38, 39, 43, 44, 58, 61, 115, 116, 117, 118, 119, 120, 121, 122};
constexpr std::uint32_t kMeadowArea = 573;

// Filled on the first call; the language makes that initialization thread-safe.
const std::bitset<256>& BuiltInAreaSet() {
  static const std::bitset<256> set = [] {
    std::bitset<256> bits;
    for (const std::uint8_t n : kBuiltInAreaNumbers) bits.set(n);
    return bits;
  }();
  return set;
}

}  // namespace

TFeatureBase1 ParseFeatureBase1Row(std::string_view row, std::size_t line) {
  std::string problem;
  const std::optional<pbf::FeatureTableRow> parsed =
      pbf::ParseFeatureTableRow(row, "NewTreeViewZoomFinal.txt (built in)", line, problem);
  if (!parsed) throw ETavraException(problem);
  TFeatureBase1 result;
  result.Num = parsed->Num;
  result.level = parsed->level;
  result.NoeudText = std::string(parsed->NoeudText);
  result.KV = std::string(parsed->KV);
  result.CheckList = std::string(parsed->CheckList);
  result.N = parsed->N;
  result.L = parsed->L;
  result.A = parsed->A;
  result.Area = std::string(parsed->Area);
  result.ZoomN = parsed->ZoomN;
  result.ZoomL = parsed->ZoomL;
  result.ZoomA = parsed->ZoomA;
  return result;
}

void BuildFeatureBase1(TabTFeatureBase1& table) {
  table.clear();
  const auto rows = BuiltInCatalogueRows();
  table.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) table.push_back(ParseFeatureBase1Row(rows[i], i + 1));
}

bool IsBuiltInAreaFeature(std::uint32_t area) noexcept {
  if (area == kMeadowArea) return true;
  // The range test must come first: bitset::test throws from 256 on, which would end the program
  // in a noexcept function.
  return area < 256 && BuiltInAreaSet().test(area);
}

}  // namespace tavra::viewer
