/*
 * Checks the calls that outline, mark or highlight ways, rings and the globe by reading the canvas
 * back. Ways are given by canvas pixels and drawn through the fixture's drawing object. Line ways
 * of one test lie on separate rows, so the drawn pixels of a row tell which way was taken. Where a
 * test draws more than once, it refills the canvas with 0 in between, so that pixels of an earlier
 * pass cannot satisfy a later check.
 */
#include <gtest/gtest.h>

#include <memory>

#include "MapCanvasSupport.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/projection/TavraProjection.h"
#include "viewer/mapview/tiledraw/ChainStrokes.h"

namespace tavra::viewer {
namespace {

constexpr std::uint32_t kSelectInk = MakeColour(20, 20, 200);

class TracePolySelectTest : public test::MapCanvasTest {
 protected:
  // The way as a plain store object (outlines, tracks and shapes are such objects).
  std::unique_ptr<TStoreWayBase> PlainWay(std::initializer_list<TPointXY> pixels) {
    std::unique_ptr<TPointStoreBis> way = Way(pixels);
    auto plain = std::make_unique<TStoreWayBase>();
    for (std::int32_t i = 0; i < way->Count(); ++i) plain->Add(way->GetCoordLL(i));
    // The box is computed after the last Add, so that it spans all the points.
    plain->BoxWH = plain->CalcBoxWH();
    return plain;
  }
};

// Outlines of plain chains with the way marks, a range of the chain and the Pris flag.
TEST_F(TracePolySelectTest, OutlinesMarkWayEndsAndVerticesUnderTheLine) {
  TChainStoreBase chain;
  chain.Add(PlainWay({{50, 50}, {350, 50}}));                // before the range
  chain.Add(PlainWay({{50, 100}, {200, 100}, {350, 100}}));  // marked
  chain.Add(PlainWay({{50, 150}, {350, 150}}));              // not taken
  chain.Add(PlainWay({{50, 200}, {350, 200}}));              // after the range
  // Index 2 lies in the range 1 to 2 drawn below, so it is the cleared flag that must keep row 150
  // empty.
  chain.At(2)->Pris = false;
  DrawPolyLineCoulBaseDebFin(*object, chain, 1, 2, kSelectInk, 1, true);
  EXPECT_EQ(DrawnInRow(50, 60, 340), 0);
  EXPECT_EQ(DrawnInRow(150, 60, 340), 0);
  EXPECT_EQ(DrawnInRow(200, 60, 340), 0);
  EXPECT_EQ(Pixel(120, 100), kSelectInk) << "the line is drawn over the marks";
  const struct {
    std::int32_t x;
    std::uint32_t colour;
  } marks[] = {{50, settings.WayEndMarkColor}, {200, settings.WayPointMarkColor}, {350, settings.WayEndMarkColor}};
  for (const auto& m : marks) {
    // The line is 1 wide on row 100, so the marks are read two pixels above and below it. The
    // inner vertex at 200 has another colour than the two ends.
    EXPECT_EQ(Pixel(m.x, 102), m.colour) << m.x;
    EXPECT_EQ(Pixel(m.x, 98), m.colour) << m.x;
  }
  // Without marks, and with the range end beyond the chain.
  base.GlobeCanvas().FillMap(0);
  // The chain ends at index 3, so the range 3 to 99 comes down to the one way on row 200.
  DrawPolyLineCoulBaseDebFin(*object, chain, 3, 99, kSelectInk, 2, false);
  EXPECT_GT(DrawnInRow(200, 60, 340), 250);
  EXPECT_EQ(Pixel(350, 203), 0u);
  EXPECT_EQ(object->SegmentCount(), 0);
}

TEST_F(TracePolySelectTest, OneColourStrokesAndMaskLines) {
  TChainStoreBis chain;
  chain.Add(Way({{50, 100}, {350, 100}}));
  chain.Add(Way({{50, 200}, {350, 200}}));
  DrawPolyLineCoul(*object, chain, kSelectInk, 3);
  EXPECT_EQ(Pixel(200, 100), kSelectInk);
  // Row 201 is covered because a stroke 3 wide reaches one pixel to each side of row 200.
  EXPECT_EQ(Pixel(200, 201), kSelectInk);
  EXPECT_EQ(chain.Count(), 2) << "the densified copy replaces the chain only for drawing";

  base.GlobeCanvas().FillMap(0);
  DrawMaskLine(*object, chain, 3);
  EXPECT_EQ(ColourTag(Pixel(200, 100)), kTagMaskLine);
  EXPECT_EQ(ColourTag(Pixel(200, 199)), kTagMaskLine);

  base.GlobeCanvas().FillMap(0);
  std::unique_ptr<TStoreWayBase> track = PlainWay({{50, 150}, {350, 150}});
  DrawPointStore(*object, *track, kSelectInk, 1);
  EXPECT_EQ(Pixel(200, 150), kSelectInk);
}

TEST_F(TracePolySelectTest, SelectedWayPolygonIsBlendedAndOutlinedAndTheSettingsComeBack) {
  std::unique_ptr<TPointStoreBis> square = Way({{100, 100}, {300, 100}, {300, 200}, {100, 200}, {100, 100}});
  const std::uint32_t keepSelection = settings.SelectionColor;
  const std::uint32_t outline = MakeColour(200, 0, 0);
  TTracePen pen = object->Pen();
  // Width 7 differs from the outline width 3 passed to the call, so a pen that was not restored
  // would show.
  pen.LargLine = 7;
  object->SetPen(pen);
  DrawUNWayPolygonSelect(*object, *square, kSelectInk, outline, 3, 128);
  EXPECT_EQ(settings.SelectionColor, keepSelection);
  EXPECT_EQ(object->Pen().LargLine, 7);
  const std::uint32_t inside = Pixel(200, 150);
  EXPECT_NE(inside & 0xFFFFFF, 0u);
  EXPECT_NE(inside & 0xFFFFFF, kSelectInk) << "blended, not painted";
  EXPECT_EQ(Pixel(200, 100) & 0xFFFFFF, outline);
  // No outline at width 0.
  base.GlobeCanvas().FillMap(0);
  DrawUNWayPolygonSelect(*object, *square, kSelectInk, outline, 0, 128);
  EXPECT_NE(Pixel(200, 150) & 0xFFFFFF, 0u);
  EXPECT_NE(Pixel(200, 100) & 0xFFFFFF, outline);
}

// A drawn selection polygon is blended only when it lies wholly inside the
// clip rectangle; otherwise it is dropped.
TEST_F(TracePolySelectTest, SelectionPolygonOutsideTheClipRectangleIsDropped) {
  // Each of the three polygons covers (200, 150), so one that was merely clipped would still
  // colour that pixel. A left side exactly on the clip edge already counts as not inside.
  const struct {
    const char* what;
    std::int32_t left;
    bool kept;
  } cases[] = {
      {"inside", 100, true}, {"on the clip edge", settings.ClpRect.Left, false}, {"beyond the canvas", -40, false}};
  for (const auto& c : cases) {
    base.GlobeCanvas().FillMap(0);
    auto chain = std::make_unique<TChainStoreBis>();
    chain->Add(Way({{c.left, 100}, {300, 100}, {300, 200}, {c.left, 200}, {c.left, 100}}));
    DrawBlendChainStore(*object, chain, 31);
    // The call takes the owning pointer itself and leaves it null when the polygon is dropped, so
    // the chain may be used afterwards only if it is still set.
    EXPECT_EQ(chain != nullptr, c.kept) << c.what;
    EXPECT_EQ(Pixel(200, 150) != 0u, c.kept) << c.what;
  }
}

TEST_F(TracePolySelectTest, RelationRingsAreBlendedFromTheirNotedRings) {
  TPixelRings rings = {{{100, 100}, {300, 100}, {300, 200}, {100, 200}, {100, 100}},
                       {{150, 120}, {200, 120}, {200, 180}, {150, 180}, {150, 120}}};
  object->DrawBoundarySelect(rings, kSelectInk, 100);
  EXPECT_NE(Pixel(250, 150), 0u);
  EXPECT_EQ(Pixel(175, 150), 0u) << "the inner ring is a hole";
  base.GlobeCanvas().FillMap(0);
  // The second ring alone would cover row 150 from about x = 200 to 300. An empty row therefore
  // shows that a short first ring drops the whole set, not just itself.
  rings = {{{100, 100}, {300, 100}}, {{100, 100}, {300, 100}, {300, 200}, {100, 100}}};
  object->DrawBoundarySelect(rings, kSelectInk, 100);
  EXPECT_EQ(DrawnInRow(150, 0, kWidth - 1), 0) << "a first ring of two points: nothing";
}

TEST_F(TracePolySelectTest, GlobeOutlineIsACircleAroundTheProjectionOrigin) {
  base.SetTypeProjection(TTypeProjection::TypeSpherical);
  base.SetScaleFactor(100.0L / 309'397'230.0L);
  base.LocateToLL(0, 0);
  const TPointXY64 centre = base.Projection().CenterXY();
  const auto cx = static_cast<std::int32_t>(centre.X), cy = static_cast<std::int32_t>(centre.Y);
  object->GlobeCercle();
  // A band just outside the globe's 101-pixel radius.
  EXPECT_EQ(Pixel(cx, cy), 0u);
  // Empty pixels at 95 and 120 with drawn ones at 105 pin the outline to a band, which a filled
  // disc would fail.
  EXPECT_EQ(Pixel(cx + 95, cy), 0u);
  EXPECT_NE(Pixel(cx + 105, cy), 0u);
  EXPECT_NE(Pixel(cx - 105, cy), 0u);
  EXPECT_NE(Pixel(cx, cy + 105), 0u);
  EXPECT_NE(Pixel(cx, cy - 105), 0u);
  EXPECT_EQ(Pixel(cx + 120, cy), 0u);
}

}  // namespace
}  // namespace tavra::viewer
