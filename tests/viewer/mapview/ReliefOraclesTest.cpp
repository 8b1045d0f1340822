// The relief layer against programs that share none of its code: the land
// mask that the base relief set's coast files give a plate carree view of the
// world agrees with gdal_rasterize of the same world-atlas land (read through
// ogr2ogr) on 99 % of the pixels farther than 2 pixels from a coast; the
// heights resampled from geographic tiles onto a Mercator view and from polar
// tiles onto the globe agree with gdalwarp's cubic B-spline of the same
// samples within 1 m on 99 % of the pixels. Views
// of the globe, the antimeridian, the seam band and the open sea against
// committed images, the same on one thread and on all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <utility>
#include <iterator>
#include <string>
#include <vector>

#include "support/TestFolders.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "MapViewTestSupport.h"
#include "viewer/foundation/projection/PolarStereo.h"
#include "viewer/layers/relief/ReliefLevels.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/ReliefPasses.h"
#include "viewer/mapview/Ttavra.h"
#include "support/common/FileSupport.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;
using tavra::test::ShellQuoted;

const fs::path kSources = TAVRA_NPM_DATA_DIR;
const fs::path kLand = kSources / "world-atlas@2.0.2/package/land-50m.json";
const fs::path kIsoCodes = "/usr/share/iso-codes/json/iso_3166-1.json";

bool HaveGdalTools() {
  return !tavra::test::CommandOutput("gdal_rasterize --version 2>/dev/null").empty() &&
         !tavra::test::CommandOutput("ogr2ogr --version 2>/dev/null").empty();
}

// Runs the command; its output when it fails.
std::string RunOrSay(const std::string& command) {
  const auto [out, code] = tavra::testing::RunShellCommand(command + " 2>&1");
  return code == 0 ? std::string() : command + ":\n" + out;
}

class ReliefOracles : public ::testing::Test {
 protected:
  // The start data of the pinned sources (the base relief set and its coast
  // files made from world-atlas's land) and finer tiles of analytic terrains
  // made by make-relief-tiles into the relief cache: a cone across the seam at
  // 10 E 60 N (6" and 200 m tiles, all land) and open sea off 5 E 43 N (3"
  // tiles without coast files), made once per build tree.
  // TAVRA_MAKE_START_DATA and TAVRA_MAKE_RELIEF_TILES name another build's
  // tools: the ThreadSanitizer runs take the data from an uninstrumented build.
  static void SetUpTestSuite() {
    if (!fs::exists(kLand) || !fs::exists(kIsoCodes)) return;
    const auto tool = [](const char* variable, const char* name) {
      const char* other = std::getenv(variable);
      return other != nullptr && *other != '\0' ? fs::path(other) : fs::path(::tavra::test::BuiltProgram(name));
    };
    const fs::path startData = tool("TAVRA_MAKE_START_DATA", "make-start-data");
    const fs::path reliefTiles = tool("TAVRA_MAKE_RELIEF_TILES", "make-relief-tiles");
    try {
      root_ =
          tavra::test::SharedTestFolder("relief-oracle-root", {startData, reliefTiles}, [&](const fs::path& folder) {
            std::string failed =
                RunOrSay(ShellQuoted(startData) + " " + ShellQuoted(folder) + " " + ShellQuoted(kSources));
            if (failed.empty())
              failed = RunOrSay(ShellQuoted(reliefTiles) + " " + ShellQuoted(folder) +
                                " B6_200 9.0,59.4,11.0,60.6 --terrain cone:10,60,2500,2000 --layout cache");
            if (failed.empty())
              failed = RunOrSay(ShellQuoted(reliefTiles) + " " + ShellQuoted(folder) +
                                " B3_100 4.8,42.8,5.3,43.2 --terrain plane:5100,300,-200 --layout cache");
            // No coast files: the 3" tiles are open sea.
            if (failed.empty()) fs::remove_all(folder / "TileData" / CoastFolderRelative(TTypeProj::LoLa, "3s", false));
            return failed;
          });
    } catch (const std::runtime_error& failed) {
      failure_ = failed.what();
    }
  }
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(kLand) || !tavra::test::RequireInputOrSkip(kIsoCodes) ||
        !tavra::test::RequireOrSkip(HaveGdalTools(), "GDAL's command-line tools (gdal-bin)"))
      return;
    ASSERT_FALSE(root_.empty()) << failure_;
  }
  static inline fs::path root_;
  static inline std::string failure_;
};

