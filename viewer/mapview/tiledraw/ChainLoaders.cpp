// Loaders that project the objects of a chain into crossings (areas) or
// segments (lines), noting in the paint's notes which objects were drawn.
#include "viewer/mapview/tiledraw/ChainLoaders.h"

#include <algorithm>
#include <array>
#include <memory>

#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/tiles/Store.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/mapview/tiledraw/BandShapes.h"

namespace tavra::viewer {

namespace {

void NoteWayDrawn(TTracePoly& t, const TPointStoreBis& way, bool drawn) {
  if (TPaintNotes* notes = t.PaintNotes()) notes->NoteDrawn(way, drawn);
}

}  // namespace

// Clip bytes are copied only when the object carries them, and the line, boundary and coast flags
// are read only when the dynamic cast finds a drawable way. A plain shape therefore keeps the
// default values of those fields, which lets the plain-chain loaders share this function.
TWayProjectKind ProjectKindOf(const TStoreWayBase& object) noexcept {
  TWayProjectKind kind;
  kind.SHP = object.SHP;
  kind.NotAffichClip = object.NotAffichClip;
  if (object.Clip) kind.Clip = object.Clip->Bytes();
  if (const auto* bis = dynamic_cast<const TPointStoreBis*>(&object)) {
    kind.WayLine = bis->WayLine();
    kind.WayBoundary = bis->WayBoundary();
    kind.CoastLine = bis->CoastLine();
  }
  return kind;
}

// The points stay in the buffer owned by t, and the next projection overwrites them, so callers
// use the n points before projecting anything else. With refuseLarge, an object of exactly
// kMaxLoaderPoints points is already refused.
std::int32_t ProjectLineToBuffer(TTracePoly& t, TStoreWayBase& object, bool refuseLarge) {
  if (t.Canvas() == nullptr || t.PointBuffer() == nullptr) return 0;
  if (refuseLarge && object.Count() >= kMaxLoaderPoints) return 0;
  if (t.MissesBand(object)) return 0;
  return t.Canvas()->Projection().ProjectionModel().PointStoreToGaPointsBaseLine(object, ProjectKindOf(object), 0,
                                                                                 *t.PointBuffer());
}

// --- Polygons --------------------------------------------------------------------------------

bool ProjectPolygonRings(TTracePoly& t, TStoreWay& object, const TWayProjectKind& kind, const TRect& clip,
                         bool addEdges, std::vector<std::vector<TPointXY>>* store) {
  if (t.Canvas() == nullptr || t.PointBuffer() == nullptr) return false;
  const TTavraProjection& projection = t.Canvas()->Projection();
  TPointBuffer& points = *t.PointBuffer();
  // ClipRing leaves its result in the same buffer, so the m clipped points are read back from its
  // start. The copy into store comes before the edges are added: a ring can be stored and the
  // result still be false, when FeatureDropped reports true after the edges.
  const auto keep = [&](std::int32_t n, const TRect& rect) {
    const std::int32_t m = t.ClipRing(points, n, rect);
    if (m == 0) return false;
    if (store != nullptr) store->emplace_back(points.begin(), points.begin() + m);
    if (!addEdges) return true;
    t.AddPolygonEdges(points.data(), m);
    return !t.FeatureDropped();
  };
  // Only a TStoreWayBase can be cut by ClipTPtsStore, so any other way takes the single-piece path
  // below even in a crossing view.
  auto* base = dynamic_cast<TStoreWayBase*>(&object);
  if (base != nullptr && projection.Cross180()) {
    // The view shows both sides of the 180 degree meridian: two pieces.
    const TRect inner = projection.View.ViewExtentsInner;
    // In a crossing view the left edge lies east of the right one. A view from 170 to -170 degrees
    // gives one box from -180 to -170 and another from 170 to 180.
    const std::array<TRect, 2> boxes{{{-kUnits180Degrees, inner.Top, inner.Right, inner.Bottom},
                                      {inner.Left, inner.Top, kUnits180Degrees, inner.Bottom}}};
    bool added = false;
    for (const TRect& box : boxes) {
      std::unique_ptr<TStoreWayBase> piece = base->ClipTPtsStore(box);
      if (!piece) continue;
      const std::int32_t n = projection.ProjectionModel().PointStoreToGaPointsBasePoly(*piece, kind, 0, points);
      // keep stands before the || so that the second piece is still handled when the first was
      // added. The pieces are clipped to ClpRectWide, and the clip argument is not used on this
      // path.
      added = keep(n, t.Settings().ClpRectWide) || added;
    }
    return added;
  }
  // A ring wholly beyond one side of the clip rectangle clips to nothing.
  if (projection.ProjectionModel().ShapeMissesRect(object, clip)) return false;
  const std::int32_t n = projection.ProjectionModel().PointStoreToGaPointsBasePoly(object, kind, 0, points);
  return keep(n, clip);
}

bool AddStoreObjectPolygon(TTracePoly& t, TStoreWay& object, const TWayProjectKind& kind) {
  if (t.MissesBand(object)) return false;
  return ProjectPolygonRings(t, object, kind, t.Settings().ClpRect, true, nullptr);
}

// The edges of all accepted objects gather in one crossing buffer, emptied once at the start.
// Objects refused by AffichPoly are passed over without a note, while accepted ones are noted as
// drawn or not according to what their ring left.
bool AddChainPolygons(TTracePoly& t, TChainStoreBis& chain, bool tag) {
  t.ResetCrossings();
  bool added = false;
  for (std::int32_t i = 0; i < chain.Count(); ++i) {
    TPointStoreBis* object = chain.At(i);
    if (object == nullptr || !object->AffichPoly(tag, t.Settings().ShowAreas)) continue;
    const bool visible = AddStoreObjectPolygon(t, *object, ProjectKindOf(*object));
    NoteWayDrawn(t, *object, visible);
    added = added || visible;
  }
  return added;
}

// The crossings are emptied before the tests, so a refused or null object leaves an empty buffer
// rather than the edges of the previous one.
bool AddChainPolygon(TTracePoly& t, TChainStoreBis& chain, std::int32_t index, bool tag) {
  t.ResetCrossings();
  TPointStoreBis* object = chain.At(index);
  if (object == nullptr || !object->AffichPoly(tag, t.Settings().ShowAreas)) return false;
  const bool visible = AddStoreObjectPolygon(t, *object, ProjectKindOf(*object));
  NoteWayDrawn(t, *object, visible);
  return visible;
}

bool AddChainPolygons(TTracePoly& t, TChainStoreBase& chain) {
  t.ResetCrossings();
  bool added = false;
  for (std::int32_t i = 0; i < chain.Count(); ++i) {
    TStoreWayBase* object = chain.At(i);
    // A plain chain has no display test and notes nothing. The call comes before || so that each
    // object is loaded even after an earlier one succeeded.
    if (object != nullptr) added = AddStoreObjectPolygon(t, *object, ProjectKindOf(*object)) || added;
  }
  return added;
}

void DrawPolygonWait(TTracePoly& t, TChainStoreBase& chain, std::uint32_t coul) {
  // Leaving here keeps the crossings as they were, since the reset happens inside
  // AddChainPolygons.
  if (chain.Count() == 0) return;
  AddChainPolygons(t, chain);
  t.DrawPolygonFill(coul);
}

void AffichPolygonBmElev(TTracePoly& t, Bitmap8& bm, TChainStoreBis& poly, std::uint32_t masque, std::uint8_t indCoul) {
  (void)masque;  // kept for callers; the mask value does not change the drawing
  AddChainPolygons(t, poly, true);
  t.FillBitmapSpans(bm, indCoul, true);
}

// --- Lines -----------------------------------------------------------------------------------

TChainLoadResult LoadChainLines(TTracePoly& t, TChainStoreBis& chain, bool tag, TLineSelect select,
                                TChainLoadResult from) {
  // Full in the incoming result marks a resumed load. The segment table is emptied here only for a
  // fresh one, so a caller that resumes must stroke and empty the table itself first.
  const bool fresh = !from.Full;
  TPaintNotes* notes = t.PaintNotes();
  if (fresh) {
    t.ResetSegments();
    from = {};
    if (select != TLineSelect::All && notes != nullptr) {
      for (std::int32_t i = 0; i < chain.Count(); ++i) {
        if (const TPointStoreBis* o = chain.At(i)) notes->NoteDrawn(*o, false);
      }
    }
  }
  TChainLoadResult result;
  const auto& order = chain.Ordre;
  // The smaller of the two sizes bounds the walk, so neither a short drawing order nor a short
  // chain is overrun.
  const auto count = std::min<std::int32_t>(static_cast<std::int32_t>(order.size()), chain.Count());
  // A way beyond the band adds nothing and notes nothing: it is left out
  // from the shared table without reading the way itself.
  const TChainLatitudes* latitudes = BandLatitudes(t, chain);
  for (std::int32_t pos = from.NextItem; pos < count; ++pos) {
    const std::int32_t index = order[static_cast<std::size_t>(pos)];
    if (latitudes != nullptr && latitudes->Misses(index, t.BandLatLow(), t.BandLatHigh())) continue;
    TPointStoreBis* object = chain.At(index);
    if (object == nullptr) continue;
    bool take = true;
    switch (select) {
      case TLineSelect::Tagged:
        take = object->AffichLine(tag);
        break;
      case TLineSelect::TaggedNoTunnel:
        take = object->AffichLine(tag) && !object->Tunnel();
        break;
      case TLineSelect::Forced:
      case TLineSelect::All:
        break;
    }
    if (!take) continue;
    // The size limit does not apply to TaggedNoTunnel. With the other selections an object of
    // kMaxLoaderPoints points or more is skipped, and where notes are kept it stays noted as not
    // drawn.
    if (select != TLineSelect::TaggedNoTunnel && object->Count() >= kMaxLoaderPoints) continue;
    TLineAddResult added;
    if (t.Canvas() != nullptr && t.PointBuffer() != nullptr && !t.MissesClip(*object)) {
      const std::int32_t n = t.Canvas()->Projection().ProjectionModel().PointStoreToGaPointsBaseLine(
          *object, ProjectKindOf(*object), 0, *t.PointBuffer());
      if (n > 1) {
        // Only the object where the last load stopped starts part way. If the table filled at
        // position 7 with NextPoint 120, the next call projects that object again, goes on from
        // point 120, and takes position 8 from point 0. NextPoint counts projected points, so the
        // projection must not change between the calls.
        const std::int32_t first = pos == from.NextItem ? from.NextPoint : 0;
        added =
            t.AddLineSegments(std::span<const TPointXY>(t.PointBuffer()->data(), static_cast<std::size_t>(n)), first);
      }
    }
    // Every object was noted as not drawn when the load began: one that
    // stores nothing now (the rest of an object resumed) keeps its note.
    if (select != TLineSelect::All && added.Stored) NoteWayDrawn(t, *object, true);
    result.Stored = result.Stored || added.Stored;
    if (added.Full) {
      result.Full = true;
      // This is a position in the drawing order, not an index into the chain, and it names the
      // object that did not fit so that the next call returns to it.
      result.NextItem = pos;
      result.NextPoint = added.NextPoint;
      return result;
    }
  }
  return result;
}

TChainLoadResult LoadChainLine(TTracePoly& t, TChainStoreBis& chain, std::int32_t index, bool tag, bool force) {
  t.ResetSegments();
  TPointStoreBis* object = chain.At(index);
  if (object == nullptr) return {};
  // force bypasses the display test but not the size limit. Both refusals are noted as not drawn,
  // whereas a null object has nothing to note.
  if ((!force && !object->AffichLine(tag)) || object->Count() >= kMaxLoaderPoints) {
    NoteWayDrawn(t, *object, false);
    return {};
  }
  const TLineAddResult added = t.AddStoreObjectLine(*object, ProjectKindOf(*object));
  NoteWayDrawn(t, *object, added.Stored);
  // NextItem holds the chain index here, unlike in LoadChainLines, where it is a position in
  // Ordre.
  return {added.Stored, added.Full, index, added.NextPoint};
}

TChainLoadResult LoadStoreLine(TTracePoly& t, TPointStoreBis& object, bool tag) {
  t.ResetSegments();
  if (!object.AffichLine(tag)) {
    NoteWayDrawn(t, object, false);
    return {};
  }
  const TLineAddResult added = t.AddStoreObjectLine(object, ProjectKindOf(object));
  NoteWayDrawn(t, object, added.Stored);
  return {added.Stored, added.Full, 0, added.NextPoint};
}

TChainLoadResult LoadChainRange(TTracePoly& t, TChainStoreBase& chain, std::int32_t deb, std::int32_t fin,
                                TChainLoadResult from) {
  if (!from.Full) {
    t.ResetSegments();
    from = {};
    // A negative deb starts at the first object. A resumed load ignores deb and continues from the
    // stored item.
    from.NextItem = std::max(deb, 0);
  }
  // fin is inclusive and cut to the last object: with 5 objects, 2..99 loads 2, 3 and 4. An empty
  // chain gives -1, and the loop does not run.
  fin = std::min(fin, chain.Count() - 1);
  const bool cross180 = t.Canvas() != nullptr && t.Canvas()->Projection().Cross180();
  TChainLoadResult result;
  for (std::int32_t i = from.NextItem; i <= fin; ++i) {
    TStoreWayBase* object = chain.At(i);
    if (object == nullptr || !object->Pris || t.Canvas() == nullptr || t.PointBuffer() == nullptr) continue;
    const std::int32_t n = t.Canvas()->Projection().ProjectionModel().PointStoreToGaPointsBaseLine(
        *object, ProjectKindOf(*object), 0, *t.PointBuffer());
    // A view crossing 180 degrees needs at least 3 projected points, other views 2; shorter
    // results are skipped.
    if (n <= (cross180 ? 2 : 1)) continue;
    const std::int32_t first = i == from.NextItem ? from.NextPoint : 0;
    const TLineAddResult added =
        t.AddLineSegments(std::span<const TPointXY>(t.PointBuffer()->data(), static_cast<std::size_t>(n)), first);
    result.Stored = result.Stored || added.Stored;
    if (added.Full) return {result.Stored, true, i, added.NextPoint};
  }
  return result;
}

}  // namespace tavra::viewer
