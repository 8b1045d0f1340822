// Way objects, their chains, rectangle clipping and outlines with step points.
#include "viewer/foundation/tiles/Store.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "viewer/foundation/base/MapTestSupport.h"

using namespace tavra::viewer;

namespace {

// Checks way objects, their chains, clipping to a rectangle, step points along outlines and the
// reading of binary shape records. One helper builds a way from a point list, and two others write
// records byte by byte, so the loader is tested against a layout spelled out here rather than a
// stored file. Clipped ways come back as new objects or replace the caller's pointer, and several
// tests compare addresses to see which object is held. The tests share no state beyond these
// helpers and the degree constant.
constexpr std::int32_t kStoreD = kUnitsPerDegree;

std::unique_ptr<TStoreWayBase> Way(const std::vector<TCoordLL>& pts) {
  auto w = std::make_unique<TStoreWayBase>();
  for (const auto& p : pts) w->Add(p);
  w->BoxWH = w->CalcBoxWH();
  return w;
}

// Writes the lowest byte first, so 0x0102 in two bytes becomes 02 01. Callers cast negative 32-bit
// values to unsigned of the same width, which keeps their two's complement bytes: -5 gives FB FF
// FF FF.
void PutLE(std::string& s, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The layout is point count (4 bytes), id (8), zoom (1), 8 bytes for each point, box (16), text
// length (4) and text. That is 33 bytes plus points and text, so two points and "abc" take 52. The
// order must match what LoadSHPFic reads.
std::string ShapeRecord(std::int64_t id, std::uint8_t zoom, const std::vector<TCoordLL>& pts, const TBoxWH& box,
                        const std::string& text) {
  std::string s;
  PutLE(s, pts.size(), 4);
  PutLE(s, static_cast<std::uint64_t>(id), 8);
  s.push_back(static_cast<char>(zoom));
  for (const auto& p : pts) {
    PutLE(s, static_cast<std::uint32_t>(p.XLo), 4);
    PutLE(s, static_cast<std::uint32_t>(p.YLa), 4);
  }
  for (std::int32_t v : {box.XLo, box.YLa, box.iLarg, box.iHaut}) PutLE(s, static_cast<std::uint32_t>(v), 4);
  PutLE(s, text.size(), 4);
  s += text;
  return s;
}

}  // namespace

TEST(StoreWayBase, DefaultsOnCreation) {
  TStoreWayBase w;
  EXPECT_TRUE(w.NotAffichClip);
  EXPECT_TRUE(w.Pris);
  EXPECT_FALSE(w.Select);
  EXPECT_TRUE(w.SHP);
  EXPECT_EQ(w.Zoom, kNoZoom);
  EXPECT_EQ(w.Clip, nullptr);
  // The cast checks the clone's run-time type, not just that something was returned.
  EXPECT_TRUE(dynamic_cast<TStoreWayBase*>(w.Clone().get()) != nullptr);
}

TEST(StoreClip, SquareAcrossLeftEdgeIsClosedOnTheEdge) {
  auto square = Way({{-5, 0}, {5, 0}, {5, 10}, {-5, 10}});
  const TRect rect{0, -100, 100, 100};
  auto clipped = square->ClipTPtsStore(rect);
  ASSERT_NE(clipped, nullptr);
  const auto pts = test::PointsOf(*clipped);
  ASSERT_GE(pts.size(), 5u);
  // The outline must be closed explicitly, with its first point repeated at the end; four corners
  // therefore need at least five entries.
  EXPECT_EQ(pts.front(), pts.back());
  int onEdge = 0;
  for (const auto& p : pts) {
    EXPECT_GE(p.XLo, 0);
    if (p.XLo == 0) ++onEdge;
  }
  // The cut runs along x = 0 and has two ends, so at least two points must lie on it.
  EXPECT_GE(onEdge, 2);
  EXPECT_EQ(clipped->ID, 0);  // only the points are set
  EXPECT_TRUE(clipped->Pris);
}

TEST(StoreClip, BoxTestAndDegenerateCases) {
  // Touching along an edge counts as overlap and still clips.
  auto touching = Way({{-10, 0}, {0, 0}, {0, 10}, {-10, 10}});
  EXPECT_TRUE(touching->VisibleCarreMERMercator({0, 0, 10, 10}));
  EXPECT_NE(touching->ClipTPtsStore({0, 0, 10, 10}), nullptr);
  // Box apart: none.
  auto apart = Way({{-10, 0}, {-1, 0}, {-1, 10}});
  EXPECT_EQ(apart->ClipTPtsStore({0, 0, 10, 10}), nullptr);
  // One point: none.
  auto single = Way({{5, 5}});
  EXPECT_EQ(single->ClipTPtsStore({0, 0, 10, 10}), nullptr);
}

TEST(StoreClip, ClipWayToRectAddsStepsAlongParallels) {
  // A 20 x 20 degree square clipped to a 12-degree-wide rectangle: the top and
  // bottom edges span 12 degrees and get two step points each.
  std::unique_ptr<TStoreWayBase> way =
      Way({{0, 0}, {20 * kStoreD, 0}, {20 * kStoreD, 20 * kStoreD}, {0, 20 * kStoreD}});
  // Kept for comparing addresses only. A successful clip replaces the object held by the pointer,
  // so this one must not be read through afterwards.
  const TStoreWayBase* before = way.get();
  const std::int32_t n = ClipWayToRect(way, {0, 0, 12 * kStoreD, 10 * kStoreD});
  // The count covers the clipped outline before step points: four corners and the closing point.
  // The way itself ends with nine points.
  EXPECT_EQ(n, 5);
  EXPECT_NE(way.get(), before);
  const auto pts = test::PointsOf(*way);
  // Steps are 5 degrees, counted from each edge's own start. The lower edge runs east through 5
  // and 10, the upper one west from 12 through 7 and 2. The 10-degree sides follow meridians and
  // get none.
  std::vector<TCoordLL> expect = {{0, 0},
                                  {5 * kStoreD, 0},
                                  {10 * kStoreD, 0},
                                  {12 * kStoreD, 0},
                                  {12 * kStoreD, 10 * kStoreD},
                                  {7 * kStoreD, 10 * kStoreD},
                                  {2 * kStoreD, 10 * kStoreD},
                                  {0, 10 * kStoreD},
                                  {0, 0}};
  EXPECT_EQ(pts, expect);

  // Nothing left: the way stays.
  std::unique_ptr<TStoreWayBase> far = Way({{0, 0}, {1, 0}, {1, 1}});
  const TStoreWayBase* farBefore = far.get();
  // A result of 1 or less tells the caller that nothing was clipped and the way is still the one
  // passed in.
  EXPECT_LE(ClipWayToRect(far, {100, 100, 200, 200}), 1);
  EXPECT_EQ(far.get(), farBefore);
}

TEST(StoreOutline, StepPointsAppendEndOnce) {
  struct Case {
    std::int32_t from, to, step;
    std::vector<std::int32_t> lons;
  } cases[] = {
      {0, 10 * kStoreD, 5 * kStoreD, {0, 5 * kStoreD, 10 * kStoreD}},                // a multiple of the step: B once
      {0, 12 * kStoreD, 5 * kStoreD, {0, 5 * kStoreD, 10 * kStoreD, 12 * kStoreD}},  // steps then B
      {0, 5 * kStoreD, 5 * kStoreD, {0, 5 * kStoreD}},                               // d equal to step: no step point
      {10 * kStoreD, -3 * kStoreD, 5 * kStoreD, {10 * kStoreD, 5 * kStoreD, 0, -3 * kStoreD}},  // westward
      {0, 10, 0, {0, 10}},  // no step size: no step points
  };
  for (const auto& c : cases) {
    TStoreWay lon, lat;
    // The same distances run along a parallel and along a meridian; the fixed coordinate, 7 or 3,
    // must carry over to each point added.
    AddSegmentStepLon({c.from, 7}, {c.to, 7}, lon, c.step);
    AddSegmentStepLat({3, c.from}, {3, c.to}, lat, c.step);
    std::vector<std::int32_t> gotLon, gotLat;
    for (const auto& p : test::PointsOf(lon)) {
      gotLon.push_back(p.XLo);
      EXPECT_EQ(p.YLa, 7);
    }
    for (const auto& p : test::PointsOf(lat)) {
      gotLat.push_back(p.YLa);
      EXPECT_EQ(p.XLo, 3);
    }
    EXPECT_EQ(gotLon, c.lons) << c.from << " -> " << c.to;
    EXPECT_EQ(gotLat, c.lons) << c.from << " -> " << c.to;
    TStoreWay only;
    AddLonStepPoints({c.from, 7}, {c.to, 7}, only, c.step);
    // This function adds the points between the ends but neither end, hence two fewer: 0 to 12
    // degrees gives just 5 and 10.
    EXPECT_EQ(only.Count(), static_cast<std::int32_t>(c.lons.size()) - 2);
  }
}

TEST(StoreWayBase, PointOnPolyTolerance) {
  auto line = Way({{0, 0}, {1000, 0}});
  EXPECT_TRUE(line->PointOnPoly(500, 9, 10));
  // The tolerance is exclusive: 9 away is a hit at tolerance 10, exactly 10 is not.
  EXPECT_FALSE(line->PointOnPoly(500, 10, 10));
  EXPECT_TRUE(line->PointOnPoly(1005, 5, 10));         // near the second point
  EXPECT_FALSE(Way({{0, 0}})->PointOnPoly(0, 0, 10));  // one point is never hit
  EXPECT_FALSE(TStoreWayBase().PointOnPoly(0, 0, 10));
  // A clipped special way never matches.
  auto outline = Way({{0, 0}, {1000, 0}});
  outline->ID = 999'999'996;
  EXPECT_TRUE(outline->PointOnPoly(500, 0, 10));
  // The new flag set is empty, so its mere presence stops the match, whatever the flags say.
  outline->Clip = std::make_unique<TClipBits>();
  EXPECT_FALSE(outline->PointOnPoly(500, 0, 10));
}

TEST(StoreWayBase, LoadSHPFicReadsRecordsInTurn) {
  const std::vector<TCoordLL> pts = {{1, 2}, {3, 4}, {-5, -6}};
  // The box matches the points: x from -5 to 3 is 8 wide, y from -6 to 4 is 10 high.
  const TBoxWH box{-5, -6, 8, 10};
  // The id needs more than 32 bits, and the text is five bytes of UTF-8 for four characters, so
  // the stored length counts bytes.
  std::string data = ShapeRecord(123456789012LL, 9, pts, box, "Caf\xC3\xA9") + ShapeRecord(7, 3, {{9, 9}}, {}, "");
  std::istringstream in(data);
  TStoreWayBase a, b;
  a.LoadSHPFic(in);
  b.LoadSHPFic(in);
  EXPECT_EQ(a.ID, 123456789012LL);
  EXPECT_EQ(a.Zoom, 9);
  EXPECT_EQ(test::PointsOf(a), pts);
  EXPECT_EQ(a.BoxWH, box);
  EXPECT_EQ(a.Field, u"Caf\u00e9");
  EXPECT_EQ(b.ID, 7);
  EXPECT_TRUE(b.Field.empty());
  // The records take 62 and 41 bytes. Ending at exactly 103 shows that neither load read too
  // little or too far; a read past the end would make tellg return -1.
  EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(data.size()));
}

