// Drawable way objects: flags, record references, label text, measures,
// searches and densified copies.
#include "viewer/foundation/tiles/StoreBis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "viewer/foundation/base/MapTestSupport.h"
#include "viewer/foundation/base/UtilSansTG.h"

using namespace tavra::viewer;
namespace pbf = tavra::pbf;

namespace {

// Checks way objects, chains of them and the densifying functions against results worked out by
// hand. The tests share only the helpers here: one turns a point list into an object with its box
// and id, the other turns text into the byte arrays a string table holds. Objects are charged from
// records or filled point by point; a chain takes ownership of those added to it and is then
// searched, averaged or densified into a new chain. Coordinates are integers with D units to a
// degree, so densified points can be compared exactly.
constexpr std::int32_t D = kUnitsPerDegree;

// The box is computed once, after the last point has been added, so that it spans the full list.
std::unique_ptr<TPointStoreBis> Obj(const std::vector<TCoordLL>& pts, std::int64_t id = 0) {
  auto o = std::make_unique<TPointStoreBis>();
  for (const auto& p : pts) o->Add(p);
  o->BoxWH = o->CalcBoxWH();
  o->ID = id;
  return o;
}

pbf::TByteArray Bytes(const std::string& s) {
  return pbf::TByteArray(s.begin(), s.end());
}

}  // namespace

TEST(PointStoreBis, Defaults) {
  TPointStoreBis o;
  EXPECT_FALSE(o.SHP);
  EXPECT_TRUE(o.Affich);
  EXPECT_EQ(o.LayerBridge, -1);
  EXPECT_EQ(o.BoolPtStore, 0);
  EXPECT_EQ(o.Novisible[0], 1);
  EXPECT_EQ(o.Faitvisiblepng[17], 0);
  o.SetCoastLine(true);
  o.SetWayLine(true);
  // Both setters write into the same BoolPtStore word, so the second must add its bit without
  // clearing the first.
  EXPECT_EQ(o.BoolPtStore, TPointStoreBis::kCoastLine | TPointStoreBis::kWayLine);
  EXPECT_TRUE(dynamic_cast<TPointStoreBis*>(o.Clone().get()) != nullptr);
}

TEST(PointStoreBis, DisplayTests) {
  // Each row gives three object flags, the tag argument and the areas switch, then the expected
  // line and area answers. The fourth row has Affich set but neither a way line nor a tag, so only
  // the area shows.
  struct Case {
    bool affich, wayPoly, wayLine, tag;
    bool areasShown;
    bool line, poly;
  } cases[] = {
      {false, false, false, false, true, false, false},
      {false, true, false, true, true, false, true},    // an area shown while the areas switch is on
      {false, true, false, true, false, false, false},  // areas switch off
      {true, false, false, false, true, false, true},   // Affich alone shows the area
      {true, false, true, true, true, true, true},
      {false, false, true, true, true, false, false},  // lines need Affich
  };
  for (const auto& c : cases) {
    TPointStoreBis o;
    o.Affich = c.affich;
    o.SetWayPoly(c.wayPoly);
    o.SetWayLine(c.wayLine);
    EXPECT_EQ(o.AffichLine(c.tag), c.line);
    EXPECT_EQ(o.AffichPoly(c.tag, c.areasShown), c.poly);
  }
}

