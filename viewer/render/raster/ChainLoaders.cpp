// Loaders that project the objects of a chain into crossings (areas) or
// segments (lines), noting in the paint's notes which objects were drawn.
#include <algorithm>

#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/tiles/Store.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/render/raster/BandShapes.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"

namespace tavra::viewer {

// The three way flags come only from an object that really is a TPointStoreBis; for other store
// objects they keep the defaults of TWayProjectKind.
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

// Without a canvas nothing counts as missed. The band test comes first, so the projection model is
// asked only about shapes that can reach the band's rows.
bool TTracePoly::MissesClip(const TStoreWay& object) const {
  return FGlobeCanvas != nullptr && (MissesBand(object) || FGlobeCanvas->Projection().ProjectionModel().ShapeMissesRect(
                                                               object, FSettings->ClpRect));
}

// --- Polygons --------------------------------------------------------------------------------

bool TTracePoly::AddChainPolygons(TChainStoreBis& chain, bool tag) {
  // Crossings of all the chain's shapes gather in one set, which the caller fills afterwards in a
  // single pass, as AffichPolygonBmElev does.
  ResetCrossings();
  bool added = false;
  for (std::int32_t i = 0; i < chain.Count(); ++i) {
    TPointStoreBis* object = chain.At(i);
    // An object refused here gets no note at all, while one that is accepted but adds no crossings
    // is noted as not drawn.
    if (object == nullptr || !object->AffichPoly(tag, FSettings->ShowAreas)) continue;
    const bool visible = AddStoreObjectPolygon(*object, ProjectKindOf(*object));
    NoteDrawn(*object, visible);
    added = added || visible;
  }
  return added;
}

bool TTracePoly::AddChainPolygon(TChainStoreBis& chain, std::int32_t index, bool tag) {
  // Resetting before the object is tested means a false return leaves no crossings of an earlier
  // shape to be filled by mistake.
  ResetCrossings();
  TPointStoreBis* object = chain.At(index);
  if (object == nullptr || !object->AffichPoly(tag, FSettings->ShowAreas)) return false;
  const bool visible = AddStoreObjectPolygon(*object, ProjectKindOf(*object));
  NoteDrawn(*object, visible);
  return visible;
}

bool TTracePoly::AddChainPolygons(TChainStoreBase& chain) {
  ResetCrossings();
  bool added = false;
  for (std::int32_t i = 0; i < chain.Count(); ++i) {
    TStoreWayBase* object = chain.At(i);
    // The call must stay on the left of the ||: on the right it would be skipped for every object
    // after the first one that added something.
    if (object != nullptr) added = AddStoreObjectPolygon(*object, ProjectKindOf(*object)) || added;
  }
  return added;
}

void TTracePoly::DrawPolygonWait(TChainStoreBase& chain, std::uint32_t coul) {
  // An empty chain returns before the reset, so the crossings of an earlier load stay as they were
  // and are not filled again.
  if (chain.Count() == 0) return;
  AddChainPolygons(chain);
  DrawPolygonFill(coul);
}

void TTracePoly::AffichPolygonBmElev(Bitmap8& bm, TChainStoreBis& poly, std::uint32_t masque, std::uint8_t indCoul) {
  (void)masque;  // kept for callers; the mask value does not change the drawing
  AddChainPolygons(poly, true);
  FillBitmapSpans(bm, indCoul, true);
}

// --- Lines -----------------------------------------------------------------------------------

TChainLoadResult TTracePoly::LoadChainLines(TChainStoreBis& chain, bool tag, TLineSelect select,
                                            TChainLoadResult from) {
  // A load that runs out of room returns Full, and the caller passes that result back as `from` to
  // go on. Chain, order, tag and select must be the same in both calls, since NextItem and
  // NextPoint mean nothing otherwise. A resumed call does not reset ComptSeg.
  const bool fresh = !from.Full;
  if (fresh) {
    ComptSeg = 0;
    from = {};
    // Noting the whole chain first lets the loop below skip objects without a word, whether the
    // selection, the band or the clip leaves them out. A resumed call must not repeat this, or it
    // would wipe the notes of ways already drawn.
    if (select != TLineSelect::All && paintNotes_ != nullptr) {
      for (std::int32_t i = 0; i < chain.Count(); ++i) {
        if (const TPointStoreBis* o = chain.At(i)) paintNotes_->NoteDrawn(*o, false);
      }
    }
  }
  TChainLoadResult result;
  const auto& order = chain.Ordre;
  const auto count = std::min<std::int32_t>(static_cast<std::int32_t>(order.size()), chain.Count());
  // A way beyond the band adds nothing and notes nothing: it is left out
  // from the shared table without reading the way itself.
  const TChainLatitudes* latitudes = BandLatitudes(chain);
  // NextItem is a position in Ordre here, whereas LoadChainLine and LoadChainRange put a chain
  // index in the same field, so their results cannot be exchanged.
  for (std::int32_t pos = from.NextItem; pos < count; ++pos) {
    const std::int32_t index = order[static_cast<std::size_t>(pos)];
    if (latitudes != nullptr && latitudes->Misses(index, FBandLatLow, FBandLatHigh)) continue;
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
      // Both take the object whatever its tag; they differ in that All writes no paint notes.
      case TLineSelect::Forced:
      case TLineSelect::All:
        break;
    }
    if (!take) continue;
    if (select != TLineSelect::TaggedNoTunnel && object->Count() >= kMaxLoaderPoints) continue;
    TLineAddResult added;
    if (FGlobeCanvas != nullptr && PtrgaPoints1 != nullptr && !MissesClip(*object)) {
      const std::int32_t n = FGlobeCanvas->Projection().ProjectionModel().PointStoreToGaPointsBaseLine(
          *object, ProjectKindOf(*object), 0, *PtrgaPoints1);
      if (n > 1) {
        // Only the object the last call stopped in starts part way. After a stop at position 7,
        // point 40, this call takes position 7 from point 40 and position 8 from point 0.
        const std::int32_t first = pos == from.NextItem ? from.NextPoint : 0;
        added = AddLineSegments(std::span<const TPointXY>(PtrgaPoints1->data(), static_cast<std::size_t>(n)), first);
      }
    }
    // Every object was noted as not drawn when the load began: one that
    // stores nothing now (the rest of an object resumed) keeps its note.
    if (select != TLineSelect::All && added.Stored) NoteDrawn(*object, true);
    // Stored covers this call alone; what an earlier, full call stored is not carried over from
    // `from`.
    result.Stored = result.Stored || added.Stored;
    if (added.Full) {
      result.Full = true;
      result.NextItem = pos;
      result.NextPoint = added.NextPoint;
      return result;
    }
  }
  return result;
}

