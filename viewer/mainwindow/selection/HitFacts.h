// What the selection's menus, hints and panel read of one hit of the map
// control's hit search: its kind, rule, name and id, the OSM object it stands
// for and, for a line relation, its types and "name" and "ref" tags. Taken
// from the hit record at once, so no tile pointer is read later.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/foundation/style/StyleTree.h"
#include "viewer/mapview/SelectionTavra.h"

namespace tavra::viewer {

struct HitFacts {
  TTypeSelection Type = TTypeSelection::TNone;
  std::uint16_t Rule = 0;  // the style rule's feature number (IdxSelect)
  std::string Name;        // UTF-8 (NameSelect)
  std::int64_t SelectId = -1;
  TOsmKind Kind = TOsmKind::None;
  std::int64_t OsmId = -1;
  std::uint32_t RelationType = 0;         // line relations: TTypeRelation ordinal
  std::uint32_t RouteType = 0;            // line relations: TTypeRelationRoute ordinal
  std::string RelationName, RelationRef;  // line relations: first "name" and "ref" tag values
};

// The facts of a hit record (reads the line relation's entry, which is live
// right after the search that filled the record).
HitFacts FactsOf(const TSelectionTavra& hit);

// The rule kind whose table and rendering-order list give the kind text of
// a hit of this type; none for line relations, shapes and no selection.
std::optional<StyleKind> RuleKindOf(TTypeSelection type) noexcept;

// The kind text of a rule: the rendering-order list's item at the position
// of the rule with that feature number; none when no rule has it.
using KindTextLookup = std::function<std::optional<std::string>(StyleKind kind, std::uint16_t rule)>;

// The OSM object a selection names in links and editor requests: the kind
// and id the hit search recorded (a label point names its way or relation).
struct OsmObject {
  TOsmKind Kind = TOsmKind::None;
  std::int64_t Id = -1;
};
OsmObject OsmObjectOf(const TSelectionTavra& selection) noexcept;
// "node", "way" or "relation"; empty for none.
std::string_view OsmObjectPath(TOsmKind kind) noexcept;

}  // namespace tavra::viewer
