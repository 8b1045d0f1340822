/*
 * Runs the tile pass pack by pack into one set of work files and one set of totals that live
 * across all packs. Each pack is appended completely before progress is reported and the cancel
 * hook is asked, so a cancelled run still leaves closed files that end on a pack border. The two
 * lists in the totals are put in order only after an uncancelled run.
 */
#include "Tavjoin/tilepass/TileStep.h"

#include <algorithm>

namespace tavra::tavjoin {

TileStepResult BuildTiles(const std::vector<PassTile>& tiles, const TilePassInputs& inputs, const TileBytesReader& read,
                          const fs::path& workFolder, DiskUsage* usage, const TileStepHooks& hooks) {
  TileStepResult result;
  TilePassFiles files(workFolder);
  TilePassTotals& totals = result.totals;
  totals.stringsPerTile.assign(tiles.size(), 0);
  const auto report = [&](std::uint64_t done) {
    if (hooks.progress) hooks.progress(done, tiles.size());
  };
  report(0);
  // A pack size of 0 would keep the loop at the same tile for ever.
  const std::size_t pack = std::max<std::size_t>(hooks.packSize, 1);
  for (std::size_t i = 0; i < tiles.size(); i += pack) {
    // The last index passed on is inclusive: 250 tiles in packs of 100 run as 0 to 99, 100 to 199
    // and 200 to 249.
    const std::size_t end = std::min(i + pack, tiles.size());
    TraiterPackTile(tiles, i, end - 1, inputs, read, files, totals, hooks.parallel);
    report(end);
    if (hooks.cancelled && hooks.cancelled()) {
      files.CloseAll(usage);
      result.cancelled = true;
      return result;
    }
  }
  report(tiles.size());
  files.CloseAll(usage);
  std::vector<std::uint64_t>& ways = totals.lineRelationWays;
  std::sort(ways.begin(), ways.end());
  ways.erase(std::unique(ways.begin(), ways.end()), ways.end());
  // The stable sort keeps the pieces of one relation in the order the packs appended them.
  std::stable_sort(totals.closingStretches.begin(), totals.closingStretches.end(),
                   [](const TwayClip1& a, const TwayClip1& b) { return a.RelOsmId < b.RelOsmId; });
  return result;
}

}  // namespace tavra::tavjoin
