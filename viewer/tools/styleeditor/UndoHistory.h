// The style editor's undo history: before each stored change a full copy of
// the rule record being edited, with where it lives, the entry it belongs to
// and the map position of that moment. The history points at live records, so
// whoever replaces the rule tables clears it; it keeps the newest 10,000
// entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>

#include "viewer/foundation/style/JosmRuleRecords.h"
#include "viewer/foundation/style/JosmRules.h"

namespace tavra::viewer::styleeditor {

// The group of tabs shown for a kind.
enum class TeditActif : std::uint8_t { AreaLineSymbol, NameLabel, Reference, Tunnel, Bridge, PopulationPlace, Infos };
// The record kind an undo entry holds.
enum class TTypeFeaturesHisto : std::uint8_t { HArea, HLine, HNode, HNodePlace };

// A copy of a record and the live record it is put back into.
template <typename Record>
struct TSavedRule {
  Record Copy;
  Record* Live = nullptr;
};

struct Type_UneRuleZoom {
  TeditActif SEDitActif = TeditActif::AreaLineSymbol;
  std::uint8_t SZoom = 0;
  long double SCenterLo = 0;
  long double SCenterLa = 0;
  std::int32_t SAltitude = 0;
  std::string SStrKey, SStrVal, SEditPngNameText;
  TJosm* SPtrJosm = nullptr;
  std::variant<TSavedRule<Type_RuleAreaNew>, TSavedRule<Type_RuleLineNew>, TSavedRule<Type_RuleNodeNew>,
               TSavedRule<Type_RuleNodePlaceNew>>
      Saved;

  TTypeFeaturesHisto STypeFeatures() const noexcept { return static_cast<TTypeFeaturesHisto>(Saved.index()); }
};

// An entry saving `live` as it is now.
template <typename Record>
Type_UneRuleZoom SaveRule(Record& live) {
  Type_UneRuleZoom e;
  e.Saved = TSavedRule<Record>{live, &live};
  return e;
}

// Copies the saved record back into its live record and links that record
// into the entry again (RuleArea, RuleLine, RuleNode or RuleNodePlacePop).
void PutBack(const Type_UneRuleZoom& entry);

class TUndoHistory {
 public:
  static constexpr std::size_t kMaxEntries = 10'000;

  // Appends an entry; the oldest is dropped when the history is full.
  void Push(Type_UneRuleZoom entry);
  // Takes the newest entry off; nothing when the history is empty.
  std::optional<Type_UneRuleZoom> Pop();
  // Forgets every entry: the records they point at are gone.
  void Clear() noexcept { entries_.clear(); }
  bool Empty() const noexcept { return entries_.empty(); }
  std::size_t Size() const noexcept { return entries_.size(); }
  const Type_UneRuleZoom& Oldest() const { return entries_.front(); }
  // f(copy) for the saved copy of every entry, oldest first (a copy's symbol
  // indices follow the symbol table when it is cleaned).
  template <typename F>
  void ForEachCopy(F&& f) {
    for (Type_UneRuleZoom& e : entries_) std::visit([&](auto& saved) { f(saved.Copy); }, e.Saved);
  }

 private:
  std::deque<Type_UneRuleZoom> entries_;
};

}  // namespace tavra::viewer::styleeditor
