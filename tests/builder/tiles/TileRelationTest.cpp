// The relation pass of a tile on hand-made cells: member nodes and ways
// carried into the tile and shared between relations, multipolygon and
// boundary rings rebuilt, clipped and closed along the tile edges, rings that
// do not close reported, and ways with features of their own never lost with
// a relation that could not be written. Also the ring geometry it relies on.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "UnitCommune/QrstKey.h"
#include "UnitCommune/pbPBFMessages.h"
#include "builder/BuilderError.h"
#include "builder/spread/CellFiles.h"
#include "builder/tiles/TileRelation.h"
#include "builder/tiles/TileRings.h"
#include "builder/workfiles/FirstStageFiles.h"
#include "builder/workfiles/JoinWorkFiles.h"
#include "support/builder/PbfFixtureSupport.h"
#include "support/builder/SpreadSupport.h"
#include "support/builder/TileSupport.h"

namespace tavra::builder {
namespace {

namespace fs = std::filesystem;
using test::WriteRecords;
using Way = TWay_Idx_Box_Rules_NbRelWord;
using Relation = TREL_Idx_Box_RulesWord;
using pbf::TTypeRelation;

// ---- Ring geometry ----------------------------------------------------------

Path Ring(const std::vector<std::pair<std::int32_t, std::int32_t>>& pts) {
  Path ring;
  for (const auto& [x, y] : pts) {
    CPoint p;
    p.X = x;
    p.Y = y;
    ring.push_back(p);
  }
  return ring;
}

Path Square(std::int32_t lo, std::int32_t hi) {
  return Ring({{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}, {lo, lo}});
}

TEST(TileRings, PointInRingTellsInsideOutsideAndBoundary) {
  const Path square = Square(0, 10);
  struct Case {
    std::int32_t x, y;
    int where;
  };
  for (const Case c : {Case{5, 5, kPointInside}, Case{15, 5, kPointOutside}, Case{-1, 5, kPointOutside},
                       Case{0, 0, kPointOnBoundary}, Case{5, 0, kPointOnBoundary}, Case{10, 5, kPointOnBoundary},
                       Case{5, 10, kPointOnBoundary}, Case{5, 11, kPointOutside}}) {
    CPoint p;
    p.X = c.x;
    p.Y = c.y;
    EXPECT_EQ(PointInRing(p, square), c.where) << c.x << "," << c.y;
  }
  EXPECT_EQ(PointInRing(CPoint{}, Ring({{0, 0}, {1, 1}})), kPointOutside);  // too few points
  // A concave ring: the notch is outside.
  const Path notch = Ring({{0, 0}, {10, 0}, {10, 10}, {5, 4}, {0, 10}, {0, 0}});
  CPoint in;
  in.X = 5;
  in.Y = 8;
  EXPECT_EQ(PointInRing(in, notch), kPointOutside);
  in.Y = 2;
  EXPECT_EQ(PointInRing(in, notch), kPointInside);
}

TEST(TileRings, AreaSignFollowsTheTurn) {
  EXPECT_DOUBLE_EQ(RingArea(Square(0, 10)), 100.0);
  Path clockwise = Square(0, 10);
  std::reverse(clockwise.begin(), clockwise.end());
  EXPECT_DOUBLE_EQ(RingArea(clockwise), -100.0);
  EXPECT_EQ(RingArea(Ring({{0, 0}, {5, 5}})), 0.0);
}

TEST(TileRings, NestedRingsAlternateOuterAndInner) {
  // An island inside a lake inside a forest, given smallest first, plus a
  // separate field beside them and a ring that shares the forest's edge.
  Paths rings = {Square(40, 60), Square(20, 80), Square(0, 100), Square(200, 300),
                 Ring({{0, 0}, {30, 0}, {30, 10}, {0, 10}, {0, 0}})};
  ClassifyRings(rings);
  std::vector<int> classes;
  for (const Path& r : rings) classes.push_back(r[0].InnerOuter);
  EXPECT_EQ(classes, (std::vector<int>{0, 1, 0, 0, 1}));
  EXPECT_TRUE(RingInsideRing(Square(0, 100), Square(0, 100)));  // all on the boundary: the mean point decides
}

TEST(TileRings, DerivedWayIdsPadTheIdToTenDigits) {
  EXPECT_EQ(DerivedWayId(1, 501), 10000000501);
  EXPECT_EQ(DerivedWayId(2, 1234567890), 21234567890);
  EXPECT_EQ(DerivedWayId(1, 12345678901), 112345678901);  // longer ids keep all digits
  EXPECT_THROW(DerivedWayId(2, 9'000'000'000'000'000'000), BuilderError);
}

// ---- The pass on a cell ---------------------------------------------------------

constexpr int kRelLevel = 3;
constexpr std::int64_t kRelColumn = 4, kRelRow = 2;
constexpr std::uint32_t kRoleInner = 1, kRoleOuter = 2;  // role numbers in the cell's references

class TileRelationPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f_ = test::MakeCellCutFolders(test::FreshFolder("tile-relation"), kRelLevel, kRelColumn, kRelRow);
    roles_.StrRoles = {"", "inner", "outer", "WayClipping", "outer", "inner", "OpenOuter", "OpenInner"};
    roles_.NumRoleWayClipping = 3;
    roles_.NumRoleOuter = 4;
    roles_.NumRoleInner = 5;
    roles_.NumRoleOpenOuter = 6;
    roles_.NumRoleOpenInner = 7;
    context_.workFolder = f_.work;
    context_.roles = &roles_.StrRoles;
    context_.relationPass = MakeTileRelationPass(roles_);
    context_.note = [this](std::string_view line) { notes_.emplace_back(line); };
    notes_.clear();
    points_.clear();
    memberWays_.clear();
    areaWays_.clear();
    lineWays_.clear();
    memberNodes_.clear();
    relations_.clear();
    references_.clear();
  }
  void TearDown() override { fs::remove_all(f_.root); }

