// Relief placement against formulas our code did not compute: lossless tiles
// of a plane (which the cubic B-spline reproduces) resampled into the view;
// at every checked pixel the elevation equals the plane at the point the
// projection gives for the pixel, less the truncation of the sum (0 to 1 m). Also the relief variants drawn
// through the headless render, complete without a server.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "MapViewTestSupport.h"
#include "viewer/layers/relief/JpegLs16Encoder.h"
#include "viewer/layers/relief/ReliefTileFiles.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/ReliefPasses.h"
#include "viewer/mapview/Ttavra.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

constexpr std::int32_t kArcSec = 72;
constexpr std::int32_t kScale = kArcSec * 1500;

// The plane: 1000 m at 7 E 43 N, one metre more per sample east, two per sample north.
constexpr long double kLon0 = 7.0L * 5'400'000;
constexpr long double kLat0 = 43.0L * 5'400'000;
long double PlaneAt(long double lonUnits, long double latUnits) {
  return 1000.0L + (lonUnits - kLon0) / kScale + 2.0L * (latUnits - kLat0) / kScale;
}

void WriteTile(const fs::path& root, std::int32_t column, std::int32_t row) {
  std::vector<std::int16_t> h(kReliefGridCells);
  const std::int64_t origX = (std::int64_t{column} * 250 - 3) * kScale;
  const std::int64_t origY = ((std::int64_t{row} + 1) * 250 + 3) * kScale;
  for (int r = 0; r < kReliefGridSize; ++r)
    for (int c = 0; c < kReliefGridSize; ++c)
      h[static_cast<std::size_t>(r * kReliefGridSize + c)] =
          static_cast<std::int16_t>(std::lround(PlaneAt(static_cast<long double>(origX + std::int64_t{c} * kScale),
                                                        static_cast<long double>(origY - std::int64_t{r} * kScale))));
  // The line above the first row starts near the tile's heights, so residuals stay small.
  const JlsHeader header{kReliefGridSize, kReliefGridSize, 3, 7, 21, 0, 0, 30, 8000, h[0] + 8000};
  const auto content = MakeBinJlsContent({{0}}, EncodeJlsBlock(h, header, "plane"));
  const fs::path file = root / "TileData" / "LoLa72s" / std::to_string(row) /
                        (std::to_string(column) + "_" + std::to_string(row) + ".binjls");
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

class ReliefPlacementTest : public test::GridStoreTest {};

TEST_F(ReliefPlacementTest, MercatorPixelsTakeThePlaneAtTheirPoint) {
  const fs::path root = folder.Path() / "relief";
  for (std::int32_t row = 5; row <= 11; ++row)
    for (std::int32_t column = -2; column <= 5; ++column) WriteTile(root, column, row);
  TRenderRequest request;
  request.Source = test::WriteGridStore(folder.Path(), 4);
  request.Lon = test::kViewLon;
  request.Lat = test::kViewLat;
  request.Zoom = 8;
  request.Width = 320;
  request.Height = 240;
  request.Labels = false;
  request.Style = style;
  request.Relief = TRelief::ReliefGris;
  request.ReliefRoot = root;
  request.Timeout = std::chrono::milliseconds(60'000);
  THeadlessRender render(request);
  ASSERT_TRUE(render.PaintUntilComplete());
  Ttavra& map = render.Map();
  ASSERT_EQ(ReliefZoomRow(map.DemiZoom).Level, EnumBases::B72_1600) << int{map.DemiZoom};
  ASSERT_GT(render.Relief()->Cache().CountTileReady, 0);
  const TTavraProjection& p = map.Projection();
  int checked = 0;
  // The resampling covers the visible window but its outermost two rows and columns.
  for (std::int32_t y = kCanvasMarginY + 3; y < kCanvasMarginY + request.Height - 3; y += 7) {
    for (std::int32_t x = kCanvasMarginX + 3; x < kCanvasMarginX + request.Width - 3; x += 7) {
      TCoordLL ll;
      ASSERT_TRUE(p.DeviceXYToLL(x, y, ll));
      const long double want = PlaneAt(ll.XLo, ll.YLa);
      // The resampled sum is shifted right by 16 bits: it lies up to 1 m below the plane.
      ASSERT_NEAR(map.Elevation_Meter(x, y), want - 0.5L, 0.6L) << "pixel " << x << "," << y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace tavra::viewer
