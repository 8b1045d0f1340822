#include "viewer/mapview/FeatureDrawer.h"

#include <algorithm>

#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/RuleColour.h"

namespace tavra::viewer {

void TRasterFeatureDrawer::DrawPolygon(TTracePoly& t, TCarOsmFeature& feature, TosmRelArea* relation,
                                       std::int32_t zoom) {
  t.DrawPolygon(feature, relation != nullptr, relation, zoom);
}

void TRasterFeatureDrawer::ProjectRelationRings(TTracePoly& t, TCarOsmFeature& feature, TosmRelArea& relation) {
  if (feature.ChainFeature) t.GaPointsPolygon(*feature.ChainFeature, true, relation);
}

void TRasterFeatureDrawer::DrawLines(TTracePoly& t, TCarOsmFeature& feature, TLineObjects which, std::int32_t zoom) {
  switch (which) {
    case TLineObjects::Visible:
      t.DrawPolyLineTileOSM(feature, zoom);
      break;
    case TLineObjects::VisibleNoTunnel:
      t.DrawPolyLineTileOSMSaufTunnel(feature, zoom);
      break;
    case TLineObjects::Tunnels:
      t.DrawPolyLineTunnelBridge(feature, true, zoom);
      break;
  }
}

void TRasterFeatureDrawer::DrawBridges(TTracePoly& t, std::span<TCarOsmFeature* const> entries, std::uint16_t rule,
                                       std::int32_t zoom, std::int8_t layer) {
  t.DrawBridgeAllTile(entries, rule, zoom, layer);
}

void TRasterFeatureDrawer::DrawMaskLine(TTracePoly& t, TChainStoreBis& chain, std::int32_t width) {
  t.DrawMaskLine(chain, width);
}

void TRasterFeatureDrawer::DrawLineColour(TTracePoly& t, TChainStoreBis& chain, std::uint32_t colour,
                                          std::int32_t width) {
  t.DrawPolyLineCoul(chain, colour, width);
}

void TRasterFeatureDrawer::DrawChainRange(TTracePoly& t, TChainStoreBase& chain, std::int32_t first, std::int32_t last,
                                          std::uint32_t colour, std::int32_t width) {
  t.DrawPolyLineCoulBaseDebFin(chain, first, last, colour, width, false);
}

std::int32_t TRasterFeatureDrawer::WidestStroke(const TMapStyle& style, std::int32_t zoom) const {
  const std::size_t z = RuleZoomIndex(zoom);
  std::int32_t widest = 1;
  for (const auto& rule : style.LineRuleRecords) {
    if (!rule) continue;
    const std::int32_t casing = 2 * rule->SizeCasing[z] + 2 * rule->BridgeSizeCasing[z];
    widest = std::max({widest, rule->WidthSize[z] + casing, std::int32_t{rule->DotWidthSize[z]},
                       std::int32_t{rule->BridgeWidthCenterLine[z]}});
  }
  for (const auto& rule : style.AreaRuleRecords) {
    if (rule) widest = std::max<std::int32_t>(widest, rule->WidthContour[z]);
  }
  return widest;
}

}  // namespace tavra::viewer
