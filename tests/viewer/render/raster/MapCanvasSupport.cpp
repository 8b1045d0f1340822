/*
 * Sets up a 400 by 300 Mercator canvas and turns canvas pixels into stored ways, so that tests can
 * place lines by pixel and read the result back. SetUp has to run first, because Way converts each
 * pixel through the projection placed there. Pixel and DrawnInRow read the canvas that the object
 * draws into.
 */
#include "MapCanvasSupport.h"

#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/projection/TavraProjection.h"

namespace tavra::viewer::test {

void MapCanvasTest::SetUp() {
  InitRasterTables();
  base.Resize(kWidth, kHeight);
  base.SetTypeProjection(TTypeProjection::TypeMercator);
  // 400 pixels over 40 degrees make 10 pixels per degree.
  base.SetScaleFactor(kWidth / (40.0L * kUnitsPerDegree));
  base.LocateToLL(0, 0);
  settings.SetClipRectsForCanvas(kWidth, kHeight);
  settings.AntiAliasingLine = false;
  object = std::make_unique<TTracePoly>(settings, kGuiBufferSet, base.GlobeCanvas(), true, true);
  object->SetPaintNotes(&notes);
}

void MapCanvasTest::TearDown() {
  // The object was built on base's canvas and given the address of notes, so it goes before either
  // of them.
  object.reset();
}

std::unique_ptr<TPointStoreBis> MapCanvasTest::Way(std::span<const TPointXY> pixels) {
  auto way = std::make_unique<TPointStoreBis>();
  for (const TPointXY& p : pixels) {
    TCoordLL ll;
    EXPECT_TRUE(base.Projection().DeviceXYToLL(p.X, p.Y, ll));
    way->Add(ll);
  }
  way->BoxWH = way->CalcBoxWH();
  way->SetWayLine(true);
  return way;
}

TPointStoreBis& MapCanvasTest::Borrow(TCarOsmFeature& entry, std::unique_ptr<TPointStoreBis> way) {
  TPointStoreBis& kept = *way;
  entry.ChainFeature->Add(std::unique_ptr<TPointStoreBis>(&kept));
  owned_.push_back(std::move(way));
  return kept;
}

std::uint32_t MapCanvasTest::Pixel(std::int32_t x, std::int32_t y) const {
  return base.GlobeCanvas().MapPixel(x, y);
}

std::int32_t MapCanvasTest::DrawnInRow(std::int32_t y, std::int32_t x0, std::int32_t x1,
                                       std::uint32_t background) const {
  std::int32_t n = 0;
  for (std::int32_t x = x0; x <= x1; ++x) n += Pixel(x, y) != background ? 1 : 0;
  return n;
}

}  // namespace tavra::viewer::test
