/*
 * Grows rings by a given distance over several rounds and clips the outcome to the world box. Each
 * round offsets every ring by itself, merges the results one after another, closes them and thins
 * them, and its output is the next round's input. Offsetting and merging work on Clipper paths,
 * thinning on TRings. Clipper returns paths without a repeated end point, so rings are closed
 * again after its operations; UniteRings leaves that to its caller.
 */
#include "Tavjoin/selection/RingWidening.h"

#include <clipper.hpp>

#include <limits>
#include <utility>
#include <vector>

namespace tavra::tavjoin {

namespace {

// Differences of world coordinates reach 3.6e9: their products and sums of
// squares need more than 64 bits.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
using Wide = __int128;
using UWide = unsigned __int128;
#pragma GCC diagnostic pop

constexpr UWide kWideMax = std::numeric_limits<UWide>::max();

// A product that does not fit becomes the largest value. The division finds this out beforehand,
// since an unsigned product would silently wrap; testing `a` for zero first keeps the division
// valid.
UWide SaturatingProduct(UWide a, UWide b) noexcept {
  if (a != 0 && b > kWideMax / a) return kWideMax;
  return a * b;
}

UWide Magnitude(Wide v) noexcept {
  return v < 0 ? static_cast<UWide>(-v) : static_cast<UWide>(v);
}

UWide SquaredDistance(const TRingPoint& a, const TRingPoint& b) noexcept {
  const Wide dx = static_cast<Wide>(a.X) - b.X;
  const Wide dy = static_cast<Wide>(a.Y) - b.Y;
  return static_cast<UWide>(dx * dx) + static_cast<UWide>(dy * dy);
}

// Cross product of (b - a) and (c - a).
Wide Cross(const TRingPoint& a, const TRingPoint& b, const TRingPoint& c) noexcept {
  return (static_cast<Wide>(b.X) - a.X) * (static_cast<Wide>(c.Y) - a.Y) -
         (static_cast<Wide>(b.Y) - a.Y) * (static_cast<Wide>(c.X) - a.X);
}

int Sign(Wide v) noexcept {
  return (v > 0) - (v < 0);
}

// Squared distance of p to the line through a and b is less than t.
bool NearLine(const TRingPoint& p, const TRingPoint& a, const TRingPoint& b, UWide t) noexcept {
  const UWide length = SquaredDistance(a, b);
  if (length == 0) return static_cast<UWide>(kDegenerateLineDistance) < t;
  const UWide cross = Magnitude(Cross(a, b, p));
  // cross^2 / length < t; both sides saturate, so a product too large for
  // 128 bits never reads as near.
  return SaturatingProduct(cross, cross) < SaturatingProduct(t, length);
}

// Each segment must have its ends strictly on opposite sides of the other. A touch or a collinear
// overlap gives a sign of 0, so the product is 0 and no crossing is reported.
bool CrossProperly(const TRingPoint& p, const TRingPoint& q, const TRingPoint& r, const TRingPoint& s) noexcept {
  const int pSide = Sign(Cross(r, s, p));
  const int qSide = Sign(Cross(r, s, q));
  const int rSide = Sign(Cross(p, q, r));
  const int sSide = Sign(Cross(p, q, s));
  return pSide * qSide < 0 && rSide * sSide < 0;
}

// The shortcut from point i - 1 to point i + 1 crosses an edge between
// unmarked points.
bool ShortcutCrosses(const TRing& ring, const std::vector<std::uint8_t>& marked, std::size_t i) {
  const TRingPoint& p = ring[i - 1];
  const TRingPoint& q = ring[i + 1];
  std::size_t previous = 0;
  for (std::size_t j = 1; j < ring.size(); ++j) {
    if (marked[j] != 0) continue;
    // Edges ending at i or i + 1 share an end with the shortcut or vanish with point i, so they
    // are not tested. `previous` passes over marked points: the edges tested are those left by
    // this pass's removals so far.
    if (j != i && j != i + 1 && CrossProperly(p, q, ring[previous], ring[j])) return true;
    previous = j;
  }
  return false;
}

using ClipperLib::IntPoint;
using ClipPath = ClipperLib::Path;
using ClipPaths = ClipperLib::Paths;

ClipPaths ToPaths(const TRings& rings) {
  ClipPaths out;
  out.reserve(rings.size());
  for (const TRing& ring : rings) {
    ClipPath& path = out.emplace_back();
    path.reserve(ring.size());
    for (const TRingPoint& q : ring) path.emplace_back(q.X, q.Y, 0);
  }
  return out;
}

TRings ToRings(const ClipPaths& paths) {
  TRings out;
  out.reserve(paths.size());
  for (const ClipPath& path : paths) {
    TRing& ring = out.emplace_back();
    ring.reserve(path.size() + 1);
    for (const IntPoint& q : path) ring.push_back({q.X, q.Y});
  }
  return out;
}

// The path is alone in its offsetter, and Clipper orients a lone closed path as an outer one, so a
// positive distance grows it whichever way it winds.
ClipPaths Offset(const ClipPath& path, std::int64_t distance) {
  ClipperLib::ClipperOffset offsetter(kWideningMiterLimit, kWideningArcTolerance);
  offsetter.AddPath(path, ClipperLib::jtSquare, ClipperLib::etClosedPolygon);
  ClipPaths out;
  offsetter.Execute(out, static_cast<double>(distance));
  return out;
}

// Union one part at a time: a single part is the result as it is; otherwise
// the first is the subject, each next one the clip of a union whose result
// becomes the next subject. Each part is released once used.
ClipPaths UniteOneByOne(std::vector<ClipPaths> parts) {
  if (parts.size() == 1) return std::move(parts.front());
  ClipPaths running;
  ClipperLib::Clipper clipper;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k == 0) {
      clipper.AddPaths(parts[k], ClipperLib::ptSubject, true);
    } else {
      clipper.AddPaths(parts[k], ClipperLib::ptClip, true);
      clipper.Execute(ClipperLib::ctUnion, running, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
      // The clipper keeps its paths after Execute, so they must go before the result becomes the
      // new subject. Parts A, B and C give A + B, then (A + B) + C.
      clipper.Clear();
      clipper.AddPaths(running, ClipperLib::ptSubject, true);
    }
    ClipPaths().swap(parts[k]);
  }
  return running;
}

}  // namespace

