// Union of clipped areas: the member ways of multipolygon and boundary
// relations reach the extractor as one piece (or more) per tile they cross,
// and a piece cut at its tile's edge runs along that edge. Here the pieces of
// each member way are put back together: repeated pieces dropped, each piece
// separated into its inner runs and its segments on the tile edge, edge
// segments that another tile's edge segment covers dropped, and the rest
// joined by matching end points. Every joined way goes to
// "TabwayClipRel.bin"; the returned index, ascending by way id, finds them.
#pragma once

#include <cstdint>
#include <vector>

#include "Tavjoin/records/StepProgress.h"
#include "Tavjoin/records/WorkRecords.h"
#include "UnitCommune/pbPBFMessages.h"

namespace tavra::tavjoin {

// The header box of every tile of the run (1e-7 degree), by tile number.
using TileBoxes = std::vector<pbf::THeaderBBoxRecord>;

struct UnionFigures {
  std::uint64_t waysAlone = 0;  // "Way Union Seul: ": member ways of a single piece
  std::uint64_t maxChains = 0;  // "Max NbOuter: "
};

// One pass over `index` (sorted by OsmId; emptied on return): the joined
// ways of every run of equal OsmId are written to `out`; returns one entry
// per record written, in file order.
std::vector<TwayClip1> UniteRelationPieces(WorkFileReader& pieces, WorkFileWriter& out, std::vector<TwayClip1>& index,
                                           const TileBoxes& boxes, UnionFigures& figures,
                                           const StepProgress& progress = {});

// The step: "TabwayClip1.bin" of the work folder loaded whole (and deleted),
// sorted by id, united into a new "TabwayClipRel.bin".
std::vector<TwayClip1> UnionWaysPolys(const fs::path& work, WorkFileReader& pieces, const TileBoxes& boxes,
                                      UnionFigures& figures, DiskUsage* usage = nullptr,
                                      const StepProgress& progress = {});

}  // namespace tavra::tavjoin