TEST_F(ReliefOracles, LandMaskAgreesWithGdalRasterizeOfTheSameLand) {
  constexpr std::int32_t kMaskWidth = 800, kMaskHeight = 400;
  TRenderRequest request = test::ReliefViewRequest(root_, TRelief::ReliefGris, 10.0L, 15.0L, 3,
                                                   TTypeProjection::TypeCartesian, kMaskWidth, kMaskHeight);
  THeadlessRender render(request);
  ASSERT_TRUE(render.PaintUntilComplete());
  Ttavra& map = render.Map();
  ASSERT_GT(render.Relief()->Cache().CountTileReady, 0);
  ASSERT_EQ(ReliefZoomRow(map.DemiZoom).Level, EnumBases::B432_6400) << int{map.DemiZoom};

  // The geographic point of every visible pixel, and the box they span.
  std::vector<long double> lon(static_cast<std::size_t>(kMaskWidth * kMaskHeight)), lat(lon.size());
  long double west = 180, east = -180, south = 90, north = -90;
  for (std::int32_t y = 0; y < kMaskHeight; ++y)
    for (std::int32_t x = 0; x < kMaskWidth; ++x) {
      TCoordLL ll;
      ASSERT_TRUE(map.Projection().DeviceXYToLL(x + kCanvasMarginX, y + kCanvasMarginY, ll));
      const std::size_t i = static_cast<std::size_t>(y * kMaskWidth + x);
      lon[i] = static_cast<long double>(ll.XLo) / kUnitsPerDegree;
      lat[i] = static_cast<long double>(ll.YLa) / kUnitsPerDegree;
      west = std::min(west, lon[i]), east = std::max(east, lon[i]);
      south = std::min(south, lat[i]), north = std::max(north, lat[i]);
    }
  ASSERT_LT(north, 60.0L) << "the view holds geographic tiles only";
  ASSERT_GT(south, -60.0L);

  // The oracle: world-atlas's land burnt into a grid of 0.02 degree.
  constexpr long double kCell = 0.02L;
  const std::int32_t w0 = static_cast<std::int32_t>(std::floor(west)) - 1;
  const std::int32_t n0 = static_cast<std::int32_t>(std::ceil(north)) + 1;
  const std::int32_t e0 = static_cast<std::int32_t>(std::ceil(east)) + 1;
  const std::int32_t s0 = static_cast<std::int32_t>(std::floor(south)) - 1;
  const auto columns = static_cast<std::int32_t>(std::lround((e0 - w0) / kCell));
  const auto rows = static_cast<std::int32_t>(std::lround((n0 - s0) / kCell));
  const fs::path work = tavra::testing::FreshTestFolder("relief-oracle");
  const fs::path geojson = work / "land.geojson";
  const fs::path raster = work / "land.raw";
  ASSERT_EQ(RunOrSay("ogr2ogr -f GeoJSON " + ShellQuoted(geojson) + " " + ShellQuoted(kLand)), "");
  ASSERT_EQ(RunOrSay("gdal_rasterize -q -burn 1 -init 0 -ot Byte -of ENVI -te " + std::to_string(w0) + " " +
                     std::to_string(s0) + " " + std::to_string(e0) + " " + std::to_string(n0) + " -ts " +
                     std::to_string(columns) + " " + std::to_string(rows) + " " + ShellQuoted(geojson) + " " +
                     ShellQuoted(raster)),
            "");
  const std::string cells = tavra::test::WholeFile(raster);
  ASSERT_EQ(cells.size(), static_cast<std::size_t>(columns) * rows);

  std::vector<std::uint8_t> oracle(lon.size());
  for (std::size_t i = 0; i < lon.size(); ++i) {
    const auto c =
        std::clamp<std::int32_t>(static_cast<std::int32_t>(std::floor((lon[i] - w0) / kCell)), 0, columns - 1);
    const auto r = std::clamp<std::int32_t>(static_cast<std::int32_t>(std::floor((n0 - lat[i]) / kCell)), 0, rows - 1);
    oracle[i] = cells[static_cast<std::size_t>(r) * columns + c] != 0 ? 1 : 0;
  }
  // Compared: pixels whose 5 x 5 neighbourhood is all land or all sea in the oracle.
  const Bitmap8& mask = map.BmElev();
  std::int64_t compared = 0, agreed = 0, land = 0;
  for (std::int32_t y = 2; y < kMaskHeight - 2; ++y)
    for (std::int32_t x = 2; x < kMaskWidth - 2; ++x) {
      const std::uint8_t o = oracle[static_cast<std::size_t>(y * kMaskWidth + x)];
      bool uniform = true;
      for (std::int32_t dy = -2; dy <= 2 && uniform; ++dy)
        for (std::int32_t dx = -2; dx <= 2 && uniform; ++dx)
          uniform = oracle[static_cast<std::size_t>((y + dy) * kMaskWidth + x + dx)] == o;
      if (!uniform) continue;
      ++compared;
      land += o;
      const bool ours = mask.Scanline[static_cast<std::size_t>(y + kCanvasMarginY)][x + kCanvasMarginX] == kMaskLand;
      agreed += ours == (o != 0) ? 1 : 0;
    }
  EXPECT_GT(compared, std::int64_t{kMaskWidth} * kMaskHeight * 8 / 10);
  EXPECT_GT(land, compared / 10) << "the view holds land";
  EXPECT_GT(compared - land, compared / 10) << "the view holds sea";
  EXPECT_GE(agreed * 100, compared * 99) << agreed << " of " << compared << " pixels agree";
}

}  // namespace
}  // namespace tavra::viewer

