// The feature table that both programs read: one row per feature kind or
// group, TAB-separated columns
//   Num, level, display name, conditions (KV), identifier, N, L, A, area flag,
//   ZoomN, ZoomL, ZoomA
// where N, L and A are the node, line and area feature numbers under which the
// builder files matching elements into the store tiles and by which styles find
// them. Those numbers are 16-bit in every store record; 65535 says "no feature".
// This is the one reader of a row: a number out of its range is refused, never
// cut to 16 bits (which would turn -1 into "no feature" and 70000 into 4464).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavra::pbf {

// The rules file in the program root: the builder files features by it, and
// the extractor takes every feature it lists when asked for all.
inline constexpr std::string_view kFeatureRulesFileName = "NewTreeViewZoomFinal.txt";

// Feature number of an element kind that a feature does not have (and of an
// unused feature slot in the store's records).
inline constexpr std::uint16_t kNoFeature = 65535;

// Columns of a row, counted from 1 as in messages.
inline constexpr std::size_t kFeatureTableMinColumns = 3;
inline constexpr std::size_t kFeatureTableNumbersColumn = 6;  // N; present on feature rows only
inline constexpr std::size_t kFeatureTableAreaColumn = 9;
inline constexpr std::size_t kFeatureTableZoomColumn = 10;  // ZoomN
inline constexpr std::size_t kFeatureTableColumns = 12;

// One row as read; the texts view the row given to the parser.
struct FeatureTableRow {
  std::int32_t Num = 0;
  std::int32_t level = 0;
  std::string_view NoeudText;  // occurrence digit followed by the display name
  std::string_view KV;         // conditions "[key]=value" separated by one blank
  std::string_view CheckList;  // identifier of the feature
  std::string_view Area;       // "areayes" when a closed way may also be an area
  bool HasNumbers = false;     // column 6 is present and not empty (a feature, not a group row)
  std::uint16_t N = kNoFeature;
  std::uint16_t L = kNoFeature;
  std::uint16_t A = kNoFeature;
  std::uint16_t ZoomN = kNoFeature;
  std::uint16_t ZoomL = kNoFeature;
  std::uint16_t ZoomA = kNoFeature;
};

// The TAB-separated columns of a row (one column for a row without TAB).
std::vector<std::string_view> SplitTabColumns(std::string_view row);

// The text without blanks and control characters at either end (integer
// columns are read so; the builder matches conditions so).
std::string_view TrimmedColumn(std::string_view text) noexcept;

// Parses one row (without its line end). Integer columns may carry blanks
// around the digits. On a row with fewer than 3 columns, a column that is not
// an integer or a feature number outside 0..65535, returns nothing and sets
// `problem` to a message naming `where` (the table's name), the line number and
// the column.
std::optional<FeatureTableRow> ParseFeatureTableRow(std::string_view row, std::string_view where, std::size_t line,
                                                    std::string& problem);

}  // namespace tavra::pbf
