#include "Tavjoin/tilepass/TileClip.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "Tavjoin/assembly/WayAssembly.h"

namespace tavra::tavjoin {

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;

bool SameXY(const IntPoint& a, const IntPoint& b) {
  return a.X == b.X && a.Y == b.Y;
}

// A point's place along a path: the segment it lies on, then its distance
// from that segment's start.
struct PathPlace {
  std::size_t segment = 0;
  double along = 0;
  friend bool operator<(const PathPlace& a, const PathPlace& b) {
    return a.segment != b.segment ? a.segment < b.segment : a.along < b.along;
  }
};

// Source vertices carry their number (1-based) in Z; a created point is
// placed on the segment nearest to it (the library rounds it to whole
// units, so it lies within a unit of its segment).
PathPlace PlaceOnPath(const IntPoint& p, const CTPath& path) {
  const auto z = static_cast<std::size_t>(p.Z);
  if (p.Z > 0 && z <= path.size() && SameXY(path[z - 1], p)) return {z - 1, 0.0};
  PathPlace best;
  double bestDistance = -1;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const double ax = static_cast<double>(path[i].X);
    const double ay = static_cast<double>(path[i].Y);
    const double dx = static_cast<double>(path[i + 1].X) - ax;
    const double dy = static_cast<double>(path[i + 1].Y) - ay;
    const double px = static_cast<double>(p.X) - ax;
    const double py = static_cast<double>(p.Y) - ay;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? (px * dx + py * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = px - t * dx;
    const double ey = py - t * dy;
    const double distance = ex * ex + ey * ey;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = {i, t * std::sqrt(length2)};
    }
  }
  return best;
}

// A closed path intersected with closed rings, even-odd for both.
CTPaths IntersectClosed(const CTPath& subject, const CTPaths& clip) {
  ClipperLib::Clipper clipper;
  clipper.AddPath(subject, ClipperLib::ptSubject, true);
  clipper.AddPaths(clip, ClipperLib::ptClip, true);
  CTPaths result;
  clipper.Execute(ClipperLib::ctIntersection, result, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  return result;
}

// The clipping rings for a path of that box, and the point test.
using ClipRingsFor = std::function<CTPaths(const EdgeBox&)>;
using InsideTest = std::function<bool(const IntPoint&)>;

CTPaths ClipLine(const CTPath& source, const ClipRingsFor& clipRings, const InsideTest& inside, ClipCounters& counters);

}  // namespace

CTPath WayBoxPath(const CTPath& path, bool bothSides) {
  cInt west = path.front().X;
  cInt east = west;
  cInt south = path.front().Y;
  cInt north = south;
  for (const IntPoint& p : path) {
    west = std::min(west, p.X);
    east = std::max(east, p.X);
    south = std::min(south, p.Y);
    north = std::max(north, p.Y);
  }
  if (west == east) {
    if (bothSides) --west;
    ++east;
  }
  if (south == north) {
    if (bothSides) --south;
    ++north;
  }
  return {IntPoint(west, north, 0), IntPoint(east, north, 0), IntPoint(east, south, 0), IntPoint(west, south, 0),
          IntPoint(west, north, 0)};
}

BoxInPart TestBoxInTilePart(const CTPath& box, const CTPaths& part) {
  const CTPaths result = IntersectClosed(box, part);
  if (result.empty()) return BoxInPart::Outside;
  if (result.size() == 1 && result[0].size() == 4) {
    const auto corner = [&](const IntPoint& q) {
      return std::any_of(box.begin(), box.end(), [&](const IntPoint& c) { return SameXY(c, q); });
    };
    if (std::all_of(result[0].begin(), result[0].end(), corner)) return BoxInPart::Inside;
  }
  return BoxInPart::Partly;
}

BoxInPart TestBoxInTilePart(const CTPath& box, const SelectionEdgeIndex& part) {
  const EdgeBox b = BoxOfPath(box);
  // No edge near: the box lies wholly on one side of the outline.
  if (!part.EdgesMeet({b.west - 2, b.south - 2, b.east + 2, b.north + 2})) {
    return part.Contains(box.front()) ? BoxInPart::Inside : BoxInPart::Outside;
  }
  return TestBoxInTilePart(box, part.Around(b));
}

CTPaths ClipLineToSelection(const CTPath& source, const CTPaths& selection, ClipCounters& counters) {
  return ClipLine(
      source, [&](const EdgeBox&) { return selection; },
      [&](const IntPoint& p) { return PointInTilePart(p, selection); }, counters);
}

CTPaths ClipLineToSelection(const CTPath& source, const SelectionEdgeIndex& selection, ClipCounters& counters) {
  return ClipLine(
      source, [&](const EdgeBox& box) { return selection.Around(box); },
      [&](const IntPoint& p) { return selection.Contains(p); }, counters);
}

