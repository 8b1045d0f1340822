#include "Tavjoin/tilepass/SelectionEdgeIndex.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace tavra::tavjoin {

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;

// The band lists hold at most this many entries per edge (beside one per
// band): a polygon of long edges gets fewer, taller bands.
constexpr std::size_t kEntriesPerEdge = 4;
// Edges this close to a box count as meeting it, so that the rings Around()
// gives keep every edge a way inside the box can touch.
constexpr cInt kBoxMargin = 2;
constexpr std::size_t kMinRing = 3;  // the clipping library's smallest ring

enum class Hit { None, Cross, Boundary };

// One edge's part of the clipping library's point-in-polygon test
// (ClipperLib::PointInPolygon), with its arithmetic: the edge runs from `ip`
// to `next`.
Hit EdgeHit(const IntPoint& ip, const IntPoint& next, const IntPoint& pt) {
  if (next.Y == pt.Y) {
    if (next.X == pt.X || (ip.Y == pt.Y && ((next.X > pt.X) == (ip.X < pt.X)))) return Hit::Boundary;
  }
  if ((ip.Y < pt.Y) == (next.Y < pt.Y)) return Hit::None;
  if (ip.X >= pt.X && next.X > pt.X) return Hit::Cross;
  if (ip.X < pt.X && next.X <= pt.X) return Hit::None;
  const double d = static_cast<double>(ip.X - pt.X) * static_cast<double>(next.Y - pt.Y) -
                   static_cast<double>(next.X - pt.X) * static_cast<double>(ip.Y - pt.Y);
  if (d == 0) return Hit::Boundary;
  return (d > 0) == (next.Y > ip.Y) ? Hit::Cross : Hit::None;
}

bool BoxesMeet(const EdgeBox& a, const EdgeBox& b) {
  return a.west <= b.east && b.west <= a.east && a.south <= b.north && b.south <= a.north;
}

EdgeBox BoxOfEdge(const IntPoint& a, const IntPoint& b) {
  return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

EdgeBox Widened(const EdgeBox& b, cInt by) {
  return {b.west - by, b.south - by, b.east + by, b.north + by};
}

// Angles seen from a point that no edge of interest passes through.
struct Viewpoint {
  double x = 0;
  double y = 0;
  double Angle(const IntPoint& p) const {
    return std::atan2(static_cast<double>(p.Y) - y, static_cast<double>(p.X) - x);
  }
  // The signed angle the segment from `u` to `v` sweeps.
  double Sweep(const IntPoint& u, const IntPoint& v) const {
    const double ux = static_cast<double>(u.X) - x;
    const double uy = static_cast<double>(u.Y) - y;
    const double vx = static_cast<double>(v.X) - x;
    const double vy = static_cast<double>(v.Y) - y;
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  }
};

// A path outside the box `inner` from `a` to `b` (both outside it, given
// without them) that sweeps `angle` round the viewpoint: a straight leg away
// from the box to the frame `frame`, along the frame, and a leg back.
class FrameDetour {
 public:
  FrameDetour(const EdgeBox& inner, const EdgeBox& frame, const Viewpoint& view)
      : inner_(inner), frame_(frame), view_(view) {
    corners_ = {IntPoint(frame.west, frame.south, 0), IntPoint(frame.east, frame.south, 0),
                IntPoint(frame.east, frame.north, 0), IntPoint(frame.west, frame.north, 0)};
  }

  void Append(const IntPoint& a, const IntPoint& b, double angle, ClipperLib::Path& out) const {
    const auto [legA, sideA] = Leg(a);
    const auto [legB, sideB] = Leg(b);
    // Counter-clockwise along the frame: sides south 0, east 1, north 2,
    // west 3; side k ends at corner k + 1.
    ClipperLib::Path walk{legA};
    const bool ahead = sideA == sideB && ((sideA == 0 && legB.X >= legA.X) || (sideA == 1 && legB.Y >= legA.Y) ||
                                          (sideA == 2 && legB.X <= legA.X) || (sideA == 3 && legB.Y <= legA.Y));
    if (!ahead) {
      int side = sideA;
      do {
        side = (side + 1) % 4;
        walk.push_back(corners_[static_cast<std::size_t>(side)]);
      } while (side != sideB);
    }
    walk.push_back(legB);
    double swept = view_.Sweep(a, walk.front()) + view_.Sweep(walk.back(), b);
    for (std::size_t i = 0; i + 1 < walk.size(); ++i) swept += view_.Sweep(walk[i], walk[i + 1]);
    const auto turns = static_cast<long long>(std::llround((angle - swept) / (2 * std::numbers::pi)));
    out.push_back(legA);
    // Whole turns round the frame, from the leg's point back to it.
    for (long long t = 0; t < std::llabs(turns); ++t) {
      for (int k = 1; k <= 4; ++k) {
        const int corner = turns > 0 ? (sideA + k) % 4 : ((sideA - k + 1) % 4 + 4) % 4;
        out.push_back(corners_[static_cast<std::size_t>(corner)]);
      }
      out.push_back(legA);
    }
    out.insert(out.end(), walk.begin() + 1, walk.end());
  }

 private:
  // The point of the frame straight away from the box, and its side.
  std::pair<IntPoint, int> Leg(const IntPoint& p) const {
    if (p.X < inner_.west) return {IntPoint(frame_.west, p.Y, 0), 3};
    if (p.X > inner_.east) return {IntPoint(frame_.east, p.Y, 0), 1};
    if (p.Y < inner_.south) return {IntPoint(p.X, frame_.south, 0), 0};
    return {IntPoint(p.X, frame_.north, 0), 2};
  }

  EdgeBox inner_;
  EdgeBox frame_;
  Viewpoint view_;
  std::vector<IntPoint> corners_;
};

}  // namespace

