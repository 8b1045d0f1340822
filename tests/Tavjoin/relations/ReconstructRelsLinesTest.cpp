#include "Tavjoin/relations/ReconstructRelsLines.h"

#include <gtest/gtest.h>

#include "RelationFixtureSupport.h"
#include "Tavjoin/assembly/WayAssembly.h"
#include "Tavjoin/relations/ReOrderRels.h"

namespace tavra::tavjoin::test {
namespace {

TrefRelation1 RouteWay(std::uint64_t id, std::uint32_t tile, std::int32_t role) {
  return {id, -1, TWorkMemberType::membertypeWAY, tile, role, TRoleIO::NotIO};
}

TNewTmpRelation Route(std::uint64_t id, std::uint32_t tile, std::vector<TrefRelation1> members) {
  TNewTmpRelation r;
  r.OsmID = id;
  r.NumQrst = tile;
  r.TypeRelation = 2;
  r.Members = std::move(members);
  return r;
}

std::vector<std::uint64_t> MemberIds(const TNewTmpRelation& r) {
  std::vector<std::uint64_t> ids;
  for (const TrefRelation1& m : r.Members) ids.push_back(m.OSMID);
  return ids;
}

TEST(RebuildLineRelation, WayMembersBecomeTheWaysWrittenForThemInPieceOrder) {
  // Way 40 came back as its pieces 0 and 1 (listed out of order), way 41 not at all.
  std::vector<TwayClip1> ways = {{0, kWayPartIdStep + 40, 0, 40, 1}, {0, 40, 0, 40, 0}, {0, 42, 0, 42, 0}};
  SortWayIndexByOrigWay(ways);
  const TabUint64 kept = {5};
  // The same route from four tiles, each naming its ways again; the nodes
  // lie in the first tile.
  std::vector<TNewTmpRelation> records;
  for (std::uint32_t tile = 0; tile < 4; ++tile) {
    std::vector<TrefRelation1> members = {RouteWay(40, tile, 7), RouteWay(41, tile, 7)};
    if (tile == 0) members.insert(members.end(), {NodeMember(5), NodeMember(6)});
    members.insert(members.end(), {RouteWay(42, tile, 8), RelationMember(40)});
    records.push_back(Route(9, tile, members));
  }
  const TNewTmpRelation r = RebuildLineRelation(records, 0, records.size() - 1, ways, kept);
  // Node 6 is not kept; relation 40 is kept although a way has that id.
  EXPECT_EQ(MemberIds(r), (std::vector<std::uint64_t>{40, kWayPartIdStep + 40, 5, 42, 40}));
  EXPECT_EQ(r.Members[1].RoleSid, 7);
  EXPECT_EQ(r.Members[1].RoleIO, TRoleIO::NotIO);
  EXPECT_EQ(r.Members[1].MemberType, TWorkMemberType::membertypeWAY);
  EXPECT_EQ(r.Members.back().MemberType, TWorkMemberType::membertypeRELATION);

  const TNewTmpRelation outside = RebuildLineRelation({Route(10, 0, {RouteWay(41, 0, 7)})}, 0, 0, ways, kept);
  EXPECT_TRUE(outside.Members.empty());
}

TEST(RebuildLineRelation, AWayNamedTwiceByOneRecordStaysTwice) {
  // A u-turn restriction: "from" (role 3) and "to" (role 4) on way 50, "via"
  // on the untagged node 7, which the tile pass keeps for it; the next tile's
  // record names the way again.
  std::vector<TwayClip1> ways = {{0, 50, 0, 50, 0}};
  const TabUint64 kept = {7};
  const std::vector<TNewTmpRelation> records = {Route(11, 0, {RouteWay(50, 0, 3), NodeMember(7), RouteWay(50, 0, 4)}),
                                                Route(11, 1, {RouteWay(50, 1, 3), RouteWay(50, 1, 4)})};
  const TNewTmpRelation r = RebuildLineRelation(records, 0, 1, ways, kept);
  EXPECT_EQ(MemberIds(r), (std::vector<std::uint64_t>{50, 7, 50}));
  EXPECT_EQ(r.Members[0].RoleSid, 3);
  EXPECT_EQ(r.Members[2].RoleSid, 4);
}

TEST(PruneRelations, RemovesEmptyRelationsAndMembersPointingAtThemUntilNothingChanges) {
  struct Case {
    const char* name;
    std::vector<TNewTmpRelation> relations;
    std::vector<std::vector<std::uint64_t>> kept;  // ids of each kept relation's members, by ascending id
    std::vector<std::uint64_t> keptIds;
  };
  const std::vector<Case> cases = {
      {"A whose only member is B without members: both go",
       {Route(1, 0, {RelationMember(2)}), Route(2, 0, {})},
       {},
       {}},
      {"A with a way keeps the way and loses the removed B",
       {Route(1, 0, {RouteWay(40, 0, 0), RelationMember(2)}), Route(2, 0, {RelationMember(3)})},
       {{40}},
       {1}},
      {"a chain of parents all go",
       {Route(3, 0, {RelationMember(2)}), Route(2, 0, {RelationMember(1)}), Route(1, 0, {RelationMember(99)})},
       {},
       {}},
      {"a member relation that stays is kept",
       {Route(2, 0, {RelationMember(1)}), Route(1, 0, {NodeMember(5)})},
       {{5}, {1}},
       {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TNewTmpRelation> relations = c.relations;
    PruneRelations(relations);
    std::vector<std::uint64_t> ids;
    std::vector<std::vector<std::uint64_t>> members;
    for (const TNewTmpRelation& r : relations) {
      ids.push_back(r.OsmID);
      members.push_back(MemberIds(r));
    }
    EXPECT_EQ(ids, c.keptIds);
    EXPECT_EQ(members, c.kept);
  }
}

// A relation the file cannot carry is refused before the passes, so the
// parent that only listed it goes too and no member points at it.
TEST(PruneRelations, RefusedRelationsGoBeforeThePasses) {
  std::vector<TNewTmpRelation> relations = {Route(1, 0, {RelationMember(2)}), Route(2, 0, {RouteWay(40, 0, 0)}),
                                            Route(3, 0, {RelationMember(2), NodeMember(5)})};
  PruneRelations(relations, [](const TNewTmpRelation& r) { return r.OsmID == 2; });
  ASSERT_EQ(relations.size(), 1u);
  EXPECT_EQ(relations[0].OsmID, 3u);
  EXPECT_EQ(MemberIds(relations[0]), (std::vector<std::uint64_t>{5}));
}

}  // namespace
}  // namespace tavra::tavjoin::test
