// The viewer's map style: one rule entry (TJosm) per feature number and
// element kind with its per-zoom rule record, and the feature table that joins
// the built-in feature catalogue with the element counts of the count files
// and a hint text per feature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "viewer/foundation/style/FeatureCatalogue.h"
#include "viewer/foundation/style/JosmRuleRecords.h"

namespace tavra::viewer {

enum class TTypeKVSpecial : std::uint8_t {
  typenodeplace,
  typenodeplacepop,
  typewayboundary,
  typewayafter,
  typewayCoastline
};

// The kind of rule a feature-tree leaf binds and the style editor edits.
enum class TTypeFeatures : std::uint8_t { TArea1, TLine1, TNode1, TNone1 };

// A one-byte set: bit i is member i.
struct SetOfTypeKVSpecial {
  std::uint8_t Bits = 0;
  bool Has(TTypeKVSpecial m) const noexcept { return (Bits >> static_cast<unsigned>(m)) & 1u; }
  void Include(TTypeKVSpecial m) noexcept { Bits = static_cast<std::uint8_t>(Bits | (1u << static_cast<unsigned>(m))); }
  friend bool operator==(const SetOfTypeKVSpecial&, const SetOfTypeKVSpecial&) = default;
};

SetOfTypeKVSpecial KVSpecialFromByte(std::uint8_t b) noexcept;

// A style-rule entry. The record of its kind is owned by the rule tables'
// record lists; a node entry whose set holds typenodeplacepop has
// RuleNodePlacePop instead of RuleNode.
struct TJosm {
  const void* VirtualNode = nullptr;  // the style-tree node it was loaded from
  std::string StrKVOldTavra;          // the older key=value text (bytes, at most 40)
  std::string StrKVJosm;              // the key=value text (bytes, at most 255)
  std::uint16_t Idx = 0;              // the feature number (N, L or A of the catalogue)
  std::uint16_t IndexAbsolute = 0;
  std::uint16_t ImageIndex = 0;
  std::uint16_t Ordre = 0;
  bool visible = false;
  std::uint8_t ByteTypeKVSpecial = 0;
  SetOfTypeKVSpecial TypeKVSpecial;
  PtType_RuleAreaNew RuleArea = nullptr;
  PtType_RuleLineNew RuleLine = nullptr;
  PtType_RuleNodeNew RuleNode = nullptr;
  PtType_RuleNodePlaceNew RuleNodePlacePop = nullptr;
};
using PTJosm = TJosm*;
using TabJosm = std::vector<TJosm>;
using PtTabJosm = std::vector<PTJosm>;

// Halving search of a table sorted by Idx (unsigned). Found: true and the
// entry's position; else false and the last position probed (0 when empty).
bool SearchJosmIdx(const TabJosm& table, std::uint16_t key, std::size_t& index) noexcept;
void SortJosmByIdx(TabJosm& table);

// The feature number of the coast line among the line rules.
inline constexpr std::uint16_t kCoastLineFeature = 106;
// The line-rule entry of the coast line in a line table sorted by Idx, looked
// up by its feature number; none when the table has no such rule.
const TJosm* CoastLineEntry(const TabJosm& sortedLines) noexcept;

// --- The feature table ---------------------------------------------------------

struct TFeatureBase {
  std::int32_t Num = 0;
  std::int32_t level = 0;
  std::uint16_t N = kNoFeatureNumber;
  std::uint16_t L = kNoFeatureNumber;
  std::uint16_t A = kNoFeatureNumber;
  std::string NoeudText;
  std::string CheckList;
  std::string KV;
  std::string Area;
  std::uint16_t ZoomN = kNoFeatureNumber;
  std::uint16_t ZoomL = kNoFeatureNumber;
  std::uint16_t ZoomA = kNoFeatureNumber;
  std::uint32_t ComptNode = 0;
  std::uint32_t ComptWayLine = 0;
  std::uint32_t ComptWayArea = 0;
  std::uint32_t ComptRelationLine = 0;
  std::uint32_t ComptRelationArea = 0;
  std::uint32_t ComptRelationBoundary = 0;
  std::uint32_t ComptTotal = 0;
  std::string StrHint;  // UTF-8
};
using TabTFeatureBase = std::vector<TFeatureBase>;

extern TabTFeatureBase FeatureBaseTable;

// A catalogue row with no counts yet.
TFeatureBase FeatureBaseFromRow(const TFeatureBase1& row);

// One line of a count file: the whole line and the integer of its first field.
struct FeatureBasePrem {
  std::string S;
  std::int32_t Num = 0;
};
using TabFeatureBasePrem = std::vector<FeatureBasePrem>;

// The names of the count files in the start-data utility folder.
inline constexpr const char* kNodeCountFile = "NEWNodeKV.txt";
inline constexpr const char* kWayCountFile = "NEWWayKV.txt";
inline constexpr const char* kRelationCountFile = "NEWRelKV.txt";
// A count file ends at a line whose first field is this.
inline constexpr const char* kCountFileEndMark = "***";

// Reads a count file up to its end mark (or its end), each line without its
// line end, sorted by Num. A file that cannot be opened, or a first field
// that is not an integer, raises ETavraException naming the file and line.
void ReadCountFile(TabFeatureBasePrem& lines, const std::filesystem::path& file);
// Apply each line of a count file to the table entry with the line's Num, when
// that entry has the line's key=value rule (column 3); other lines are
// ignored. A count that is not an unsigned integer raises ETavraException
// naming the file, line and column.
void ReadNEWNodeKV(TabTFeatureBase& table, const std::filesystem::path& file);
void ReadNEWWayKV(TabTFeatureBase& table, const std::filesystem::path& file);
void ReadNEWRelKV(TabTFeatureBase& table, const std::filesystem::path& file);

void SortFeatureBaseByNum(TabTFeatureBase& table);
// By KV in the order of its UTF-16 code units.
void SortFeatureBaseByKV(TabTFeatureBase& table);
void SortFeatureBasePremByNum(TabFeatureBasePrem& lines);

// The user's thousands separator (UTF-8); "," when the locale has none.
std::string UserThousandsSeparator();
// A whole number with a separator between groups of three digits.
std::string FormatThousands(std::uint64_t value, const std::string& separator);

// Totals, group sums and hint texts of the table (in catalogue order). A row
// without counts of its own sums the rows below it in the tree: those after
// it up to the next row at its own level or above.
void BuildFeatureHints(TabTFeatureBase& table, const std::string& thousandsSeparator = UserThousandsSeparator());

}  // namespace tavra::viewer
