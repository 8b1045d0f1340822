#include <gtest/gtest.h>

#include <memory>

#include "MapCanvasSupport.h"
#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/projection/TavraProjection.h"
#include "viewer/mapview/tiledraw/RelationRings.h"

namespace tavra::viewer {
namespace {

constexpr std::uint32_t kRingInk = MakeColour(200, 40, 40);

// Relation rings drawn on the GUI set of a 400 x 300 map canvas.
class RelationRingsTest : public test::MapCanvasTest {
 protected:
  // A member way through the positions under these canvas pixels, with its box.
  void AddMember(TChainStoreBis& chain, std::initializer_list<TPointXY> pixels) { chain.Add(Way(pixels)); }
  void AddMemberLL(TChainStoreBis& chain, std::initializer_list<TCoordLL> points) {
    auto way = std::make_unique<TPointStoreBis>();
    for (const TCoordLL& p : points) way->Add(p);
    way->BoxWH = way->CalcBoxWH();
    chain.Add(std::move(way));
  }
  // A Mercator view 40 degrees across centred on (lon, 0).
  void FlatView(std::int32_t lon) { base.LocateToLL(lon, 0); }
};

// An outer ring made of two member ways (the second taken backwards) and an
// inner ring: the fill leaves the hole.
TEST_F(RelationRingsTest, OuterRingJoinedFromMembersIsFilledAroundItsHole) {
  // On the globe fitted to the canvas.
  base.SetTypeProjection(TTypeProjection::TypeSpherical);
  base.SetScaleFactor(0);
  TChainStoreBis chain;
  AddMember(chain, {{100, 100}, {250, 100}, {250, 250}});
  AddMember(chain, {{100, 100}, {100, 250}, {250, 250}});
  AddMember(chain, {{150, 150}, {200, 150}, {200, 200}, {150, 200}, {150, 150}});
  TosmRelArea rel;
  rel.TabSI = {{true, false}, {false, true}, {false, false}};
  notes.NewRings(rel) = {{{1, 1}, {2, 2}, {3, 3}}};  // rings of an earlier view are replaced

  ASSERT_TRUE(AddRelationRings(*object, chain, rel));
  ASSERT_NE(notes.Rings(rel), nullptr);
  ASSERT_EQ(notes.Rings(rel)->size(), 2u);
  EXPECT_EQ((*notes.Rings(rel))[0].front(), (*notes.Rings(rel))[0].back());  // noted closed
  object->DrawPolygonFill(kRingInk);

  EXPECT_EQ(Pixel(120, 120), kRingInk);
  EXPECT_EQ(Pixel(230, 230), kRingInk);
  EXPECT_EQ(Pixel(175, 175), 0u) << "the inner ring is a hole";
  EXPECT_EQ(Pixel(160, 190), 0u);
  EXPECT_EQ(Pixel(300, 175), 0u);
  EXPECT_EQ(Pixel(175, 280), 0u);

  // A relation with no member draws nothing and keeps no ring.
  TChainStoreBis empty;
  EXPECT_FALSE(AddRelationRings(*object, empty, rel));
  ASSERT_NE(notes.Rings(rel), nullptr);
  EXPECT_EQ(notes.Rings(rel)->size(), 0u);
  EXPECT_EQ(object->CrossingCount(), 0);
}

// The two halves of an island cut at the 180 degree meridian, in a Mercator
// view centred on it: each half is drawn on its own side of the view.
TEST_F(RelationRingsTest, RelationAtTheAntimeridianIsDrawnOnBothSidesOfAMercatorView) {
  FlatView(kUnits180Degrees - 1);
  const TRect& inner = base.Projection().View.ViewExtentsInner;
  base.MercatorCross180 = inner.Right < inner.Left;
  ASSERT_TRUE(base.MercatorCross180) << "the view must show both sides of the meridian";

  TChainStoreBis chain;
  const std::int32_t deg = kUnitsPerDegree;
  AddMemberLL(
      chain,
      {{175 * deg, 5 * deg}, {180 * deg, 5 * deg}, {180 * deg, -5 * deg}, {175 * deg, -5 * deg}, {175 * deg, 5 * deg}});
  AddMemberLL(chain, {{-180 * deg, 5 * deg},
                      {-175 * deg, 5 * deg},
                      {-175 * deg, -5 * deg},
                      {-180 * deg, -5 * deg},
                      {-180 * deg, 5 * deg}});
  TosmRelArea rel;
  rel.TabSI = {{false, false}, {false, false}};

  ASSERT_TRUE(AddRelationRings(*object, chain, rel));
  ASSERT_NE(notes.Rings(rel), nullptr);
  EXPECT_EQ(notes.Rings(rel)->size(), 2u);
  object->DrawPolygonFill(kRingInk);

  // 10 pixels a degree: the meridian at the centre column, the halves 50 pixels wide.
  TPointXY west, east;
  base.Projection().CoordLL2XY(TCoordLL{177 * deg, 0}, west);
  base.Projection().CoordLL2XY(TCoordLL{-177 * deg, 0}, east);
  EXPECT_LT(west.X, kWidth / 2);
  EXPECT_GT(east.X, kWidth / 2);
  EXPECT_EQ(Pixel(west.X, west.Y), kRingInk);
  EXPECT_EQ(Pixel(east.X, east.Y), kRingInk);
  EXPECT_EQ(Pixel(kWidth / 2 - 80, west.Y), 0u);  // 8 degrees west of the meridian
  EXPECT_EQ(Pixel(kWidth / 2 + 80, east.Y), 0u);
}

// Rings noted for highlighting are kept clipped to the wide rectangle and
// never reach the crossings or the pixels.
TEST_F(RelationRingsTest, StoredRingsAreNotFilled) {
  FlatView(0);
  TChainStoreBis chain;
  AddMember(chain, {{-20, 50}, {150, 50}, {150, 150}, {-20, 150}, {-20, 50}});  // beyond the left side
  AddMember(chain, {{200, 200}, {201, 200}, {200, 200}});                       // too few points to be a ring
  TosmRelArea rel;
  rel.TabSI = {{false, false}, {false, false}};

  EXPECT_FALSE(GaPointsPolygon(*object, chain, false, rel)) << "not a multipolygon: nothing stored";
  EXPECT_EQ(notes.Rings(rel), nullptr);

  object->ResetCrossings();
  ASSERT_TRUE(GaPointsPolygon(*object, chain, true, rel));
  ASSERT_NE(notes.Rings(rel), nullptr);
  ASSERT_EQ(notes.Rings(rel)->size(), 1u);
  EXPECT_EQ(object->CrossingCount(), 0);
  EXPECT_EQ(object->ExplicitSpanCount(), 0);
  std::int32_t minX = kWidth;
  for (const TPointXY& p : (*notes.Rings(rel))[0]) minX = std::min(minX, p.X);
  EXPECT_EQ(minX, settings.ClpRectWide.Left);
  object->DrawPolygonFill(kRingInk);
  EXPECT_EQ(base.GlobeCanvas().MapPixel(100, 100), 0u);

  // Drawn, the same ring is clipped to the narrower ClpRect.
  ASSERT_TRUE(AddRelationRings(*object, chain, rel));
  minX = kWidth;
  for (const TPointXY& p : (*notes.Rings(rel))[0]) minX = std::min(minX, p.X);
  EXPECT_EQ(minX, settings.ClpRect.Left);
}

}  // namespace
}  // namespace tavra::viewer