EdgeBox BoxOfPath(const ClipperLib::Path& path) noexcept {
  if (path.empty()) return {};
  EdgeBox b{path.front().X, path.front().Y, path.front().X, path.front().Y};
  for (const IntPoint& p : path) {
    b.west = std::min(b.west, p.X);
    b.east = std::max(b.east, p.X);
    b.south = std::min(b.south, p.Y);
    b.north = std::max(b.north, p.Y);
  }
  return b;
}

SelectionEdgeIndex::SelectionEdgeIndex(ClipperLib::Paths rings) : rings_(std::move(rings)) {
  for (std::size_t r = 0; r < rings_.size(); ++r) {
    const ClipperLib::Path& ring = rings_[r];
    if (ring.size() < kMinRing) continue;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      edges_.push_back(
          {ring[i], ring[(i + 1) % ring.size()], static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(i)});
    }
  }
  if (edges_.empty()) return;
  all_ = BoxOfEdge(edges_.front().from, edges_.front().to);
  for (const Edge& e : edges_) {
    const EdgeBox b = BoxOfEdge(e.from, e.to);
    all_ = {std::min(all_.west, b.west), std::min(all_.south, b.south), std::max(all_.east, b.east),
            std::max(all_.north, b.north)};
  }
  // As many bands as edges, fewer while the lists would hold too many entries.
  const cInt height = all_.north - all_.south + 1;
  std::size_t bands = edges_.size();
  for (;;) {
    bandHeight_ = (height + static_cast<cInt>(bands) - 1) / static_cast<cInt>(bands);
    std::size_t entries = 0;
    for (const Edge& e : edges_) {
      entries += BandOf(std::max(e.from.Y, e.to.Y)) - BandOf(std::min(e.from.Y, e.to.Y)) + 1;
    }
    if (bands == 1 || entries <= kEntriesPerEdge * edges_.size() + bands) break;
    bands = (bands + 1) / 2;
  }
  bands = BandOf(all_.north) + 1;
  bandStart_.assign(bands + 1, 0);
  for (const Edge& e : edges_) {
    for (std::size_t b = BandOf(std::min(e.from.Y, e.to.Y)); b <= BandOf(std::max(e.from.Y, e.to.Y)); ++b) {
      ++bandStart_[b + 1];
    }
  }
  for (std::size_t b = 0; b < bands; ++b) bandStart_[b + 1] += bandStart_[b];
  bandEdges_.resize(bandStart_.back());
  std::vector<std::uint32_t> fill(bandStart_.begin(), bandStart_.end() - 1);
  for (std::size_t i = 0; i < edges_.size(); ++i) {
    const Edge& e = edges_[i];
    for (std::size_t b = BandOf(std::min(e.from.Y, e.to.Y)); b <= BandOf(std::max(e.from.Y, e.to.Y)); ++b) {
      bandEdges_[fill[b]++] = static_cast<std::uint32_t>(i);
    }
  }
}