namespace tavra::viewer {
namespace {

// On the whole globe the pixels of the disc between 55 degrees south and
// north take a height from their tiles up to the limb: a span whose end lies
// a pixel beyond the limb is cut there, not dropped (dropped spans left
// streaks of old heights along the limb, 2,240 pixels of this view). A few
// pixels where two tiles' outlines meet on the limb may stay uncovered.
TEST_F(ReliefOracles, TheGlobeIsResampledUpToItsLimb) {
  TRenderRequest request =
      test::ReliefViewRequest(root_, TRelief::ReliefCouleur, 20.0L, 10.0L, 3, TTypeProjection::TypeSpherical, 900, 700);
  THeadlessRender render(request);
  ASSERT_TRUE(render.PaintUntilComplete());
  Ttavra& map = render.Map();
  constexpr std::int16_t kUnset = -32768;
  std::fill(map.ElevRelief().begin(), map.ElevRelief().end(), kUnset);
  render.Repaint();
  const std::int32_t w = map.GlobeCanvas().CanvasWidth();
  std::int32_t inside = 0, unset = 0;
  for (std::int32_t y = kCanvasMarginY; y < kCanvasMarginY + request.Height; ++y)
    for (std::int32_t x = kCanvasMarginX; x < kCanvasMarginX + request.Width; ++x) {
      TCoordLL ll;
      if (!map.Projection().DeviceXYToLL(x, y, ll) || std::abs(ll.YLa) > 55 * kUnitsPerDegree) continue;
      ++inside;
      unset += map.ElevRelief()[static_cast<std::size_t>(y) * w + x] == kUnset ? 1 : 0;
    }
  EXPECT_GT(inside, request.Width * request.Height / 3);
  EXPECT_LE(unset, inside / 10'000) << unset << " of " << inside << " pixels got no height";
}

// Mercator north of 55 degrees against the globe at the same centre and zoom,
// point by point over the Mercator view: the same heights and the same land
// and sea colours. Views wholly north of 60 degrees found no polar tile and
// stayed blank; polar pieces and land across the antimeridian filled bands
// of the map; 300-pixel straight runs on the polar plane cut across the
// circles that Mercator's rows are there and shifted the heights against the
// coasts.
struct NorthCase {
  const char* name;
  long double lon, lat;
  std::int32_t zoom;
};

const NorthCase kNorthViews[] = {
    {"Kara Sea, zoom 5", 60.0L, 72.0L, 5},
    {"Canadian Arctic, zoom 4", -100.0L, 70.0L, 4},
    {"Taymyr, zoom 6", 100.0L, 76.0L, 6},
    {"Bering Strait, zoom 5", 180.0L, 67.0L, 5},
};

class ReliefNorth : public ReliefOracles, public ::testing::WithParamInterface<NorthCase> {};

TEST_P(ReliefNorth, MercatorShowsTheGlobesHeightsLandAndSea) {
  const NorthCase& c = GetParam();
  const auto render = [&](TTypeProjection projection) {
    auto r = std::make_unique<THeadlessRender>(
        test::ReliefViewRequest(root_, TRelief::ReliefGris, c.lon, c.lat, c.zoom, projection, 320, 240));
    EXPECT_TRUE(r->PaintUntilComplete());
    return r;
  };
  const std::unique_ptr<THeadlessRender> mercator = render(TTypeProjection::TypeMercator);
  const std::unique_ptr<THeadlessRender> globe = render(TTypeProjection::TypeSpherical);
  const TRgbImage flatImage = mercator->Image(), globeImage = globe->Image();
  const auto sea = [](const TRgbImage& image, std::int32_t x, std::int32_t y) {
    const std::size_t at = 3 * (static_cast<std::size_t>(y) * image.Width + x);
    return image.Pixels[at + 2] >= image.Pixels[at] + 10;
  };
  std::int64_t compared = 0, sameColour = 0, seaPixels = 0;
  std::vector<long double> differences;
  for (std::int32_t y = 4; y < flatImage.Height - 4; y += 2)
    for (std::int32_t x = 4; x < flatImage.Width - 4; x += 2) {
      TCoordLL ll;
      TPointXY g;
      if (!mercator->Map().Projection().DeviceXYToLL(x + kCanvasMarginX, y + kCanvasMarginY, ll) ||
          !globe->Map().Projection().CoordLL2XY(ll, g))
        continue;
      const std::int32_t gx = g.X - kCanvasMarginX, gy = g.Y - kCanvasMarginY;
      if (gx < 4 || gy < 4 || gx >= globeImage.Width - 4 || gy >= globeImage.Height - 4) continue;
      ++compared;
      const bool flatSea = sea(flatImage, x, y);
      seaPixels += flatSea ? 1 : 0;
      sameColour += flatSea == sea(globeImage, gx, gy) ? 1 : 0;
      differences.push_back(std::abs(mercator->Map().Elevation_Meter(x + kCanvasMarginX, y + kCanvasMarginY) -
                                     globe->Map().Elevation_Meter(g.X, g.Y)));
    }
  SCOPED_TRACE(c.name);
  ASSERT_GT(compared, 320 * 240 / 4 / 2) << "the globe shows most of the Mercator view";
  EXPECT_GT(seaPixels, compared / 20) << "the view holds sea";
  EXPECT_LT(seaPixels, compared * 19 / 20) << "the view holds land";
  // The two views' pixels differ in size and place: coasts and the steep
  // invented slopes differ by a pixel's worth.
  EXPECT_GE(sameColour * 100, compared * 90) << sameColour << " of " << compared << " points agree on land and sea";
  std::sort(differences.begin(), differences.end());
  const long double median = differences[differences.size() / 2];
  const long double p95 = differences[differences.size() * 95 / 100];
  EXPECT_LE(median, 40.0L) << "median height difference";
  EXPECT_LE(p95, 250.0L) << "95th percentile of the height differences";
}

INSTANTIATE_TEST_SUITE_P(Views, ReliefNorth, ::testing::ValuesIn(kNorthViews),
                         [](const ::testing::TestParamInfo<NorthCase>& param) {
                           std::string name;
                           for (const char ch : std::string(param.param.name))
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           return name;
                         });

struct GoldenCase {
  const char* name;
  TTypeProjection projection;
  long double lon, lat;
  std::int32_t zoom;
  TRelief relief;
  EnumBases level;         // the relief level the view must show
  long double closer = 1;  // the scale then taken closer by this factor
  std::int32_t width = 320, height = 240;
};

const GoldenCase kGoldens[] = {
    {"globe_3", TTypeProjection::TypeSpherical, 10.0L, 30.0L, 3, TRelief::ReliefCouleur, EnumBases::B432_6400},
    {"antimeridian_mercator_5", TTypeProjection::TypeMercator, 180.0L, -17.0L, 5, TRelief::ReliefGris,
     EnumBases::B432_6400},
    // A hair short of zoom 11: the half-zoom of the 6" and 200 m level.
    {"seam_band", TTypeProjection::TypeMercator, 10.0L, 60.0L, 10, TRelief::ReliefGris, EnumBases::B6_200, 1.999L},
    {"open_sea", TTypeProjection::TypeMercator, 5.05L, 43.0L, 15, TRelief::OnlyMer, EnumBases::B1_25},
    // The north of the world in Mercator, from Hudson Bay to the Kara Sea:
    // polar and geographic tiles meet at 60 degrees, polar ones reach the
    // top; no bands of land or shifted heights against the coasts.
    {"mercator_north_3", TTypeProjection::TypeMercator, -25.0L, 58.0L, 3, TRelief::ReliefGris, EnumBases::B432_6400, 1,
     640, 360},
};

class ReliefGoldens : public ReliefOracles, public ::testing::WithParamInterface<GoldenCase> {};

// The view on one thread and on all: the same map pixels (tags masked), and
// the image the committed one.
TEST_P(ReliefGoldens, MatchTheCommittedImageOnOneThreadAndOnAll) {
  const GoldenCase& c = GetParam();
  std::vector<std::uint32_t> canvases[2];
  TRgbImage image;
  for (int threads : {1, 0}) {
    TRenderRequest request =
        test::ReliefViewRequest(root_, c.relief, c.lon, c.lat, c.zoom, c.projection, c.width, c.height);
    request.Threads = threads;
    THeadlessRender render(request);
    Ttavra& map = render.Map();
    if (c.closer != 1) map.SetScaleFactor(map.Projection().ScaleFactor() * c.closer);
    ASSERT_TRUE(render.PaintUntilComplete());
    ASSERT_EQ(ReliefZoomRow(render.Map().DemiZoom).Level, c.level) << int{render.Map().DemiZoom};
    ASSERT_GT(render.Relief()->Cache().CountTileReady, 0);
    const TTavraCanvas& canvas = render.Map().GlobeCanvas();
    for (std::int32_t y = 0; y < canvas.CanvasHeight(); ++y)
      for (std::int32_t x = 0; x < canvas.CanvasWidth(); ++x)
        canvases[threads == 1 ? 0 : 1].push_back(canvas.MapPixel(x, y) & 0xFFFFFFu);
    if (threads == 1) image = render.Image();
  }
  EXPECT_TRUE(canvases[0] == canvases[1]) << "one thread and all differ";
  test::ExpectMatchesGolden(
      image, fs::path(::tavra::test::TestDataDir()) / "mapview" / ("relief-" + std::string(c.name) + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Views, ReliefGoldens, ::testing::ValuesIn(kGoldens),
                         [](const ::testing::TestParamInfo<GoldenCase>& param) {
                           return std::string(param.param.name);
                         });

// The relief the main job writes for monaco (the start data above, and the
// finer levels over the input's box with the coast of its own coastline):
// drawn alone, the open sea and Port Hercule are sea and the town and the
// hills land, by the colour of the pixel at each point, at zooms 12, 14 and
// 16. A view at zoom 12 shows the 6" level: without it the view stayed empty.
TEST_F(ReliefOracles, MonacosOpenSeaAndHarbourAreSeaFromZoom12) {
  const fs::path input = fs::path(tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
  if (!tavra::test::RequireInputOrSkip(input) ||
      !tavra::test::RequireOrSkip(fs::exists("/usr/bin/osmcoastline"), "osmcoastline"))
    return;
  const char* other = std::getenv("TAVRA_MAKE_RELIEF_TILES");
  const fs::path tool =
      other != nullptr && *other != '\0' ? fs::path(other) : fs::path(::tavra::test::BuiltProgram("make-relief-tiles"));
  const fs::path root = tavra::test::SharedTestFolder("relief-monaco-root", {input, tool}, [&](const fs::path& made) {
    // The start data of the oracles' root, shared rather than made again.
    fs::create_directory_symlink(root_ / "StartData", made / "StartData");
    return RunOrSay(ShellQuoted(tool) + " " + ShellQuoted(made) +
                    " B6_100,B3_100,B1_25 6.849,43.21,7.991,44.27 --layout cache --coast-from " + ShellQuoted(input) +
                    " --coarse-land " + ShellQuoted(made));
  });
  struct Point {
    const char* name;
    long double lon, lat;
    bool sea;
  };
  const Point points[] = {{"1 km offshore of Monte-Carlo", 7.430L, 43.731L, true},
                          {"Port Hercule", 7.4245L, 43.7350L, true},
                          {"the Palace", 7.4203L, 43.7313L, false},
                          {"La Turbie, inland", 7.42L, 43.76L, false}};
  for (const std::int32_t zoom : {12, 14, 16})
    for (const Point& point : points) {
      SCOPED_TRACE(std::string(point.name) + " at zoom " + std::to_string(zoom));
      TRenderRequest request = test::ReliefViewRequest(root, TRelief::ReliefCouleur, point.lon, point.lat, zoom,
                                                       TTypeProjection::TypeMercator, 33, 33);
      THeadlessRender render(request);
      ASSERT_TRUE(render.PaintUntilComplete());
      ASSERT_GT(render.Relief()->Cache().CountTileReady, 0);
      // The relief's sea is blue-grey, its land (at any height) warmer.
      const TRgbImage image = render.Image();
      const std::size_t centre = 3 * (static_cast<std::size_t>(image.Height / 2) * image.Width + image.Width / 2);
      const int red = image.Pixels[centre], blue = image.Pixels[centre + 2];
      EXPECT_EQ(blue >= red + 10, point.sea) << "red " << red << ", blue " << blue;
    }
}

}  // namespace
}  // namespace tavra::viewer

namespace tavra::viewer {
namespace {

// Close views shade a smooth slope smoothly: the heights of the 1" tiles of
// a cone, resampled to a pixel of under a metre, kept only whole metres, and
// the shading drew a line at every metre (terraces); then the kernel's
// 128ths of a sample beat with the pixels in faint lines. Along rows of the
// view at zoom 17 the shade now changes by at most a few levels a pixel.
TEST(ReliefTerraces, ZoomSeventeenShadesASmoothSlopeWithoutSteps) {
  const fs::path tool = ::tavra::test::BuiltProgram("make-relief-tiles");
  const fs::path root = tavra::test::SharedTestFolder("relief-terrace-root", {tool}, [&](const fs::path& folder) {
    return RunOrSay(ShellQuoted(tool) + " " + ShellQuoted(folder) +
                    " B3_100,B1_25 7.40,43.72,7.46,43.75 --terrain cone:7.42,43.735,2500,20000 --layout cache");
  });
  // 1.2 km east of the summit, on a slope of 1 in 4.4.
  THeadlessRender render(
      test::ReliefViewRequest(root, TRelief::ReliefGris, 7.435L, 43.738L, 17, TTypeProjection::TypeMercator, 240, 160));
  ASSERT_TRUE(render.PaintUntilComplete());
  ASSERT_EQ(ReliefZoomRow(render.Map().DemiZoom).Level, EnumBases::B1_25) << int{render.Map().DemiZoom};
  ASSERT_EQ(render.Relief()->Cache().CountTileNotReady, 0);
  ASSERT_GT(render.Relief()->Cache().CountTileReady, 0);
  const TRgbImage image = render.Image();
  std::int32_t worst = 0, lines = 0;
  for (std::int32_t y = 20; y < image.Height - 20; y += 10) {
    ++lines;
    for (std::int32_t x = 20; x + 1 < image.Width - 20; ++x) {
      const std::size_t at = 3 * (static_cast<std::size_t>(y) * image.Width + x) + 1;  // green
      worst = std::max(worst, std::abs(int{image.Pixels[at + 3]} - int{image.Pixels[at]}));
    }
  }
  // The slope is shaded at all: not one flat fill.
  std::int32_t lo = 255, hi = 0;
  for (std::size_t i = 1; i < image.Pixels.size(); i += 3) {
    lo = std::min<std::int32_t>(lo, image.Pixels[i]);
    hi = std::max<std::int32_t>(hi, image.Pixels[i]);
  }
  EXPECT_GT(lines, 0);
  EXPECT_GE(hi - lo, 5) << "shades from " << lo << " to " << hi;
  // Whole metres gave steps of 57 levels here.
  EXPECT_LE(worst, 6) << "the largest step of the shade between neighbouring pixels along a row";
}

}  // namespace
}  // namespace tavra::viewer

namespace tavra::viewer {
namespace {

// Gentle waves of 40 m over the samples of a tile (x, y in samples): smooth,
// so that two cubic B-splines of the same samples differ only in rounding.
long double Waves(long double x, long double y) {
  const long double k = 2 * std::numbers::pi_v<long double>;
  return 1000.0L + 40.0L * std::sin(k * x / 20.0L) * std::cos(k * y / 27.0L);
}

// Where the view samples its visible pixels, as GDAL's target grid: the
// plane coordinates of the pixels' points (from `toPlane`) must step evenly.
struct TargetGrid {
  long double west = 0, north = 0, dx = 0, dy = 0;
};

class ReliefResampling : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tavra::test::RequireOrSkip(HaveGdalTools() && !tavra::test::CommandOutput("gdalwarp --version").empty(),
                                    "GDAL's command-line tools (gdal-bin)"))
      return;
    work_ = tavra::testing::FreshTestFolder("relief-resampling");
  }

  // Renders the view of the relief below work_/relief.
  std::unique_ptr<THeadlessRender> Render(TTypeProjection projection, long double lon, long double lat) {
    TRenderRequest request =
        test::ReliefViewRequest(work_ / "relief", TRelief::ReliefGris, lon, lat, 8, projection, kWidth, kHeight);
    auto render = std::make_unique<THeadlessRender>(request);
    EXPECT_TRUE(render->PaintUntilComplete());
    return render;
  }

  // The grid of the visible pixels on the target plane; fails when the
  // pixels do not step evenly there (the plane is not the view's).
  static TargetGrid Grid(Ttavra& map,
                         const std::function<std::pair<long double, long double>(const TCoordLL&)>& toPlane) {
    const auto at = [&](std::int32_t x, std::int32_t y) {
      TCoordLL ll;
      EXPECT_TRUE(map.Projection().DeviceXYToLL(x + kCanvasMarginX, y + kCanvasMarginY, ll));
      return toPlane(ll);
    };
    const auto [x0, y0] = at(0, 0);
    const auto [x1, y1] = at(kWidth - 1, kHeight - 1);
    TargetGrid g{0, 0, (x1 - x0) / (kWidth - 1), (y0 - y1) / (kHeight - 1)};
    g.west = x0 - g.dx / 2;
    g.north = y0 + g.dy / 2;
    const auto [xm, ym] = at(kWidth / 2, kHeight / 3);
    EXPECT_NEAR((xm - x0) / g.dx, kWidth / 2, 0.02L) << "columns step evenly";
    EXPECT_NEAR((y0 - ym) / g.dy, kHeight / 3, 0.02L) << "rows step evenly";
    return g;
  }

  // gdalwarp -r cubicspline of the samples (an ASCII grid of `columns` x
  // `rows` samples, the first at (x0, y0) on `source`, `step` apart, rows
  // from the north) onto the target grid on `target`; compares with the
  // view's elevations: within 1 m (less the truncation of our sum, half a
  // metre on average) on 99 % of the pixels GDAL covers.
  void Compare(Ttavra& map, const std::vector<long double>& samples, std::int32_t columns, std::int32_t rows,
               long double x0, long double yNorth, long double step, const std::string& source,
               const std::string& target, const TargetGrid& g) {
    const fs::path grid = work_ / "samples.asc";
    {
      std::ofstream out(grid);
      out.precision(17);
      out << "ncols " << columns << "\nnrows " << rows << "\nxllcorner " << x0 - step / 2 << "\nyllcorner "
          << yNorth - (rows - 1) * step - step / 2 << "\ncellsize " << step << "\n";
      for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t c = 0; c < columns; ++c) out << samples[static_cast<std::size_t>(r) * columns + c] << ' ';
        out << '\n';
      }
    }
    const fs::path warped = work_ / "warped.raw";
    std::ostringstream command;
    command.precision(17);
    command << "gdalwarp -q -overwrite -r cubicspline -s_srs '" << source << "' -t_srs '" << target << "' -te "
            << g.west << ' ' << g.north - kHeight * g.dy << ' ' << g.west + kWidth * g.dx << ' ' << g.north << " -ts "
            << kWidth << ' ' << kHeight << " -ot Float32 -of ENVI -dstnodata -99999 " << ShellQuoted(grid) << ' '
            << ShellQuoted(warped);
    ASSERT_EQ(RunOrSay(command.str()), "");
    std::ifstream in(warped, std::ios::binary);
    std::vector<float> values(static_cast<std::size_t>(kWidth) * kHeight);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
    ASSERT_TRUE(in.good());
    std::int64_t covered = 0, within = 0;
    long double worst = 0;
    // The outermost rows and columns are left to the neighbouring views' margins.
    for (std::int32_t y = 3; y < kHeight - 3; ++y)
      for (std::int32_t x = 3; x < kWidth - 3; ++x) {
        const float v = values[static_cast<std::size_t>(y) * kWidth + x];
        if (v < -90000.0F) continue;
        ++covered;
        const long double d = std::abs(map.Elevation_Meter(x + kCanvasMarginX, y + kCanvasMarginY) -
                                       (static_cast<long double>(v) - 0.5L));
        worst = std::max(worst, d);
        within += d <= 1.0L ? 1 : 0;
      }
    EXPECT_GT(covered, std::int64_t{kWidth} * kHeight / 2);
    EXPECT_GE(within * 100, covered * 99) << within << " of " << covered << " pixels within 1 m; worst " << worst;
  }

