// Relief placement against formulas our code did not compute: lossless tiles
// of a plane (which the cubic B-spline reproduces) resampled into the view;
// at every checked pixel the elevation equals the plane at the point the
// projection gives for the pixel, less the truncation of the sum (0 to 1 m). Also the relief variants drawn
// through the headless render, complete without a server.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>

#include "MapViewTestSupport.h"
#include "viewer/foundation/projection/PolarStereo.h"
#include "viewer/layers/relief/JpegLs16Encoder.h"
#include "viewer/layers/relief/ReliefTileFiles.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/MapSelection.h"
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

// A polar plane: 1000 m at the pole, one metre more per 1600 m east, two per 1600 m north.
long double PolarPlaneAt(long double x, long double y) {
  return 1000.0L + x / 1600.0L + 2.0L * y / 1600.0L;
}

void WriteTile(const fs::path& root, std::int32_t column, std::int32_t row, const std::string& folder = "LoLa72s",
               std::int64_t scale = kScale, long double (*plane)(long double, long double) = PlaneAt) {
  std::vector<std::int16_t> h(kReliefGridCells);
  const std::int64_t origX = (std::int64_t{column} * 250 - 3) * scale;
  const std::int64_t origY = ((std::int64_t{row} + 1) * 250 + 3) * scale;
  for (int r = 0; r < kReliefGridSize; ++r)
    for (int c = 0; c < kReliefGridSize; ++c)
      h[static_cast<std::size_t>(r * kReliefGridSize + c)] =
          static_cast<std::int16_t>(std::lround(plane(static_cast<long double>(origX + std::int64_t{c} * scale),
                                                      static_cast<long double>(origY - std::int64_t{r} * scale))));
  // The line above the first row starts near the tile's heights, so residuals stay small.
  const JlsHeader header{kReliefGridSize, kReliefGridSize, 3, 7, 21, 0, 0, 30, 8000, h[0] + 8000};
  const auto content = MakeBinJlsContent({{0}}, EncodeJlsBlock(h, header, "plane"));
  const fs::path file = root / "TileData" / folder / std::to_string(row) /
                        (std::to_string(column) + "_" + std::to_string(row) + ".binjls");
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

class ReliefPlacementTest : public test::GridStoreTest {
 protected:
  // Renders the view with the relief of `root` and returns the render.
  std::unique_ptr<THeadlessRender> Render(const fs::path& root, TTypeProjection projection, long double lon,
                                          long double lat, TRelief relief = TRelief::ReliefGris, int threads = 0) {
    TRenderRequest request;
    request.Source = test::WriteGridStore(folder.Path(), 4);
    request.Lon = lon;
    request.Lat = lat;
    request.Zoom = 8;
    request.Projection = projection;
    request.Width = kWidth;
    request.Height = kHeight;
    request.Labels = false;
    request.Style = style;
    request.Relief = relief;
    request.Threads = threads;
    request.ReliefRoot = root;
    request.Timeout = std::chrono::milliseconds(60'000);
    auto render = std::make_unique<THeadlessRender>(request);
    EXPECT_TRUE(render->PaintUntilComplete());
    return render;
  }
  // Every 7th pixel of the visible window but its outermost rows and columns
  // (which the resampling leaves) holds `plane` at its point, less the
  // truncation of the resampled sum (0 to 1 m).
  static int Check(Ttavra& map, const std::function<long double(const TCoordLL&)>& plane) {
    const TTavraProjection& p = map.Projection();
    int checked = 0;
    for (std::int32_t y = kCanvasMarginY + 3; y < kCanvasMarginY + kHeight - 3; y += 7) {
      for (std::int32_t x = kCanvasMarginX + 3; x < kCanvasMarginX + kWidth - 3; x += 7) {
        TCoordLL ll;
        if (!p.DeviceXYToLL(x, y, ll)) continue;
        const long double want = plane(ll);
        EXPECT_NEAR(map.Elevation_Meter(x, y), want - 0.5L, 0.6L) << "pixel " << x << "," << y;
        if (std::abs(map.Elevation_Meter(x, y) - (want - 0.5L)) > 0.6L) return checked;
        ++checked;
      }
    }
    return checked;
  }
  static constexpr std::int32_t kWidth = 320;
  static constexpr std::int32_t kHeight = 240;
};

TEST_F(ReliefPlacementTest, GeographicPixelsTakeThePlaneAtTheirPoint) {
  const fs::path root = folder.Path() / "relief";
  for (std::int32_t row = 5; row <= 11; ++row)
    for (std::int32_t column = -2; column <= 5; ++column) WriteTile(root, column, row);
  for (TTypeProjection projection : {TTypeProjection::TypeMercator, TTypeProjection::TypeSpherical}) {
    SCOPED_TRACE(static_cast<int>(projection));
    auto render = Render(root, projection, test::kViewLon, test::kViewLat);
    Ttavra& map = render->Map();
    ASSERT_EQ(ReliefZoomRow(map.DemiZoom).Level, EnumBases::B72_1600) << int{map.DemiZoom};
    ASSERT_GT(render->Relief()->Cache().CountTileReady, 0);
    EXPECT_GT(Check(map, [](const TCoordLL& ll) -> long double { return PlaneAt(ll.XLo, ll.YLa); }), 1000);
  }
}

TEST_F(ReliefPlacementTest, PolarPixelsTakeThePlaneAtTheirPoint) {
  const fs::path root = folder.Path() / "relief";
  // North polar tiles of 1600 m (400 km) around the view at 80 N 20 E.
  for (std::int32_t row = -6; row <= 5; ++row)
    for (std::int32_t column = -6; column <= 5; ++column)
      WriteTile(root, column, row, "PolarN1600M", 1600, PolarPlaneAt);
  auto render = Render(root, TTypeProjection::TypeSpherical, 20.0L, 80.0L);
  Ttavra& map = render->Map();
  ASSERT_EQ(ReliefZoomRow(map.DemiZoom).Level, EnumBases::B72_1600) << int{map.DemiZoom};
  ASSERT_GT(render->Relief()->Cache().CountTileReady, 0);
  EXPECT_GT(Check(map,
                  [](const TCoordLL& ll) -> long double {
                    const long double k = std::numbers::pi_v<long double> / (180.0L * 5'400'000);
                    const TPolarXY xy =
                        PolarStereoForward(static_cast<double>(ll.XLo * k), static_cast<double>(ll.YLa * k));
                    return PolarPlaneAt(xy.X, xy.Y);
                  }),
            1000);
}

// The tile-information text names the relief tile under the point from the
// outlines the paint left: a geographic tile by its column and row of 5
// degrees, a polar tile only inside its outline.
TEST_F(ReliefPlacementTest, TheTileInformationNamesTheReliefTileUnderThePoint) {
  const fs::path root = folder.Path() / "relief";
  for (std::int32_t row = 7; row <= 9; ++row)
    for (std::int32_t column = 0; column <= 2; ++column) WriteTile(root, column, row);
  for (std::int32_t row = -6; row <= 5; ++row)
    for (std::int32_t column = -6; column <= 5; ++column)
      WriteTile(root, column, row, "PolarN1600M", 1600, PolarPlaneAt);
  const auto text = [](THeadlessRender& render, long double lon, long double lat) {
    Ttavra& map = render.Map();
    map.Tcontour = Type_Contour::TContourRelief;
    render.Repaint();
    TMapSelection* selection = map.Selection();
    if (selection == nullptr) return std::string("no selection");
    const TCoordLL p{static_cast<std::int32_t>(std::lround(lon * kUnitsPerDegree)),
                     static_cast<std::int32_t>(std::lround(lat * kUnitsPerDegree))};
    return SelectionTextUtf8(selection->SearchTileOSM(SelectionInputsOf(map), p));
  };
  {
    // A view on the corner of four tiles.
    auto render = Render(root, TTypeProjection::TypeMercator, 10.0L, 45.0L);
    EXPECT_EQ(text(*render, 9.8L, 44.8L), "Relief\n\rProjection : Geodetic\n\rScale : 72 seconds\n\rCol : 1 Row : 8");
    EXPECT_EQ(text(*render, 10.2L, 45.2L), "Relief\n\rProjection : Geodetic\n\rScale : 72 seconds\n\rCol : 2 Row : 9");
    EXPECT_EQ(text(*render, 60.0L, 10.0L), "") << "no tile there";
  }
  {
    auto render = Render(root, TTypeProjection::TypeSpherical, 20.0L, 80.0L);
    const std::string polar = text(*render, 20.0L, 80.0L);
    EXPECT_EQ(polar.rfind("Relief\n\rProjection : Polar\n\rScale : 1600 meters\n\rCol : ", 0), 0u) << polar;
  }
}

// Every variant paints the same pixels on one thread and on all of them, and
// the shaded view differs from the view without relief.
TEST_F(ReliefPlacementTest, VariantsPaintTheSameOnOneAndAllThreads) {
  const fs::path root = folder.Path() / "relief";
  for (std::int32_t row = 7; row <= 9; ++row)
    for (std::int32_t column = 0; column <= 2; ++column) WriteTile(root, column, row);
  const TRgbImage plain =
      Render(root, TTypeProjection::TypeMercator, test::kViewLon, test::kViewLat, TRelief::NotRelief)->Image();
  for (TRelief relief : {TRelief::ReliefGris, TRelief::ReliefCouleur, TRelief::OnlyTerre, TRelief::OnlyMer}) {
    SCOPED_TRACE(static_cast<int>(relief));
    const TRgbImage one =
        Render(root, TTypeProjection::TypeMercator, test::kViewLon, test::kViewLat, relief, 1)->Image();
    const TRgbImage all =
        Render(root, TTypeProjection::TypeMercator, test::kViewLon, test::kViewLat, relief, 0)->Image();
    EXPECT_TRUE(one.Pixels == all.Pixels);
    EXPECT_FALSE(one.Pixels == plain.Pixels);
  }
}

}  // namespace
}  // namespace tavra::viewer
