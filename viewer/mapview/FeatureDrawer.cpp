/*
 * Passes the OSM passes' drawing requests on to the free functions that carry them out, choosing
 * among them where the request names a kind of line object. It also works out the widest stroke a
 * style can give at a zoom. The drawer has no fields, so what persists between calls lies in the
 * objects passed in.
 */
#include "viewer/mapview/FeatureDrawer.h"

#include <algorithm>

#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/mapview/tiledraw/ChainStrokes.h"
#include "viewer/mapview/tiledraw/RelationRings.h"
#include "viewer/mapview/tiledraw/TileRuleDrawing.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/RuleColour.h"

namespace tavra::viewer {

void TRasterFeatureDrawer::DrawPolygon(TTracePoly& t, TCarOsmFeature& feature, TosmRelArea* relation,
                                       std::int32_t zoom) {
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // free function.
  viewer::DrawPolygon(t, feature, relation, NoStyleRelationIds, zoom);
}

void TRasterFeatureDrawer::ProjectRelationRings(TTracePoly& t, TCarOsmFeature& feature, TosmRelArea& relation) {
  // A feature without a chain has no rings to project and is passed over.
  if (feature.ChainFeature) GaPointsPolygon(t, *feature.ChainFeature, true, relation);
}

void TRasterFeatureDrawer::DrawLines(TTracePoly& t, TCarOsmFeature& feature, TLineObjects which, std::int32_t zoom) {
  // There is no default, so a new enumerator draws nothing until it gets a case here.
  switch (which) {
    case TLineObjects::Visible:
      DrawPolyLineTileOSM(t, feature, zoom);
      break;
    case TLineObjects::VisibleNoTunnel:
      DrawPolyLineTileOSMSaufTunnel(t, feature, zoom);
      break;
    case TLineObjects::Tunnels:
      DrawPolyLineTunnelBridge(t, feature, true, zoom);
      break;
  }
}

void TRasterFeatureDrawer::DrawBridges(TTracePoly& t, std::span<TCarOsmFeature* const> entries, std::uint16_t rule,
                                       std::int32_t zoom, std::int8_t layer) {
  DrawBridgeAllTile(t, entries, rule, zoom, layer);
}

void TRasterFeatureDrawer::DrawMaskLine(TTracePoly& t, TChainStoreBis& chain, std::int32_t width) {
  viewer::DrawMaskLine(t, chain, width);
}

void TRasterFeatureDrawer::DrawLineColour(TTracePoly& t, TChainStoreBis& chain, std::uint32_t colour,
                                          std::int32_t width) {
  DrawPolyLineCoul(t, chain, colour, width);
}

void TRasterFeatureDrawer::DrawChainRange(TTracePoly& t, TChainStoreBase& chain, std::int32_t first, std::int32_t last,
                                          std::uint32_t colour, std::int32_t width) {
  DrawPolyLineCoulBaseDebFin(t, chain, first, last, colour, width, false);
}

std::int32_t TRasterFeatureDrawer::WidestStroke(const TMapStyle& style, std::int32_t zoom) const {
  const std::size_t z = RuleZoomIndex(zoom);
  // The result is at least 1, even for a style without rules.
  std::int32_t widest = 1;
  for (const auto& rule : style.LineRuleRecords) {
    if (!rule) continue;
    // A casing shows on both sides, hence the doubling. Line and bridge casings are added
    // together: width 6 with casings 1 and 2 counts as 6 + 2 + 4 = 12.
    const std::int32_t casing = 2 * rule->SizeCasing[z] + 2 * rule->BridgeSizeCasing[z];
    // Dots and the bridge centre line are compared without a casing. The braces bring the values
    // to one type, which the list form of std::max requires.
    widest = std::max({widest, rule->WidthSize[z] + casing, std::int32_t{rule->DotWidthSize[z]},
                       std::int32_t{rule->BridgeWidthCenterLine[z]}});
  }
  for (const auto& rule : style.AreaRuleRecords) {
    if (rule) widest = std::max<std::int32_t>(widest, rule->WidthContour[z]);
  }
  return widest;
}

}  // namespace tavra::viewer
