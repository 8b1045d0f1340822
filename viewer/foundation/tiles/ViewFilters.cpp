/*
 * Answers which relation types, route types and label languages a map shows from relaxed atomics,
 * so two calls in a row may see different settings.
 */
#include "viewer/foundation/tiles/ViewFilters.h"

namespace tavra::viewer {

bool TViewFilters::RelationTypeShown(unsigned ordinal) const noexcept {
  // The range test must come first: shifting a 64-bit value by 64 or more is undefined.
  return ordinal < 64 && ((RelationTypeSwitches.load(std::memory_order_relaxed) >> ordinal) & 1u) != 0;
}

bool TViewFilters::RouteTypeShown(unsigned ordinal) const noexcept {
  return ordinal < 32 && ((RouteTypeSwitches.load(std::memory_order_relaxed) >> ordinal) & 1u) != 0;
}

std::string_view TViewFilters::FirstLanguageKey() const noexcept {
  return LabelLanguageKey(LabelLanguage1.load(std::memory_order_relaxed));
}

std::string_view TViewFilters::SecondLanguageKey() const noexcept {
  return LabelLanguageKey(LabelLanguage2.load(std::memory_order_relaxed));
}

const TViewFilters& DefaultViewFilters() noexcept {
  static const TViewFilters filters;
  return filters;
}

}  // namespace tavra::viewer
