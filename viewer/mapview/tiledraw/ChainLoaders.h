// Loaders that walk the drawable chains of a tile (or a plain chain of
// shapes) and hand the rasteriser what it draws: the projected rings of
// areas as crossings, the projected runs of lines as segments. They note in
// the drawing object's paint notes which objects were drawn. The rasteriser
// itself sees only points, rings and runs.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/SegmentBatches.h"

namespace tavra::viewer {

class TStoreWayBase;
class TChainStoreBase;
class TChainStoreBis;
class TPointStoreBis;

// Which objects of a chain a line loader takes.
enum class TLineSelect : std::uint8_t {
  Tagged,          // AffichLine(tag); whether drawn noted
  Forced,          // every object; whether drawn noted
  TaggedNoTunnel,  // AffichLine(tag) and not Tunnel; whether drawn noted
  All,             // every object, nothing noted
};

// How the projection treats a stored way (its kind flags and clip bits).
TWayProjectKind ProjectKindOf(const TStoreWayBase& object) noexcept;

// Projects a store object as a line into the object's point buffer; the
// number of points (0 without a canvas, with refuseLarge for objects of
// kMaxLoaderPoints points or more, and for objects beyond the drawing
// object's row band).
std::int32_t ProjectLineToBuffer(TTracePoly& t, TStoreWayBase& object, bool refuseLarge);

// --- Areas ---
// Projects an object as a polygon into the point buffer (two pieces clipped
// to ClpRectWide in a Mercator view crossing 180 degrees, else one clipped to
// clip); each ring of more than 2 points is copied to `store` when given and
// its edges added with addEdges. True when a ring was kept.
bool ProjectPolygonRings(TTracePoly& t, TStoreWay& object, const TWayProjectKind& kind, const TRect& clip,
                         bool addEdges, std::vector<std::vector<TPointXY>>* store);
// Projects a store object as a polygon (split at the 180 degree meridian in a
// crossing Mercator view), clips it and adds its edges; false when nothing was added.
bool AddStoreObjectPolygon(TTracePoly& t, TStoreWay& object, const TWayProjectKind& kind = {});
// Chain loaders of polygons (each resets the crossings first): the objects
// of a drawable chain with AffichPoly(tag), noting whether each was drawn;
// one object of it; every object of a plain chain. True when anything was added.
bool AddChainPolygons(TTracePoly& t, TChainStoreBis& chain, bool tag);
bool AddChainPolygon(TTracePoly& t, TChainStoreBis& chain, std::int32_t index, bool tag);
bool AddChainPolygons(TTracePoly& t, TChainStoreBase& chain);
// Every object of the chain filled with coul (nothing for an empty chain).
void DrawPolygonWait(TTracePoly& t, TChainStoreBase& chain, std::uint32_t coul);
// The visible objects (tag true) projected, clipped to ClpRect and written
// into the bitmap with indCoul (crossing pairs and explicit spans).
void AffichPolygonBmElev(TTracePoly& t, Bitmap8& bm, TChainStoreBis& poly, std::uint32_t masque, std::uint8_t indCoul);

// --- Lines ---
// Chain loaders of lines (ComptSeg is reset only when starting afresh, not
// when resuming): the chain in its drawing order; one object by index; one
// object with the tag test; a range deb..fin of a plain chain (objects with
// Pris). The drawable-chain loaders refuse objects of kMaxLoaderPoints points.
TChainLoadResult LoadChainLines(TTracePoly& t, TChainStoreBis& chain, bool tag, TLineSelect select,
                                TChainLoadResult from = {});
TChainLoadResult LoadChainLine(TTracePoly& t, TChainStoreBis& chain, std::int32_t index, bool tag, bool force);
TChainLoadResult LoadStoreLine(TTracePoly& t, TPointStoreBis& object, bool tag);
TChainLoadResult LoadChainRange(TTracePoly& t, TChainStoreBase& chain, std::int32_t deb, std::int32_t fin,
                                TChainLoadResult from = {});

// The chain's lines as the loader selects them, stroked batch by batch.
template <typename Stroke>
bool StrokeChainLines(TTracePoly& t, TChainStoreBis& chain, bool tag, TLineSelect select, Stroke&& stroke) {
  return LoadAndStroke(
      t, [&](TChainLoadResult from) { return LoadChainLines(t, chain, tag, select, from); }, stroke);
}

}  // namespace tavra::viewer
