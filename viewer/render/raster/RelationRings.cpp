// Rings of relation areas: member ways joined into rings where the relation
// says a ring continues, projected and clipped like single polygons, noted as
// the relation's rings in the paint's notes and (for drawing) added to one
// crossing buffer so that inner rings cut holes by parity.
#include <memory>

#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/RasterSettings.h"

namespace tavra::viewer {

bool TTracePoly::CollectRelationRings(TChainStoreBis& chain, const TosmRelArea& rel, const TRect& clip, bool addEdges) {
  TPixelRings* rings = paintNotes_ != nullptr ? &paintNotes_->NewRings(rel) : nullptr;
  const auto pairOf = [&](std::int32_t i) {
    return static_cast<std::size_t>(i) < rel.TabSI.size() ? rel.TabSI[static_cast<std::size_t>(i)] : TSIPair{};
  };
  bool added = false;
  const std::int32_t count = chain.Count();
  for (std::int32_t i = 0; i < count; ++i) {
    TPointStoreBis* member = chain.At(i);
    if (!pairOf(i).Continues) {
      if (member != nullptr) {
        added = ProjectPolygonRings(*member, ProjectKindOf(*member), clip, addEdges, rings) || added;
      }
      continue;
    }
    // Members i .. last form one ring, each taken in its own direction.
    TPointStoreBis joined;
    bool boxSet = false;
    for (;; ++i) {
      if (TPointStoreBis* part = chain.At(i)) {
        joined.AddTpts(*part, pairOf(i).Reversed);
        joined.BoxWH = boxSet ? UnionBoxWHFlat(joined.BoxWH, part->BoxWH) : part->BoxWH;
        boxSet = true;
      }
      if (!pairOf(i).Continues || i + 1 >= count) break;
    }
    added = ProjectPolygonRings(joined, ProjectKindOf(joined), clip, addEdges, rings) || added;
  }
  return added;
}

bool TTracePoly::AddRelationRings(TChainStoreBis& chain, const TosmRelArea& rel) {
  ResetCrossings();
  return CollectRelationRings(chain, rel, FSettings->ClpRect, true);
}

bool TTracePoly::GaPointsPolygon(TChainStoreBis& poly, bool multi, const TosmRelArea& uneRel) {
  if (poly.Count() == 0 || !multi) return false;
  return CollectRelationRings(poly, uneRel, FSettings->ClpRectWide, false);
}

}  // namespace tavra::viewer