  std::int32_t Lon(double f) const {
    return f_.cell.LoMin + static_cast<std::int32_t>((f_.cell.LoMax - f_.cell.LoMin) * f);
  }
  std::int32_t Lat(double f) const {
    return f_.cell.LaMin + static_cast<std::int32_t>((f_.cell.LaMax - f_.cell.LaMin) * f);
  }

  // A way through the points at fractions of the cell; in a relation unless said otherwise.
  Way MakeWay(std::int64_t id, const std::vector<std::pair<double, double>>& pts, std::uint16_t area = kNoFeature,
              std::uint16_t line = kNoFeature) {
    Way w;
    w.id = id;
    w.IdxNode = points_.size();
    w.ComptNodeId = static_cast<std::uint32_t>(pts.size());
    w.box = TBox{Lon(pts[0].first), Lat(pts[0].second), Lon(pts[0].first), Lat(pts[0].second)};
    for (const auto& [x, y] : pts) {
      points_.push_back({Lon(x), Lat(y)});
      ExtendBox(w.box, Lon(x), Lat(y));
    }
    w.IdxArea[0] = area;
    w.IdxLine[0] = line;
    w.Closed = pts.front() == pts.back();
    w.In_Rel = true;
    return w;
  }
  static std::vector<std::pair<double, double>> Box(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  }
  // A relation over `members` (kind, member record, role number); its box holds the members' boxes.
  void AddRelation(std::int64_t id, TTypeRelation type, const std::vector<TRefRoleRelation>& members,
                   std::uint16_t area = kNoFeature) {
    Relation r;
    r.id = id;
    r.TypeRelation = static_cast<std::uint8_t>(type);
    r.TypeMultiPoly = type == TTypeRelation::Tmultipoly;
    r.TypeBoundary = type == TTypeRelation::Tboundary;
    r.IdxArea[0] = area;
    r.ComptRef = static_cast<std::uint32_t>(members.size());
    bool first = true;
    for (const TRefRoleRelation& m : members) {
      TBox box;
      if (m.type1 == kMemberWay)
        box = memberWays_.at(m.idx).box;
      else if (m.type1 == kMemberNode) {
        const TNodeKV& n = memberNodes_.at(m.idx);
        box = TBox{n.lon, n.lat, n.lon, n.lat};
      } else
        continue;
      if (first)
        r.box = box;
      else
        ExtendBox(r.box, box);
      first = false;
    }
    relations_.push_back(r);
    references_.insert(references_.end(), members.begin(), members.end());
  }
  TRefRoleRelation WayMember(std::size_t record, std::uint32_t role = kRoleOuter) const {
    TRefRoleRelation m =
        test::Member(kMemberWay, memberWays_.at(record).id, record, role == kRoleInner ? kRingInner : kRingOuter);
    m.NumRole = role;
    return m;
  }
  std::size_t AddMemberWay(const Way& w) {
    memberWays_.push_back(w);
    return memberWays_.size() - 1;
  }
  std::size_t AddMemberNode(std::int64_t id, std::int32_t lon, std::int32_t lat) {
    TNodeKV n;
    n.id = id;
    n.lon = lon;
    n.lat = lat;
    memberNodes_.push_back(n);
    return memberNodes_.size() - 1;
  }

