// What one map shows of its tiles: the element kinds, relation kinds and route
// kinds switched on in the feature tree, and the two label languages. The
// tile cache owns one (so each map control has its own) and every tile it
// holds classifies with it: a load task reads it while the GUI thread may
// change it, so each value is one atomic. The drawing passes and the label
// pass of the same map read it too.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/foundation/style/LabelLanguages.h"

namespace tavra::viewer {

inline constexpr std::uint8_t kAllElementKinds = kShowLines | kShowAreas | kShowRelations | kShowLabels;

class TViewFilters {
 public:
  TViewFilters() = default;
  TViewFilters(const TViewFilters&) = delete;
  TViewFilters& operator=(const TViewFilters&) = delete;

  // Element kinds shown: kShowLines, kShowAreas, kShowRelations, kShowLabels.
  std::atomic<std::uint8_t> ElementKindSwitches{kAllElementKinds};
  // Relation kinds and route kinds shown, bit i for ordinal i (TTypeRelation
  // and TTypeRelationRoute). Ordinals beyond 63 (relations) and 31 (routes)
  // are never shown.
  std::atomic<std::uint64_t> RelationTypeSwitches{kDefaultRelationTypeSwitches};
  std::atomic<std::uint32_t> RouteTypeSwitches{kDefaultRouteTypeSwitches};
  // Indexes into LangPays of the first and second label language.
  std::atomic<std::uint8_t> LabelLanguage1{kDefaultLabelLanguage1};
  std::atomic<std::uint8_t> LabelLanguage2{kDefaultLabelLanguage2};

  // Every bit of `kinds` is switched on.
  bool Shows(std::uint8_t kinds) const noexcept {
    return (ElementKindSwitches.load(std::memory_order_relaxed) & kinds) == kinds;
  }
  bool RelationTypeShown(unsigned ordinal) const noexcept;
  bool RouteTypeShown(unsigned ordinal) const noexcept;
  // The tag keys of the two label languages.
  std::string_view FirstLanguageKey() const noexcept;
  std::string_view SecondLanguageKey() const noexcept;
};

// The filters of a tile that no cache holds: everything at its start value.
const TViewFilters& DefaultViewFilters() noexcept;

}  // namespace tavra::viewer
