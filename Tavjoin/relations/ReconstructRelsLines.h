// Line relation rebuilding: routes and every other relation that is not a
// multipolygon or a boundary reach the extractor as one record per tile,
// their way members still naming the ways of the store. Each relation is
// rebuilt once: every way member replaced by the ways written for it (in
// the order of their pieces), node members kept when their node is kept,
// relation members kept as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "Tavjoin/records/StepProgress.h"
#include "Tavjoin/records/WorkRecords.h"

namespace tavra::tavjoin {

// Rebuilds the relation of records `first` to `last` (inclusive) of
// `relations`; `relationWays` is sorted by (OsmIDOrigWay, Part) with one
// entry per way id. Returns the relation with its new member list (no
// member: nothing to write).
TNewTmpRelation RebuildLineRelation(const std::vector<TNewTmpRelation>& relations, std::size_t first, std::size_t last,
                                    const std::vector<TwayClip1>& relationWays, const TabUint64& keptNodes);

// The step: reads "RelsLine.bin" (`relationRecords` records; deleted) and
// appends every rebuilt relation that has members to `rels`. Returns the
// number written.
std::uint64_t ReconstructRelsLines(const fs::path& work, std::uint64_t relationRecords,
                                   const std::vector<TwayClip1>& relationWays, const TabUint64& keptNodes,
                                   WorkFileWriter& rels, DiskUsage* usage = nullptr, const StepProgress& progress = {});

}  // namespace tavra::tavjoin
