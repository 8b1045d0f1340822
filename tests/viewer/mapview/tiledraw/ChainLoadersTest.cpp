/*
 * Loads small chains of ways into a drawing object and checks both the paint notes and the pixels
 * that come out. The fixture turns canvas pixels into stored positions, so a test can name the
 * pixels it expects back. Loading already sets the notes, while the colour is checked after the
 * stroke or fill that follows, so the tests load, draw and then read.
 */
#include <gtest/gtest.h>

#include <memory>

#include "RasterTestSupport.h"
#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/projection/TavraProjection.h"
#include "viewer/mapview/tiledraw/ChainLoaders.h"

namespace tavra::viewer {
namespace {

constexpr std::uint32_t kInk = MakeColour(30, 60, 90);

// Ways given by canvas pixels, stored as the positions under those pixels.
class ChainLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitRasterTables();
    base.Resize(400, 300);
    settings.SetClipRectsForCanvas(400, 300);
    object = std::make_unique<TTracePoly>(settings, kGuiBufferSet, base.GlobeCanvas(), true, true);
    object->SetPaintNotes(&notes);
  }

  // The line argument sets exactly one of the line and area flags. A pixel without a position
  // fails the test but its point is still added, as a helper that returns a value cannot use
  // ASSERT_TRUE.
  std::unique_ptr<TPointStoreBis> Way(std::initializer_list<TPointXY> pixels, bool line) {
    auto way = std::make_unique<TPointStoreBis>();
    for (const TPointXY& p : pixels) {
      TCoordLL ll;
      EXPECT_TRUE(base.Projection().DeviceXYToLL(p.X, p.Y, ll));
      way->Add(ll);
    }
    way->SetWayLine(line);
    way->SetWayPoly(!line);
    return way;
  }

  // The drawing object is declared last and so destroyed first, while the base, settings and notes
  // it was given still exist.
  TtavraBase base;
  TRasterSettings settings;
  TPaintNotes notes;
  std::unique_ptr<TTracePoly> object;
};

TEST_F(ChainLoaderTest, TaggedLinesAreLoadedInOrderAndMarkedVisible) {
  TChainStoreBis chain;
  chain.Add(Way({{100, 100}, {300, 100}}, true));
  chain.Add(Way({{100, 200}, {300, 200}}, false));  // not a line: AffichLine is false
  const TChainLoadResult r = LoadChainLines(*object, chain, true, TLineSelect::Tagged);
  EXPECT_TRUE(r.Stored);
  EXPECT_FALSE(r.Full);
  EXPECT_TRUE(notes.Drawn(*chain.At(0)));
  EXPECT_FALSE(notes.Drawn(*chain.At(1)));
  object->StrokeColor(kInk, 3);
  TTavraCanvas& canvas = base.GlobeCanvas();
  EXPECT_EQ(canvas.MapPixel(200, 100) & 0x00FFFFFFu, kInk);
  EXPECT_EQ(canvas.MapPixel(200, 200), 0u);

  // Forced takes both.
  EXPECT_TRUE(LoadChainLines(*object, chain, true, TLineSelect::Forced).Stored);
  EXPECT_TRUE(notes.Drawn(*chain.At(1)));
}

TEST_F(ChainLoaderTest, AreasOfAChainAreFilled) {
  TChainStoreBis chain;
  chain.Add(Way({{100, 100}, {200, 100}, {200, 200}, {100, 200}, {100, 100}}, false));
  chain.At(0)->Affich = true;
  ASSERT_TRUE(AddChainPolygons(*object, chain, true));
  EXPECT_TRUE(notes.Drawn(*chain.At(0)));
  object->DrawPolygonFill(kInk);
  TTavraCanvas& canvas = base.GlobeCanvas();
  EXPECT_EQ(canvas.MapPixel(150, 150), kInk);
  EXPECT_EQ(canvas.MapPixel(250, 150), 0u);
  TOwnedBitmap8 mask(400, 300);
  // The mask receives the value 35 instead of a colour: (150, 150) lies in the square from 100 to
  // 200, (250, 150) right of it.
  AffichPolygonBmElev(*object, mask.Bm(), chain, 0, 35);
  EXPECT_EQ(mask.At(150, 150), 35);
  EXPECT_EQ(mask.At(250, 150), 0);
}

}  // namespace
}  // namespace tavra::viewer