  static constexpr std::int32_t kWidth = 320;
  static constexpr std::int32_t kHeight = 240;
  static constexpr long double kRadius = 6'378'137.0L;
  fs::path work_;
};

TEST_F(ReliefResampling, GeographicTilesOnMercatorAgreeWithGdalwarp) {
  // 72" tiles round 7 E 45 N, waves over the samples.
  constexpr std::int64_t kScale = 72 * 1500;
  const auto height = [&](long double x, long double y) { return Waves(x / kScale, y / kScale); };
  for (std::int32_t row = 7; row <= 9; ++row)
    for (std::int32_t column = 0; column <= 2; ++column)
      test::WriteReliefTile(work_ / "relief", "LoLa72s", column, row, kScale, height);
  auto render = Render(TTypeProjection::TypeMercator, 7.0L, 45.0L);
  Ttavra& map = render->Map();
  ASSERT_EQ(ReliefZoomRow(map.DemiZoom).Level, EnumBases::B72_1600) << int{map.DemiZoom};
  const long double rad = std::numbers::pi_v<long double> / (180.0L * kUnitsPerDegree);
  const TargetGrid g = Grid(map, [&](const TCoordLL& ll) {
    return std::pair{kRadius * ll.XLo * rad,
                     kRadius * std::log(std::tan(std::numbers::pi_v<long double> / 4 + ll.YLa * rad / 2))};
  });
  // The samples of tiles 1 and 8 with their neighbours' (columns 247 .. 503, rows 1997 .. 2253).
  const std::int32_t i0 = 250 - 3, j1 = 9 * 250 + 3, columns = 257, rows = 257;
  std::vector<long double> samples;
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < columns; ++c) samples.push_back(std::lround(Waves(i0 + c, j1 - r)));
  const long double step = 72.0L / 3600.0L;
  Compare(map, samples, columns, rows, i0 * step, j1 * step, step, "+proj=longlat +a=6378137 +b=6378137",
          "+proj=merc +a=6378137 +b=6378137 +units=m", g);
}

