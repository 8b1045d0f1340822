// Fitting the view to a box of points or tiles, and the box of a store's tiles.
#include <gtest/gtest.h>

#include "UnitCommune/ImageSat.h"
#include "UnitCommune/QrstKey.h"
#include "viewer/startup/ViewFit.h"

namespace tavra::viewer {
namespace {

// Checks how a view's scale and centre follow from a box in global units, and how the tiles of a
// zoom band are merged into such a box. The expected values are rebuilt independently in each
// test. Boxes list west, south, east and north in units of 1/5,400,000 degree, while the fitted
// centre comes back in plain degrees. The scale is optional, so a caller has to test it before
// reading it.
constexpr std::int32_t kDeg = 5'400'000;

// The longitude span needs 10,800,000 / 1000 * 1.2 = 12,960 units per pixel, the latitude span
// 5,400,000 / 600 * 1.2 = 10,800. The larger need wins, so the scale is 1 / 12,960 and both spans
// fit.
TEST(ViewFit, TheScaleShowsTheWiderSpanWithItsMarginAndTheCentreIsTheBoxs) {
  // 2 degrees by 1 on a canvas of 1200 x 720 (1000 x 600 for the box).
  const TViewFit fit = FitViewToGPX(TGlobalBox{1 * kDeg, 40 * kDeg, 3 * kDeg, 41 * kDeg}, 1200, 720);
  ASSERT_TRUE(fit.ScaleFactor);
  const long double lonUnits = 2.0L * kDeg / 1000 * 1.2L;
  const long double latUnits = 1.0L * kDeg / 600 * 1.2L;
  EXPECT_DOUBLE_EQ(static_cast<double>(*fit.ScaleFactor), static_cast<double>(1.0L / std::max(lonUnits, latUnits)));
  EXPECT_DOUBLE_EQ(static_cast<double>(fit.CenterLon), 2.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(fit.CenterLat), 40.5);
}

TEST(ViewFit, WithoutAUsableSpanTheScaleStaysAndTheViewIsOnlyCentred) {
  // A zero span in one direction still gives a scale, taken from the other direction. With no span
  // at all, or a canvas side used up by the margins, the scale is left out but the centre must
  // still be right.
  const struct {
    const char* name;
    TGlobalBox box;
    std::int32_t width, height;
    bool scaled;
  } cases[] = {
      {"one point", {7 * kDeg, 43 * kDeg, 7 * kDeg, 43 * kDeg}, 1200, 720, false},
      {"points on one meridian", {7 * kDeg, 43 * kDeg, 7 * kDeg, 44 * kDeg}, 1200, 720, true},
      {"points on one parallel", {7 * kDeg, 43 * kDeg, 8 * kDeg, 43 * kDeg}, 1200, 720, true},
      {"canvas no wider than its margins", {7 * kDeg, 43 * kDeg, 8 * kDeg, 44 * kDeg}, 200, 720, false},
      {"canvas no taller than its margins", {7 * kDeg, 43 * kDeg, 8 * kDeg, 44 * kDeg}, 1200, 100, false},
  };
  for (const auto& c : cases) {
    const TViewFit fit = FitViewToGPX(c.box, c.width, c.height);
    EXPECT_EQ(fit.ScaleFactor.has_value(), c.scaled) << c.name;
    if (fit.ScaleFactor) {
      EXPECT_GT(*fit.ScaleFactor, 0) << c.name;
    }
    // Dividing by 2.0 keeps the half unit that an integer division would drop.
    EXPECT_DOUBLE_EQ(static_cast<double>(fit.CenterLon), (c.box.MinLon + c.box.MaxLon) / 2.0 / kDeg) << c.name;
    EXPECT_DOUBLE_EQ(static_cast<double>(fit.CenterLat), (c.box.MinLat + c.box.MaxLat) / 2.0 / kDeg) << c.name;
  }
}

TEST(ViewFit, TheStoreBoxCoversEveryTileOfTheBand) {
  OSMZoom band;
  // A band that lists no tiles has no box at all, not an empty one at zero.
  EXPECT_FALSE(StoreTilesBox(band));
  band.ListPbf = {"tqsr", "tqstq", "trrr"};
  const auto box = StoreTilesBox(band);
  ASSERT_TRUE(box);
  // Each side of the box is a side of one of the tiles.
  bool west = false, south = false, east = false, north = false;
  // The keys differ in length, so tiles of different sizes are merged. The inequalities prove that
  // the box covers each tile; the four flags prove it is no larger than needed.
  for (const std::string& key : band.ListPbf) {
    // Corners in global units, as the view fit takes them.
    const auto tile = pbf::QRSTToTile(key);
    const auto nw = pbf::ImageSat::TileToCoordLL(tile.Column, tile.Row, tile.Zoom);
    // The south-east corner is the north-west corner of the next column and row, because rows
    // count southwards.
    const auto se = pbf::ImageSat::TileToCoordLL(tile.Column + 1, tile.Row + 1, tile.Zoom);
    EXPECT_LE(box->MinLon, nw.Lon);
    EXPECT_LE(box->MinLat, se.Lat);
    EXPECT_GE(box->MaxLon, se.Lon);
    EXPECT_GE(box->MaxLat, nw.Lat);
    west |= box->MinLon == nw.Lon;
    south |= box->MinLat == se.Lat;
    east |= box->MaxLon == se.Lon;
    north |= box->MaxLat == nw.Lat;
  }
  EXPECT_TRUE(west && south && east && north);
  EXPECT_LT(box->MinLon, box->MaxLon);
  EXPECT_LT(box->MinLat, box->MaxLat);
}

}  // namespace
}  // namespace tavra::viewer
