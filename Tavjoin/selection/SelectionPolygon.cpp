/*
 * Builds a relation's selection polygon from rings gathered tile by tile. OutlineFromTiles
 * collects the rings in parallel and hands them to UniteSelectionRings, which unites and closes
 * them, derives the widening distance from that union, widens it, takes the box and shifts
 * latitudes last.
 */
#include "Tavjoin/selection/SelectionPolygon.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>

#include "Tavjoin/selection/RingWidening.h"

namespace tavra::tavjoin {

void KeepRingsOffParallels(TRings& rings) {
  for (std::size_t r = 0; r + 1 < rings.size(); ++r) {
    TRing& ring = rings[r];
    const std::size_t n = ring.size();
    if (n < 2) continue;
    for (std::size_t j = 1; j + 1 < n; ++j) {
      // The comparison sees earlier moves: latitudes 5, 5, 5, 9 become 5, 6, 5, 9.
      if (ring[j].Y == ring[j - 1].Y) ring[j].Y += 1;
    }
    if (ring[n - 2].Y == ring[n - 1].Y) ring[n - 2].Y += 1;
  }
}

void GrowBox(pbf::THeaderBBoxRecord& box, const TRingPoint& q) noexcept {
  box.Left = std::min(box.Left, q.X);
  box.Right = std::max(box.Right, q.X);
  box.Bottom = std::min(box.Bottom, q.Y);
  box.Top = std::max(box.Top, q.Y);
}

pbf::THeaderBBoxRecord BoxOfRings(const TRings& rings) noexcept {
  bool any = false;
  // The box starts inside out, so the first point sets all four sides.
  pbf::THeaderBBoxRecord box{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  for (const TRing& ring : rings) {
    for (const TRingPoint& q : ring) {
      any = true;
      GrowBox(box, q);
    }
  }
  return any ? box : pbf::THeaderBBoxRecord{};
}

std::int64_t SelectionOffsetDistance(const TRings& rings) {
  std::int64_t largest = 0;
  for (const TRing& ring : rings) {
    if (ring.empty()) continue;
    const auto [minX, maxX] = std::minmax_element(ring.begin(), ring.end(), [](auto& a, auto& b) { return a.X < b.X; });
    const auto [minY, maxY] = std::minmax_element(ring.begin(), ring.end(), [](auto& a, auto& b) { return a.Y < b.Y; });
    largest = std::max({largest, maxX->X - minX->X, maxY->Y - minY->Y});
  }
  // An outline 1 degree across gives 10000000 / 200 = 50000; from 40 degrees on, the cap of
  // 2000000 holds.
  return std::min(largest / kOffsetDivisor, kMaxOffsetDistance);
}

SelectionPolygon UniteSelectionRings(TRings rings) {
  SelectionPolygon out;
  TRings united = UniteRings(std::move(rings));
  CloseRings(united);
  out.offsetDistance = SelectionOffsetDistance(united);
  out.rings = WidenSelectionRings(united, out.offsetDistance);
  out.box = BoxOfRings(out.rings);
  KeepRingsOffParallels(out.rings);
  return out;
}

SelectionPolygon OutlineFromTiles(std::size_t tileCount, const std::function<TRings(std::size_t)>& ringsOfTile) {
  std::vector<TRings> slots(tileCount);
  // `ringsOfTile` may run on several threads at once, so it must not change shared state
  // unguarded. Reading the slots in order afterwards keeps the ring order independent of
  // scheduling.
  tbb::parallel_for(std::size_t{0}, tileCount, [&](std::size_t i) { slots[i] = ringsOfTile(i); });
  TRings gathered;
  for (TRings& tileRings : slots) {
    for (TRing& ring : tileRings) gathered.push_back(std::move(ring));
    TRings().swap(tileRings);
  }
  return UniteSelectionRings(std::move(gathered));
}

}  // namespace tavra::tavjoin