// `force` lifts the AffichLine test but not the limit on points. Either refusal is noted as not
// drawn, while a null object leaves no note.
TChainLoadResult TTracePoly::LoadChainLine(TChainStoreBis& chain, std::int32_t index, bool tag, bool force) {
  ComptSeg = 0;
  TPointStoreBis* object = chain.At(index);
  if (object == nullptr) return {};
  if ((!force && !object->AffichLine(tag)) || object->Count() >= kMaxLoaderPoints) {
    NoteDrawn(*object, false);
    return {};
  }
  const TLineAddResult added = AddStoreObjectLine(*object, ProjectKindOf(*object));
  NoteDrawn(*object, added.Stored);
  return {added.Stored, added.Full, index, added.NextPoint};
}

// For an object handed over without its chain, so NextItem is 0 and only NextPoint tells where a
// full load stopped.
TChainLoadResult TTracePoly::LoadStoreLine(TPointStoreBis& object, bool tag) {
  ComptSeg = 0;
  if (!object.AffichLine(tag)) {
    NoteDrawn(object, false);
    return {};
  }
  const TLineAddResult added = AddStoreObjectLine(object, ProjectKindOf(object));
  NoteDrawn(object, added.Stored);
  return {added.Stored, added.Full, 0, added.NextPoint};
}

// Loads the objects deb to fin, both included, that have Pris set, in chain order rather than by
// Ordre, and writes no paint notes. When resumed, NextItem replaces deb.
TChainLoadResult TTracePoly::LoadChainRange(TChainStoreBase& chain, std::int32_t deb, std::int32_t fin,
                                            TChainLoadResult from) {
  if (!from.Full) {
    ComptSeg = 0;
    from = {};
    from.NextItem = std::max(deb, 0);
  }
  // Clamping both ends lets a caller pass a range wider than the chain: -3 to 99 on ten objects
  // becomes 0 to 9, and an empty chain gives fin -1 and no turn of the loop.
  fin = std::min(fin, chain.Count() - 1);
  const bool cross180 = FGlobeCanvas != nullptr && FGlobeCanvas->Projection().Cross180();
  TChainLoadResult result;
  for (std::int32_t i = from.NextItem; i <= fin; ++i) {
    TStoreWayBase* object = chain.At(i);
    if (object == nullptr || !object->Pris || FGlobeCanvas == nullptr || PtrgaPoints1 == nullptr) continue;
    const std::int32_t n = FGlobeCanvas->Projection().ProjectionModel().PointStoreToGaPointsBaseLine(
        *object, ProjectKindOf(*object), 0, *PtrgaPoints1);
    // Two points are enough for a line, except when the projection reports Cross180: then a result
    // of exactly two points is dropped and three are needed.
    if (n <= (cross180 ? 2 : 1)) continue;
    const std::int32_t first = i == from.NextItem ? from.NextPoint : 0;
    const TLineAddResult added =
        AddLineSegments(std::span<const TPointXY>(PtrgaPoints1->data(), static_cast<std::size_t>(n)), first);
    result.Stored = result.Stored || added.Stored;
    // The object that did not fit is named by its chain index, and Stored still counts the objects
    // before it in this call.
    if (added.Full) return {result.Stored, true, i, added.NextPoint};
  }
  return result;
}

}  // namespace tavra::viewer
