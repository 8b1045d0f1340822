// The selection polygon of a relation rebuilt from the tiles: the rings its
// member ways close in every tile, united, widened by a distance that grows
// with the outline's size, and its box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "Tavjoin/tiles/BoundaryIndex.h"
#include "UnitCommune/pbPBFMessages.h"

namespace tavra::tavjoin {

// The widening distance is the outline's larger side over this divisor, at
// most the cap (0.2 degree), in 1e-7 degree.
inline constexpr std::int64_t kOffsetDivisor = 200;
inline constexpr std::int64_t kMaxOffsetDistance = 2000000;

struct SelectionPolygon {
  TRings rings;  // closed, 1e-7 degree
  std::int64_t offsetDistance = 0;
  pbf::THeaderBBoxRecord box;  // of `rings`; zero when there is none

  friend bool operator==(const SelectionPolygon&, const SelectionPolygon&) = default;
};

// Widens `box` (Left/Right longitude, Bottom/Top latitude) to take in `q`.
void GrowBox(pbf::THeaderBBoxRecord& box, const TRingPoint& q) noexcept;
// The box of every point of `rings`; all zero when they hold none.
pbf::THeaderBBoxRecord BoxOfRings(const TRings& rings) noexcept;

// The larger width or height over all rings, divided by the divisor, capped.
std::int64_t SelectionOffsetDistance(const TRings& rings);

// In every ring but the last, each inner point on the latitude of the point
// before it (as already moved) goes 1 unit north, and then the second-to-last
// point too when it shares the last point's latitude: no edge of those rings
// runs along a parallel.
void KeepRingsOffParallels(TRings& rings);

// Unites `rings` (consumed) one by one, widens the union, sets the box, then
// keeps the rings off parallels. No rings give an empty polygon.
SelectionPolygon UniteSelectionRings(TRings rings);

// The outline of a relation no index holds: `ringsOfTile(i)` gives the rings
// its member ways close in listed tile i. Tiles run as parallel tasks, each
// filling only its own slot; the rings are then gathered in tile order and
// united on the calling thread. An exception of one tile reaches the caller.
SelectionPolygon OutlineFromTiles(std::size_t tileCount, const std::function<TRings(std::size_t)>& ringsOfTile);

}  // namespace tavra::tavjoin