TEST(StoreWayBase, LoadSHPFicRefusesBadRecords) {
  const std::string good = ShapeRecord(1, 1, {{1, 2}, {3, 4}}, {}, "abc");
  std::string negative = good;
  negative[3] = static_cast<char>(0x80);  // point count below 0
  std::string hugeText = ShapeRecord(1, 1, {}, {}, "");
  hugeText[hugeText.size() - 1] = 0x7F;  // text length near 2^31
  // The first two inputs are cut short, one by the last text byte and one inside the id.
  for (const std::string& bad : {good.substr(0, good.size() - 1), good.substr(0, 10), negative, hugeText}) {
    std::istringstream in(bad);
    TStoreWayBase w;
    // A point put in beforehand shows that a failed load does not clear or extend the object.
    w.Add({5, 5});
    EXPECT_THROW(w.LoadSHPFic(in), ETavraException);
    EXPECT_EQ(w.Count(), 1);  // unchanged
  }
}

TEST(ChainStoreBase, GrowsOnReadAndHandsBackReplacedObjects) {
  TChainStoreBase chain;
  EXPECT_EQ(chain.Count(), 0);
  // Reading slot 5 of an empty chain grows it to six slots but creates an object only in the slot
  // asked for; the others stay null.
  TStoreWayBase* fifth = chain.Chain(5);
  EXPECT_EQ(chain.Count(), 6);
  EXPECT_NE(fifth, nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(chain.At(i), nullptr);
  EXPECT_EQ(chain.Chain(5), fifth);

  auto replaced = chain.PutChain(5, std::make_unique<TStoreWayBase>());
  // The replaced object passes to the caller, which keeps the fifth pointer valid for this
  // comparison.
  EXPECT_EQ(replaced.get(), fifth);
  chain.Insert(0, std::make_unique<TStoreWayBase>());
  EXPECT_EQ(chain.Count(), 7);
  EXPECT_NE(chain.At(0), nullptr);
  // The insert moved the slots up by one, so the null from slot 0 is now in slot 1.
  EXPECT_EQ(chain.At(1), nullptr);
  chain.SetCount(2);
  EXPECT_EQ(chain.Count(), 2);
}

TEST(ChainStoreBase, AddCloneAndSelect) {
  TChainStoreBase chain;
  auto original = Way({{0, 0}, {1000, 0}});
  original->ID = 42;
  original->Zoom = 7;
  original->Pris = false;
  original->Select = true;
  TStoreWayBase* clone = chain.AddClone(*original);
  EXPECT_EQ(clone->ID, 42);
  EXPECT_EQ(clone->Zoom, 7);
  EXPECT_EQ(clone->BoxWH, original->BoxWH);
  // Pris and Select were set to the opposite of their defaults, so this shows that a clone starts
  // with the defaults instead of copying them.
  EXPECT_TRUE(clone->Pris);
  EXPECT_FALSE(clone->Select);
  EXPECT_EQ(test::PointsOf(*clone), test::PointsOf(*original));

  auto hidden = Way({{0, 100}, {1000, 100}});
  hidden->Pris = false;
  chain.Add(std::move(hidden));
  TStoreWayBase* found = nullptr;
  EXPECT_TRUE(chain.SelectPointStoreBase({500, 5}, 10, found));
  EXPECT_EQ(found, clone);
  EXPECT_FALSE(chain.SelectPointStoreBase({500, 100}, 10, found));  // not taken in searches
  // After the miss, found points to the hidden way rather than null, so callers must go by the
  // return value, not the pointer.
  EXPECT_EQ(found, chain.At(1));
}

TEST(ChainStoreBase, CountOfAGoneListRaises) {
  auto chain = std::make_unique<TChainStoreBase>();
  chain->DestroyChain();
  EXPECT_EQ(chain->Count(), 0);
  // A destroyed list still reports a count of 0, but resizing it raises instead of creating a new
  // one.
  EXPECT_THROW(chain->SetCount(3), ETavraException);
  ReinitChaineStore(chain);
  EXPECT_EQ(chain, nullptr);
}
