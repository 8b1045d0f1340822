/*
 * Turns the member ways of a relation into rings, joining consecutive members while their pair
 * says the ring continues. Both entry points share one collector: one clips to ClpRect and adds
 * edges for drawing, the other clips to ClpRectWide and only notes the rings.
 */
#include "viewer/mapview/tiledraw/RelationRings.h"

#include <memory>

#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/mapview/tiledraw/ChainLoaders.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/RasterSettings.h"

namespace tavra::viewer {

namespace {

bool CollectRelationRings(TTracePoly& t, TChainStoreBis& chain, const TosmRelArea& rel, const TRect& clip,
                          bool addEdges) {
  TPixelRings* rings = t.PaintNotes() != nullptr ? &t.PaintNotes()->NewRings(rel) : nullptr;
  // Members beyond the end of TabSI get a default pair.
  const auto pairOf = [&](std::int32_t i) {
    return static_cast<std::size_t>(i) < rel.TabSI.size() ? rel.TabSI[static_cast<std::size_t>(i)] : TSIPair{};
  };
  bool added = false;
  const std::int32_t count = chain.Count();
  for (std::int32_t i = 0; i < count; ++i) {
    TPointStoreBis* member = chain.At(i);
    if (!pairOf(i).Continues) {
      if (member != nullptr) {
        added = ProjectPolygonRings(t, *member, ProjectKindOf(*member), clip, addEdges, rings) || added;
      }
      continue;
    }
    // Members i .. last form one ring, each taken in its own direction.
    TPointStoreBis joined;
    bool boxSet = false;
    // With Continues set on members 0 and 1 but not on 2, all three join and the outer loop goes
    // on at 3. The last member closes the ring even if its pair continues.
    for (;; ++i) {
      if (TPointStoreBis* part = chain.At(i)) {
        joined.AddTpts(*part, pairOf(i).Reversed);
        joined.BoxWH = boxSet ? UnionBoxWHFlat(joined.BoxWH, part->BoxWH) : part->BoxWH;
        boxSet = true;
      }
      if (!pairOf(i).Continues || i + 1 >= count) break;
    }
    added = ProjectPolygonRings(t, joined, ProjectKindOf(joined), clip, addEdges, rings) || added;
  }
  return added;
}

}  // namespace

bool AddRelationRings(TTracePoly& t, TChainStoreBis& chain, const TosmRelArea& rel) {
  t.ResetCrossings();
  return CollectRelationRings(t, chain, rel, t.Settings().ClpRect, true);
}

bool GaPointsPolygon(TTracePoly& t, TChainStoreBis& poly, bool multi, const TosmRelArea& uneRel) {
  // The crossings are left untouched, as no edges are added.
  if (poly.Count() == 0 || !multi) return false;
  return CollectRelationRings(t, poly, uneRel, t.Settings().ClpRectWide, false);
}

}  // namespace tavra::viewer
