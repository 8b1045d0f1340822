/*
 * Merges the tile records of each line relation into one member list. LoadRelations sorts the
 * records by OsmID, ForEachRelationRun hands over each run of equal ids, and RebuildLineRelation
 * turns the run into one relation that is appended to `rels`. Way members are looked up by their
 * store id in `relationWays`, so that index must be complete and sorted before the step starts.
 */
#include "Tavjoin/relations/ReconstructRelsLines.h"

#include <algorithm>
#include <unordered_set>

#include "Tavjoin/records/WorkFileNames.h"
#include "Tavjoin/relations/ReconstructRelsPoly.h"

namespace tavra::tavjoin {

TNewTmpRelation RebuildLineRelation(const std::vector<TNewTmpRelation>& relations, std::size_t first, std::size_t last,
                                    const std::vector<TwayClip1>& relationWays, const TabUint64& keptNodes) {
  TNewTmpRelation rebuilt = relations[first];
  rebuilt.Members.clear();
  // Every tile's record names the relation's ways again: a way is taken from
  // the first record that names it. Within that record a way named twice
  // stays twice (a u-turn restriction is "from" and "to" on one way).
  std::unordered_set<std::uint64_t> listed;  // way ids of the records before
  // Relation members are gathered in a second pass, so they follow the ways and nodes of all
  // records; this set keeps each id once.
  std::unordered_set<std::uint64_t> listedRelations;
  for (std::size_t r = first; r <= last; ++r) {
    std::unordered_set<std::uint64_t> listedHere;
    for (const TrefRelation1& m : relations[r].Members) {
      if (m.MemberType == TWorkMemberType::membertypeWAY) {
        const auto [from, to] = FindWayClip1ByOrigWay(relationWays, m.OSMID);
        // No entry means no way was written for this member, so it is dropped.
        if (from == to || listed.count(from->OsmId) != 0) continue;
        for (auto e = from; e != to; ++e) {
          if (listed.count(e->OsmId) != 0) continue;
          listedHere.insert(e->OsmId);
          rebuilt.Members.push_back(
              {e->OsmId, m.PosFicWay, TWorkMemberType::membertypeWAY, m.NumQrst, m.RoleSid, TRoleIO::NotIO});
        }
      } else if (m.MemberType == TWorkMemberType::membertypeNODE) {
        if (std::binary_search(keptNodes.begin(), keptNodes.end(), m.OSMID)) rebuilt.Members.push_back(m);
      }
    }
    // Merged only after the whole record is read: with way records {5, 5} and {5, 6} the result is
    // 5, 5, 6, because 5 enters `listed` between the two.
    listed.insert(listedHere.begin(), listedHere.end());
  }
  for (std::size_t r = first; r <= last; ++r) {
    for (const TrefRelation1& m : relations[r].Members) {
      if (m.MemberType != TWorkMemberType::membertypeRELATION) continue;
      if (!listedRelations.insert(m.OSMID).second) continue;
      rebuilt.Members.push_back(m);
    }
  }
  return rebuilt;
}

std::uint64_t ReconstructRelsLines(const fs::path& work, std::uint64_t relationRecords,
                                   const std::vector<TwayClip1>& relationWays, const TabUint64& keptNodes,
                                   WorkFileWriter& rels, DiskUsage* usage, const StepProgress& progress) {
  if (relationRecords == 0) return 0;
  const std::vector<TNewTmpRelation> relations = LoadRelations(work / kLineRelationsFile, relationRecords, usage);
  std::uint64_t written = 0;
  ForEachRelationRun(relations, "Reconstruct RelsLines", progress, [&](std::size_t first, std::size_t last) {
    if (WriteTmpRelation(rels, RebuildLineRelation(relations, first, last, relationWays, keptNodes))) ++written;
  });
  return written;
}

}  // namespace tavra::tavjoin
