#include "Tavjoin/relations/ReconstructRelsPoly.h"

#include <gtest/gtest.h>

#include <set>

#include "RelationFixtureSupport.h"
#include "Tavjoin/records/WorkFileNames.h"

namespace tavra::tavjoin::test {
namespace {

constexpr std::uint64_t kRel = 500;

TNewTmpRelation Record(std::vector<TrefRelation1> members, std::uint8_t type = 0) {
  TNewTmpRelation r;
  r.OsmID = kRel;
  r.TypeRelation = type;
  r.Members = std::move(members);
  return r;
}

using ReconstructRelsPolyTest = RelationFixture;

TEST_F(ReconstructRelsPolyTest, OneClosedOuterWayIsWrittenWithItsOwnId) {
  AddUnited(MemberPiece(10, kRel, {{0, 0}, {1000, 0}, {1000, 1000}, {0, 0}}));
  Open();
  EXPECT_TRUE(Rebuild({Record({WayMember(10)})}, 0));
  const auto ways = Ways();
  ASSERT_EQ(ways.size(), 1u);
  EXPECT_EQ(ways[0].id, 10u);
  const auto rels = Relations();
  ASSERT_EQ(rels.size(), 1u);
  ASSERT_EQ(rels[0].Members.size(), 1u);
  EXPECT_EQ(rels[0].Members[0].OSMID, 10u);
  EXPECT_EQ(rels[0].Members[0].RoleIO, TRoleIO::Outer);
  EXPECT_EQ(rels[0].Members[0].NumQrst, kMadeMemberTile);
}

// Pieces of one way that did not join come as Part 0, 1, 2 and are written
// with the derived ids; a cut piece along the selection closes the ring.
TEST_F(ReconstructRelsPolyTest, PartsAndCutPiecesCloseOneRingWithDistinctIds) {
  AddUnited(MemberPiece(10, kRel, {{0, 0}, {1000, 0}}, TRoleIO::Outer, 0));
  AddUnited(MemberPiece(10, kRel, {{1000, 0}, {1000, 1000}}, TRoleIO::Outer, 1));
  AddUnited(MemberPiece(10, kRel, {{1000, 1000}, {500, 1000}}, TRoleIO::Outer, 2));
  TwayClip cut = MemberPiece(kFirstCounterId + 3, kRel, {{500, 1000}, {0, 1000}, {0, 0}});
  cut.PolyClip = true;
  AddCut(cut);
  Open();
  EXPECT_TRUE(Rebuild({Record({WayMember(10)})}, 0));
  std::set<std::uint64_t> ids;
  for (const auto& w : Ways()) ids.insert(w.id);
  EXPECT_EQ(ids, (std::set<std::uint64_t>{10, kWayPartIdStep + 10, 2 * kWayPartIdStep + 10, kFirstCounterId + 3}));
  ASSERT_EQ(Relations().size(), 1u);
}

// Loose ends snap onto a loose end at most one zoom-16 pixel (215 units)
// away; farther ends stay open, both attempts fail, the open paths are listed
// and nothing is written.
TEST_F(ReconstructRelsPolyTest, LooseEndsSnapOnlyWithinTheLimit) {
  struct Case {
    std::int32_t gap;
    bool closes;
  };
  for (const Case c : {Case{30, true}, Case{215, true}, Case{300, false}}) {
    SCOPED_TRACE(c.gap);
    TearDown();
    SetUp();
    AddUnited(MemberPiece(10, kRel, {{0, 0}, {100000, 0}, {100000, 100000}}));
    AddUnited(MemberPiece(11, kRel, {{100000, 100000}, {0, 100000}, {0, c.gap}}));
    Open();
    const auto record = Record({WayMember(10), WayMember(11)});
    const bool first = Rebuild({record}, 0);
    EXPECT_EQ(first, c.closes);
    if (!c.closes) {
      EXPECT_FALSE(Rebuild({record}, 1));
    }
    EXPECT_EQ(figures_.snapped, c.closes ? 1u : 0u);
    if (c.closes) {
      EXPECT_TRUE(errors_.empty());
      const auto ways = Ways();
      ASSERT_EQ(ways.size(), 2u);
      EXPECT_EQ(ways[0].points.front(), (XY{0, c.gap}));  // the first piece's end moved onto the other
      EXPECT_EQ(Relations().size(), 1u);
    } else {
      ASSERT_FALSE(errors_.empty());
      EXPECT_EQ(errors_[0].id, kRel);
      EXPECT_EQ(errors_[0].text.rfind("Error MultiPoly Join: ", 0), 0u) << errors_[0].text;
      EXPECT_TRUE(Ways().empty());
      EXPECT_TRUE(Relations().empty());
    }
  }
}

// The second attempt cuts a piece where a segment repeats; the sub-piece
// after the cut is a way of its own with an id of the run's counter, never
// an id that another piece of the same way may carry.
TEST_F(ReconstructRelsPolyTest, SecondAttemptSubPiecesTakeCounterIds) {
  // A B C, back over B C, then C D A: the repeated B-C stretch is dropped.
  AddUnited(MemberPiece(10, kRel, {{0, 0}, {1000, 0}, {1000, 1000}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}}));
  AddUnited(MemberPiece(10, kRel, {{5000, 5000}, {6000, 5000}, {6000, 6000}, {5000, 5000}}, TRoleIO::Outer, 2));
  Open();
  EXPECT_TRUE(Rebuild({Record({WayMember(10)})}, 1));
  std::vector<std::uint64_t> ids;
  for (const auto& w : Ways()) ids.push_back(w.id);
  std::set<std::uint64_t> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), ids.size());
  EXPECT_TRUE(distinct.count(10));
  EXPECT_TRUE(distinct.count(2 * kWayPartIdStep + 10));
  EXPECT_TRUE(std::any_of(ids.begin(), ids.end(), [](std::uint64_t id) { return id >= kFirstCounterId; }));
  const auto rels = Relations();
  ASSERT_EQ(rels.size(), 1u);
  EXPECT_EQ(rels[0].Members.size(), ids.size());
}