std::size_t SelectionEdgeIndex::BandOf(cInt y) const noexcept {
  if (y <= all_.south) return 0;
  return static_cast<std::size_t>((std::min(y, all_.north) - all_.south) / bandHeight_);
}

template <class F>
void SelectionEdgeIndex::ForEdgesInRows(cInt south, cInt north, F&& f) const {
  if (edges_.empty() || north < all_.south || south > all_.north) return;
  const std::size_t first = BandOf(south);
  const std::size_t last = BandOf(north);
  for (std::size_t b = first; b <= last; ++b) {
    for (std::uint32_t k = bandStart_[b]; k < bandStart_[b + 1]; ++k) {
      const Edge& e = edges_[bandEdges_[k]];
      const cInt low = std::min(e.from.Y, e.to.Y);
      const cInt high = std::max(e.from.Y, e.to.Y);
      if (high < south || low > north) continue;
      // An edge listed in several bands is taken in the first one searched.
      if (std::max(BandOf(low), first) != b) continue;
      f(e);
    }
  }
}

bool SelectionEdgeIndex::Contains(const IntPoint& p) const {
  bool inside = false;
  bool boundary = false;
  ForEdgesInRows(p.Y, p.Y, [&](const Edge& e) {
    switch (EdgeHit(e.from, e.to, p)) {
      case Hit::Boundary:
        boundary = true;
        break;
      case Hit::Cross:
        inside = !inside;
        break;
      case Hit::None:
        break;
    }
  });
  return boundary || inside;
}

bool SelectionEdgeIndex::EdgesMeet(const EdgeBox& box) const {
  bool meet = false;
  ForEdgesInRows(box.south, box.north, [&](const Edge& e) { meet = meet || BoxesMeet(BoxOfEdge(e.from, e.to), box); });
  return meet;
}

