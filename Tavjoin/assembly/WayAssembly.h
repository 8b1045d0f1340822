// Way assembly across tile borders. The tile pass cuts every selected way at
// the borders of the tiles it was read from; each piece is a TwayClip record
// of "TabwayClip.bin", listed by an index entry of "TabwayLine1.bin" (line
// ways) or "TabwayPoly1.bin" (area ways). Here the pieces of each way are put
// back together: line pieces are broken into segments, repeated segments
// dropped and the rest chained head to tail again; area pieces are united as
// polygons. Every finished way goes to "Ways.bin" with its position in
// "LinkWays.bin".
//
// A way that comes back as several lines or polygons is written as several
// ways: way number p gets the id p x 10^12 + source id, except the member
// ways of multipolygon and boundary relations, which all keep the source id.
#pragma once

#include <cstdint>
#include <vector>

#include "Tavjoin/assembly/ClipMultiPolyExtract.h"
#include "Tavjoin/records/StepProgress.h"
#include "Tavjoin/records/WorkFileNames.h"
#include "Tavjoin/records/WorkRecords.h"

namespace tavra::tavjoin {

// Derived way ids: way number p of a source way is p x 10^12 + its id.
inline constexpr std::uint64_t kWayPartIdStep = 1000000000000ULL;

// The run-wide state that the two assembly steps and the relation rebuilding
// write finished ways through.
struct WayAssembly {
  WorkFileReader& pieces;                // "TabwayClip.bin"
  WorkFileWriter& ways;                  // "Ways.bin"
  WorkFileWriter& links;                 // "LinkWays.bin"
  const TabUint64& lineRelationMembers;  // ids of line-relation member ways, sorted, no repeats
  std::vector<TwayClip1>& relationWays;  // the relation-way index, filled here
  std::uint64_t waysWritten = 0;         // "Ways: "
  std::uint64_t referencesWritten = 0;   // the references of the ways written
  std::uint64_t verticalWays = 0;        // "Nb seg Vertical: ": line ways with a vertical segment
  std::uint64_t maxChains = 0;           // "Max NbOuter: ": most chains of one way
};

// The work files of the way steps as a run opens them: the pieces for
// reading (2 MiB of windows), "Ways.bin" and "LinkWays.bin" created (10 MiB).
struct WayAssemblyFiles {
  explicit WayAssemblyFiles(const fs::path& work);
  WorkFileReader pieces;
  WorkFileWriter ways;
  WorkFileWriter links;
};

// Writes one finished way: its TwayLink {position in "Ways.bin", OsmId} to
// "LinkWays.bin", the record to "Ways.bin", and, when its OsmIDOrigWay is a
// line-relation member, its entry to the relation-way index. A way of fewer
// than 2 distinct points is not written and nothing lists it; false then.
bool WriteAssembledWay(WayAssembly& assembly, const TwayClip& way);

// Index sorts, ascending unsigned; equal keys in no defined order.
void SortWayIndexById(std::vector<TwayClip1>& index);
void SortWayIndexByRel(std::vector<TwayClip1>& index);
// By source way, then piece number (then id): a way's pieces in order.
void SortWayIndexByOrigWay(std::vector<TwayClip1>& index);
// SortWayIndexById, then one entry of each run of equal OsmId.
void SortWayIndexByIdUnique(std::vector<TwayClip1>& index);

struct AssemblyPassResult {
  std::uint64_t waysWritten = 0;  // ComptWayLine / ComptWayPoly after the pass
  bool cancelled = false;
};

// One pass over an index sorted by id (the index is emptied). Progress
// "Ways Lines " / "Ways Poly " every 10,000 entries; a cancel seen there ends
// the pass.
AssemblyPassResult JoinLinePieces(WayAssembly& assembly, std::vector<TwayClip1>& index,
                                  const StepProgress& progress = {});
AssemblyPassResult UnitePolyPieces(WayAssembly& assembly, std::vector<TwayClip1>& index,
                                   const StepProgress& progress = {});

// The steps "Build Ways Lines" and "Build Ways Polys": load the index file
// whole (it is deleted; an absent file is an empty index), sort it by id and
// run the pass.
AssemblyPassResult BuildWaysLines(WayAssembly& assembly, const fs::path& lineIndexFile, DiskUsage* usage = nullptr,
                                  const StepProgress& progress = {});
AssemblyPassResult BuildWaysPolys(WayAssembly& assembly, const fs::path& polyIndexFile, DiskUsage* usage = nullptr,
                                  const StepProgress& progress = {});

// The points of a Clipper path as point keys.
TabUint64 PathToCodes(const CTPath& path);
// Appends its first point to every ring whose last point differs from it in X or Y.
void CloseRings(CTPaths& rings);

}  // namespace tavra::tavjoin
