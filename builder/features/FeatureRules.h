// The builder's feature rules: the rows of the rules file
// "NewTreeViewZoomFinal.txt", kept in an inclusion list sorted by their
// conditions (found by binary search on the first condition) and a wildcard
// list of the "[key]!=" rows in file order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/workfiles/BuilderRecords.h"

namespace tavra::builder {

namespace fs = std::filesystem;

// Relation types counted per rule row (the types of `TTypeRelation` up to "other").
inline constexpr std::size_t kRuleRelationTypes = 60;
// Tag keys, values and conditions are cut to this many bytes.
inline constexpr std::size_t kMaxTagBytes = 255;

struct NewTNodeRule {
  std::int32_t Num = 0;
  std::int32_t level = 0;
  std::uint16_t N = kNoFeature;
  std::uint16_t L = kNoFeature;
  std::uint16_t A = kNoFeature;
  std::string NoeudText;
  std::string CheckList;
  std::string FirstKV;                  // first condition of KV, empty for heading rows
  std::string KV;                       // conditions as read
  std::vector<std::string> Conditions;  // KV split at blanks
  std::string Area;                     // "areayes" lets a closed way's area number apply
  bool Highway = false;                 // a row of a highway class (see IsHighwayRowKey)
  std::uint32_t ComptN = 0;
  std::uint32_t ComptL = 0;
  std::uint32_t ComptA = 0;
  std::array<std::uint32_t, kRuleRelationTypes> ComptTypeRelation{};

  bool IsHeading() const noexcept { return FirstKV.empty(); }
};

using RuleList = std::vector<NewTNodeRule>;

// Keys whose rows describe highway classes: a closed way takes such a row's
// area only with area=yes, whatever the row's "areayes" column says.
bool IsHighwayRowKey(std::string_view key) noexcept;

// Reads the rules file into both lists (emptied first). A missing file, a row
// with fewer than 3 columns, a column 1, 2 that is not an integer or a feature
// number (columns 6 to 8, 10 to 12) outside 0..65535 raises BuilderError naming
// the file and line; nothing is kept of a failed load.
void LoadFeatureRules(RuleList& inclusion, RuleList& wildcard, const fs::path& path);
// The same from the text of a rules file; `where` names it in messages.
void LoadFeatureRulesText(RuleList& inclusion, RuleList& wildcard, std::string_view text, const std::string& where);

// Sorts by KV in byte order: a single condition sorts just before the rows that
// start with it and go on with further conditions, so rows sharing a first
// condition are consecutive and the first of them (the base row) has the fewest.
void SortRulesByKV(RuleList& rules);

struct RuleRange {
  std::size_t first = 0;
  std::size_t count = 0;
};
// The rows of a sorted list whose first condition is `condition`.
std::optional<RuleRange> FindRulesByFirstKV(const RuleList& sorted, std::string_view condition);
// The first wildcard row whose first condition is "[key]!=".
std::optional<std::size_t> FindWildcardRule(const RuleList& wildcard, std::string_view key);

// Keeps the first occurrence of each number other than 65535, in order; the
// freed slots at the end become 65535.
void CompactFeatures(TabRulesWord& numbers) noexcept;

// Removes every `number` from the list, keeping the others in order.
void RemoveFeature(TabRulesWord& numbers, std::uint16_t number) noexcept;

}  // namespace tavra::builder
