/*
 * Turns an extraction request into filters and a selection, then decides for each tile whether it
 * is taken and whether it must be clipped. Polygon rings are closed when the selection is built,
 * and the tile tests intersect them with the tile's box through Clipper. One test needs only the
 * tile's key, the other reads the box from the tile's header. A selection that has only a relation
 * and no polygon lets every tile pass.
 */
#include "Tavjoin/tiles/TileSelection.h"

#include <clipper.hpp>

#include <algorithm>

#include "Tavjoin/tiles/TileBox.h"
#include "UnitCommune/StoreTileFile.h"

namespace tavra::tavjoin {

namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

constexpr std::size_t kRelationTypeBits = 60;
constexpr std::int64_t kBoxReset = 2147483647;
constexpr std::size_t kMinShapeRing = 4;  // points of a ring that a polygon shape holds
constexpr std::size_t kRouteTypeBits = 28;

Path BoxPath(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  return {IntPoint(left, top, 0), IntPoint(right, top, 0), IntPoint(right, bottom, 0), IntPoint(left, bottom, 0),
          IntPoint(left, top, 0)};
}

Paths ToPaths(const TRings& rings) {
  Paths out;
  out.reserve(rings.size());
  for (const TRing& ring : rings) {
    Path p;
    p.reserve(ring.size());
    for (const TRingPoint& q : ring) p.emplace_back(q.X, q.Y, 0);
    out.push_back(std::move(p));
  }
  return out;
}

// Under the even-odd rule a ring inside another one cuts a hole, whichever way the rings run.
Paths Intersect(const Path& box, const TRings& polygon) {
  ClipperLib::Clipper clipper;
  clipper.AddPath(box, ClipperLib::ptSubject, true);
  clipper.AddPaths(ToPaths(polygon), ClipperLib::ptClip, true);
  Paths result;
  clipper.Execute(ClipperLib::ctIntersection, result, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  return result;
}

// Leaves an empty or already closed ring as it is, so calling it twice does no harm.
void CloseRing(TRing& ring) {
  if (!ring.empty() && !(ring.front() == ring.back())) ring.push_back(ring.front());
}

}  // namespace

ExtractFilters ReadExtractFilters(const pbf::TExtractionRequest& request) {
  ExtractFilters f;
  for (const pbf::TSelectExtract& leaf : request.Filters) {
    if (!leaf.Checked) continue;
    switch (leaf.TypeObject) {
      case pbf::ObjectsOSM::ObNodes:
        f.nodes = true;
        break;
      case pbf::ObjectsOSM::ObWaysLine:
        f.lineWays = true;
        break;
      case pbf::ObjectsOSM::ObWaysPoly:
        f.areaWays = true;
        break;
      case pbf::ObjectsOSM::ObRelations: {
        const auto type = static_cast<std::size_t>(leaf.TypeRelation);
        // The bound keeps the shift inside the mask, and a negative value fails it too, as the
        // cast makes it huge. Type 3 sets the mask to 8.
        if (type < kRelationTypeBits) f.relationMask |= std::uint64_t{1} << type;
        const auto route = static_cast<std::size_t>(leaf.TypeRelationRoute);
        // A route leaf sets its bit in both masks; a route value out of range leaves only the
        // relation bit.
        if (leaf.TypeRelation == pbf::TTypeRelation::Troute && route < kRouteTypeBits) {
          f.routeMask |= std::uint32_t{1} << route;
        }
        break;
      }
      case pbf::ObjectsOSM::ObObjects:
        break;
    }
  }
  f.areaNumbers = request.AreaNumbers;
  f.lineNumbers = request.LineNumbers;
  f.nodeNumbers = request.NodeNumbers;
  std::sort(f.areaNumbers.begin(), f.areaNumbers.end());
  std::sort(f.lineNumbers.begin(), f.lineNumbers.end());
  std::sort(f.nodeNumbers.begin(), f.nodeNumbers.end());
  return f;
}

std::string ExtractBaseLabel(const pbf::TExtractionRequest& request) {
  return request.Drawn ? std::string(pbf::kPolygonWord) : request.DisplayName;
}

// A drawn request never consults the index. Otherwise the index decides: rings found make it a
// boundary, and a lookup answering false leaves `polygon` empty and makes it a relation. Errors
// from a damaged index pass through to the caller.
Selection BuildSelection(const pbf::TExtractionRequest& request, const BoundaryIndex& index) {
  Selection s;
  s.relationId = request.BoundaryId;
  s.relationName = request.DisplayName;
  if (request.Drawn) {
    s.kind = SelectionKind::Drawn;
    // A zone of several rings comes joined into the request's one ring.
    for (const std::vector<pbf::TRequestPoint>& part : pbf::SplitRequestRing(request.Polygon)) {
      TRing ring;
      for (const pbf::TRequestPoint& p : part) ring.push_back({p.X, p.Y});
      CloseRing(ring);
      s.polygon.push_back(std::move(ring));
    }
  } else if (index.LoadBoundaryRings(request.BoundaryId, s.polygon)) {
    s.kind = SelectionKind::Boundary;
    for (TRing& ring : s.polygon) CloseRing(ring);
  } else {
    s.kind = SelectionKind::Relation;
  }
  return s;
}

// The box starts inside out so that the first point sets all four sides. If no ring is long enough
// it is returned that way, with Left greater than Right. A closed triangle has 4 points and still
// counts.
pbf::THeaderBBoxRecord SelectionBox(const TRings& polygon) {
  pbf::THeaderBBoxRecord box;
  box.Left = kBoxReset;
  box.Bottom = kBoxReset;
  box.Right = -kBoxReset;
  box.Top = -kBoxReset;
  for (const TRing& ring : polygon) {
    if (ring.size() < kMinShapeRing) continue;
    for (const TRingPoint& p : ring) {
      box.Left = std::min(box.Left, p.X);
      box.Right = std::max(box.Right, p.X);
      box.Bottom = std::min(box.Bottom, p.Y);
      box.Top = std::max(box.Top, p.Y);
    }
  }
  return box;
}

bool TileMeetsSelection(const Selection& selection, std::string_view key) {
  if (selection.kind == SelectionKind::Relation) return true;
  const TTileBounds b = QRSTToBBox(key);
  return !Intersect(BoxPath(b.West, b.North, b.East, b.South), selection.polygon).empty();
}

// Returns 0 when box and polygon share no area, 1 when the box lies wholly inside the polygon and
// -1 when it is cut. The optional `intersection` is replaced in all three cases; its rings are as
// Clipper gives them, without the first point repeated at the end.
int TestTileAgainstSelection(const pbf::THeaderBBoxRecord& box, const TRings& polygon, TRings* intersection) {
  const Paths result = Intersect(BoxPath(box.Left, box.Top, box.Right, box.Bottom), polygon);
  if (intersection != nullptr) {
    intersection->clear();
    for (const Path& p : result) {
      TRing ring;
      for (const IntPoint& q : p) ring.push_back({q.X, q.Y});
      intersection->push_back(std::move(ring));
    }
  }
  if (result.empty()) return 0;
  // An uncut box comes back as one path of exactly its four corners. For a box from 0 to 10 whose
  // left half is covered, the path also has 4 points, but two of them have X = 5 and are no
  // corners, so the answer is -1. A hole inside the box adds a second path and is caught by the
  // path count.
  if (result.size() == 1 && result[0].size() == 4) {
    const auto isCorner = [&](const IntPoint& q) {
      return (q.X == box.Left || q.X == box.Right) && (q.Y == box.Top || q.Y == box.Bottom);
    };
    if (std::all_of(result[0].begin(), result[0].end(), isCorner)) return 1;
  }
  return -1;
}

pbf::THeaderBBoxRecord ReadTileHeaderBox(const std::vector<std::uint8_t>& tileBytes, std::string_view where) {
  // Only the header blob is inflated: the tile pass inflates the data blobs
  // of the tiles it keeps and names a tile whose blobs do not decode.
  return pbf::FrameStoreTile(tileBytes.data(), tileBytes.size(), where, true).Header.Bbox;
}

// The test result maps to the flags as follows: 0 leaves both false, 1 sets only `Pris`, and -1
// sets `Pris` and `Clip`. For a relation both are set without a test and `UNPolyClipTile` is not
// filled.
TCalcQrst CalcTileSelection(const std::vector<std::uint8_t>& tileBytes, std::string_view where,
                            const Selection& selection) {
  TCalcQrst r;
  r.UNBbox = ReadTileHeaderBox(tileBytes, where);
  if (selection.kind == SelectionKind::Relation) {
    r.Pris = true;
    r.Clip = true;
    return r;
  }
  const int test = TestTileAgainstSelection(r.UNBbox, selection.polygon, &r.UNPolyClipTile);
  r.Pris = test != 0;
  r.Clip = test == -1;
  return r;
}

}  // namespace tavra::tavjoin