void CloseRing(TRing& ring) {
  if (!ring.empty() && !(ring.front() == ring.back())) ring.push_back(ring.front());
}

void CloseRings(TRings& rings) {
  for (TRing& ring : rings) CloseRing(ring);
}

std::size_t SimplifyRingNoCross(std::int64_t tolerance, TRing& ring) {
  const UWide t = static_cast<UWide>(static_cast<Wide>(tolerance) * tolerance);
  std::vector<std::uint8_t> marked;
  for (;;) {
    const std::size_t n = ring.size();
    // Two points leave no inner point to test. If they are equal the ring has collapsed, as when
    // A, B, A loses B, and it is emptied.
    if (n == 2) {
      if (ring[0] == ring[1]) ring.clear();
      return ring.size();
    }
    bool removed = false;
    marked.assign(n, 0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
      // A point whose predecessor was just marked waits for the next pass, so the shortcut tested
      // always starts at a point that stays.
      if (marked[i - 1] != 0) continue;
      // The middle test removes spikes: with tolerance 10, the tip (3, 50) between (0, 0) and (6,
      // 0) lies far from both and from their line, but they are 6 apart and 36 <= 100.
      const bool near = SquaredDistance(ring[i], ring[i - 1]) <= t || SquaredDistance(ring[i - 1], ring[i + 1]) <= t ||
                        NearLine(ring[i], ring[i - 1], ring[i + 1], t);
      if (near && !ShortcutCrosses(ring, marked, i)) {
        marked[i] = 1;
        removed = true;
      }
    }
    if (!removed) break;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (marked[i] == 0) ring[kept++] = ring[i];
    }
    ring.resize(kept);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    if (kept == 0 || !(ring[i] == ring[kept - 1])) ring[kept++] = ring[i];
  }
  ring.resize(kept);
  if (ring.size() == 1) ring.clear();
  return ring.size();
}

TRings UniteRings(TRings rings) {
  std::vector<ClipPaths> parts;
  parts.reserve(rings.size());
  // One part per ring, so overlapping rings merge; within a single even-odd part their overlap
  // would cancel out.
  for (TRing& ring : rings) {
    parts.push_back(ToPaths(TRings{std::move(ring)}));
  }
  return ToRings(UniteOneByOne(std::move(parts)));
}

TRings WidenSelectionRings(const TRings& rings, std::int64_t distance) {
  TRings current = rings;
  for (int pass = 0; pass < kWideningPasses; ++pass) {
    std::vector<ClipPaths> grown;
    grown.reserve(current.size());
    for (const ClipPath& path : ToPaths(current)) grown.push_back(Offset(path, distance));
    current = ToRings(UniteOneByOne(std::move(grown)));
    // The simplifier checks crossings only against edges between listed points, so the ring must
    // be closed first for its last edge to count.
    CloseRings(current);
    // The tolerance rises with the pass: a distance of 1000 gives 500, 1000, 1500 and so on, up to
    // 3000 in the sixth.
    const std::int64_t tolerance = (pass + 1) * distance / 2;
    for (TRing& ring : current) {
      SimplifyRingNoCross(tolerance, ring);
      CloseRing(ring);
    }
  }
  const ClipPath world{IntPoint(-kWorldHalfWidth, kWorldHalfHeight, 0), IntPoint(kWorldHalfWidth, kWorldHalfHeight, 0),
                       IntPoint(kWorldHalfWidth, -kWorldHalfHeight, 0),
                       IntPoint(-kWorldHalfWidth, -kWorldHalfHeight, 0),
                       IntPoint(-kWorldHalfWidth, kWorldHalfHeight, 0)};
  // Growth past 180 degrees or a pole is cut off here, not carried over to the other side of the
  // map.
  ClipperLib::Clipper clipper;
  clipper.AddPath(world, ClipperLib::ptSubject, true);
  clipper.AddPaths(ToPaths(current), ClipperLib::ptClip, true);
  ClipPaths cut;
  clipper.Execute(ClipperLib::ctIntersection, cut, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  TRings result = ToRings(cut);
  CloseRings(result);
  return result;
}

}  // namespace tavra::tavjoin