TEST_F(ReliefResampling, PolarTilesOnTheGlobeAgreeWithGdalwarp) {
  // North polar tiles of 1600 m round the view at 80 N 20 E, waves over the samples.
  constexpr std::int64_t kScale = 1600;
  const auto height = [&](long double x, long double y) { return Waves(x / kScale, y / kScale); };
  for (std::int32_t row = -6; row <= 5; ++row)
    for (std::int32_t column = -6; column <= 5; ++column)
      test::WriteReliefTile(work_ / "relief", "PolarN1600M", column, row, kScale, height);
  constexpr long double kLon0 = 20.0L, kLat0 = 80.0L;
  auto render = Render(TTypeProjection::TypeSpherical, kLon0, kLat0);
  Ttavra& map = render->Map();
  ASSERT_EQ(ReliefZoomRow(map.DemiZoom).Level, EnumBases::B72_1600) << int{map.DemiZoom};
  const long double rad = std::numbers::pi_v<long double> / (180.0L * kUnitsPerDegree);
  const long double lon0 = kLon0 * kUnitsPerDegree * rad, lat0 = kLat0 * kUnitsPerDegree * rad;
  // The globe is the orthographic view of the sphere.
  const TargetGrid g = Grid(map, [&](const TCoordLL& ll) {
    const long double lon = ll.XLo * rad, lat = ll.YLa * rad;
    return std::pair{
        kRadius * std::cos(lat) * std::sin(lon - lon0),
        kRadius * (std::cos(lat0) * std::sin(lat) - std::sin(lat0) * std::cos(lat) * std::cos(lon - lon0))};
  });
  // The samples round the view's centre on the polar plane.
  const TPolarXY centre = PolarStereoForward(static_cast<double>(lon0), static_cast<double>(lat0));
  const auto ic = static_cast<std::int32_t>(std::lround(centre.X / kScale));
  const auto jc = static_cast<std::int32_t>(std::lround(centre.Y / kScale));
  const std::int32_t columns = 241, rows = 241, i0 = ic - 120, j1 = jc + 120;
  std::vector<long double> samples;
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < columns; ++c) samples.push_back(std::lround(Waves(i0 + c, j1 - r)));
  Compare(map, samples, columns, rows, static_cast<long double>(i0) * kScale, static_cast<long double>(j1) * kScale,
          kScale, "+proj=stere +lat_0=90 +lat_ts=71 +lon_0=0 +x_0=0 +y_0=0 +a=6378137 +b=6356752.3142 +units=m",
          "+proj=ortho +lat_0=80 +lon_0=20 +a=6378137 +b=6378137 +units=m", g);
}

}  // namespace
}  // namespace tavra::viewer