TEST_F(ReconstructRelsPolyTest, RelationOfUnkeptNodesOnlyIsNotWrittenAndKeptMembersStay) {
  keptNodes_ = {7};
  Open();
  EXPECT_TRUE(Rebuild({Record({NodeMember(8)})}, 0));
  EXPECT_TRUE(Rebuild({Record({NodeMember(7), RelationMember(9), RelationMember(9)})}, 0));
  const auto rels = Relations();
  ASSERT_EQ(rels.size(), 1u);
  ASSERT_EQ(rels[0].Members.size(), 2u);  // the node and the relation, once
  EXPECT_EQ(rels[0].Members[0].OSMID, 7u);
  EXPECT_EQ(rels[0].Members[1].OSMID, 9u);
}

TEST_F(ReconstructRelsPolyTest, ErrorListGrowsPastAThousandEntries) {
  std::vector<TrefRelation1> members;
  for (std::uint64_t i = 0; i < 1001; ++i) {
    const auto x = static_cast<std::int32_t>(i * 10000);
    AddUnited(MemberPiece(100 + i, kRel, {{x, 0}, {x, 5000}}));
    members.push_back(WayMember(100 + i));
  }
  Open();
  EXPECT_FALSE(Rebuild({Record(members, kBoundaryRelationType)}, 1));
  EXPECT_EQ(errors_.size(), 1001u);
  EXPECT_EQ(errors_.back().text.rfind("Error Boundary Join: ", 0), 0u);
}

// A relation that fails twice keeps from the output the member ways the
// request selects on their own only when they are marked so: those come
// back as plain ways.
TEST_F(ReconstructRelsPolyTest, FailedRelationStillWritesMembersSelectedOnTheirOwn) {
  TwayClip river = MemberPiece(10, kRel, {{0, 0}, {100000, 0}});
  river.SelectedAlone = true;
  AddUnited(river);
  AddUnited(MemberPiece(11, kRel, {{0, 90000}, {100000, 90000}}));
  {
    WorkFileWriter rels(dir_ / kAreaRelationsFile, 4096);
    WriteTmpRelation(rels, Record({WayMember(10), WayMember(11)}));
    rels.Close();
  }
  Open();
  ReconstructRelsPoly(dir_, 1, unitedIndex_, *inputs_);
  EXPECT_EQ(figures_.secondAttempts, 1u);
  EXPECT_FALSE(errors_.empty());
  const auto ways = Ways();
  ASSERT_EQ(ways.size(), 1u);
  EXPECT_EQ(ways[0].id, 10u);
  EXPECT_TRUE(Relations().empty());
  EXPECT_FALSE(fs::exists(dir_ / kUnitedMemberWaysFile));
  EXPECT_FALSE(fs::exists(dir_ / kAreaRelationsFile));
}

}  // namespace
}  // namespace tavra::tavjoin::test
