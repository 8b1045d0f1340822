#include "viewer/mapview/FeatureDrawer.h"

#include <algorithm>

#include "viewer/foundation/TMapTileOSM.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/RuleColour.h"

namespace tavra::viewer {

namespace {

std::size_t ZoomSlot(std::int32_t zoom) noexcept {
  return RuleZoomIndex(zoom);
}

// Area styles whose outline is stroked from the objects' segments.
bool StyleHasOutline(const Type_RuleAreaNew& area, std::int32_t zoom) noexcept {
  const auto style = static_cast<Enum_AreaGraphStyle>(static_cast<std::uint8_t>(area.GraphStyle[ZoomSlot(zoom)]) & 0x7F);
  return AreaOutlineOnly || style == Enum_AreaGraphStyle::EContour || style == Enum_AreaGraphStyle::EHash ||
         style == Enum_AreaGraphStyle::EFillContour;
}

// Loads the chain's objects of `select` and strokes them by the rule; a full
// segment table is stroked and emptied, and loading goes on where it stopped.
template <typename Stroke>
void LoadAndStroke(TTracePoly& t, TChainStoreBis& chain, bool tag, TLineSelect select, Stroke&& stroke) {
  TChainLoadResult r = t.LoadChainLines(chain, tag, select);
  while (r.Full) {
    stroke();
    t.ResetSegments();
    r = t.LoadChainLines(chain, tag, select, r);
  }
  if (t.ComptSeg > 0) stroke();
  t.ResetSegments();
}

}  // namespace

void TRasterFeatureDrawer::DrawPolygon(TTracePoly& t, TCarOsmFeature& feature, TosmRelArea* relation,
                                       std::int32_t zoom) {
  if (!feature.ChainFeature || feature.Tag == nullptr || feature.Tag->RuleArea == nullptr) return;
  TChainStoreBis& chain = *feature.ChainFeature;
  const Type_RuleAreaNew& rule = *feature.Tag->RuleArea;
  const bool tag = feature.Tag->visible;
  const bool outline = StyleHasOutline(rule, zoom);
  if (relation != nullptr) {
    if (!t.AddRelationRings(chain, *relation)) return;
    if (outline) {
      TChainLoadResult r = t.LoadChainLines(chain, tag, TLineSelect::Forced);
      if (r.Full) t.ResetSegments();  // an outline too long for the table is left out
    }
    const bool noStyle = relation->PtRel != nullptr &&
                         std::find(NoStyleRelationIds.begin(), NoStyleRelationIds.end(), relation->PtRel->Id) !=
                             NoStyleRelationIds.end();
    if (!noStyle) t.DrawPolygonFeature(rule, zoom);
    t.ResetSegments();
    return;
  }
  for (std::int32_t i = 0; i < chain.Count(); ++i) {
    if (!t.AddChainPolygon(chain, i, tag)) continue;
    if (outline) t.LoadChainLine(chain, i, tag, true);
    t.DrawPolygonFeature(rule, zoom);
    t.ResetSegments();
  }
}

void TRasterFeatureDrawer::ProjectRelationRings(TTracePoly& t, TCarOsmFeature& feature, TosmRelArea& relation) {
  if (feature.ChainFeature) t.GaPointsPolygon(*feature.ChainFeature, true, relation);
}

void TRasterFeatureDrawer::DrawLines(TTracePoly& t, TCarOsmFeature& feature, TLineObjects which, std::int32_t zoom) {
  if (!feature.ChainFeature || feature.Tag == nullptr || feature.Tag->RuleLine == nullptr) return;
  const Type_RuleLineNew& rule = *feature.Tag->RuleLine;
  const bool tag = feature.Tag->visible;
  switch (which) {
    case TLineObjects::Visible: {
      // Water lines and coast lines are drawn whatever their objects say.
      const bool all = feature.Tag->Idx == 101 || feature.Tag->Idx == 106;
      LoadAndStroke(t, *feature.ChainFeature, tag, all ? TLineSelect::Forced : TLineSelect::Tagged,
                    [&] { t.DrawPolyLineWithFeature(rule, zoom); });
      break;
    }
    case TLineObjects::VisibleNoTunnel:
      LoadAndStroke(t, *feature.ChainFeature, tag, TLineSelect::TaggedNoTunnel,
                    [&] { t.DrawPolyLineWithFeature(rule, zoom); });
      break;
    case TLineObjects::Tunnels:
      t.WriteONreserved_1 = false;
      LoadAndStroke(t, *feature.ChainFeature, tag, TLineSelect::Tagged,
                    [&] { t.DrawPolyLineFeatureTunnelBridge(rule, true, zoom); });
      break;
  }
}

void TRasterFeatureDrawer::DrawBridges(TTracePoly& t, TMapTileOSM& tiles, std::uint16_t rule, std::int32_t zoom,
                                       std::int8_t layer) {
  t.ResetSegments();
  const Type_RuleLineNew* record = nullptr;
  for (int k = 0; k < tiles.CountTileReady; ++k) {
    MapTileOSM* tile = tiles.TileListReady[static_cast<std::size_t>(k)];
    std::uint16_t idx = 0;
    if (tile == nullptr || tile->MaxBridgeLayer < layer || !tile->SearchIdxBridge(rule, idx)) continue;
    TCarOsmFeature& entry = *tile->JOsmLineBridge[idx];
    if (!entry.ChainFeature) continue;
    if (record == nullptr && entry.Tag != nullptr) record = entry.Tag->RuleLine;
    TChainStoreBis& chain = *entry.ChainFeature;
    for (std::int32_t i = 0; i < chain.Count(); ++i) {
      TPointStoreBis* object = chain.At(i);
      if (object == nullptr || !object->Affich || object->LayerBridge != layer || object->Count() < 2) continue;
      const TLineAddResult added = t.AddStoreObjectLine(*object, ProjectKindOf(*object));
      if (added.Full && record != nullptr) {
        t.DrawPolyLineFeatureTunnelBridge(*record, false, zoom);
        t.ResetSegments();
      }
    }
  }
  if (record != nullptr && t.ComptSeg > 0) t.DrawPolyLineFeatureTunnelBridge(*record, false, zoom);
  t.ResetSegments();
}

void TRasterFeatureDrawer::DrawMaskLine(TTracePoly& t, TChainStoreBis& chain, std::int32_t width) {
  LoadAndStroke(t, chain, true, TLineSelect::All, [&] { t.StrokeMask(width); });
}

void TRasterFeatureDrawer::DrawLineColour(TTracePoly& t, TChainStoreBis& chain, std::uint32_t colour,
                                          std::int32_t width) {
  LoadAndStroke(t, chain, true, TLineSelect::All, [&] {
    if (width > 1) t.MarkJoinSides();
    t.StrokeColor(colour, width);
  });
}

void TRasterFeatureDrawer::DrawChainRange(TTracePoly& t, TChainStoreBase& chain, std::int32_t first,
                                          std::int32_t last, std::uint32_t colour, std::int32_t width) {
  TChainLoadResult r = t.LoadChainRange(chain, first, last);
  const auto stroke = [&] {
    if (width > 1) t.MarkJoinSides();
    t.StrokeColor(colour, width);
  };
  while (r.Full) {
    stroke();
    t.ResetSegments();
    r = t.LoadChainRange(chain, first, last, r);
  }
  if (t.ComptSeg > 0) stroke();
  t.ResetSegments();
}

std::int32_t TRasterFeatureDrawer::WidestStroke(std::int32_t zoom) const {
  const std::size_t z = ZoomSlot(zoom);
  std::int32_t widest = 1;
  for (const auto& rule : LineRuleRecords) {
    if (!rule) continue;
    const std::int32_t casing = 2 * rule->SizeCasing[z] + 2 * rule->BridgeSizeCasing[z];
    widest = std::max({widest, rule->WidthSize[z] + casing, std::int32_t{rule->DotWidthSize[z]},
                       std::int32_t{rule->BridgeWidthCenterLine[z]}});
  }
  for (const auto& rule : AreaRuleRecords) {
    if (rule) widest = std::max<std::int32_t>(widest, rule->WidthContour[z]);
  }
  return widest;
}

}  // namespace tavra::viewer
