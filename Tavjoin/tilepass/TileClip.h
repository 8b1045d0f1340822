// Clipping of one tile's ways against the selection, on the clipping
// library with a Z value per point and no Z callback: a vertex the library
// creates has Z = 0, an input vertex keeps its Z. Coordinates are 1e-7
// degree, X the longitude and Y the latitude.
#pragma once

#include <clipper.hpp>

#include <atomic>
#include <cstdint>

#include "Tavjoin/tilepass/SelectionEdgeIndex.h"

namespace tavra::tavjoin {

// Run-wide counts of the line clipping, shared by the tile workers:
// "Nb Line: " lines that met the selection, "Nb Clip Line: " those the
// selection's outline cut.
struct ClipCounters {
  ClipCounters() = default;
  // Copies are snapshots, taken when no worker runs.
  ClipCounters(const ClipCounters& other) : nbLine(other.nbLine.load()), nbClipLine(other.nbClipLine.load()) {}
  ClipCounters& operator=(const ClipCounters& other) {
    nbLine = other.nbLine.load();
    nbClipLine = other.nbClipLine.load();
    return *this;
  }
  std::atomic<std::uint64_t> nbLine{0};
  std::atomic<std::uint64_t> nbClipLine{0};
};

enum class BoxInPart : int { Outside = 0, Inside = 1, Partly = -1 };

// The closed 5-point box of a path (west-north, east-north, east-south,
// west-south, west-north). A box of zero width or height is widened by one
// unit: on both sides with `bothSides`, else on the east or north side only.
ClipperLib::Path WayBoxPath(const ClipperLib::Path& path, bool bothSides);

// Where a way's box lies against the tile's part of the selection: inside
// when the intersection is the box itself.
BoxInPart TestBoxInTilePart(const ClipperLib::Path& box, const ClipperLib::Paths& part);
// The same answer through the part's edge index: without clipping when no
// edge comes near the box, else against the part's rings around the box.
BoxInPart TestBoxInTilePart(const ClipperLib::Path& box, const SelectionEdgeIndex& part);

// The pieces of `path` inside the selection, each in the path's own
// direction. A path the outline does not cut comes back whole, exactly as
// given. Pieces are oriented by where their two ends lie along the path
// (segment, then distance along it), so a piece holding one source vertex
// or none keeps the right direction.
ClipperLib::Paths ClipLineToSelection(const ClipperLib::Path& path, const ClipperLib::Paths& selection,
                                      ClipCounters& counters);
// The same pieces, clipped against the selection's rings around the path.
ClipperLib::Paths ClipLineToSelection(const ClipperLib::Path& path, const SelectionEdgeIndex& selection,
                                      ClipCounters& counters);

// The rings of a closed path inside the tile part, each closed.
ClipperLib::Paths ClipAreaToTilePart(const ClipperLib::Path& ring, const ClipperLib::Paths& part);
// The same rings, clipped against the part's rings around the path.
ClipperLib::Paths ClipAreaToTilePart(const ClipperLib::Path& ring, const SelectionEdgeIndex& part);

// True when the point lies inside the tile part by the even-odd rule over
// its rings (a hole of the selection is outside), or on any ring's outline.
bool PointInTilePart(const ClipperLib::IntPoint& point, const ClipperLib::Paths& part);

// The stretches of the selection outline that lie inside the area closed
// by `members` (a cut relation's member paths, joined end to end into
// rings, then united). A stretch of two points gets their midpoint between
// them, truncated toward zero.
ClipperLib::Paths ClosingStretches(const ClipperLib::Paths& members, const ClipperLib::Paths& selection);

}  // namespace tavra::tavjoin
