/*
 * Turns the text of a rules file into two lists and looks rows up in them. LoadFeatureRules checks
 * the path and hands the file's text to LoadFeatureRulesText, which parses it line by line and
 * sends a row with "!=" in its conditions to the wildcard list and any other row to the inclusion
 * list. FindRulesByFirstKV needs its list to be sorted by SortRulesByKV first, while
 * FindWildcardRule scans in list order. CompactFeatures and RemoveFeature work on fixed-size
 * number lists and need no rules.
 */
#include "builder/features/FeatureRules.h"

#include <algorithm>

#include "UnitCommune/FeatureTable.h"
#include "builder/BuilderError.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder {

namespace {

// Runs of blanks give no empty conditions. "[highway]=primary [oneway]=yes" is cut at position 17;
// the second search starts at 18 and finds no blank, so the rest becomes the last condition.
std::vector<std::string> SplitConditions(std::string_view kv) {
  std::vector<std::string> conditions;
  std::size_t start = 0;
  while (start < kv.size()) {
    std::size_t blank = kv.find(' ', start);
    if (blank == std::string_view::npos) blank = kv.size();
    if (blank > start) conditions.emplace_back(kv.substr(start, blank - start));
    start = blank + 1;
  }
  return conditions;
}

// The key of a condition "[key]=value" or "[key]!=".
std::string_view ConditionKey(std::string_view condition) {
  // The result points into the condition's own text. For "[highway]=primary" the bracket closes at
  // 8, so 7 characters from position 1 are the key.
  if (condition.empty() || condition.front() != '[') return {};
  const std::size_t close = condition.find(']');
  return close == std::string_view::npos ? std::string_view{} : condition.substr(1, close - 1);
}

}  // namespace

bool IsHighwayRowKey(std::string_view key) noexcept {
  return key == "highway" || key == "tracktype" || key == "bicycle_road";
}

void LoadFeatureRulesText(RuleList& inclusion, RuleList& wildcard, std::string_view text, const std::string& where) {
  // Rows collect in local lists that replace the caller's at the end, so a row that throws leaves
  // the caller's lists as they were.
  RuleList included, wild;
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Counted before empty lines are skipped, so messages give the line's true place in the file.
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    std::string problem;
    const std::optional<pbf::FeatureTableRow> row = pbf::ParseFeatureTableRow(line, where, lineNumber, problem);
    if (!row) throw BuilderError(problem);
    const std::string_view t = pbf::TrimmedColumn(row->KV);

    NewTNodeRule rule;
    rule.Num = row->Num;
    rule.level = row->level;
    rule.NoeudText = std::string(row->NoeudText);
    rule.KV = std::string(row->KV);
    rule.CheckList = std::string(row->CheckList);
    // A row without numbers keeps an empty FirstKV, which makes IsHeading true, and keeps
    // kNoFeature in N, L and A.
    if (row->HasNumbers) {
      rule.N = row->N;
      rule.L = row->L;
      rule.A = row->A;
      rule.FirstKV = std::string(t.substr(0, t.find(' ')));
      rule.Conditions = SplitConditions(t);
      rule.Highway = std::any_of(rule.Conditions.begin(), rule.Conditions.end(),
                                 [](const std::string& c) { return IsHighwayRowKey(ConditionKey(c)); });
      rule.Area = std::string(row->Area);
    }
    (t.find("!=") != std::string_view::npos ? wild : included).push_back(std::move(rule));
  }
  inclusion = std::move(included);
  wildcard = std::move(wild);
}

void LoadFeatureRules(RuleList& inclusion, RuleList& wildcard, const fs::path& path) {
  if (!fs::is_regular_file(path)) throw BuilderError("rules file " + path.string() + " is missing");
  LoadFeatureRulesText(inclusion, wildcard, ReadWholeFile(path), path.string());
}

void SortRulesByKV(RuleList& rules) {
  // Rows of equal KV keep their file order.
  std::stable_sort(rules.begin(), rules.end(),
                   [](const NewTNodeRule& a, const NewTNodeRule& b) { return a.KV < b.KV; });
}

std::optional<RuleRange> FindRulesByFirstKV(const RuleList& sorted, std::string_view condition) {
  // Rows sharing a first condition are consecutive and in first-condition order,
  // heading rows (empty first condition) sorting first.
  const auto below = [](const NewTNodeRule& rule, std::string_view c) { return rule.FirstKV < c; };
  // With first conditions "", "[a]=1", "[a]=1", "[b]=2", the search for "[a]=1" lands on row 1 and
  // the walk counts 2 rows.
  const auto first = std::lower_bound(sorted.begin(), sorted.end(), condition, below);
  auto last = first;
  while (last != sorted.end() && last->FirstKV == condition) ++last;
  if (first == last) return std::nullopt;
  return RuleRange{static_cast<std::size_t>(first - sorted.begin()), static_cast<std::size_t>(last - first)};
}

std::optional<std::size_t> FindWildcardRule(const RuleList& wildcard, std::string_view key) {
  for (std::size_t i = 0; i < wildcard.size(); ++i) {
    const std::string& f = wildcard[i].FirstKV;
    // The 4 extra characters are the opening bracket and "]!=": the key "name" matches just the 8
    // characters of "[name]!=".
    if (f.size() == key.size() + 4 && f.starts_with('[') && f.compare(1, key.size(), key) == 0 && f.ends_with("]!=")) {
      return i;
    }
  }
  return std::nullopt;
}

void CompactFeatures(TabRulesWord& numbers) noexcept {
  TabRulesWord result = kNoFeatures;
  std::size_t count = 0;
  for (const std::uint16_t n : numbers) {
    if (n == kNoFeature) continue;
    // Only the filled part is searched: 5, 65535, 5, 7 becomes 5, 7 and then 65535 in the freed
    // slots.
    if (std::find(result.begin(), result.begin() + count, n) != result.begin() + count) continue;
    result[count++] = n;
  }
  numbers = result;
}

void RemoveFeature(TabRulesWord& numbers, std::uint16_t number) noexcept {
  TabRulesWord result = kNoFeatures;
  std::size_t count = 0;
  for (const std::uint16_t n : numbers)
    if (n != number) result[count++] = n;
  numbers = result;
}

}  // namespace tavra::builder
