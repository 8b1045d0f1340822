// TabCoord blocks and the TStoreWay built on them.
#include "viewer/foundation/base/TavraUtilsBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace tavra::viewer;

namespace {

// Short unit for the tables below: coordinates are whole numbers, so 10 * D is ten degrees while a
// bare 5 is five of the smallest steps.
constexpr std::int32_t D = kUnitsPerDegree;

// Makes a block of 4-byte items from the values. The caller is its sole holder and must end it
// with TabCoordFree.
TabCoord IntArray(std::vector<std::int32_t> values) {
  TabCoord a = TabCoordNew(4, static_cast<std::int32_t>(values.size()));
  std::memcpy(TabCoordItem(a, 0), values.data(), values.size() * 4);
  return a;
}

std::vector<std::int32_t> Ints(const TTabCoordRecord* a) {
  std::vector<std::int32_t> v(static_cast<std::size_t>(a->Count));
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!v.empty()) std::memcpy(v.data(), TabCoordItem(a, 0), v.size() * 4);
  return v;
}

// Appends to whatever the way already holds; it does not clear it first.
void Fill(TStoreWay& way, const std::vector<TCoordLL>& pts) {
  for (const auto& p : pts) way.Add(p);
}

// A subclass that differs from TStoreWay by type, so the clone test can tell by dynamic_cast
// whether Clone went through NewOfSameClass.
struct Marked : TStoreWay {
  int mark = 0;

 protected:
  std::unique_ptr<TStoreWay> NewOfSameClass() const override { return std::make_unique<Marked>(); }
};

}  // namespace

// Follows one block through growing, cutting, inserting and deleting. Inserting at 0 shifts the
// items up and leaves the old value in the opened slot, so {1, 2} becomes {1, 1, 2}; inserting at
// Count appends a zero item.
TEST(TabCoord, CountChangesInsertAndDelete) {
  TabCoord a = IntArray({1, 2, 3});
  EXPECT_EQ(a->Itemsize, 4);
  EXPECT_EQ(a->RefCount, 0);
  TabCoordSetCount(a, 5);
  EXPECT_EQ(Ints(a), (std::vector<std::int32_t>{1, 2, 3, 0, 0}));  // new items zero-filled
  TabCoordSetCount(a, 2);
  EXPECT_EQ(Ints(a), (std::vector<std::int32_t>{1, 2}));
  TabCoordInsert(a, 0);
  EXPECT_EQ(Ints(a), (std::vector<std::int32_t>{1, 1, 2}));  // item 0 keeps its contents
  TabCoordInsert(a, 3);
  EXPECT_EQ(Ints(a), (std::vector<std::int32_t>{1, 1, 2, 0}));
  TabCoordDelete(a, 1);
  EXPECT_EQ(Ints(a), (std::vector<std::int32_t>{1, 2, 0}));
  for (const std::int32_t bad : {3, -1, 100}) {
    TabCoordDelete(a, bad);  // index at Count or outside: nothing
    EXPECT_EQ(Ints(a), (std::vector<std::int32_t>{1, 2, 0})) << bad;
  }
  TabCoordFree(a);
  EXPECT_EQ(a, nullptr);
}

// RefCount counts the holders beyond the first, so 0 means one holder. Two AddRef calls give 2,
// freeing second gives 1, the release gives 0, and the next TabCoordFree on owner ends the block.
TEST(TabCoord, SharedBlockIsFreedByTheLastHolder) {
  TabCoord owner = IntArray({7});
  TabCoordAddRef(owner);
  TabCoordAddRef(owner);
  TabCoord second = owner;
  TabCoordFree(second);  // RefCount 2 -> 1, only this variable is cleared
  EXPECT_EQ(second, nullptr);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->RefCount, 1);
  // Unlike TabCoordFree, the release leaves the variable set, so owner can still be read
  // afterwards.
  TabCoordRelease(owner);
  EXPECT_EQ(owner->RefCount, 0);
  TabCoord copy = TabCoordCopy(owner);
  EXPECT_NE(copy, owner);
  EXPECT_EQ(Ints(copy), Ints(owner));
  TabCoordFree(owner);  // the sanitizer build catches a leak or a double free here
  TabCoordFree(copy);
  TabCoordFree(copy);  // null: nothing
  EXPECT_EQ(TabCoordCopy(nullptr), nullptr);
}

