// Multipolygon and boundary relation rebuilding. Every tile that holds part
// of such a relation gave one relation record, the pieces of its member
// ways (joined per way in "TabwayClipRel.bin") and, where the selection cuts
// the relation's area, cut pieces along the selection's edge that close it
// again. Each relation is rebuilt once: its pieces gathered, loose ends
// snapped to a near loose end, everything joined into closed rings, each
// ring classed outer or inner, every piece of every ring written as a way
// and the relation written with the rebuilt member list. A relation whose
// rings do not close is tried again with its pieces cut where a segment
// repeats; when they still do not close, the open ends go to the error list
// and the relation is left out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Tavjoin/assembly/WayAssembly.h"
#include "Tavjoin/records/StepProgress.h"
#include "Tavjoin/records/WorkRecords.h"

namespace tavra::tavjoin {

// A loose end is moved onto another loose end at most this far away, in
// 1e-7 degree: one pixel at zoom 16. Farther ends stay open.
inline constexpr std::int64_t kSnapLimit = 215;

// Relation type ordinal of boundaries (the others rebuilt here are multipolygons).
inline constexpr std::uint8_t kBoundaryRelationType = 3;

// A data problem found while relations are rebuilt, shown in the run's report.
struct TErrorEntry {
  std::uint64_t id = 0;
  std::int32_t ref = 0;
  std::string text;
  friend bool operator==(const TErrorEntry&, const TErrorEntry&) = default;
};

struct RelationFigures {
  std::uint64_t relations = 0;       // "Relations: ", shared with the line relations
  std::uint64_t secondAttempts = 0;  // "Nb correct MultiPoly: "
  std::uint64_t snapped = 0;         // "Calc Join Dist: "
};

// What the rebuilding reads and writes.
struct AreaRelationInputs {
  WayAssembly& assembly;                   // pieces ("TabwayClip.bin"), "Ways.bin", "LinkWays.bin", index
  WorkFileWriter& rels;                    // "Rels.bin"
  const TabUint64& keptNodes;              // ids of the tagged nodes kept, ascending
  const std::vector<TwayClip1>& cutIndex;  // cut pieces in "TabwayClip.bin", sorted by RelOsmId
  std::atomic<std::uint64_t>& newIds;      // the run's counter of ways made from nothing
  std::vector<TErrorEntry>& errors;
  RelationFigures& figures;
};

// Rebuilds the relation of records `first` to `last` (inclusive) of
// `relations` from the joined member ways (`united`, in `unitedIndex`
// ascending by OsmId). `attempt` 0 or 1. True when it was written or has
// nothing to write; false when its rings did not close (nothing written).
bool RebuildAreaRelation(AreaRelationInputs& in, WorkFileReader& united, const std::vector<TwayClip1>& unitedIndex,
                         const std::vector<TNewTmpRelation>& relations, std::size_t first, std::size_t last,
                         int attempt);

// The step after the union of the member ways (`unitedIndex`, the records
// of "TabwayClipRel.bin"): reads "RelsPoly.bin" whole (`relationRecords`
// records; deleted), rebuilds every relation with a second attempt where the
// first fails, and deletes "TabwayClipRel.bin". When a relation fails twice,
// its member ways that the request selects on their own are written as
// plain ways.
void ReconstructRelsPoly(const fs::path& work, std::uint64_t relationRecords, const std::vector<TwayClip1>& unitedIndex,
                         AreaRelationInputs& in, DiskUsage* usage = nullptr, const StepProgress& progress = {});

// Reads every relation record of a relation file (then deletes it), sorted
// by OsmID.
std::vector<TNewTmpRelation> LoadRelations(const fs::path& file, std::uint64_t count, DiskUsage* usage = nullptr);

// Calls `rebuild(first, last)` for every run of records with equal OsmID of
// a list sorted by OsmID; the counter callback gets `title` every 10,000 records.
void ForEachRelationRun(const std::vector<TNewTmpRelation>& relations, const std::string& title,
                        const StepProgress& progress,
                        const std::function<void(std::size_t first, std::size_t last)>& rebuild);

// The OsmIds of the records of a tagged-node file, in file order.
TabUint64 ReadNodeIds(const fs::path& file, std::uint64_t count);

}  // namespace tavra::tavjoin
