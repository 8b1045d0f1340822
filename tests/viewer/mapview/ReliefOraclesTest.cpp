// The relief layer against programs that share none of its code: the land
// mask that the base relief set's coast files give a plate carree view of the
// world agrees with gdal_rasterize of the same world-atlas land (read through
// ogr2ogr) on 99 % of the pixels farther than 2 pixels from a coast. Views
// of the globe, the antimeridian, the seam band and the open sea against
// committed images, the same on one thread and on all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TestFolders.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "MapViewTestSupport.h"
#include "viewer/layers/relief/ReliefLevels.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/ReliefPasses.h"
#include "viewer/mapview/Ttavra.h"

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
  static void SetUpTestSuite() {
    if (!fs::exists(kLand) || !fs::exists(kIsoCodes)) return;
    const fs::path startData = ::tavra::test::BuiltProgram("make-start-data");
    const fs::path reliefTiles = ::tavra::test::BuiltProgram("make-relief-tiles");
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
  constexpr std::int32_t kWidth = 800, kHeight = 400;
  TRenderRequest request;
  request.Lon = 10.0L;
  request.Lat = 15.0L;
  request.Zoom = 3;
  request.Projection = TTypeProjection::TypeCartesian;
  request.Width = kWidth;
  request.Height = kHeight;
  request.Labels = false;
  request.Relief = TRelief::ReliefGris;
  request.ReliefRoot = root_;
  request.Timeout = std::chrono::milliseconds(120'000);
  THeadlessRender render(request);
  ASSERT_TRUE(render.PaintUntilComplete());
  Ttavra& map = render.Map();
  ASSERT_GT(render.Relief()->Cache().CountTileReady, 0);
  ASSERT_EQ(ReliefZoomRow(map.DemiZoom).Level, EnumBases::B432_6400) << int{map.DemiZoom};

  // The geographic point of every visible pixel, and the box they span.
  std::vector<long double> lon(static_cast<std::size_t>(kWidth * kHeight)), lat(lon.size());
  long double west = 180, east = -180, south = 90, north = -90;
  for (std::int32_t y = 0; y < kHeight; ++y)
    for (std::int32_t x = 0; x < kWidth; ++x) {
      TCoordLL ll;
      ASSERT_TRUE(map.Projection().DeviceXYToLL(x + kCanvasMarginX, y + kCanvasMarginY, ll));
      const std::size_t i = static_cast<std::size_t>(y * kWidth + x);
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
  std::ifstream in(raster, std::ios::binary);
  const std::vector<char> cells{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
  for (std::int32_t y = 2; y < kHeight - 2; ++y)
    for (std::int32_t x = 2; x < kWidth - 2; ++x) {
      const std::uint8_t o = oracle[static_cast<std::size_t>(y * kWidth + x)];
      bool uniform = true;
      for (std::int32_t dy = -2; dy <= 2 && uniform; ++dy)
        for (std::int32_t dx = -2; dx <= 2 && uniform; ++dx)
          uniform = oracle[static_cast<std::size_t>((y + dy) * kWidth + x + dx)] == o;
      if (!uniform) continue;
      ++compared;
      land += o;
      const bool ours = mask.Scanline[static_cast<std::size_t>(y + kCanvasMarginY)][x + kCanvasMarginX] == kMaskLand;
      agreed += ours == (o != 0) ? 1 : 0;
    }
  EXPECT_GT(compared, std::int64_t{kWidth} * kHeight * 8 / 10);
  EXPECT_GT(land, compared / 10) << "the view holds land";
  EXPECT_GT(compared - land, compared / 10) << "the view holds sea";
  EXPECT_GE(agreed * 100, compared * 99) << agreed << " of " << compared << " pixels agree";
}

}  // namespace
}  // namespace tavra::viewer

namespace tavra::viewer {
namespace {

struct GoldenCase {
  const char* name;
  TTypeProjection projection;
  long double lon, lat;
  std::int32_t zoom;
  TRelief relief;
  EnumBases level;  // the relief level the view must show
};

const GoldenCase kGoldens[] = {
    {"globe_3", TTypeProjection::TypeSpherical, 10.0L, 30.0L, 3, TRelief::ReliefCouleur, EnumBases::B432_6400},
    {"antimeridian_mercator_5", TTypeProjection::TypeMercator, 180.0L, -17.0L, 5, TRelief::ReliefGris,
     EnumBases::B432_6400},
    {"seam_band", TTypeProjection::TypeMercator, 10.0L, 60.0L, 11, TRelief::ReliefGris, EnumBases::B6_200},
    {"open_sea", TTypeProjection::TypeMercator, 5.05L, 43.0L, 15, TRelief::OnlyMer, EnumBases::B1_25},
};

class ReliefGoldens : public ReliefOracles, public ::testing::WithParamInterface<GoldenCase> {};

// The view on one thread and on all: the same map pixels (tags masked), and
// the image the committed one.
TEST_P(ReliefGoldens, MatchTheCommittedImageOnOneThreadAndOnAll) {
  const GoldenCase& c = GetParam();
  std::vector<std::uint32_t> canvases[2];
  TRgbImage image;
  for (int threads : {1, 0}) {
    TRenderRequest request;
    request.Lon = c.lon;
    request.Lat = c.lat;
    request.Zoom = c.zoom;
    request.Projection = c.projection;
    request.Width = 320;
    request.Height = 240;
    request.Labels = false;
    request.Relief = c.relief;
    request.ReliefRoot = root_;
    request.Threads = threads;
    request.Timeout = std::chrono::milliseconds(120'000);
    THeadlessRender render(request);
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

}  // namespace
}  // namespace tavra::viewer