  void Cut() {
    const auto write = [&](std::string_view ext, const auto& records) {
      if (!records.empty()) WriteRecords(CellFile(f_.cells, f_.key, ext), records);
    };
    write(kCellRelationExt, relations_);
    write(kCellReferenceExt, references_);
    write(kCellMemberWayExt, memberWays_);
    write(kCellMemberNodeExt, memberNodes_);
    write(kCellAreaWayExt, areaWays_);
    write(kCellLineWayExt, lineWays_);
    WriteRecords(f_.work / kWayPointsFile, points_);
    if (DecoupeCell(f_.cells, f_.out, kRelColumn, kRelRow, kRelLevel, context_))
      DecoupeTileRec(f_.key, f_.key, f_.out, kRelLevel, context_);
    const auto problems = test::AllTileFileProblems(f_.out / kClipFolderName);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
  template <class T>
  std::vector<T> TileRecords(std::string_view ext) const {
    return test::CellRecords<T>(KeyedFile(f_.out / kClipFolderName, f_.key, ext));
  }
  test::DecodedTile Decoded() const { return test::ReadTile(test::StoreTiles(f_.out).at(f_.key)); }

  // The way pieces of relation `id` in the tile, each with its reference.
  struct Piece {
    Way way;
    TRefRoleRelation ref;
    std::vector<TCarLoLa> points;
  };
  std::vector<Piece> PiecesOf(std::int64_t id) const {
    const auto rels = TileRecords<Relation>(kTileRelationExt);
    const auto refs = TileRecords<TRefRoleRelation>(kTileReferenceExt);
    const auto ways = TileRecords<Way>(kTileMemberWayExt);
    const auto pts = TileRecords<TCarLoLa>(kTilePointsExt);
    std::vector<Piece> pieces;
    std::size_t first = 0;
    for (const Relation& r : rels) {
      if (r.id == id)
        for (std::size_t k = first; k < first + r.ComptRef; ++k) {
          if (refs[k].type1 != kMemberWay) continue;
          Piece p{ways.at(refs[k].idx), refs[k], {}};
          p.points.assign(pts.begin() + static_cast<std::ptrdiff_t>(p.way.IdxNode),
                          pts.begin() + static_cast<std::ptrdiff_t>(p.way.IdxNode + p.way.ComptNodeId));
          pieces.push_back(std::move(p));
        }
      first += r.ComptRef;
    }
    return pieces;
  }
  // True when the pieces chain into closed rings: every end point is met an even number of times.
  static bool FormClosedRings(const std::vector<Piece>& pieces) {
    std::map<std::pair<std::int32_t, std::int32_t>, int> ends;
    for (const Piece& p : pieces) {
      ++ends[{p.points.front().lon, p.points.front().lat}];
      ++ends[{p.points.back().lon, p.points.back().lat}];
    }
    for (const auto& [point, count] : ends)
      if (count % 2 != 0) return false;
    return !pieces.empty();
  }
  std::string Report() const {
    std::ifstream in(TileRelation::ReportPath(f_.work, f_.key));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::size_t CountWays(const test::DecodedTile& t, std::int64_t id) const {
    return static_cast<std::size_t>(
        std::count_if(t.ways.begin(), t.ways.end(), [&](const test::TileElement& e) { return e.id == id; }));
  }

  test::CellCutFolders f_;
  TileRoleList roles_;
  TileCutContext context_;
  std::vector<std::string> notes_;
  std::vector<TCarLoLa> points_;
  std::vector<Way> memberWays_, areaWays_, lineWays_;
  std::vector<TNodeKV> memberNodes_;
  std::vector<Relation> relations_;
  std::vector<TRefRoleRelation> references_;
};

TEST_F(TileRelationPassTest, ALakeWithAnIslandKeepsItsOuterAndInnerRings) {
  const std::size_t lake = AddMemberWay(MakeWay(100, Box(0.2, 0.2, 0.8, 0.8)));
  const std::size_t island = AddMemberWay(MakeWay(101, Box(0.4, 0.4, 0.6, 0.6)));
  AddRelation(1, TTypeRelation::Tmultipoly, {WayMember(lake), WayMember(island, kRoleInner)}, 12);
  Cut();
  const auto pieces = PiecesOf(1);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_TRUE(FormClosedRings(pieces));
  std::map<std::int64_t, std::uint32_t> roles;
  for (const Piece& p : pieces) roles[p.way.id] = p.ref.NumRole;
  EXPECT_EQ(roles, (std::map<std::int64_t, std::uint32_t>{{100, 4}, {101, 5}}));
  EXPECT_TRUE(notes_.empty());
  EXPECT_FALSE(fs::exists(TileRelation::ReportPath(f_.work, f_.key)));

  const test::DecodedTile t = Decoded();
  ASSERT_EQ(t.relations.size(), 1u);
  std::map<std::int64_t, std::string> decoded;
  for (const auto& m : t.relations[0].members) decoded[m.id] = m.role;
  EXPECT_EQ(decoded, (std::map<std::int64_t, std::string>{{100, "outer"}, {101, "inner"}}));
}

// A boundary cut by the input's edge: its outer ways do not close. They stay
// members, cut as lines under the open roles, with their own tags; the ring
// that closes keeps its usual path.
TEST_F(TileRelationPassTest, MemberWaysThatCloseNoRingStayMembersUnderTheOpenRoles) {
  const std::size_t lake = AddMemberWay(MakeWay(300, Box(0.2, 0.2, 0.4, 0.4)));
  const std::size_t west = AddMemberWay(MakeWay(301, {{-0.2, 0.5}, {0.3, 0.6}, {0.5, 0.7}}, kNoFeature, 9));
  const std::size_t east = AddMemberWay(MakeWay(302, {{0.5, 0.7}, {0.7, 0.9}}, kNoFeature, 9));
  const std::size_t hole = AddMemberWay(MakeWay(303, {{0.6, 0.2}, {0.7, 0.3}}));
  AddRelation(3, TTypeRelation::Tboundary,
              {WayMember(lake), WayMember(west), WayMember(east), WayMember(hole, kRoleInner)}, 12);
  Cut();
  std::map<std::int64_t, std::vector<std::uint32_t>> roles;
  for (const Piece& p : PiecesOf(3)) {
    roles[p.way.id].push_back(p.ref.NumRole);
    for (const TCarLoLa& q : p.points) EXPECT_GE(q.lon, f_.cell.LoMin) << "way " << p.way.id;
    if (p.way.id == 301) {
      EXPECT_EQ(p.points.front().lon, f_.cell.LoMin);  // cut where it leaves the cell
      EXPECT_EQ(p.points.size(), 3u);
    }
  }
  EXPECT_EQ(roles,
            (std::map<std::int64_t, std::vector<std::uint32_t>>{{300, {4}}, {301, {6}}, {302, {6}}, {303, {7}}}));
  const test::DecodedTile t = Decoded();
  ASSERT_EQ(t.relations.size(), 1u);
  std::map<std::int64_t, std::string> decoded;
  for (const auto& m : t.relations[0].members) decoded[m.id] = m.role;
  EXPECT_EQ(decoded, (std::map<std::int64_t, std::string>{
                         {300, "outer"}, {301, "OpenOuter"}, {302, "OpenOuter"}, {303, "OpenInner"}}));
  // The open ways keep their own line feature, drawn as the lines they are, once.
  EXPECT_EQ(CountWays(t, 301), 1u);
}

// The cell's west edge runs through the hole: what is left is one outline,
// closed along the edge by ways of the border id.
TEST_F(TileRelationPassTest, AMultipolygonCutThroughItsHoleIsClosedAlongTheTileEdge) {
  const std::size_t outer = AddMemberWay(MakeWay(200, Box(-0.3, 0.2, 0.5, 0.8)));
  const std::size_t hole = AddMemberWay(MakeWay(201, Box(-0.1, 0.4, 0.1, 0.6)));
  AddRelation(2, TTypeRelation::Tmultipoly, {WayMember(outer), WayMember(hole, kRoleInner)}, 12);
  Cut();
  const auto pieces = PiecesOf(2);
  EXPECT_TRUE(FormClosedRings(pieces));
  std::size_t border = 0;
  for (const Piece& p : pieces) {
    for (const TCarLoLa& q : p.points) EXPECT_GE(q.lon, f_.cell.LoMin);
    if (p.way.id == kBorderWayId) {
      ++border;
      EXPECT_EQ(p.ref.NumRole, 3u);
      ASSERT_EQ(p.points.size(), 2u);
      EXPECT_EQ(p.points[0].lon, f_.cell.LoMin);
      EXPECT_EQ(p.points[1].lon, f_.cell.LoMin);
    } else {
      EXPECT_EQ(p.ref.NumRole, 4u) << "way " << p.way.id;  // the opened hole is part of the outline
    }
  }
  EXPECT_EQ(border, 2u);
  const test::DecodedTile t = Decoded();
  EXPECT_EQ(CountWays(t, kBorderWayId), 2u);
  EXPECT_EQ(CountWays(t, 201), 1u);
}

// A relation whose ring does not close keeps its way members under the open
// role, each written once with its own features (the line pass leaves them
// to the relation); the rebuild problem is still reported.
TEST_F(TileRelationPassTest, WaysOfARelationWhoseRingsDoNotCloseAreNotLost) {
  struct Case {
    const char* name;
    TTypeRelation type;
    bool missingMember;  // the second half of the outline is not in the cell
  };
  for (const Case c : {Case{"boundary", TTypeRelation::Tboundary, false},
                       Case{"multipolygon with a missing member", TTypeRelation::Tmultipoly, true}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Way river = MakeWay(300, {{0.2, 0.2}, {0.5, 0.3}, {0.8, 0.2}}, kNoFeature, 9);
    const std::size_t a = AddMemberWay(river);
    std::vector<TRefRoleRelation> members = {WayMember(a)};
    if (!c.missingMember) members.push_back(WayMember(AddMemberWay(MakeWay(301, {{0.8, 0.5}, {0.2, 0.6}}))));
    lineWays_.push_back(river);
    AddRelation(3, c.type, members, 14);
    Cut();
    const auto pieces = PiecesOf(3);
    ASSERT_EQ(pieces.size(), c.missingMember ? 1u : 2u);
    for (const Piece& p : pieces) EXPECT_EQ(p.ref.NumRole, 6u) << "way " << p.way.id;
    EXPECT_EQ(TileRecords<Way>(kTileLineWayExt).size(), 0u);
    const test::DecodedTile t = Decoded();
    ASSERT_EQ(CountWays(t, 300), 1u);
    const std::string members2 = c.missingMember ? "1" : "2";
    // The level is counted from keys of 7 characters, where the report also begins with the counts.
    EXPECT_EQ(Report(), "ID : 3 NbIO : " + members2 + " Bon : 0 Vide : TRUE ReCon : FALSE Niv : -3 Area : 14\n");
  }
}

// A river that a route relation carries is written once, by the relation pass.
TEST_F(TileRelationPassTest, RouteRelationsShareTheirWayPiecesAndMemberNodes) {
  Way river = MakeWay(700, {{0.2, 0.5}, {0.9, 0.5}, {1.3, 0.6}}, kNoFeature, 9);
  lineWays_.push_back(river);
  const std::size_t w = AddMemberWay(river);
  const std::size_t stop = AddMemberNode(70, f_.cell.LoMax, Lat(0.5));  // on the east edge
  const std::size_t away = AddMemberNode(71, Lon(1.5), Lat(0.5));
  TRefRoleRelation node = test::Member(kMemberNode, 70, stop);
  TRefRoleRelation outside = test::Member(kMemberNode, 71, away);
  TRefRoleRelation sub = test::Member(kMemberRelation, 99, 0);
  AddRelation(7, TTypeRelation::Troute, {WayMember(w), node, outside});
  AddRelation(8, TTypeRelation::Troute, {WayMember(w), WayMember(w), node, sub});
  Cut();
  const auto ways = TileRecords<Way>(kTileMemberWayExt);
  ASSERT_EQ(ways.size(), 1u);
  EXPECT_EQ(ways[0].ComptNodeId, 3u);  // cut at the east edge
  EXPECT_EQ(TileRecords<TNodeKV>(kTileMemberNodeExt).size(), 1u);
  const auto rels = TileRecords<Relation>(kTileRelationExt);
  ASSERT_EQ(rels.size(), 2u);
  EXPECT_EQ(rels[0].ComptRef, 2u);  // the node outside is dropped
  EXPECT_EQ(rels[1].ComptRef, 4u);
  for (const auto& ref : TileRecords<TRefRoleRelation>(kTileReferenceExt))
    if (ref.type1 != kMemberRelation) {
      EXPECT_EQ(ref.idx, 0u);
    }
  EXPECT_FALSE(fs::exists(KeyedFile(f_.out / kClipFolderName, f_.key, kTileLineWayExt)));
  EXPECT_EQ(CountWays(Decoded(), 700), 1u);
}

// A lake that is an inner ring of a forest keeps its own area, written by the
// area pass; the forest refers to a tagless copy under a derived id.
TEST_F(TileRelationPassTest, AnInnerWayWithItsOwnAreaIsWrittenOnceAsAnAreaAndCopiedIntoTheRelation) {
  const std::size_t outer = AddMemberWay(MakeWay(500, Box(0.1, 0.1, 0.9, 0.9)));
  Way lake = MakeWay(501, Box(0.3, 0.3, 0.6, 0.6), 30);
  areaWays_.push_back(lake);
  const std::size_t inner = AddMemberWay(lake);
  AddRelation(5, TTypeRelation::Tmultipoly, {WayMember(outer), WayMember(inner, kRoleInner)}, 20);
  Cut();
  const auto areas = TileRecords<Way>(kTileAreaWayExt);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].id, 501);
  EXPECT_EQ(areas[0].IdxArea[0], 30);
  const auto pieces = PiecesOf(5);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_TRUE(FormClosedRings(pieces));
  const Piece& copy = pieces[0].way.id == 500 ? pieces[1] : pieces[0];
  EXPECT_EQ(copy.way.id, 10000000501);
  EXPECT_EQ(copy.ref.Id, 501);
  EXPECT_EQ(copy.way.IdxArea, kNoFeatures);
  EXPECT_EQ(copy.ref.NumRole, 5u);
}

TEST_F(TileRelationPassTest, AWayListedTwiceTakesADerivedIdForItsSecondUse) {
  const std::size_t w = AddMemberWay(MakeWay(600, Box(0.2, 0.2, 0.4, 0.4)));
  AddRelation(6, TTypeRelation::Tmultipoly, {WayMember(w), WayMember(w)});
  Cut();
  std::set<std::int64_t> ids;
  for (const Piece& p : PiecesOf(6)) ids.insert(p.way.id);
  EXPECT_EQ(ids, (std::set<std::int64_t>{600, 20000000600}));
}

TEST_F(TileRelationPassTest, TheUnrebuiltRelationKeepsOnlyItsNodeAndRelationMembers) {
  const std::size_t w = AddMemberWay(MakeWay(800, Box(0.2, 0.2, 0.4, 0.4)));
  const std::size_t n = AddMemberNode(80, Lon(0.3), Lat(0.3));
  AddRelation(kUnrebuiltRelationId, TTypeRelation::Tmultipoly, {WayMember(w), test::Member(kMemberNode, 80, n)});
  Cut();
  EXPECT_TRUE(PiecesOf(kUnrebuiltRelationId).empty());
  const auto rels = TileRecords<Relation>(kTileRelationExt);
  ASSERT_EQ(rels.size(), 1u);
  EXPECT_EQ(rels[0].ComptRef, 1u);
  EXPECT_EQ(TileRecords<TRefRoleRelation>(kTileReferenceExt).at(0).type1, kMemberNode);
}

TEST_F(TileRelationPassTest, ARealWayWithTheBorderIdIsReportedAndStoredUnderAnotherId) {
  const std::size_t w = AddMemberWay(MakeWay(kBorderWayId, Box(0.2, 0.2, 0.4, 0.4)));
  AddRelation(9, TTypeRelation::Tmultipoly, {WayMember(w)});
  Cut();
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_NE(notes_[0].find("relation 9"), std::string::npos);
  const auto pieces = PiecesOf(9);
  ASSERT_EQ(pieces.size(), 1u);  // taken as the member it is, not as a border segment
  EXPECT_EQ(pieces[0].ref.NumRole, 4u);
  EXPECT_EQ(pieces[0].points.size(), 5u);
  // Stored under an id no reader takes for a way the store made.
  EXPECT_EQ(pieces[0].way.id, 30'999'999'999);
  EXPECT_NE(notes_[0].find("the store holds it as way 30999999999"), std::string::npos) << notes_[0];
}

}  // namespace
}  // namespace tavra::builder
