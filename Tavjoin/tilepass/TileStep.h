// "Build Tiles": the tile pass over the whole tile list in packs of 100,
// into the work files it creates; progress after each pack, the user's
// cancel honoured between packs, and at the end the files closed, the
// line-relation way list sorted without repeats and the cut pieces of area
// relations sorted by relation.
#pragma once

#include <cstddef>
#include <functional>

#include "Tavjoin/tilepass/TilePack.h"

namespace tavra::tavjoin {

inline constexpr std::size_t kTilePackSize = 100;

struct TileStepHooks {
  std::function<void(std::uint64_t done, std::uint64_t tiles)> progress;
  std::function<bool()> cancelled;
  std::size_t packSize = kTilePackSize;
  bool parallel = true;
};

struct TileStepResult {
  TilePassTotals totals;
  bool cancelled = false;
};

TileStepResult BuildTiles(const std::vector<PassTile>& tiles, const TilePassInputs& inputs, const TileBytesReader& read,
                          const fs::path& workFolder, DiskUsage* usage, const TileStepHooks& hooks);

}  // namespace tavra::tavjoin
