/*
 * Restores saved rule records and keeps the bounded list they wait in. Pop hands out the newest
 * entry, and PutBack writes its copy over the live record; the Link overloads pick the entry's
 * pointer by record type.
 */
#include "viewer/tools/styleeditor/UndoHistory.h"

#include <utility>

namespace tavra::viewer::styleeditor {

namespace {

void Link(TJosm& entry, Type_RuleAreaNew* r) noexcept {
  entry.RuleArea = r;
}
void Link(TJosm& entry, Type_RuleLineNew* r) noexcept {
  entry.RuleLine = r;
}
void Link(TJosm& entry, Type_RuleNodeNew* r) noexcept {
  entry.RuleNode = r;
}
void Link(TJosm& entry, Type_RuleNodePlaceNew* r) noexcept {
  entry.RuleNodePlacePop = r;
}

}  // namespace

void PutBack(const Type_UneRuleZoom& entry) {
  std::visit(
      [&](const auto& saved) {
        // An entry without a live record restores nothing and leaves the links alone.
        if (saved.Live == nullptr) return;
        *saved.Live = saved.Copy;
        if (entry.SPtrJosm != nullptr) Link(*entry.SPtrJosm, saved.Live);
      },
      entry.Saved);
}

void TUndoHistory::Push(Type_UneRuleZoom entry) {
  // Dropping the oldest first keeps the size at 10,000 or less.
  if (entries_.size() >= kMaxEntries) entries_.pop_front();
  entries_.push_back(std::move(entry));
}

std::optional<Type_UneRuleZoom> TUndoHistory::Pop() {
  if (entries_.empty()) return std::nullopt;
  std::optional<Type_UneRuleZoom> last(std::move(entries_.back()));
  entries_.pop_back();
  return last;
}

}  // namespace tavra::viewer::styleeditor
