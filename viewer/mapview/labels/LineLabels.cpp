// Names laid along the ways of the line rules, and road references in
// shields at the middle of their ways.
#include <algorithm>

#include "viewer/foundation/base/ClipPath.h"
#include "viewer/foundation/tiles/TileTagLookups.h"
#include "viewer/mapview/labels/LabelCandidates.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/mapview/labels/LabelPass.h"

namespace tavra::viewer {

namespace {

// Compared with <=, so zoom 4 still draws no shields and 5 is the first zoom that can.
constexpr std::int32_t kLowZoomRefs = 4;

// Bands whose ways carry names.
bool NamedBand(const std::string& band) noexcept {
  return band == "Z12Z15" || band == "Z15Z20";
}

// The position indexes the Vals of the way's record. A negative one, or a way without a record,
// gives an empty text, which LineNames and RoadRefs take as nothing to write.
std::u16string WayTag(const TPointStoreBis& way, std::int16_t position) {
  if (position < 0 || way.PtrWayNodePbf == nullptr) return {};
  return TagValueText(way.StrPbf, way.PtrWayNodePbf->Vals, position);
}

// The way projected point by point (the way itself is left untouched) and
// clipped to the rectangle: its visible pieces.
TTPaths ProjectedPieces(const TTavraProjection& projection, const TPointStoreBis& way, const TRect& clip) {
  // A point that cannot be projected ends the current run, so no segment is drawn across the gap:
  // of points 0 to 5 with 3 failing, 0-2 and 4-5 are clipped as two separate runs.
  TTPaths pieces, part;
  std::vector<TPointXY> run;
  const auto flush = [&] {
    if (run.size() > 1) {
      ClipPathToRect(run, part, clip);
      for (const TTPath& p : part) {
        // Pixel-rounded points make false corners: repeated and nearly
        // collinear points are dropped before a straight run is looked for.
        TTPath thin;
        OrientThinPath(p, thin);
        // Thinning can leave a single point. Such a piece is dropped, so each piece returned has
        // at least two points and LineNames can read pieces.front().front().
        if (thin.size() > 1) pieces.push_back(std::move(thin));
      }
    }
    run.clear();
  };
  for (std::int32_t i = 0; i < way.Count(); ++i) {
    TPointXY pt;
    if (ProjectPathPoint(projection, way.GetCoordLL(i), pt))
      run.push_back(pt);
    else
      flush();
  }
  // No failing point follows the last run, so it has to be flushed here or it would be lost.
  flush();
  return pieces;
}

}  // namespace

void TLabelPass::LineNames(TLabelMapView& map, const TRun& run) {
  // The band of the current altitude, in file mode too: the tile choice of an
  // opened store never sets one.
  if (!NamedBand(map.LabelViewState().BandName)) return;
  const TTavraProjection& projection = map.LabelProjection();
  TMapTileOSM& tiles = map.LabelTiles();
  // Names are placed as they are met, with no candidate list, so the order of the rules decides
  // who comes first: the last rule of the list places before the others, the reverse of the walk
  // in RoadRefs.
  for (auto it = map.ScreenLineRules().rbegin(); it != map.ScreenLineRules().rend(); ++it) {
    const TJosm& rule = **it;
    if (!rule.visible || rule.RuleLine == nullptr || rule.RuleLine->MinZoomLabel2 > run.Zoom) continue;
    const TLabelStyle style = LineNameStyle(*rule.RuleLine, run.Zoom);
    if (style.Size0 < kMinLabelSize) continue;
    for (int k = 0; k < tiles.CountTileReady; ++k) {
      MapTileOSM* tile = tiles.TileListReady[static_cast<std::size_t>(k)];
      std::uint32_t at = 0;
      if (tile == nullptr || !tile->SearchdichoWayLine(rule.Idx, at)) continue;
      const TChainStoreBis* chain = tile->JOsmLine[at]->ChainFeature.get();
      if (chain == nullptr) continue;
      for (std::int32_t i = 0; i < chain->Count(); ++i) {
        TPointStoreBis* way = chain->At(i);
        if (way == nullptr || !way->NameRef1) continue;
        // Only -1 asks for a search of the tags; a value still negative after it means there is no
        // name to write.
        if (way->NameRef1->CurName == -1) FindNameTag(*way);
        if (way->NameRef1->CurName < 0) continue;
        const std::u16string name = WayTag(*way, way->NameRef1->CurName);
        if (name.empty()) continue;
        const TTPaths pieces = ProjectedPieces(projection, *way, run.LabelClipRect);
        if (pieces.empty()) continue;
        main_.CurrentLabelStyle = style;
        main_.AffichNameLine(pieces, name);
        if (main_.BoxPlaced) {
          TPopnodePlace c;
          c.ID = way->ID;
          c.Pointer0 = kKindWay;
          Record(TLabelSource::LineName, &c, pieces.front().front(), name);
        }
      }
    }
  }
}

// Gathers first and draws at the end, so that the shields can be sorted across rules and tiles.
// DrawRefCandidates casts each TPts to a way, so candidates_ must hold nothing else on entry.
void TLabelPass::RoadRefs(TLabelMapView& map, const TRun& run) {
  const TTavraProjection& projection = map.LabelProjection();
  TMapTileOSM& tiles = map.LabelTiles();
  for (PTJosm rule : map.ScreenLineRules()) {
    if (!rule->visible || rule->RuleLine == nullptr || rule->RuleLine->MinZoomLabel > run.Zoom) continue;
    const TLabelStyle style = RefStyle(*rule->RuleLine, run.Zoom);
    if (style.Size0 < kMinLabelSize) continue;
    for (int k = 0; k < tiles.CountTileReady; ++k) {
      MapTileOSM* tile = tiles.TileListReady[static_cast<std::size_t>(k)];
      std::uint32_t at = 0;
      if (tile == nullptr || !tile->SearchdichoWayLine(rule->Idx, at)) continue;
      const TChainStoreBis* chain = tile->JOsmLine[at]->ChainFeature.get();
      if (chain == nullptr) continue;
      for (std::int32_t i = 0; i < chain->Count(); ++i) {
        TPointStoreBis* way = chain->At(i);
        if (way == nullptr || way->Count() < 1) continue;
        const TCoordLL middle = way->GetCoordLL(RefPointIndex(way->Count()));
        TPointXY pt;
        if (!projection.CoordLL2XY(middle, pt) || !PointInLabelRect(pt, run.VisibleRectWide) || !way->NameRef1)
          continue;
        // Ends this chain only; the loops over tiles and rules go on, but with a full list no more
        // ways are added.
        if (candidates_.size() >= kMaxLabelCandidates) break;
        if (way->NameRef1->CurRef == -1) FindRefTag(*way);
        if (way->NameRef1->CurRef < 0) continue;
        TPopnodePlace c;
        c.PVal = WayTag(*way, way->NameRef1->CurRef);
        if (c.PVal.empty()) continue;
        c.Milieu = middle;
        c.TPts = way;
        c.RefTPts = rule->RuleLine;
        c.ID = way->ID;
        // The style travels with the candidate because sorting mixes the rules; DrawRefCandidates
        // restores it before each shield.
        c.WriteText = ToWriteText(style);
        c.pt = pt;
        c.Pointer0 = kKindWay;
        AddCandidate(std::move(c));
      }
    }
  }
  DrawRefCandidates(run);
}

void TLabelPass::DrawRefCandidates(const TRun& run) {
  if (candidates_.empty()) return;
  SortRefCandidates(candidates_);
  main_.Clip = run.LabelClipRect;
  for (const bool before : {true, false}) {
    for (const TPopnodePlace& c : candidates_) {
      auto& way = *static_cast<TPointStoreBis*>(const_cast<void*>(c.TPts));
      if (!PointInLabelRect(c.pt, run.VisibleRectWide)) continue;
      const bool placedBefore = way.Faitvisible[run.Z] != 0;
      // The first round takes shields with Faitvisible set, the second those with Faitvisible 0
      // and Novisible set. A way with both flags 0 at this zoom is drawn in neither round.
      if (before != placedBefore || (!before && way.Novisible[run.Z] == 0)) continue;
      main_.CurrentLabelStyle = FromWriteText(c.WriteText);
      if (run.Zoom <= kLowZoomRefs) continue;
      main_.FaitVisible = before;
      DrawShield(c, run.Zoom);
      // A new shield near the edge of the visible rectangle is drawn but its flags are left as
      // they are, so the next paint treats it as new again.
      if (!before && PointWellInside(c.pt, run.VisibleRect))
        Remember(way.Faitvisible, way.Novisible, run.Z, run.Complete);
    }
  }
  main_.Clip = run.LabelClipRect;
}

void TLabelPass::DrawShield(const TPopnodePlace& c, std::int32_t zoom) {
  // Cleared first, so that the result of the label before cannot be recorded for this one.
  main_.BoxInClip = main_.BoxPlaced = false;
  const auto& way = *static_cast<const TPointStoreBis*>(c.TPts);
  const auto& rule = *static_cast<const Type_RuleLineNew*>(c.RefTPts);
  const std::u16string text = way.NameRef1 ? WayTag(way, way.NameRef1->CurRef) : std::u16string{};
  main_.AffichRefLineNew(c.pt, text, ShieldColour(rule, zoom));
  if (main_.BoxPlaced) Record(TLabelSource::Ref, &c, c.pt, text);
}

}  // namespace tavra::viewer