TEST(PointStoreBis, ChargeWayAndNameRef) {
  pbf::TStringTableRecord table;
  table.S = {Bytes(""), Bytes("name"), Bytes("Rue Grimaldi"), Bytes("ref"), Bytes("D6007")};
  pbf::TWayLoLaRecord way;
  way.Id = 77;
  // Keys and Vals hold positions in table.S and pair up by index: tag 0 is (1, 2), name = Rue
  // Grimaldi, and tag 1 is (3, 4), ref = D6007.
  way.Keys = {1, 3};
  way.Vals = {2, 4};
  // The length of LolaBis decides how many points are taken. With 3, two coordinates are too few
  // and raise, while the last of four is ignored.
  way.LolaBis.resize(3);
  const std::vector<TCoordLL> coords = {{10, 20}, {30, 40}, {50, 10}, {99, 99}};

  TPointStoreBis o;
  EXPECT_THROW(o.ChargeWay(&table, &way, std::span(coords).first(2)), ETavraException);
  o.ChargeWay(&table, &way, coords);
  EXPECT_EQ(o.ID, 77);
  EXPECT_EQ(test::PointsOf(o), std::vector<TCoordLL>(coords.begin(), coords.begin() + 3));
  // X runs from 10 to 50 and y from 10 to 40, giving corner (10, 10), width 40 and height 30.
  // Taking in the unused (99, 99) would make both sides 89.
  EXPECT_EQ(o.BoxWH, (TBoxWH{10, 10, 40, 30}));
  // The object keeps the record's address, so the record must outlive any use of that pointer.
  EXPECT_EQ(o.PtrWayNodePbf, &way);

  struct Case {
    bool visible;
    // Positions among the way's tags, not in the string table; -1 means no such part. The joining
    // space appears only when both parts are there.
    std::int16_t name, ref;
    std::u16string text;
  } cases[] = {
      {true, 0, 1, u"Rue Grimaldi D6007"},
      {true, -1, 1, u"D6007"},
      {true, 0, -1, u"Rue Grimaldi"},
      {false, 0, 1, u""},
      {true, 5, -1, u""},  // a position beyond the tags
  };
  for (const auto& c : cases) {
    o.SetTptsPrisVisible(c.visible);
    o.NameRef1 = std::make_unique<TNameRef>(TNameRef{c.name, c.ref});
    EXPECT_EQ(o.BuildNameRef(), c.text);
  }
  // The last row left the object visible, so the empty text here comes from the absent NameRef1
  // alone.
  o.NameRef1.reset();
  EXPECT_EQ(o.BuildNameRef(), u"");
}

TEST(PointStoreBis, BuildRelListsARelationOnce) {
  pbf::TStringTableRecord table;
  // Neither relation is given an id, so the repeat has to be recognised by the record's address.
  pbf::TRelationRecord r1, r2;
  TPointStoreBis o;
  o.BuildRel(&table, &r1);
  o.BuildRel(&table, &r1);
  o.BuildRel(&table, &r2);
  EXPECT_TRUE(o.WayINREl());
  ASSERT_EQ(o.PtrRelPbf.size(), 2u);
  EXPECT_EQ(o.PtrRelPbf[0].Relation, &r1);
  EXPECT_EQ(o.PtrRelPbf[1].Relation, &r2);
}

