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
#include "viewer/mapview/TestStyle.h"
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
  test::WriteReliefTile(root, folder, column, row, scale, plane);
}

class ReliefPlacementTest : public test::GridStoreTest {
 protected:
  // Renders the view with the relief of `root` and returns the render.
  std::unique_ptr<THeadlessRender> Render(const fs::path& root, TTypeProjection projection, long double lon,
                                          long double lat, TRelief relief = TRelief::ReliefGris, int threads = 0,
                                          std::int32_t zoom = 8, long double closer = 1) {
    TRenderRequest request = test::ReliefViewRequest(root, relief, lon, lat, zoom, projection, kWidth, kHeight);
    request.Source = test::WriteGridStore(folder.Path(), 4);
    request.Style = style;
    request.Threads = threads;
    request.Timeout = std::chrono::milliseconds(60'000);
    auto render = std::make_unique<THeadlessRender>(request);
    Ttavra& map = render->Map();
    if (closer != 1) map.SetScaleFactor(map.Projection().ScaleFactor() * closer);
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

// North polar tiles of 200 m or finer stop south of the seam in a band of
// Ecart60 rows that begins Ecart60 + 1 rows south of the seam latitude;
// over the band the polar heights fade row by row into the geographic ones.
// Both terrains are flat (2001 m polar, 1000 m geographic), the seam at 60 N:
// the blend falls between whole metres, and the metres and their fraction
// together hold it to a 256th.
TEST_F(ReliefPlacementTest, NorthPolarHeightsFadeIntoTheGeographicOnesSouthOfTheSeam) {
  const fs::path root = folder.Path() / "relief";
  constexpr long double kLon = 10.0L, kLat = 59.98L;
  // Geographic 6" tiles of 1500" (columns of 0.41667 degrees; row 143 ends at 60 N).
  for (std::int32_t row = 141; row <= 143; ++row)
    for (std::int32_t column = 22; column <= 26; ++column)
      WriteTile(root, column, row, "LoLa6s", 6 * 1500, [](long double, long double) { return 1000.0L; });
  // Polar tiles of 200 m and 100 m over the view, whichever the zoom chooses.
  const long double k = std::numbers::pi_v<long double> / 180.0L;
  for (std::int32_t metres : {200, 100}) {
    const long double side = 250.0L * metres;
    std::int32_t c0 = 1 << 30, c1 = -(1 << 30), r0 = 1 << 30, r1 = -(1 << 30);
    for (long double lon : {kLon - 0.4L, kLon, kLon + 0.4L})
      for (long double lat : {kLat - 0.2L, kLat, kLat + 0.2L}) {
        const TPolarXY xy = PolarStereoForward(static_cast<double>(lon * k), static_cast<double>(lat * k));
        c0 = std::min(c0, static_cast<std::int32_t>(std::floor(xy.X / side)));
        c1 = std::max(c1, static_cast<std::int32_t>(std::floor(xy.X / side)));
        r0 = std::min(r0, static_cast<std::int32_t>(std::floor(xy.Y / side)));
        r1 = std::max(r1, static_cast<std::int32_t>(std::floor(xy.Y / side)));
      }
    for (std::int32_t row = r0; row <= r1; ++row)
      for (std::int32_t column = c0; column <= c1; ++column)
        WriteTile(root, column, row, "PolarN" + std::to_string(metres) + "M", metres,
                  [](long double, long double) { return 2001.0L; });
  }
  struct View {
    TTypeProjection projection;
    std::int32_t zoom;
    long double closer;
    EnumBases level;
  };
  // A hair short of zoom 11 the view draws the 6" and 200 m level; at zoom 11 the 100 m one.
  const View views[] = {{TTypeProjection::TypeMercator, 10, 1.999L, EnumBases::B6_200},
                        {TTypeProjection::TypeSpherical, 10, 1.999L, EnumBases::B6_200},
                        {TTypeProjection::TypeMercator, 11, 1, EnumBases::B6_100},
                        {TTypeProjection::TypeSpherical, 11, 1, EnumBases::B6_100}};
  for (const View& v : views) {
    SCOPED_TRACE(std::to_string(static_cast<int>(v.projection)) + " at zoom " + std::to_string(v.zoom));
    auto render = Render(root, v.projection, kLon, kLat, TRelief::ReliefGris, 0, v.zoom, v.closer);
    Ttavra& map = render->Map();
    ASSERT_EQ(ReliefZoomRow(map.DemiZoom).Level, v.level) << int{map.DemiZoom};
    ASSERT_EQ(map.Ecart60, 25);
    // The seam's row at the centre column, from the projection alone.
    const std::int32_t x = kCanvasMarginX + kWidth / 2;
    std::int32_t seamRow = -1;
    for (std::int32_t y = 0; y < kCanvasMarginY * 2 + kHeight && seamRow < 0; ++y) {
      TCoordLL ll;
      if (map.Projection().DeviceXYToLL(x, y, ll) && ll.YLa < 60 * kUnitsPerDegree) seamRow = y;
    }
    ASSERT_GT(seamRow, kCanvasMarginY);
    EXPECT_NEAR(map.Pt60.Y, seamRow + map.Ecart60 + 1, 1);
    const std::int32_t bandEnd = map.Pt60.Y + map.Ecart60;
    ASSERT_LT(bandEnd + 5, kCanvasMarginY + kHeight) << "the view shows rows south of the band";
    for (std::int32_t y = std::max(kCanvasMarginY + 3, seamRow - 10); y <= bandEnd + 5; ++y) {
      const std::int32_t d = std::clamp(y - map.Pt60.Y, 0, map.Ecart60);
      const long double want = (d * 1000.0L + (map.Ecart60 - d) * 2001.0L) / map.Ecart60;
      EXPECT_NEAR(map.Elevation_Meter(x, y), want, 1.0L) << "row " << y << ", " << d << " rows into the band";
      const std::size_t at = static_cast<std::size_t>(y) * map.GlobeCanvas().CanvasWidth() + x;
      const long double fine = map.ElevRelief()[at] + map.ElevReliefFraction()[at] / 256.0L;
      EXPECT_NEAR(fine, want, 2.0L / 256) << "row " << y << ", " << d << " rows into the band";
    }
  }
}

// The coast pass draws the land's edge of every ready tile with the coast
// line rule, never the tile's own edges where the land was cut, the same on
// one thread and on all; over imagery only with the coast-over-imagery setting.
TEST_F(ReliefPlacementTest, CoastLinesFollowTheLandNotTheTileEdges) {
  constexpr std::uint32_t kCoastRed = 0xFF0000;
  const TStyleRow rows[] = {{TStyleKind::Line, 12, 0x202020, 0, 2, 3},
                            {TStyleKind::Line, kCoastLineFeature, kCoastRed, 0, 8, 3, false, true}};
  UnloadTestStyle(*style);
  LoadTestStyle(*style, rows);
  const fs::path root = folder.Path() / "relief";
  // Four tiles meet at 5 E 45 N; each holds as land the square of 0.4 degrees
  // in its corner there: together an island whose coast is a square round
  // the corner, cut by the tiles' edges into four pieces.
  constexpr std::int32_t kDeg = 5'400'000, kCornerLon = 5 * kDeg, kCornerLat = 45 * kDeg, kHalf = 2 * kDeg / 5;
  for (std::int32_t row = 7; row <= 10; ++row)
    for (std::int32_t column = -1; column <= 2; ++column) {
      WriteTile(root, column, row);
      std::vector<CoastPolyline> land;
      const std::int32_t w = column * 5 * kDeg, s = row * 5 * kDeg;
      if ((column == 0 || column == 1) && (row == 8 || row == 9)) {
        const std::int32_t x = w == kCornerLon ? kCornerLon + kHalf : kCornerLon - kHalf;
        const std::int32_t y = s == kCornerLat ? kCornerLat + kHalf : kCornerLat - kHalf;
        land.push_back({{kCornerLon, kCornerLat}, {x, kCornerLat}, {x, y}, {kCornerLon, y}, {kCornerLon, kCornerLat}});
      }
      const fs::path file =
          root / "TileData" / CoastFolderRelative(TTypeProj::LoLa, "72s", false) / CoastFileRelative(column, row);
      fs::create_directories(file.parent_path());
      const std::vector<std::uint8_t> bytes = EncodeCoastFile(land);
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  const auto isRed = [](const TRgbImage& image, std::size_t i) {
    return image.Pixels[3 * i] > 200 && image.Pixels[3 * i + 1] < 60 && image.Pixels[3 * i + 2] < 60;
  };
  const auto countRed = [&](const TRgbImage& image) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < image.Pixels.size() / 3; ++i) n += isRed(image, i) ? 1 : 0;
    return n;
  };
  auto all = Render(root, TTypeProjection::TypeMercator, 5.0L, 45.0L);
  Ttavra& map = all->Map();
  ASSERT_EQ(ReliefZoomRow(map.DemiZoom).Level, EnumBases::B72_1600) << int{map.DemiZoom};
  ASSERT_GT(all->Relief()->Cache().CountTileReady, 2);
  // The coast's screen lines (Mercator: x follows the longitude, y the latitude).
  TPointXY west, east;
  ASSERT_TRUE(map.Projection().CoordLL2XY(TCoordLL{kCornerLon - kHalf, kCornerLat + kHalf}, west));
  ASSERT_TRUE(map.Projection().CoordLL2XY(TCoordLL{kCornerLon + kHalf, kCornerLat - kHalf}, east));
  const TRgbImage image = all->Image();
  constexpr std::int32_t kSlack = 5;
  for (std::int32_t y = 0; y < image.Height; ++y)
    for (std::int32_t x = 0; x < image.Width; ++x) {
      if (!isRed(image, static_cast<std::size_t>(y) * image.Width + x)) continue;
      const std::int32_t cx = x + kCanvasMarginX, cy = y + kCanvasMarginY;
      const bool insideX = cx >= west.X - kSlack && cx <= east.X + kSlack;
      const bool insideY = cy >= west.Y - kSlack && cy <= east.Y + kSlack;
      const bool onSide = std::abs(cx - west.X) <= kSlack || std::abs(cx - east.X) <= kSlack;
      const bool onEnd = std::abs(cy - west.Y) <= kSlack || std::abs(cy - east.Y) <= kSlack;
      ASSERT_TRUE((onSide && insideY) || (onEnd && insideX)) << "a red pixel off the coast at " << x << "," << y;
    }
  // Every side of the square is drawn.
  const std::size_t red = countRed(image);
  EXPECT_GT(red, static_cast<std::size_t>(2 * (east.X - west.X) + 2 * (east.Y - west.Y)) * 9 / 10);
  // The same on one thread.
  auto one = Render(root, TTypeProjection::TypeMercator, 5.0L, 45.0L, TRelief::ReliefGris, 1);
  EXPECT_TRUE(one->Image().Pixels == image.Pixels);
  // Over imagery without the coast-over-imagery setting: no coast line.
  map.Affich_Maps = true;
  map.CoastOverImagery = false;
  all->Repaint();
  EXPECT_EQ(countRed(all->Image()), 0u);
  map.CoastOverImagery = true;
  all->Repaint();
  EXPECT_EQ(countRed(all->Image()), red);
}

// With the relief outline choice the ready tiles' outlines are drawn over the
// finished map: the extents of land tiles in red along the tiles' edges.
TEST_F(ReliefPlacementTest, TheReliefOutlineChoiceDrawsTheReadyTilesEdges) {
  const fs::path root = folder.Path() / "relief";
  for (std::int32_t row = 7; row <= 10; ++row)
    for (std::int32_t column = -1; column <= 2; ++column) WriteTile(root, column, row);
  for (std::int32_t row = -6; row <= 5; ++row)
    for (std::int32_t column = -6; column <= 5; ++column)
      WriteTile(root, column, row, "PolarN1600M", 1600, PolarPlaneAt);
  const auto redAt = [](const TRgbImage& image, std::int32_t x, std::int32_t y) {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * image.Width + x);
    return image.Pixels[i] > 200 && image.Pixels[i + 1] < 60 && image.Pixels[i + 2] < 60;
  };
  const auto countRed = [&](const TRgbImage& image) {
    std::int32_t n = 0;
    for (std::int32_t y = 0; y < image.Height; ++y)
      for (std::int32_t x = 0; x < image.Width; ++x) n += redAt(image, x, y) ? 1 : 0;
    return n;
  };
  {
    // Four tiles meet at 5 E 45 N.
    auto render = Render(root, TTypeProjection::TypeMercator, 5.0L, 45.0L);
    Ttavra& map = render->Map();
    map.Tcontour = Type_Contour::TContourNone;
    render->Repaint();
    EXPECT_EQ(countRed(render->Image()), 0);
    map.Tcontour = Type_Contour::TContourRelief;
    render->Repaint();
    const TRgbImage image = render->Image();
    TPointXY corner;
    ASSERT_TRUE(map.Projection().CoordLL2XY(TCoordLL{5 * kUnitsPerDegree, 45 * kUnitsPerDegree}, corner));
    const std::int32_t cx = corner.X - kCanvasMarginX, cy = corner.Y - kCanvasMarginY;
    std::int32_t column = 0, row = 0;
    for (std::int32_t y = 0; y < image.Height; ++y)
      column += redAt(image, cx - 1, y) || redAt(image, cx, y) || redAt(image, cx + 1, y) ? 1 : 0;
    for (std::int32_t x = 0; x < image.Width; ++x)
      row += redAt(image, x, cy - 1) || redAt(image, x, cy) || redAt(image, x, cy + 1) ? 1 : 0;
    EXPECT_GT(column, image.Height * 9 / 10);
    EXPECT_GT(row, image.Width * 9 / 10);
    // Nothing else is red.
    EXPECT_LE(countRed(image), 3 * (image.Width + image.Height));
  }
  {
    // North polar tiles of 400 km round the view at 80 N.
    auto render = Render(root, TTypeProjection::TypeSpherical, 20.0L, 80.0L);
    Ttavra& map = render->Map();
    map.Tcontour = Type_Contour::TContourRelief;
    render->Repaint();
    EXPECT_GT(countRed(render->Image()), render->Image().Height / 2);
  }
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