TEST(TabCoord, ErrorsAndObjectItems) {
  TabCoord none = nullptr;
  EXPECT_THROW(TabCoordSetCount(none, 3), ETavraException);
  EXPECT_THROW(TabCoordNew(8, -1), ETavraException);
  TabCoord objects = TabCoordNew(kObjectItemSize, 2);
  TStoreWay a, b;
  TabCoordExchange(objects, 0, &a);
  // Puts a known null in slot 1, so the next exchange, which returns the previous entry, must
  // return null.
  TabCoordExchange(objects, 1, nullptr);
  EXPECT_EQ(TabCoordExchange(objects, 1, &b), nullptr);
  EXPECT_EQ(TabCoordObject(objects, 0), &a);
  EXPECT_EQ(TabCoordObject(objects, 1), &b);
  // The items are pointers to a and b, which live on the stack, so freeing the block must not
  // delete them.
  TabCoordFree(objects);
}

TEST(StoreWay, PointsAndTheirCache) {
  TStoreWay way;
  EXPECT_EQ(way.Count(), 0);
  // An index without a point yields a default coordinate rather than an error.
  EXPECT_EQ(way.GetCoordLL(0), TCoordLL{});
  EXPECT_EQ(way.Add({0, 0}), 0);
  EXPECT_EQ(way.Add({90 * D, 0}), 1);
  TabCoord cached = way.Point3DArray(true);
  EXPECT_EQ(cached->RefCount, 1);  // the way and the caller
  // Longitude 90 degrees on the equator lies on the positive X axis; further down, latitude 90
  // degrees lies on the positive Y axis.
  EXPECT_EQ(static_cast<TPoint3D*>(TabCoordItem(cached, 1))->X, kSphereRadius);
  TabCoord again = way.Point3DArray(true);
  EXPECT_EQ(again, cached);
  // The second request added a hold on the same block, so it is given back here while cached stays
  // usable.
  TabCoordFree(again);
  // A change drops the cache; the caller's hold keeps the old block alive.
  way.PutCoordLL(1, {0, kUnits90Degrees});
  TabCoord fresh = way.Point3DArray(true);
  EXPECT_EQ(static_cast<TPoint3D*>(TabCoordItem(fresh, 1))->Y, kSphereRadius);
  EXPECT_EQ(static_cast<TPoint3D*>(TabCoordItem(cached, 1))->X, kSphereRadius);
  TabCoordFree(cached);
  TabCoordFree(fresh);
  // Without caching the array is the caller's alone.
  TabCoord own = way.Point3DArray(false);
  EXPECT_EQ(own->RefCount, 0);
  TabCoordFree(own);
  way.Delete(0);
  EXPECT_EQ(way.Count(), 1);
  EXPECT_EQ(way.GetCoordLL(0), (TCoordLL{0, kUnits90Degrees}));
  // Growing from one point to three fills the new places with default coordinates.
  way.SetCount(3);
  EXPECT_EQ(way.GetCoordLL(2), TCoordLL{});
}

TEST(StoreWay, DistanceArrayReplacesA3DCacheOfTheOtherSize) {
  TStoreWay way;
  Fill(way, {{0, 0}, {10, -5}, {4, 3}});
  TabCoord plain = way.Point3DArray(true);
  // Gives back the caller's hold but leaves the way's cache filled with plain points, which the
  // next call cannot reuse because its items have another size.
  TabCoordFree(plain);
  TabCoord dist = way.Point3DistArray(true);
  ASSERT_EQ(dist->Itemsize, kPoint3DDistItemSize);
  // Dist is the sum of the longitude and latitude steps from the previous point: 10 + 5 = 15, then
  // from {10, -5} to {4, 3} it is 6 + 8 = 14. It is not a running total.
  EXPECT_EQ(static_cast<TPoint3DDist*>(TabCoordItem(dist, 1))->Dist, 15);
  EXPECT_EQ(static_cast<TPoint3DDist*>(TabCoordItem(dist, 2))->Dist, 14);
  EXPECT_EQ(static_cast<TPoint3DDist*>(TabCoordItem(dist, 2))->P, CoordLLToPoint3D({4, 3}, 0));
  TabCoordFree(dist);
}

