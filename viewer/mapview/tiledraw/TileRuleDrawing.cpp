// Collectors of the map view's passes: the objects of one style rule in one
// tile (or, for bridges, in every ready tile: the pass gathers the entries)
// are loaded into the segment table or the crossing buffer and drawn with
// the rule at the active zoom.
// A full segment table is stroked and the loading resumes where it stopped,
// so a dense rule or a large bridge set is drawn whole.
#include "viewer/mapview/tiledraw/TileRuleDrawing.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/mapview/tiledraw/BandShapes.h"
#include "viewer/mapview/tiledraw/ChainLoaders.h"
#include "viewer/mapview/tiledraw/RelationRings.h"
#include "viewer/render/raster/RuleColour.h"
#include "viewer/render/raster/SegmentBatches.h"

namespace tavra::viewer {

namespace {

// Rules whose objects are all drawn, whatever their display flags.
constexpr std::uint16_t kRuleDrawAll1 = 101;
constexpr std::uint16_t kRuleDrawAll2 = 106;

// One object from an empty table; notes whether it was drawn.
template <typename Stroke>
bool StrokeObjectLine(TTracePoly& t, TPointStoreBis& object, Stroke&& stroke) {
  t.ResetSegments();
  const std::int32_t n = ProjectLineToBuffer(t, object, true);
  const bool stored =
      n > 1 &&
      StrokePointsInBatches(t, std::span<const TPointXY>(t.PointBuffer()->data(), static_cast<std::size_t>(n)), stroke);
  if (TPaintNotes* notes = t.PaintNotes()) notes->NoteDrawn(object, stored);
  return stored;
}

const Type_RuleLineNew* LineRuleOf(const TCarOsmFeature& entry) noexcept {
  return entry.Tag != nullptr ? entry.Tag->RuleLine : nullptr;
}

bool TagOf(const TCarOsmFeature& entry) noexcept {
  return entry.Tag != nullptr && entry.Tag->visible;
}

}  // namespace

// --- Areas -----------------------------------------------------------------------------------

void DrawPolygon(TTracePoly& t, TCarOsmFeature& area, TosmRelArea* rel, std::span<const std::int64_t> noStyleRelations,
                 std::int32_t zoom) {
  TChainStoreBis* chain = area.ChainFeature.get();
  if (chain == nullptr || chain->Count() == 0 || area.Tag == nullptr || area.Tag->RuleArea == nullptr) return;
  if (!RuleZoomValid(zoom)) return;
  const Type_RuleAreaNew& rule = *area.Tag->RuleArea;
  const bool tag = area.Tag->visible;
  std::uint32_t outlineColour = 0;
  std::int32_t outlineWidth = 0;
  const bool outline = RuleAreaOutline(t.Settings(), rule, zoom, outlineColour, outlineWidth);
  // The outline of the rest of a feature whose segments overflowed the table.
  auto strokeRest = [&] {
    if (outlineWidth > 1) t.MarkJoinSides();
    t.StrokeOutline(outlineColour, outlineWidth);
  };
  // Fill and outline with the first batch of segments, the outline alone with later ones.
  auto drawFeature = [&](auto&& loadOutline) {
    bool first = true;
    LoadAndStroke(t, loadOutline, [&] {
      if (first) {
        if (outlineWidth > 1) t.MarkJoinSides();
        t.DrawPolygonFeature(rule, zoom);
        first = false;
      } else {
        strokeRest();
      }
    });
    if (first) t.DrawPolygonFeature(rule, zoom);  // no outline segments: the fill alone
  };

  if (rel != nullptr) {
    AddRelationRings(t, *chain, *rel);
    const bool noStyle =
        rel->PtRel != nullptr && PairInList(noStyleRelations, static_cast<std::intptr_t>(rel->PtRel->Id & 0xFFFFFFFF),
                                            static_cast<std::int32_t>(rel->PtRel->Id >> 32));
    if (noStyle) {
      t.ResetSegments();
      return;
    }
    if (outline) {
      drawFeature([&](TChainLoadResult from) { return LoadChainLines(t, *chain, tag, TLineSelect::Forced, from); });
    } else {
      t.ResetSegments();
      t.DrawPolygonFeature(rule, zoom);
    }
    t.ResetSegments();
    return;
  }

  // Beyond this object's row band neither its area nor its outline can be
  // drawn: another band notes it. The shared table tells without reading it.
  const TChainLatitudes* latitudes = BandLatitudes(t, *chain);
  for (std::int32_t i = 0; i < chain->Count(); ++i) {
    if (latitudes != nullptr && latitudes->Misses(i, t.BandLatLow(), t.BandLatHigh())) continue;
    TPointStoreBis* object = chain->At(i);
    if (object == nullptr || !object->AffichPoly(tag, t.Settings().ShowAreas)) continue;
    if (t.MissesBand(*object)) continue;
    const bool edges = AddChainPolygon(t, *chain, i, tag);
    t.ResetSegments();
    if (outline) {
      // Off ClpRect the ring left no edges and its outline would leave no segment.
      const std::int32_t n = t.MissesClip(*object) ? 0 : ProjectLineToBuffer(t, *object, true);
      if (!edges && n <= 1) continue;
      drawFeature([&](TChainLoadResult from) {
        if (n <= 1) return TChainLoadResult{};
        const TLineAddResult added = t.AddLineSegments(
            std::span<const TPointXY>(t.PointBuffer()->data(), static_cast<std::size_t>(n)), from.NextPoint);
        return TChainLoadResult{added.Stored, added.Full, 0, added.NextPoint};
      });
    } else if (edges) {
      t.DrawPolygonFeature(rule, zoom);
    }
    t.ResetSegments();
  }
}

// --- Lines of one rule -------------------------------------------------------------------------

void DrawPolyLineTileOSM(TTracePoly& t, TCarOsmFeature& line, std::int32_t zoom) {
  const Type_RuleLineNew* rule = LineRuleOf(line);
  TChainStoreBis* chain = line.ChainFeature.get();
  if (rule == nullptr || chain == nullptr || !RuleZoomValid(zoom)) return;
  const std::size_t z = RuleZoomIndex(zoom);
  const Enum_LineGraphStyle style = rule->GraphStyle[z];
  t.BeginLineRule(*rule, z);
  const bool tag = TagOf(line);
  const bool all = line.Tag->Idx == kRuleDrawAll1 || line.Tag->Idx == kRuleDrawAll2;
  auto stroke = [&] { t.DrawPolyLineWithFeature(*rule, zoom); };
  if (style == Enum_LineGraphStyle::ESolidDot) {
    // Solid and dots alternate way by way.
    const auto count = std::min<std::int32_t>(static_cast<std::int32_t>(chain->Ordre.size()), chain->Count());
    for (std::int32_t pos = 0; pos < count; ++pos) {
      TPointStoreBis* object = chain->At(chain->Ordre[static_cast<std::size_t>(pos)]);
      if (object == nullptr) continue;
      if (!all && !object->AffichLine(tag)) {
        if (TPaintNotes* notes = t.PaintNotes()) notes->NoteDrawn(*object, false);
        continue;
      }
      StrokeObjectLine(t, *object, stroke);
    }
    t.ResetSegments();
    return;
  }
  StrokeChainLines(t, *chain, tag, all ? TLineSelect::Forced : TLineSelect::Tagged, stroke);
}

void CollectLetterMarks(TTracePoly& t, const TCarOsmFeature& line, std::int32_t zoom,
                        std::vector<TCliffRidgeMark>& marks) {
  const Type_RuleLineNew* rule = LineRuleOf(line);
  const TChainStoreBis* chain = line.ChainFeature.get();
  if (rule == nullptr || chain == nullptr || !t.BeginLetterMarks(*rule, zoom)) return;
  const bool tag = TagOf(line);
  const bool all = line.Tag->Idx == kRuleDrawAll1 || line.Tag->Idx == kRuleDrawAll2;
  const TTavraProjection& projection = t.Canvas()->Projection();
  std::vector<TPointXY> run;
  const auto flush = [&] {
    t.CollectLetterMarks(*rule, zoom, run, marks);
    run.clear();
  };
  const auto count = std::min<std::int32_t>(static_cast<std::int32_t>(chain->Ordre.size()), chain->Count());
  for (std::int32_t pos = 0; pos < count; ++pos) {
    const TPointStoreBis* object = chain->At(chain->Ordre[static_cast<std::size_t>(pos)]);
    // Every way of a line chain is a line way: only Affich is read.
    if (object == nullptr || (!all && !(tag && object->Affich))) continue;
    // Point by point: the object's own projection cache stays untouched.
    for (std::int32_t i = 0; i < object->Count(); ++i) {
      TPointXY pt;
      if (ProjectPathPoint(projection, object->GetCoordLL(i), pt))
        run.push_back(pt);
      else
        flush();
    }
    flush();
  }
  t.ResetSegments();
}

void DrawPolyLineTileOSMpointstoreSelect(TTracePoly& t, TCarOsmFeature& line, std::int32_t k, std::int32_t zoom) {
  const Type_RuleLineNew* rule = LineRuleOf(line);
  TChainStoreBis* chain = line.ChainFeature.get();
  if (rule == nullptr || chain == nullptr || !RuleZoomValid(zoom)) return;
  TPointStoreBis* object = chain->At(k);
  if (object == nullptr) return;
  t.BeginLineRule(*rule, RuleZoomIndex(zoom));
  StrokeObjectLine(t, *object, [&] { t.DrawLineSolid(*rule, zoom); });
}

void DrawPolyLineTileOSMSaufTunnel(TTracePoly& t, TCarOsmFeature& line, std::int32_t zoom) {
  const Type_RuleLineNew* rule = LineRuleOf(line);
  TChainStoreBis* chain = line.ChainFeature.get();
  if (rule == nullptr || chain == nullptr || !RuleZoomValid(zoom)) return;
  t.BeginLineRule(*rule, RuleZoomIndex(zoom));
  StrokeChainLines(t, *chain, TagOf(line), TLineSelect::TaggedNoTunnel,
                   [&] { t.DrawPolyLineWithFeature(*rule, zoom); });
}

void DrawPolyLineTunnelBridge(TTracePoly& t, TCarOsmFeature& line, bool tunnel, std::int32_t zoom) {
  const Type_RuleLineNew* rule = LineRuleOf(line);
  TChainStoreBis* chain = line.ChainFeature.get();
  if (rule == nullptr || chain == nullptr || !RuleZoomValid(zoom)) return;
  TTracePen pen = t.Pen();
  pen.WriteONreserved_1 = !tunnel;
  t.SetPen(pen);
  t.BeginLineRule(*rule, RuleZoomIndex(zoom));
  StrokeChainLines(t, *chain, TagOf(line), TLineSelect::Tagged,
                   [&] { t.DrawPolyLineFeatureTunnelBridge(*rule, tunnel, zoom); });
}

void DrawCoastLineTileTerre(TTracePoly& t, TCarOsmFeature& line, TChainStoreBis& chain, std::int32_t zoom) {
  const Type_RuleLineNew* rule = LineRuleOf(line);
  if (rule == nullptr || !RuleZoomValid(zoom)) return;
  t.BeginLineRule(*rule, RuleZoomIndex(zoom));
  StrokeChainLines(t, chain, true, TLineSelect::All, [&] { t.DrawPolyLineWithFeature(*rule, zoom); });
}

// --- Bridges over all ready tiles ------------------------------------------------------------

namespace {

constexpr std::uint16_t kBridgeRelationRule = 30;
// A bridge whose ends lie this close in x and in y is a stub and not drawn.
constexpr std::int32_t kBridgeStubPixels = 10;

}  // namespace

void DrawBridgeAllTile(TTracePoly& t, std::span<TCarOsmFeature* const> entries, std::uint16_t idxLine,
                       std::int32_t zoom, std::int8_t layer) {
  if (!RuleZoomValid(zoom) || entries.empty() || entries.front() == nullptr) return;
  const Type_RuleLineNew* rule = LineRuleOf(*entries.front());
  if (rule == nullptr) return;
  t.BeginLineRule(*rule, RuleZoomIndex(zoom));

  // Every object of every entry, taken or not by `take`, into one table.
  auto gather = [&](auto&& take) {
    t.ResetSegments();
    for (TCarOsmFeature* entry : entries) {
      TChainStoreBis* chain = entry != nullptr ? entry->ChainFeature.get() : nullptr;
      if (chain == nullptr) continue;
      for (std::int32_t i = 0; i < chain->Count(); ++i) {
        TPointStoreBis* object = chain->At(i);
        if (object == nullptr || !object->Affich || object->LayerBridge != layer || !take(*object)) continue;
        const std::int32_t n = ProjectLineToBuffer(t, *object, false);
        if (n <= 1) continue;
        const TPointXY& a = (*t.PointBuffer())[0];
        const TPointXY& b = (*t.PointBuffer())[static_cast<std::size_t>(n - 1)];
        if (std::abs(b.X - a.X) <= kBridgeStubPixels && std::abs(b.Y - a.Y) <= kBridgeStubPixels) continue;
        // The table carries over from object to object; a full one is drawn and emptied.
        const std::span<const TPointXY> points(t.PointBuffer()->data(), static_cast<std::size_t>(n));
        TLineAddResult added = t.AddLineSegments(points, 0);
        while (added.Full) {
          t.DrawPolyLineFeatureTunnelBridge(*rule, false, zoom);
          t.ResetSegments();
          added = t.AddLineSegments(points, added.NextPoint);
        }
      }
    }
    if (t.SegmentCount() > 0) t.DrawPolyLineFeatureTunnelBridge(*rule, false, zoom);
    t.ResetSegments();
  };
  gather([](const TPointStoreBis&) { return true; });
  if (idxLine == kBridgeRelationRule) {
    TTracePen pen = t.Pen();
    pen.TagRelation = kBridgeRelationRule;
    t.SetPen(pen);
    gather([](const TPointStoreBis& object) { return object.StrPbf != nullptr; });
    pen = t.Pen();
    pen.TagRelation = 0;
    t.SetPen(pen);
  }
}

}  // namespace tavra::viewer