namespace {

CTPaths ClipLine(const CTPath& source, const ClipRingsFor& clipRings, const InsideTest& inside,
                 ClipCounters& counters) {
  if (source.size() < 2) return {};
  CTPath path = source;
  for (std::size_t i = 0; i < path.size(); ++i) path[i].Z = static_cast<cInt>(i + 1);
  // A horizontal first or last segment is tilted by one unit while the
  // library clips (it mishandles open paths that start or end on a
  // horizontal edge); the raised vertex is put back afterwards.
  std::vector<IntPoint> raised;
  const std::size_t n = path.size();
  if (path[0].Y == path[1].Y) {
    path[1].Y += 1;
    raised.push_back(path[1]);
  }
  if (path[n - 1].Y == path[n - 2].Y && !(n - 2 == 1 && !raised.empty())) {
    path[n - 2].Y += 1;
    raised.push_back(path[n - 2]);
  }
  ClipperLib::Clipper clipper;
  clipper.AddPath(path, ClipperLib::ptSubject, false);
  clipper.AddPaths(clipRings(BoxOfPath(path)), ClipperLib::ptClip, true);
  ClipperLib::PolyTree tree;
  clipper.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  CTPaths pieces;
  ClipperLib::OpenPathsFromPolyTree(tree, pieces);
  if (pieces.empty()) return {};
  counters.nbLine.fetch_add(1, std::memory_order_relaxed);
  // The line is cut when the result is not the whole line: a point the
  // library made (Z = 0), more than one piece, or a source vertex outside
  // the selection. An outline that runs exactly through vertices cuts there
  // without making a point.
  const bool cut =
      pieces.size() > 1 ||
      std::any_of(pieces.begin(), pieces.end(),
                  [](const CTPath& piece) {
                    return std::any_of(piece.begin(), piece.end(), [](const IntPoint& p) { return p.Z == 0; });
                  }) ||
      std::any_of(source.begin(), source.end(), [&](const IntPoint& p) { return !inside(p); });
  if (!cut) return {source};
  counters.nbClipLine.fetch_add(1, std::memory_order_relaxed);
  std::vector<std::pair<PathPlace, CTPath>> placed;
  for (CTPath& piece : pieces) {
    if (piece.empty()) continue;
    PathPlace start = PlaceOnPath(piece.front(), path);
    const PathPlace end = PlaceOnPath(piece.back(), path);
    if (end < start) {
      std::reverse(piece.begin(), piece.end());
      start = end;
    }
    placed.emplace_back(start, std::move(piece));
  }
  // Pieces in the order they come along the path.
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  CTPaths out;
  for (auto& [place, piece] : placed) {
    for (IntPoint& p : piece) {
      if (p.Z == 0 && !raised.empty()) {
        // A cut point of a horizontal segment lies at that segment's
        // latitude, whatever the tilt added for the library.
        const std::size_t s = PlaceOnPath(p, path).segment;
        if (s + 1 < n && source[s].Y == source[s + 1].Y) p.Y = source[s].Y;
        continue;
      }
      for (const IntPoint& r : raised) {
        if (SameXY(p, r)) {
          p.Y -= 1;
          break;
        }
      }
    }
    out.push_back(std::move(piece));
  }
  return out;
}

}  // namespace

CTPaths ClipAreaToTilePart(const CTPath& ring, const CTPaths& part) {
  CTPaths result = IntersectClosed(ring, part);
  CloseRings(result);
  return result;
}

CTPaths ClipAreaToTilePart(const CTPath& ring, const SelectionEdgeIndex& part) {
  return ClipAreaToTilePart(ring, part.Around(BoxOfPath(ring)));
}

bool PointInTilePart(const IntPoint& point, const CTPaths& part) {
  bool inside = false;
  for (const CTPath& ring : part) {
    const int test = ClipperLib::PointInPolygon(point, ring);
    if (test < 0) return true;
    if (test > 0) inside = !inside;
  }
  return inside;
}

CTPaths ClosingStretches(const CTPaths& members, const CTPaths& selection) {
  std::vector<TT0CtPath> chains;
  chains.reserve(members.size());
  for (const CTPath& m : members) chains.push_back(MakeCtPathChain(m));
  CTPaths rings;
  std::size_t used = 0;
  JoinChainsCtPath(chains, rings, used);
  if (rings.empty()) return {};
  ClipperLib::Clipper unite;
  unite.AddPaths(rings, ClipperLib::ptSubject, true);
  CTPaths united;
  unite.Execute(ClipperLib::ctUnion, united, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  CloseRings(united);
  ClipperLib::Clipper clipper;
  for (const CTPath& outline : selection) clipper.AddPath(outline, ClipperLib::ptSubject, false);
  clipper.AddPaths(united, ClipperLib::ptClip, true);
  ClipperLib::PolyTree tree;
  clipper.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  CTPaths stretches;
  ClipperLib::OpenPathsFromPolyTree(tree, stretches);
  for (CTPath& s : stretches) {
    if (s.size() == 2) s.insert(s.begin() + 1, IntPoint((s[0].X + s[1].X) / 2, (s[0].Y + s[1].Y) / 2, 0));
  }
  return stretches;
}

}  // namespace tavra::tavjoin