TEST(StoreWay, CloneCopiesThePointsAndKeepsTheClass) {
  Marked way;
  Fill(way, {{1, 2}, {3, 4}});
  std::unique_ptr<TStoreWay> copy = way.Clone();
  EXPECT_NE(dynamic_cast<Marked*>(copy.get()), nullptr);
  ASSERT_EQ(copy->Count(), 2);
  // Changing the copy must not reach the original, which proves the points are not shared.
  copy->PutCoordLL(0, {9, 9});
  EXPECT_EQ(way.GetCoordLL(0), (TCoordLL{1, 2}));
  EXPECT_EQ(TStoreWay().Clone()->Count(), 0);
}

// A box is its west edge, lowest latitude, width and height. The plain case runs from -20 to 10
// degrees, so it is 30 wide, and from -5 to 7, so it is 12 high. A box over the antimeridian keeps
// its west edge in the east, as 170 with width 20. The polar ring's longitude steps, including the
// closing one, add up to a full turn, so its box spans the whole range: -971'999'999 plus the
// width ends at 971'999'999.
TEST(StoreWay, BoxesAcrossTheAntimeridianAndAroundThePole) {
  struct Case {
    const char* what;
    std::vector<TCoordLL> pts;
    TBoxWH box;
  };
  const Case cases[] = {
      {"no point", {}, {0, 0, 0, 0}},
      {"plain", {{10 * D, 5}, {-20 * D, -5}, {3, 7}}, {-20 * D, -5, 30 * D, 12}},
      {"170 to -170 is 20 degrees wide", {{170 * D, 0}, {-170 * D, D}}, {170 * D, 0, 20 * D, D}},
      {"ring over the antimeridian",
       {{175 * D, 0}, {-175 * D, 0}, {-175 * D, D}, {175 * D, D}},
       {175 * D, 0, 10 * D, D}},
      {"ring around the North Pole",
       {{0, 80 * D}, {100 * D, 80 * D}, {170 * D, 80 * D}, {-170 * D, 80 * D}, {-100 * D, 80 * D}, {-10 * D, 81 * D}},
       {-971'999'999, 80 * D, 1'943'999'998, D}},
  };
  for (const auto& c : cases) {
    TStoreWay way;
    Fill(way, c.pts);
    EXPECT_EQ(way.CalcBoxWH(), c.box) << c.what;
  }
}

// The extent is kept between calls (the row bands ask for it at every paint):
// every way of changing the points must give the new points' extent, not the
// kept one.
TEST(StoreWay, PointExtentFollowsEveryChangeOfThePoints) {
  TStoreWay way;
  TCoordLL low, high;
  EXPECT_FALSE(way.PointExtent(low, high));
  Fill(way, {{2 * D, 5 * D}, {-3 * D, 7 * D}, {1 * D, -4 * D}});
  // Checks the extent twice: the first call follows a change of the points, the second has none in
  // between. A failed ASSERT leaves just this lambda, and the test goes on with its next step.
  const auto expect = [&](TCoordLL lo, TCoordLL hi, const char* after) {
    SCOPED_TRACE(after);
    ASSERT_TRUE(way.PointExtent(low, high));
    EXPECT_EQ(low.XLo, lo.XLo);
    EXPECT_EQ(low.YLa, lo.YLa);
    EXPECT_EQ(high.XLo, hi.XLo);
    EXPECT_EQ(high.YLa, hi.YLa);
    // Asked again, from the kept values.
    ASSERT_TRUE(way.PointExtent(low, high));
    EXPECT_EQ(low.YLa, lo.YLa);
    EXPECT_EQ(high.YLa, hi.YLa);
  };
  expect({-3 * D, -4 * D}, {2 * D, 7 * D}, "three points");
  // Point 1 held both the lowest longitude and the highest latitude, so the extent must shrink.
  // One that could merely grow would fail here.
  way.PutCoordLL(1, {0, 0});
  expect({0, -4 * D}, {2 * D, 5 * D}, "a point moved inwards");
  way.Add({9 * D, 9 * D});
  expect({0, -4 * D}, {9 * D, 9 * D}, "a point added");
  // Index 3 is the point just added, so the extent returns to its earlier values.
  way.Delete(3);
  expect({0, -4 * D}, {2 * D, 5 * D}, "the point deleted");
  // Keeps the first point, so both corners coincide on it.
  way.SetCount(1);
  expect({2 * D, 5 * D}, {2 * D, 5 * D}, "cut to one point");
  way.SetCount(0);
  EXPECT_FALSE(way.PointExtent(low, high));
  // A clone starts from its own points.
  way.Add({-1 * D, -2 * D});
  const std::unique_ptr<TStoreWay> copy = way.Clone();
  ASSERT_TRUE(copy->PointExtent(low, high));
  EXPECT_EQ(low.XLo, -1 * D);
  EXPECT_EQ(high.YLa, -2 * D);
}

TEST(StoreWay, CentroidAndArea) {
  // Starts at a value no result should have, so the 0.0 below shows that Centroid wrote it.
  double area = -1;
  TStoreWay two;
  Fill(two, {{-1, 1}, {-2, 2}});
  // The mean of the two points is (-1.5, 1.5), which becomes (-1, 1).
  EXPECT_EQ(two.Centroid(area), (TCoordLL{-1, 1}));  // halves truncated toward zero
  EXPECT_EQ(area, 0.0);

  TStoreWay square, reversed;
  const std::vector<TCoordLL> ring{{9 * D, 19 * D}, {11 * D, 19 * D}, {11 * D, 21 * D}, {9 * D, 21 * D}};
  Fill(square, ring);
  // The same corners in the opposite direction must give the same centre and the same positive
  // area.
  Fill(reversed, std::vector<TCoordLL>(ring.rbegin(), ring.rend()));
  const TCoordLL c = square.Centroid(area);
  EXPECT_LE(std::abs(c.XLo - 10 * D), 1);
  EXPECT_LE(std::abs(c.YLa - 20 * D), 1);
  // 2 x 2 degrees = 14,400 square minutes, scaled.
  EXPECT_NEAR(area, 14'400.0 / 3.429904 * 1e6, 1.0);
  double areaReversed = 0;
  EXPECT_EQ(reversed.Centroid(areaReversed), c);
  EXPECT_NEAR(areaReversed, area, 1e-3);

  TStoreWay across;
  Fill(across, {{178 * D, 0}, {-178 * D, 0}, {-178 * D, 2 * D}, {178 * D, 2 * D}});
  const TCoordLL a = across.Centroid(area);
  // The ring is 4 degrees wide around the antimeridian, whose longitude may come out as 180 or
  // -180, so the sign is ignored.
  EXPECT_LE(std::abs(std::abs(a.XLo) - kUnits180Degrees), 1) << a.XLo;
  EXPECT_LE(std::abs(a.YLa - D), 1);

  TStoreWay line;
  Fill(line, {{0, 0}, {D, D}, {2 * D, 2 * D}});
  // Points on one straight line enclose nothing, so the area is 0; the centre is left unchecked.
  line.Centroid(area);
  EXPECT_EQ(area, 0.0);
}

// Longitude 0 counts as east and anything below it as west. A ring that touches the meridian from
// the west therefore does not contain a point at longitude 0, while one touching it from the east
// does.
TEST(StoreWay, PointInPolygonOneRuleAtThePrimeMeridian) {
  TStoreWay onMeridian;  // a vertex on longitude 0 closes the ring for the west zone too
  Fill(onMeridian, {{0, 10}, {-10, 10}, {-10, -10}, {0, -10}});
  TStoreWay east;
  Fill(east, {{D, D}, {3 * D, D}, {3 * D, 3 * D}, {D, 3 * D}});
  TStoreWay eastOfMeridian;  // its west edge lies on longitude 0
  Fill(eastOfMeridian, {{0, -D}, {D, -D}, {D, D}, {0, D}});
  // The table refers to the rings rather than copying them, so they must be filled and alive
  // before the loop runs.
  struct Case {
    const char* what;
    const TStoreWay& way;
    std::int32_t lon, lat;
    bool in;
  };
  const Case cases[] = {
      {"inside, ring on the meridian", onMeridian, -2, 0, true},
      {"west of the ring", onMeridian, -11, 0, false},
      {"above the ring", onMeridian, -2, 11, false},
      {"east ring, inside", east, 2 * D, 2 * D, true},
      {"east ring, outside", east, 4 * D, 2 * D, false},
      {"lon 0 is the east zone: west ring unseen", onMeridian, 0, 0, false},
      {"on the meridian edge of an east ring", eastOfMeridian, 0, 0, true},
      {"east ring seen from the west zone", eastOfMeridian, -1, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.way.PointInPolygon(c.lon, c.lat, 0), c.in) << c.what;
  EXPECT_FALSE(TStoreWay().PointInPolygon(0, 0, 0));
}

// These rings have edges crossing longitude 0 or 180 between vertices, so the test cannot rely on
// a vertex there. 180 and -180 name the same meridian and must both be inside across180.
TEST(StoreWay, PointInPolygonAcrossTheMeridiansWithoutAVertexOnThem) {
  TStoreWay square;  // across longitude 0, no vertex on it
  Fill(square, {{-D, -D}, {D, -D}, {D, D}, {-D, D}});
  TStoreWay across180;  // from 170 E to 170 W
  Fill(across180, {{170 * D, -5 * D}, {-170 * D, -5 * D}, {-170 * D, 5 * D}, {170 * D, 5 * D}});
  TStoreWay wide;  // from 90 E eastwards across 180 to 10 W: its western vertices run up to near 0
  Fill(wide, {{90 * D, 0},
              {170 * D, 0},
              {-170 * D, 0},
              {-10 * D, 0},
              {-10 * D, 10 * D},
              {-170 * D, 10 * D},
              {170 * D, 10 * D},
              {90 * D, 10 * D}});
  struct Case {
    const char* what;
    const TStoreWay& way;
    std::int32_t lon, lat;
    bool in;
  };
  // Taken as plain numbers, across180 would stretch from -170 to 170 and contain longitude 0,
  // hence the far side case. The wide ring covers 260 degrees, leaving a gap from 10 W to 90 E
  // where 9 W and 45 E fall outside.
  const Case cases[] = {
      {"east half of the square", square, D / 2, 0, true},
      {"on longitude 0", square, 0, 0, true},
      {"west half of the square", square, -D / 2, D / 2, true},
      {"east of the square", square, 2 * D, 0, false},
      {"west of the square", square, -2 * D, 0, false},
      {"east of 180", across180, 175 * D, 0, true},
      {"west of 180", across180, -175 * D, 0, true},
      {"on 180", across180, 180 * D, 0, true},
      {"on -180", across180, -180 * D, 0, true},
      {"beyond its east edge", across180, -165 * D, 0, false},
      {"beyond its west edge", across180, 165 * D, 0, false},
      {"the far side of the globe", across180, 0, 0, false},
      {"above it", across180, 175 * D, 6 * D, false},
      {"wide ring at 100 W", wide, -100 * D, 5 * D, true},
      {"wide ring at 11 W", wide, -11 * D, 5 * D, true},
      {"wide ring at 9 W", wide, -9 * D, 5 * D, false},
      {"wide ring at 45 E", wide, 45 * D, 5 * D, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.way.PointInPolygon(c.lon, c.lat, 0), c.in) << c.what;
}

TEST(StoreWay, PointOnPolyline) {
  TStoreWay way;
  Fill(way, {{0, 0}, {100, 0}, {100, 100}});
  // The distance must be below the tolerance: 3 passes with 4, while exactly 4 fails.
  EXPECT_TRUE(way.PointOnPolyline(50, 3, 4));
  EXPECT_FALSE(way.PointOnPolyline(50, 4, 4));
  EXPECT_TRUE(way.PointOnPolyline(98, 50, 4));
  // In line with the first segment but 50 past its end, so distance is measured to the segment,
  // not to its extension.
  EXPECT_FALSE(way.PointOnPolyline(150, 0, 4));
  TStoreWay single;
  single.Add({0, 0});
  // One point forms no segment, so even a hit exactly on it is refused.
  EXPECT_FALSE(single.PointOnPolyline(0, 0, 10));
}
