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
  std::unordered_set<std::uint64_t> listed;  // way ids
  std::unordered_set<std::uint64_t> listedRelations;
  for (std::size_t r = first; r <= last; ++r) {
    for (const TrefRelation1& m : relations[r].Members) {
      if (m.MemberType == TWorkMemberType::membertypeWAY) {
        const auto [from, to] = FindWayClip1ByOrigWay(relationWays, m.OSMID);
        if (from == to || listed.count(from->OsmId) != 0) continue;
        for (auto e = from; e != to; ++e) {
          if (!listed.insert(e->OsmId).second) continue;
          rebuilt.Members.push_back({e->OsmId, m.PosFicWay, TWorkMemberType::membertypeWAY, m.NumQrst, m.RoleSid,
                                     TRoleIO::NotIO});
        }
      } else if (m.MemberType == TWorkMemberType::membertypeNODE) {
        if (std::binary_search(keptNodes.begin(), keptNodes.end(), m.OSMID)) rebuilt.Members.push_back(m);
      }
    }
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
