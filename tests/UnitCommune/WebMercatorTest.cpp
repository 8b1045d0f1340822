#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "UnitCommune/CalcSat.h"
#include "UnitCommune/ImageSat.h"
#include "UnitCommune/StoreError.h"

using namespace tavra::pbf;
using mercator::TileColRow;

TEST(WebMercator, MapFractionGivesTheGridEdges) {
  EXPECT_NEAR(CalcSat::MapFractionToLat(0.0), 85.05112878, 1e-8);
  EXPECT_NEAR(CalcSat::MapFractionToLat(0.5), 0.0, 1e-12);
  EXPECT_NEAR(CalcSat::MapFractionToLat(1.0), -85.05112878, 1e-8);
  EXPECT_NEAR(static_cast<double>(ImageSat::MapFractionToLat(0.0L)), 85.05112878, 1e-8);
}

TEST(WebMercator, DegreesToTileAtPolesAndCorners) {
  for (int zoom : {0, 1, 5, 12, 24}) {
    const std::int64_t n = std::int64_t{1} << zoom;
    EXPECT_EQ(CalcSat::DegreesToTile(10.0, 90.0, zoom).Row, 0) << zoom;
    EXPECT_EQ(CalcSat::DegreesToTile(10.0, -90.0, zoom).Row, n - 1) << zoom;
    EXPECT_EQ(ImageSat::DegreesToTile(10.0L, 90.0L, zoom).Row, 0) << zoom;
    EXPECT_EQ(ImageSat::DegreesToTile(10.0L, -90.0L, zoom).Row, n - 1) << zoom;
  }
  EXPECT_EQ(CalcSat::DegreesToTile(-180.0, 85.05112878, 3), (TileColRow{0, 0}));
  EXPECT_EQ(CalcSat::DegreesToTile(0.0, 0.0, 1), (TileColRow{1, 1}));
  // Monaco at zoom 24: pixel row and column beyond 32 bits.
  const auto t = CalcSat::DegreesToTile(7.4246, 43.7384, 24);
  EXPECT_GT(t.Column, 8000000);
  EXPECT_LT(t.Column, 1 << 24);
  EXPECT_EQ(ImageSat::DegreesToTile(7.4246L, 43.7384L, 24), t);
}

TEST(WebMercator, EveryTileCornerMapsBackToItsTileAtZoom24) {
  std::mt19937_64 rng(3);
  for (int zoom : {1, 7, 16, 23, 24}) {
    const std::int64_t n = std::int64_t{1} << zoom;
    for (int i = 0; i < 200; ++i) {
      const std::int64_t c = static_cast<std::int64_t>(rng() % n), r = static_cast<std::int64_t>(rng() % n);
      const double y = static_cast<double>(r) / static_cast<double>(n);
      const double lon = (static_cast<double>(c) / static_cast<double>(n) - 0.5) * 360.0;
      ASSERT_EQ(CalcSat::DegreesToTile(lon, CalcSat::MapFractionToLat(y), zoom), (TileColRow{c, r}))
          << zoom << " " << c << " " << r;
      const auto corner = ImageSat::TileToCoordLL(c, r, zoom);
      // Global units are coarser than a zoom-24 pixel, so only check low zooms exactly.
      if (zoom <= 16) {
        ASSERT_EQ(ImageSat::CoordLLToTile(corner.Lon + 1, corner.Lat - 1, zoom), (TileColRow{c, r}));
      }
    }
  }
}

TEST(WebMercator, TruncatedLoLaKeepsPointsLeftOfAnEdgeWhereRoundingMovesThem) {
  // At zoom 1 the edge between columns 0 and 1 is longitude 0; a point a tenth
  // of a pixel west of it (pixel 255.9) is in column 0 truncated, column 1 rounded.
  const double pixelDegrees = 360.0 / 512.0;
  const double lon = -0.1 * pixelDegrees;
  TileColRow truncated;
  EXPECT_TRUE(CalcSat::LoLaToTile(static_cast<std::int32_t>(std::lround(lon * 1e7)), 100000000, 1, truncated));
  EXPECT_EQ(truncated.Column, 0);
  EXPECT_EQ(CalcSat::DegreesToTile(lon, 10.0, 1).Column, 1);
}

TEST(WebMercator, PixelToDegreesInvertsTheGrid) {
  EXPECT_NEAR(CalcSat::PixelColToLon(0.0, 0), -180.0, 1e-9);
  EXPECT_NEAR(CalcSat::PixelColToLon(128.0, 0), 0.0, 1e-9);
  EXPECT_NEAR(CalcSat::PixelRowToLat(0.0, 0), 85.05112878, 1e-8);
  EXPECT_NEAR(CalcSat::PixelRowToLat(256.0 * (1 << 10), 10), -85.05112878, 1e-8);
  const double deep = 256.0 * static_cast<double>(std::int64_t{1} << 24);
  EXPECT_NEAR(CalcSat::PixelColToLon(deep, 24), 180.0, 1e-9);
  EXPECT_NEAR(static_cast<double>(ImageSat::PixelColToLon(deep / 2, 24)), 0.0, 1e-9);
}

TEST(WebMercator, ViewerTileCornersAndBoxes) {
  EXPECT_EQ(ImageSat::TileToCoordLL(0, 0, 0), (ImageSat::GlobalPoint{-972000000, 459276095}));
  EXPECT_EQ(ImageSat::TileToCoordLL(1, 1, 1), (ImageSat::GlobalPoint{0, 0}));
  EXPECT_EQ(ImageSat::QRSTToBBox("t"), (ImageSat::LoLaBox{-1800000000, 850511288, -850511288, 1800000000}));
  EXPECT_EQ(ImageSat::QRSTToBBox("ts"), (ImageSat::LoLaBox{0, 0, -850511288, 1800000000}));
  const auto deep = ImageSat::QRSTToBBox("t" + std::string(24, 'q'));
  EXPECT_EQ(deep.West, -1800000000);
  EXPECT_EQ(deep.North, 850511288);
  EXPECT_EQ(deep.East, -1800000000 + 215);  // 360 / 2^24 degree = 214.577 x 1e-7
  EXPECT_LT(deep.South, deep.North);
  EXPECT_THROW(ImageSat::QRSTToBBox("tz"), EStoreError);
}

TEST(WebMercator, ViewerFloorPutsThePrimeMeridianAndEquatorInTheEastAndSouthTiles) {
  // Longitude 0 and latitude 0 lie exactly on a tile edge at every zoom from
  // 1; flooring keeps an edge point in the tile east and south of it, which
  // holds only when half the equator is exactly half the equator length.
  for (int zoom : {1, 2, 8, 16, 24}) {
    const std::int64_t half = std::int64_t{1} << (zoom - 1);
    EXPECT_EQ(ImageSat::CoordLLToTile(0, 0, zoom), (TileColRow{half, half})) << zoom;
    EXPECT_EQ(ImageSat::CoordLLToTile(-1, 1, zoom), (TileColRow{half - 1, half - 1})) << zoom;
    const auto corner = ImageSat::TileToCoordLL(half, half, zoom);
    EXPECT_EQ(ImageSat::CoordLLToTile(corner.Lon, corner.Lat, zoom), (TileColRow{half, half})) << zoom;
  }
  EXPECT_EQ(ImageSat::CoordLLToTile(-972000000, 0, 1), (TileColRow{0, 1}));
}
