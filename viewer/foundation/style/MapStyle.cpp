/*
 * Finds the coast line's rule in a style and empties a style of its rule records while keeping the
 * rule entries.
 */
#include "viewer/foundation/style/MapStyle.h"

#include "viewer/foundation/style/SymbolTable.h"

namespace tavra::viewer {

PTJosm TMapStyle::CoastLineRule() noexcept {
  std::size_t i = 0;
  return SearchJosmIdx(LineRules, kCoastLineFeature, i) ? &LineRules[i] : nullptr;
}

// The entries' pointers are cleared before the record lists that own their targets, so no entry is
// left pointing at a freed record.
void FreeRuleRecords(TMapStyle& style) noexcept {
  FreeSymbolTable();
  for (TabJosm* t : {&style.AreaRules, &style.LineRules, &style.NodeRules}) {
    for (TJosm& j : *t) {
      j.RuleArea = nullptr;
      j.RuleLine = nullptr;
      j.RuleNode = nullptr;
      j.RuleNodePlacePop = nullptr;
    }
  }
  style.AreaRuleOrder.clear();
  style.LineRuleOrder.clear();
  style.NodeRuleOrder.clear();
  style.AreaRuleRecords.clear();
  style.LineRuleRecords.clear();
  style.NodeRuleRecords.clear();
  style.PlaceRuleRecords.clear();
  style.ReliefAreaRule = nullptr;
}

}  // namespace tavra::viewer
