// Collectors of the map view's passes: the objects of one style rule in one
// tile (or, for bridges, in every ready tile: the pass gathers the entries)
// are loaded into the segment table or the crossing buffer and drawn with
// the rule at the active zoom.
// A full segment table is stroked and the loading resumes where it stopped,
// so a dense rule or a large bridge set is drawn whole.
#include <algorithm>
#include <cstdlib>
#include <span>

#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/render/raster/BandShapes.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/RuleColour.h"
#include "viewer/render/raster/SegmentBatches.h"

namespace tavra::viewer {

namespace {

// Rules whose objects are all drawn, whatever their display flags.
constexpr std::uint16_t kRuleDrawAll1 = 101;
constexpr std::uint16_t kRuleDrawAll2 = 106;
constexpr std::uint16_t kBridgeRelationRule = 30;
// A bridge whose ends lie this close in x and in y is a stub and not drawn.
constexpr std::int32_t kBridgeStubPixels = 10;

// One object from an empty table; notes whether it was drawn.
template <typename Stroke>
bool StrokeObjectLine(TTracePoly& t, TPointStoreBis& object, Stroke&& stroke) {
  t.ComptSeg = 0;
  const std::int32_t n = ProjectLineToBuffer(t, object, true);
  const bool stored =
      n > 1 &&
      StrokePointsInBatches(t, std::span<const TPointXY>(t.PtrgaPoints1->data(), static_cast<std::size_t>(n)), stroke);
  if (TPaintNotes* notes = t.PaintNotes()) notes->NoteDrawn(object, stored);
  return stored;
}

// Styles whose dots follow the way's dash phase.
bool DottedStyle(Enum_LineGraphStyle style) noexcept {
  return style == Enum_LineGraphStyle::EDot || style == Enum_LineGraphStyle::ESolidDot ||
         style == Enum_LineGraphStyle::ETransparentDot;
}

const Type_RuleLineNew* LineRuleOf(const TCarOsmFeature& entry) noexcept {
  return entry.Tag != nullptr ? entry.Tag->RuleLine : nullptr;
}

bool TagOf(const TCarOsmFeature& entry) noexcept {
  return entry.Tag != nullptr && entry.Tag->visible;
}

}  // namespace

std::int32_t ProjectLineToBuffer(TTracePoly& t, TStoreWayBase& object, bool refuseLarge) {
  if (t.Canvas() == nullptr || t.PtrgaPoints1 == nullptr) return 0;
  if (refuseLarge && object.Count() >= kMaxLoaderPoints) return 0;
  if (t.MissesBand(object)) return 0;
  return t.Canvas()->Projection().ProjectionModel().PointStoreToGaPointsBaseLine(object, ProjectKindOf(object), 0,
                                                                                 *t.PtrgaPoints1);
}

// --- Areas -----------------------------------------------------------------------------------

void TTracePoly::DrawPolygon(TCarOsmFeature& area, bool multi, TosmRelArea* rel, std::int32_t zoom) {
  TChainStoreBis* chain = area.ChainFeature.get();
  if (chain == nullptr || chain->Count() == 0 || area.Tag == nullptr || area.Tag->RuleArea == nullptr) return;
  if (!RuleZoomValid(zoom)) return;
  const Type_RuleAreaNew& rule = *area.Tag->RuleArea;
  const bool tag = area.Tag->visible;
  std::uint32_t outlineColour = 0;
  std::int32_t outlineWidth = 0;
  const bool outline = RuleAreaOutline(*FSettings, rule, zoom, outlineColour, outlineWidth);
  // The outline of the rest of a feature whose segments overflowed the table.
  auto strokeRest = [&] {
    if (outlineWidth > 1) MarkJoinSides();
    StrokeOutline(outlineColour, outlineWidth);
  };
  // Fill and outline with the first batch of segments, the outline alone with later ones.
  auto drawFeature = [&](auto&& loadOutline) {
    bool first = true;
    LoadAndStroke(*this, loadOutline, [&] {
      if (first) {
        if (outlineWidth > 1) MarkJoinSides();
        DrawPolygonFeature(rule, zoom);
        first = false;
      } else {
        strokeRest();
      }
    });
    if (first) DrawPolygonFeature(rule, zoom);  // no outline segments: the fill alone
  };

  if (multi) {
    if (rel == nullptr) return;
    AddRelationRings(*chain, *rel);
    const bool noStyle =
        rel->PtRel != nullptr && PairInList(NoStyleRelationIds, static_cast<std::intptr_t>(rel->PtRel->Id & 0xFFFFFFFF),
                                            static_cast<std::int32_t>(rel->PtRel->Id >> 32));
    if (noStyle) {
      ComptSeg = 0;
      return;
    }
    if (outline) {
      drawFeature([&](TChainLoadResult from) { return LoadChainLines(*chain, tag, TLineSelect::Forced, from); });
    } else {
      ComptSeg = 0;
      DrawPolygonFeature(rule, zoom);
    }
    ComptSeg = 0;
    return;
  }

  // Beyond this object's row band neither its area nor its outline can be
  // drawn: another band notes it. The shared table tells without reading it.
  const TChainLatitudes* latitudes = BandLatitudes(*chain);
  for (std::int32_t i = 0; i < chain->Count(); ++i) {
    if (latitudes != nullptr && latitudes->Misses(i, FBandLatLow, FBandLatHigh)) continue;
    TPointStoreBis* object = chain->At(i);
    if (object == nullptr || !object->AffichPoly(tag, FSettings->ShowAreas)) continue;
    if (MissesBand(*object)) continue;
    const bool edges = AddChainPolygon(*chain, i, tag);
    ComptSeg = 0;
    if (outline) {
      // Off ClpRect the ring left no edges and its outline would leave no segment.
      const std::int32_t n = MissesClip(*object) ? 0 : ProjectLineToBuffer(*this, *object, true);
      if (!edges && n <= 1) continue;
      drawFeature([&](TChainLoadResult from) {
        if (n <= 1) return TChainLoadResult{};
        const TLineAddResult added = AddLineSegments(
            std::span<const TPointXY>(PtrgaPoints1->data(), static_cast<std::size_t>(n)), from.NextPoint);
        return TChainLoadResult{added.Stored, added.Full, 0, added.NextPoint};
      });
    } else if (edges) {
      DrawPolygonFeature(rule, zoom);
    }
    ComptSeg = 0;
  }
}

// --- Lines of one rule -------------------------------------------------------------------------

void TTracePoly::BeginLineRule(const Type_RuleLineNew& rule, std::size_t z) {
  NeedComptDot = DottedStyle(rule.GraphStyle[z]);
  const TPatternBits* pattern = rule.PatternBits[z];
  LengthPattern = pattern != nullptr ? static_cast<std::uint8_t>(pattern->Dashlen) : 0;
}

void TTracePoly::DrawPolyLineTileOSM(TCarOsmFeature& line, std::int32_t zoom) {
  const Type_RuleLineNew* rule = LineRuleOf(line);
  TChainStoreBis* chain = line.ChainFeature.get();
  if (rule == nullptr || chain == nullptr || !RuleZoomValid(zoom)) return;
  const std::size_t z = RuleZoomIndex(zoom);
  const Enum_LineGraphStyle style = rule->GraphStyle[z];
  BeginLineRule(*rule, z);
  const bool tag = TagOf(line);
  const bool all = line.Tag->Idx == kRuleDrawAll1 || line.Tag->Idx == kRuleDrawAll2;
  auto stroke = [&] { DrawPolyLineWithFeature(*rule, zoom); };
  if (style == Enum_LineGraphStyle::ESolidDot) {
    // Solid and dots alternate way by way.
    const auto count = std::min<std::int32_t>(static_cast<std::int32_t>(chain->Ordre.size()), chain->Count());
    for (std::int32_t pos = 0; pos < count; ++pos) {
      TPointStoreBis* object = chain->At(chain->Ordre[static_cast<std::size_t>(pos)]);
      if (object == nullptr) continue;
      if (!all && !object->AffichLine(tag)) {
        NoteDrawn(*object, false);
        continue;
      }
      StrokeObjectLine(*this, *object, stroke);
    }
    ComptSeg = 0;
    return;
  }
  StrokeChainLines(*this, *chain, tag, all ? TLineSelect::Forced : TLineSelect::Tagged, stroke);
}

bool ProjectPathPoint(const TTavraProjection& projection, const TCoordLL& position, TPointXY& pt) {
  const bool visible = projection.CoordLL2XY(position, pt);
  return visible || projection.ProjectionModel().ClassName() != "TProjSpheric";
}

void TTracePoly::CollectLetterMarks(const TCarOsmFeature& line, std::int32_t zoom,
                                    std::vector<TCliffRidgeMark>& marks) {
  const Type_RuleLineNew* rule = LineRuleOf(line);
  const TChainStoreBis* chain = line.ChainFeature.get();
  if (rule == nullptr || chain == nullptr || !RuleZoomValid(zoom) || Canvas() == nullptr) return;
  const std::size_t z = RuleZoomIndex(zoom);
  if (!DottedStyle(rule->GraphStyle[z])) return;
  const Enum_Brush brush = rule->BrushDot[z];
  const TPatternBits* pattern = rule->PatternBits[z];
  const std::int32_t width = rule->DotWidthSize[z];
  // Only brushes wide enough to stamp make marks; thin dots are pixels.
  if ((brush != Enum_Brush::tCliff && brush != Enum_Brush::tRidge) || pattern == nullptr || width <= 0 ||
      width < FSettings->ZoomRound)
    return;
  BeginLineRule(*rule, z);
  const bool tag = TagOf(line);
  const bool all = line.Tag->Idx == kRuleDrawAll1 || line.Tag->Idx == kRuleDrawAll2;
  const TTavraProjection& projection = Canvas()->Projection();
  struct Target {
    TTracePoly& t;
    ~Target() { t.FMarksOut = nullptr; }
  } target{*this};
  FMarksOut = &marks;
  const auto stroke = [&] {
    CalcLettre = true;
    CoulBaseSolid = RuleColourToPaint(rule->DotFillColor[z]);
    LargLine = width;
    SizeCasing = 0;
    CurPatternBits = pattern;
    TypeBrush = brush;
    StrokeDotBrush();
  };
  std::vector<TPointXY> run;
  const auto flush = [&] {
    ComptSeg = 0;
    if (run.size() > 1) StrokePointsInBatches(*this, run, stroke);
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
  ComptSeg = 0;
}

void TTracePoly::DrawPolyLineTileOSMpointstoreSelect(TCarOsmFeature& line, std::int32_t k, std::int32_t zoom) {
  const Type_RuleLineNew* rule = LineRuleOf(line);
  TChainStoreBis* chain = line.ChainFeature.get();
  if (rule == nullptr || chain == nullptr || !RuleZoomValid(zoom)) return;
  TPointStoreBis* object = chain->At(k);
  if (object == nullptr) return;
  BeginLineRule(*rule, RuleZoomIndex(zoom));
  StrokeObjectLine(*this, *object, [&] { DrawLineSolid(*rule, zoom); });
}

void TTracePoly::DrawPolyLineTileOSMSaufTunnel(TCarOsmFeature& line, std::int32_t zoom) {
  const Type_RuleLineNew* rule = LineRuleOf(line);
  TChainStoreBis* chain = line.ChainFeature.get();
  if (rule == nullptr || chain == nullptr || !RuleZoomValid(zoom)) return;
  BeginLineRule(*rule, RuleZoomIndex(zoom));
  StrokeChainLines(*this, *chain, TagOf(line), TLineSelect::TaggedNoTunnel,
                   [&] { DrawPolyLineWithFeature(*rule, zoom); });
}

void TTracePoly::DrawPolyLineTunnelBridge(TCarOsmFeature& line, bool tunnel, std::int32_t zoom) {
  const Type_RuleLineNew* rule = LineRuleOf(line);
  TChainStoreBis* chain = line.ChainFeature.get();
  if (rule == nullptr || chain == nullptr || !RuleZoomValid(zoom)) return;
  WriteONreserved_1 = !tunnel;
  BeginLineRule(*rule, RuleZoomIndex(zoom));
  StrokeChainLines(*this, *chain, TagOf(line), TLineSelect::Tagged,
                   [&] { DrawPolyLineFeatureTunnelBridge(*rule, tunnel, zoom); });
}

void TTracePoly::DrawCoastLineTileTerre(TCarOsmFeature& line, TChainStoreBis& chain, std::int32_t zoom) {
  const Type_RuleLineNew* rule = LineRuleOf(line);
  if (rule == nullptr || !RuleZoomValid(zoom)) return;
  BeginLineRule(*rule, RuleZoomIndex(zoom));
  StrokeChainLines(*this, chain, true, TLineSelect::All, [&] { DrawPolyLineWithFeature(*rule, zoom); });
}

// --- Bridges over all ready tiles ------------------------------------------------------------

void TTracePoly::DrawBridgeAllTile(std::span<TCarOsmFeature* const> entries, std::uint16_t idxLine, std::int32_t zoom,
                                   std::int8_t layer) {
  if (!RuleZoomValid(zoom) || entries.empty() || entries.front() == nullptr) return;
  const Type_RuleLineNew* rule = LineRuleOf(*entries.front());
  if (rule == nullptr) return;
  BeginLineRule(*rule, RuleZoomIndex(zoom));

  // Every object of every entry, taken or not by `take`, into one table.
  auto gather = [&](auto&& take) {
    ComptSeg = 0;
    for (TCarOsmFeature* entry : entries) {
      TChainStoreBis* chain = entry != nullptr ? entry->ChainFeature.get() : nullptr;
      if (chain == nullptr) continue;
      for (std::int32_t i = 0; i < chain->Count(); ++i) {
        TPointStoreBis* object = chain->At(i);
        if (object == nullptr || !object->Affich || object->LayerBridge != layer || !take(*object)) continue;
        const std::int32_t n = ProjectLineToBuffer(*this, *object, false);
        if (n <= 1) continue;
        const TPointXY& a = (*PtrgaPoints1)[0];
        const TPointXY& b = (*PtrgaPoints1)[static_cast<std::size_t>(n - 1)];
        if (std::abs(b.X - a.X) <= kBridgeStubPixels && std::abs(b.Y - a.Y) <= kBridgeStubPixels) continue;
        // The table carries over from object to object; a full one is drawn and emptied.
        const std::span<const TPointXY> points(PtrgaPoints1->data(), static_cast<std::size_t>(n));
        TLineAddResult added = AddLineSegments(points, 0);
        while (added.Full) {
          DrawPolyLineFeatureTunnelBridge(*rule, false, zoom);
          ComptSeg = 0;
          added = AddLineSegments(points, added.NextPoint);
        }
      }
    }
    if (ComptSeg > 0) DrawPolyLineFeatureTunnelBridge(*rule, false, zoom);
    ComptSeg = 0;
  };
  gather([](const TPointStoreBis&) { return true; });
  if (idxLine == kBridgeRelationRule) {
    TagRelation = kBridgeRelationRule;
    gather([](const TPointStoreBis& object) { return object.StrPbf != nullptr; });
    TagRelation = 0;
  }
}

}  // namespace tavra::viewer
