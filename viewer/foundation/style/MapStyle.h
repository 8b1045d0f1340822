// The style a map draws with: the rule tables of areas, lines and nodes, their
// drawing-order lists and the per-zoom rule records the entries point to. The
// owner of a map (the main window, a headless render, a tool, a test) owns its
// style and hands it to the map control, so two controls can draw with two
// styles at once. The symbol table stays the program's own. A read of a style
// tree fills one (VtsFile.h) and its install hands it to the map whole.
#pragma once

#include <memory>
#include <vector>

#include "viewer/foundation/style/JosmRules.h"

namespace tavra::viewer {

class TMapStyle {
 public:
  TMapStyle() = default;
  // The order lists and the entries point into the tables and records: a
  // copy would point into the original. A move keeps every address.
  TMapStyle(const TMapStyle&) = delete;
  TMapStyle& operator=(const TMapStyle&) = delete;
  TMapStyle(TMapStyle&&) = default;
  TMapStyle& operator=(TMapStyle&&) = default;

  // The rule tables. The loader appends entries and records as it reads the
  // style tree (the tables grow with what is read: there is no fixed room),
  // then sorts the three tables by Idx and builds the order lists.
  TabJosm AreaRules, LineRules, NodeRules;
  PtTabJosm AreaRuleOrder, LineRuleOrder, NodeRuleOrder;
  std::vector<std::unique_ptr<Type_RuleAreaNew>> AreaRuleRecords;
  std::vector<std::unique_ptr<Type_RuleLineNew>> LineRuleRecords;
  std::vector<std::unique_ptr<Type_RuleNodeNew>> NodeRuleRecords;
  std::vector<std::unique_ptr<Type_RuleNodePlaceNew>> PlaceRuleRecords;
  // The relief's area rule, set by every install of a style tree (none before).
  Type_RuleAreaNew* ReliefAreaRule = nullptr;

  // No area and no line rule: nothing would be drawn.
  bool Empty() const noexcept { return AreaRules.empty() && LineRules.empty(); }

  // The line-rule entry of the coast line, looked up by its feature number in
  // the sorted line table (never by position: how many line numbers lie below
  // it depends on the catalogue); none when the style has no such rule.
  PTJosm CoastLineRule() noexcept;
};

// Frees the program's symbol table, then every rule record of `style`, and
// clears the order lists that point into its tables.
void FreeRuleRecords(TMapStyle& style) noexcept;

}  // namespace tavra::viewer
