/*
 * Rewrites a relations work file in id order, without the relations that are refused or left with
 * nothing to hold. ReOrderRels loads the records, has PruneRelations filter and sort them in
 * memory, then writes the survivors back to the same path.
 */
#include "Tavjoin/relations/ReOrderRels.h"

#include <algorithm>

#include "Tavjoin/relations/ReconstructRelsPoly.h"

namespace tavra::tavjoin {

namespace {

constexpr std::size_t kRelsWriteBuffer = 1 * kMiB;

void SortById(std::vector<TNewTmpRelation>& relations) {
  std::sort(relations.begin(), relations.end(),
            [](const TNewTmpRelation& a, const TNewTmpRelation& b) { return a.OsmID < b.OsmID; });
}

std::vector<std::uint64_t> SortedIds(const std::vector<TNewTmpRelation>& relations) {
  std::vector<std::uint64_t> ids;
  ids.reserve(relations.size());
  for (const TNewTmpRelation& r : relations) ids.push_back(r.OsmID);
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool IsRelation(const TrefRelation1& m) {
  return m.MemberType == TWorkMemberType::membertypeRELATION;
}

}  // namespace

void PruneRelations(std::vector<TNewTmpRelation>& relations, const RelationRefused& refused) {
  SortById(relations);
  if (refused) std::erase_if(relations, refused);
  // Dropping one relation can leave another with no member that still exists, so passes repeat
  // until one removes nothing. If 3 holds only 2, and 2 only an absent 1, the first pass drops 2
  // and the second 3. Relations that hold each other both stay; one without members goes in the
  // first pass.
  for (;;) {
    const std::vector<std::uint64_t> present = SortedIds(relations);
    const std::size_t before = relations.size();
    std::erase_if(relations, [&](const TNewTmpRelation& r) {
      return std::none_of(r.Members.begin(), r.Members.end(), [&](const TrefRelation1& m) {
        return !IsRelation(m) || std::binary_search(present.begin(), present.end(), m.OSMID);
      });
    });
    if (relations.size() == before) break;
  }
  SortById(relations);
  const std::vector<std::uint64_t> present = SortedIds(relations);
  for (TNewTmpRelation& r : relations) {
    // This empties no relation: the last pass left each with a node, a way or a present relation.
    std::erase_if(r.Members, [&](const TrefRelation1& m) {
      return IsRelation(m) && !std::binary_search(present.begin(), present.end(), m.OSMID);
    });
  }
}

std::uint64_t ReOrderRels(const fs::path& relsFile, std::uint64_t count, const RelationRefused& refused,
                          DiskUsage* usage) {
  if (count == 0) return 0;
  std::vector<TNewTmpRelation> relations = LoadRelations(relsFile, count, usage);
  PruneRelations(relations, refused);
  WorkFileWriter out(relsFile, kRelsWriteBuffer);
  std::uint64_t written = 0;
  for (const TNewTmpRelation& r : relations) written += WriteTmpRelation(out, r) ? 1 : 0;
  out.Close(usage);
  return written;
}

}  // namespace tavra::tavjoin
