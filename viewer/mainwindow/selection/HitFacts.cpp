/*
 * Copies what the selection's callers need out of one hit record, and sorts hit types in two
 * separate ways. FactsOf reads through the record's relation pointer once, so its result owns all
 * its strings. RuleKindOf goes by how a hit is drawn and OsmObjectOf by what it is in the data, so
 * a TRelBound hit is a Line to the first and a Relation to the second.
 */
#include "viewer/mainwindow/selection/HitFacts.h"

#include <algorithm>

#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/mapview/MapSelection.h"

namespace tavra::viewer {

HitFacts FactsOf(const TSelectionTavra& hit) {
  HitFacts f;
  f.Type = hit.TypeSelect;
  f.Rule = hit.IdxSelect;
  f.Name = SelectionTextUtf8(hit.NameSelect);
  f.SelectId = hit.SelectID;
  f.Kind = hit.OsmKind;
  f.OsmId = hit.OsmId;
  if (hit.TypeSelect == TTypeSelection::TRelLine) {
    // The relation entry is preferred; without it only the relation type is known and RouteType
    // stays 0.
    if (hit.ID_RelationLine != nullptr) {
      f.RelationType = static_cast<std::uint32_t>(hit.ID_RelationLine->TypeRelation);
      f.RouteType = static_cast<std::uint32_t>(hit.ID_RelationLine->TypeRelationroute);
    } else {
      f.RelationType = hit.DataTypeRelation;
    }
    bool name = false, ref = false;
    const std::size_t n = std::min(hit.DataKey.size(), hit.DataVal.size());
    // The negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // bound.
    for (std::size_t i = 0; i < n && i < static_cast<std::size_t>(std::max(hit.DataComptKeyVal, 0)); ++i) {
      // The flags, not the texts, mark a key as found, so an empty first value still keeps a later
      // one out.
      if (!name && hit.DataKey[i] == u"name") {
        f.RelationName = SelectionTextUtf8(hit.DataVal[i]);
        name = true;
      } else if (!ref && hit.DataKey[i] == u"ref") {
        f.RelationRef = SelectionTextUtf8(hit.DataVal[i]);
        ref = true;
      }
    }
  }
  return f;
}

std::optional<StyleKind> RuleKindOf(TTypeSelection type) noexcept {
  switch (type) {
    case TTypeSelection::TNodePoint:
    case TTypeSelection::TNodePointPlace:
      return StyleKind::Node;
    case TTypeSelection::TwayLine:
    case TTypeSelection::TRelBound:
      return StyleKind::Line;
    case TTypeSelection::TWayPoly:
    case TTypeSelection::TRelPoly:
      return StyleKind::Area;
    default:
      return std::nullopt;
  }
}

OsmObject OsmObjectOf(const TSelectionTavra& selection) noexcept {
  if (selection.OsmKind != TOsmKind::None) return {selection.OsmKind, selection.OsmId};
  // A record the search did not mark: its kind follows from its type.
  switch (selection.TypeSelect) {
    case TTypeSelection::TNodePoint:
    case TTypeSelection::TNodePointPlace:
      return {TOsmKind::Node, selection.SelectID};
    case TTypeSelection::TwayLine:
    case TTypeSelection::TWayPoly:
      return {TOsmKind::Way, selection.SelectID};
    case TTypeSelection::TRelPoly:
    case TTypeSelection::TRelLine:
    case TTypeSelection::TRelBound:
      return {TOsmKind::Relation, selection.SelectID};
    default:
      return {};
  }
}

std::string_view OsmObjectPath(TOsmKind kind) noexcept {
  return kind == TOsmKind::None ? std::string_view() : OsmKindName(kind, TTypeSelection::TNone);
}

}  // namespace tavra::viewer
