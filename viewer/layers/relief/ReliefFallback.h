// Relief tiles made from coarser levels: where a level's tile is neither in
// the cache folder nor on the tile-data server, the tile is made from the
// finest coarser level whose tiles cover it: its heights resampled (cubic,
// through the samples) and its land the coarse land clipped to the tile, the
// cut edges flagged so that no coast line is drawn along them.
//
// Heights at a point of a family's plane (global units for geographic
// tiles, metres for polar ones) are read the same way by the tile tool, so
// that the levels it writes agree with the ones made here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "viewer/layers/relief/MapTileReliefTerre.h"

namespace tavra::viewer {

// Where a point of a family's plane falls in the tiles of a spacing: the
// tile and the fractional grid position (column gx, row gy from the grid's
// north-west sample, margin included).
struct TReliefGridPoint {
  std::int32_t Column = 0;
  std::int32_t Row = 0;
  double Gx = 0;
  double Gy = 0;
};
// `x`, `y` in the family's units; `scale` its spacing (global units or
// metres). Geographic longitudes wrap round the globe and latitudes stay
// within the poles.
TReliefGridPoint ReliefGridPointOf(TTypeProj family, std::int32_t scale, double x, double y) noexcept;

// The height of a 256 x 256 grid at a fractional position: Catmull-Rom
// between the samples (indexes clamped to the grid), rounded, saturated.
std::int16_t GridHeightAt(std::span<const std::int16_t> grid, double gx, double gy) noexcept;

// The levels with tiles of the cache whose spacing in the family is coarser
// than the level's, finest first (one level per spacing).
std::vector<EnumBases> CoarserReliefLevels(EnumBases level, TTypeProj family);

// The tiles of `level` that hold the samples of tile `tile`'s grid.
std::vector<PaveCoord> CoveringReliefTiles(const MapTileReliefTerre& tile, EnumBases level);

// A loaded tile of a level, or none when the level does not have it at hand.
using TCoarseReliefSource = std::function<const MapTileReliefTerre*(EnumBases level, const PaveCoord& pave)>;

// Fills the heights and land of `slot` (its identity set by Fill) from the
// finest coarser level whose covering tiles `source` all gives. The level
// used, or none (the slot's contents are then unchanged).
std::optional<EnumBases> DeriveReliefTile(MapTileReliefTerre& slot, const TCoarseReliefSource& source);

}  // namespace tavra::viewer