TEST(PointStoreBis, InverseKeepsClipFlagsWithTheirPoints) {
  struct Case {
    // The first pattern is symmetric and would pass even if the flags stayed put; the second shows
    // that they move with their points.
    std::vector<bool> in, out;
  } cases[] = {{{1, 0, 0, 0, 1}, {1, 0, 0, 0, 1}}, {{1, 1, 0, 0, 0}, {0, 0, 0, 1, 1}}};
  for (const auto& c : cases) {
    auto o = Obj({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
    o->Clip = std::make_unique<TClipBits>();
    for (std::size_t i = 0; i < c.in.size(); ++i) o->Clip->Set(static_cast<std::int32_t>(i), c.in[i]);
    o->Inverse();
    EXPECT_EQ(o->GetCoordLL(0), (TCoordLL{4, 0}));
    EXPECT_EQ(o->GetCoordLL(4), (TCoordLL{0, 0}));
    for (std::size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(o->Clip->Get(static_cast<std::int32_t>(i)), c.out[i]);
  }
  auto a = Obj({{0, 0}, {1, 1}});
  auto b = Obj({{5, 5}, {6, 6}});
  a->AddTpts(*b, true);
  EXPECT_EQ(test::PointsOf(*a), (std::vector<TCoordLL>{{0, 0}, {1, 1}, {6, 6}, {5, 5}}));
}

TEST(PointStoreBis, MeasuresAndCentroid) {
  auto two = Obj({{0, 0}, {3, 5}});
  two->CalcCentroidArea();
  ASSERT_NE(two->CenterArea, nullptr);
  // The middle is (1.5, 2.5), and both halves are cut off rather than rounded, giving (1, 2).
  EXPECT_EQ(two->CenterArea->Center, (TCoordLL{1, 2}));
  EXPECT_EQ(two->CenterArea->AreaPolym, 0.0);

  auto square = Obj({{0, 0}, {D, 0}, {D, D}, {0, D}});
  square->CalcCentroidArea();
  EXPECT_EQ(square->CenterArea->Center, (TCoordLL{D / 2, D / 2}));
  EXPECT_GT(square->CenterArea->AreaPolym, 0.0);
  EXPECT_NEAR(static_cast<double>(square->CalcArea()), 10'000'000.0, 1e-3);  // counter-clockwise: positive
  EXPECT_EQ(TPointStoreBis().CalcArea(), 0.0L);

  // One degree of longitude on the equator.
  auto line = Obj({{0, 0}, {D, 0}});
  // About 111.19 km: the earth radius of 6371 km times one degree in radians.
  EXPECT_NEAR(line->CalcLongueurKM(), 6371.0 * M_PI / 180.0, 1e-6);
  EXPECT_NEAR(GreatCircleKm(0, 0, 0, 90), 6371.0 * M_PI / 2.0, 1e-6);
}

TEST(ChainStoreBis, AddKeepsOrdreAndSearchesFindTwo) {
  TChainStoreBis chain;
  chain.Add(Obj({{0, 0}, {1000, 0}}, 1));
  chain.Add(Obj({{0, 15}, {1000, 15}}, 2));
  chain.Add(Obj({{0, 15}, {1000, 15}}, 2));  // same id again
  chain.Add(Obj({{0, 30}, {1000, 30}}, 3));
  // Add does not filter by id: the repeated 2 gets its own slot and its own entry in Ordre.
  EXPECT_EQ(chain.Ordre, (std::vector<std::int32_t>{0, 1, 2, 3}));

  TabTpointStoreBis found;
  // A last argument of 0 yields nothing, although object 1 lies right under the point.
  EXPECT_FALSE(chain.SelectTabPointStoreBis({500, 0}, 10, found, 0));
  EXPECT_TRUE(found.empty());
  // Tolerance 10 finds only id 1; the second ring (20) finds id 2 once.
  EXPECT_TRUE(chain.SelectTabPointStoreBis({500, 0}, 10, found, 3));
  // Distances are 0, 15, 15 and 30. The wider ring reaches both objects with id 2 but lists just
  // one, and 30 stays outside.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->ID, 1);
  EXPECT_EQ(found[1]->ID, 2);
  // An object at twice the tolerance is found in the second ring.
  EXPECT_TRUE(chain.SelectTabPointStoreBis({500, 45}, 10, found, 3));
  // Object 3 is 15 away, beyond 10 but within 20. The two earlier results are gone, so each search
  // starts its list afresh.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->ID, 3);

  TPointStoreBis* hit = nullptr;
  EXPECT_TRUE(chain.SelectPointStoreBis({500, 14}, 5, hit));
  // Both objects with id 2 are 1 unit away; the one added first wins.
  EXPECT_EQ(hit, chain.At(1));
}

TEST(ChainStoreBis, CentroidIsAreaWeighted) {
  TChainStoreBis chain;
  EXPECT_EQ(chain.Centroid(), (TCoordLL{}));
  chain.Add(Obj({{0, 0}, {D, 0}, {D, D}, {0, D}}));
  EXPECT_EQ(chain.Centroid(), (TCoordLL{D / 2, D / 2}));
  chain.Add(Obj({{2 * D, 0}, {3 * D, 0}, {3 * D, D}, {2 * D, D}}));
  const TCoordLL c = chain.Centroid();
  // Two equal squares centred at D/2 and 5D/2 average to 3D/2; the margin of 2 units allows for
  // rounding.
  EXPECT_NEAR(c.XLo, 3 * D / 2, 2);
  EXPECT_NEAR(c.YLa, D / 2, 2);
}

TEST(Densify, SegmentsSplitByStep) {
  TChainStoreBis chain;
  chain.Add(Obj({{0, 0}, {5 * D / 2, 0}}));
  auto dense = DensifyChain(chain, D);
  ASSERT_NE(dense, nullptr);
  EXPECT_EQ(test::PointsOf(*dense->At(0)), (std::vector<TCoordLL>{{0, 0}, {D, 0}, {2 * D, 0}, {5 * D / 2, 0}}));

  TChainStoreBis shortOne;
  shortOne.Add(Obj({{0, 0}, {D / 2, 0}}));
  EXPECT_EQ(DensifyChain(shortOne, D), nullptr);  // refuses an object without an intermediate point

  TChainStoreBis parallels;
  auto meridianAndParallel = Obj({{0, 0}, {0, 10 * D}, {10 * D, 10 * D}});
  meridianAndParallel->Clip = std::make_unique<TClipBits>();
  // Flag 1 belongs to the point where the parallel segment starts, so the points inserted along it
  // should inherit it.
  meridianAndParallel->Clip->Set(1, true);
  parallels.Add(std::move(meridianAndParallel));
  parallels.Add(std::make_unique<TPointStoreBis>());
  auto p = DensifyParallelsChain(parallels, D);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->Count(), 2);
  const TPointStoreBis& o = *p->At(0);
  // The meridian segment is as long as the parallel one but gains no points: 3 points plus 9 make
  // 12.
  ASSERT_EQ(o.Count(), 12);  // 0, 10 N, then 9 intermediate points and the end
  EXPECT_EQ(o.GetCoordLL(1), (TCoordLL{0, 10 * D}));
  EXPECT_EQ(o.GetCoordLL(2), (TCoordLL{D, 10 * D}));
  ASSERT_NE(o.Clip, nullptr);
  EXPECT_EQ(o.Clip->Size(), 13);
  EXPECT_FALSE(o.Clip->Get(0));
  for (int i = 1; i <= 10; ++i) EXPECT_TRUE(o.Clip->Get(i)) << i;  // flags of the segment's start
  EXPECT_FALSE(o.Clip->Get(11));
  EXPECT_FALSE(o.Clip->Get(12));
  // An empty object keeps its place, so positions in the two chains still match.
  EXPECT_EQ(p->At(1)->Count(), 0);
  EXPECT_EQ(p->At(1)->Clip, nullptr);
}

// Objects with no parallel segment of a step or more come out as plain copies:
// the same points, each point's own clip flag, one more flag that is clear
// (also when the input's flags reach beyond its points), and no flags when the
// input has none.
TEST(Densify, ObjectsWithoutLongParallelsAreCopiedWithTheirFlags) {
  // The second row has four flags for three points, and the surplus set flag must not survive. A
  // parallel of exactly D needs no extra point, since its first step would land on its end.
  const struct {
    const char* what;
    std::vector<TCoordLL> points;
    std::vector<int> flags;  // empty: no clip flags
  } cases[] = {
      {"one point", {{7, 9}}, {1}},
      {"meridian and diagonal", {{0, 0}, {0, 10 * D}, {3 * D, 12 * D}}, {1, 0, 1, 1}},
      {"short parallel", {{0, 5}, {D - 1, 5}, {D - 1, 6}}, {0, 1, 0}},
      {"step exactly", {{0, 5}, {D, 5}}, {1, 1}},
      {"no flags", {{0, 0}, {D / 2, 0}, {D / 2, 3 * D}}, {}},
  };
  for (const auto& c : cases) {
    TChainStoreBis chain;
    auto in = Obj(c.points);
    if (!c.flags.empty()) {
      in->Clip = std::make_unique<TClipBits>();
      for (std::size_t i = 0; i < c.flags.size(); ++i) in->Clip->Set(static_cast<std::int32_t>(i), c.flags[i] != 0);
    }
    chain.Add(std::move(in));
    auto p = DensifyParallelsChain(chain, D);
    ASSERT_NE(p, nullptr) << c.what;
    ASSERT_EQ(p->Count(), 1) << c.what;
    const TPointStoreBis& o = *p->At(0);
    EXPECT_EQ(test::PointsOf(o), c.points) << c.what;
    if (c.flags.empty()) {
      EXPECT_EQ(o.Clip, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(o.Clip, nullptr) << c.what;
    const auto n = static_cast<std::int32_t>(c.points.size());
    EXPECT_EQ(o.Clip->Size(), n + 1) << c.what;
    for (std::int32_t i = 0; i < n; ++i) EXPECT_EQ(o.Clip->Get(i), c.flags[static_cast<std::size_t>(i)] != 0) << c.what;
    EXPECT_FALSE(o.Clip->Get(n)) << c.what;
  }
}