ClipperLib::Paths SelectionEdgeIndex::Around(const EdgeBox& box) const {
  const EdgeBox inner = Widened(box, kBoxMargin);
  // Edges near the box, by ring and number.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> near;
  ForEdgesInRows(inner.south, inner.north, [&](const Edge& e) {
    if (BoxesMeet(BoxOfEdge(e.from, e.to), inner)) near.emplace_back(e.ring, e.index);
  });
  // The viewpoint: the box's middle, half a unit off the grid, so that no
  // vertex lies on its parallel or its meridian.
  const Viewpoint view{static_cast<double>((inner.west + inner.east) / 2) + 0.5,
                       static_cast<double>((inner.south + inner.north) / 2) + 0.5};
  // Edges crossing the parallel west of the viewpoint: +1 going south
  // (counter-clockwise), -1 going north. Such an edge passes west of the box.
  struct Cut {
    std::uint32_t ring;
    std::uint32_t index;
    int sign;
  };
  std::vector<Cut> cuts;
  const auto row = static_cast<cInt>(std::floor(view.y));
  ForEdgesInRows(row, row + 1, [&](const Edge& e) {
    const bool fromBelow = static_cast<double>(e.from.Y) < view.y;
    if (fromBelow == (static_cast<double>(e.to.Y) < view.y)) return;
    const double t = (view.y - static_cast<double>(e.from.Y)) / static_cast<double>(e.to.Y - e.from.Y);
    const double x = static_cast<double>(e.from.X) + t * static_cast<double>(e.to.X - e.from.X);
    if (x < view.x) cuts.push_back({e.ring, e.index, fromBelow ? -1 : 1});
  });
  std::sort(near.begin(), near.end());
  std::vector<std::uint32_t> nearRings;
  for (const auto& [ring, index] : near) {
    if (nearRings.empty() || nearRings.back() != ring) nearRings.push_back(ring);
  }
  ClipperLib::Paths out;
  // Rings that come nowhere near the box are inside or outside all of it:
  // one ring round the box stands for them when they hold it an odd number
  // of times.
  bool oddFar = false;
  for (const Cut& c : cuts) {
    if (!std::binary_search(nearRings.begin(), nearRings.end(), c.ring)) oddFar = !oddFar;
  }
  if (oddFar) {
    const EdgeBox r = Widened(inner, 1);
    out.push_back({IntPoint(r.west, r.south, 0), IntPoint(r.east, r.south, 0), IntPoint(r.east, r.north, 0),
                   IntPoint(r.west, r.north, 0), IntPoint(r.west, r.south, 0)});
  }
  const EdgeBox frame = Widened({std::min(all_.west, inner.west), std::min(all_.south, inner.south),
                                 std::max(all_.east, inner.east), std::max(all_.north, inner.north)},
                                1);
  const FrameDetour detour(inner, frame, view);
  std::size_t k = 0;
  for (const std::uint32_t r : nearRings) {
    const ClipperLib::Path& ring = rings_[r];
    const std::size_t n = ring.size();
    // The near edges and one on each side of them, so that an outline
    // point where two edges run on in one line keeps both edges.
    std::vector<std::size_t> kept;
    for (; k < near.size() && near[k].first == r; ++k) {
      const std::size_t i = near[k].second;
      kept.insert(kept.end(), {(i + n - 1) % n, i, (i + 1) % n});
    }
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    if (kept.size() == n) {
      out.push_back(ring);
      continue;
    }
    const auto isKept = [&](std::size_t i) { return std::binary_search(kept.begin(), kept.end(), i); };
    // Runs of kept edges in ring order, from one that follows a dropped edge.
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // first edge, edge count
    std::size_t start = 0;
    while (isKept(kept[start] == 0 ? n - 1 : kept[start] - 1) && start + 1 < kept.size()) ++start;
    for (std::size_t j = 0; j < kept.size(); ++j) {
      const std::size_t i = kept[(start + j) % kept.size()];
      if (!runs.empty() && (runs.back().first + runs.back().second) % n == i) {
        ++runs.back().second;
      } else {
        runs.emplace_back(i, 1);
      }
    }
    ClipperLib::Path reduced;
    for (std::size_t j = 0; j < runs.size(); ++j) {
      const auto [first, count] = runs[j];
      for (std::size_t m = 0; m <= count; ++m) reduced.push_back(ring[(first + m) % n]);
      // The dropped stretch up to the next run, and the angle it sweeps.
      const std::size_t from = (first + count) % n;
      const std::size_t to = runs[(j + 1) % runs.size()].first;
      const std::size_t length = (to + n - from) % n;
      int turns = 0;
      for (const Cut& c : cuts) {
        if (c.ring == r && (c.index + n - from) % n < length) turns += c.sign;
      }
      const double angle = view.Angle(ring[to]) - view.Angle(ring[from]) + 2 * std::numbers::pi * turns;
      detour.Append(ring[from], ring[to], angle, reduced);
    }
    reduced.push_back(reduced.front());
    out.push_back(std::move(reduced));
  }
  return out;
}

}  // namespace tavra::tavjoin
