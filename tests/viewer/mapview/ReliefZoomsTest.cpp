// Monaco's relief at every zoom, as the window draws it by default (grey
// shading), counted by what the view shows: sea pixels (blue) and land
// pixels (the relief's land, not blue).
// - With the start data alone, the zooms whose relief levels have no tile
//   (5 to 10) are drawn from the base set, resampled, and the status panel
//   says how many tiles were so made; they were a blank canvas.
// - With the levels the main job writes (every level over the input's box,
//   heights from the base set), zooms 3 to 18 show sea and land, and contour
//   lines appear at zoom 13.
// - Beyond the input's box the land is GSHHG's: at zooms 9 and 10 the places
//   that the straight coasts of the start data's world outlines put on the
//   wrong side are where they belong.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "MapViewTestSupport.h"
#include "support/TestFolders.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/layers/contours/ContourLayer.h"
#include "viewer/layers/relief/ReliefLevels.h"
#include "viewer/layers/relief/TMapTileReliefTerre.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/ReliefPasses.h"
#include "viewer/mapview/Ttavra.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;
using tavra::test::ShellQuoted;

const fs::path kZoomsSources = TAVRA_NPM_DATA_DIR;
const fs::path kZoomsLand = kZoomsSources / "world-atlas@2.0.2/package/land-50m.json";

std::string RunOrReport(const std::string& command) {
  const auto [out, code] = tavra::testing::RunShellCommand(command + " 2>&1");
  return code == 0 ? std::string() : command + ":\n" + out;
}

fs::path ZoomsTool(const char* variable, const char* name) {
  const char* other = std::getenv(variable);
  return other != nullptr && *other != '\0' ? fs::path(other) : fs::path(::tavra::test::BuiltProgram(name));
}

struct TSeaAndLand {
  double sea = 0;  // share of the view's pixels
  double land = 0;
  std::string status;                      // the relief's status text
  EnumBases level = EnumBases::B432_6400;  // the view's relief level
};

// Draws the view with the relief of `root` (no OSM layer) and counts its
// sea and land pixels.
TSeaAndLand DrawAndCount(const fs::path& root, long double lon, long double lat, std::int32_t zoom, std::int32_t width,
                         std::int32_t height, std::int32_t firstColumn = 0, std::int32_t columns = -1) {
  TRenderRequest request =
      test::ReliefViewRequest(root, TRelief::ReliefGris, lon, lat, zoom, TTypeProjection::TypeMercator, width, height);
  THeadlessRender render(request);
  TSeaAndLand counted;
  render.Map().FOnDoneFileStat = [&counted](Ttavra&, const std::string& text, std::int32_t panel) {
    if (panel == kStatusPanelRelief) counted.status = text;
  };
  EXPECT_TRUE(render.PaintUntilComplete()) << render.WaitReport();
  counted.level = ReliefZoomRow(render.Map().DemiZoom).Level;
  const TRgbImage image = render.Image();
  const Bitmap8& mask = render.Map().BmElev();
  if (columns < 0) columns = width - firstColumn;
  std::int64_t sea = 0, land = 0;
  for (std::int32_t y = 0; y < image.Height; ++y)
    for (std::int32_t x = firstColumn; x < firstColumn + columns; ++x) {
      const std::size_t at = 3 * (static_cast<std::size_t>(y) * image.Width + x);
      const int red = image.Pixels[at], blue = image.Pixels[at + 2];
      if (blue >= red + 10)
        ++sea;
      else if (mask.Scanline[static_cast<std::size_t>(y + kCanvasMarginY)][x + kCanvasMarginX] == kMaskLand)
        ++land;
    }
  const double pixels = static_cast<double>(columns) * image.Height;
  counted.sea = static_cast<double>(sea) / pixels;
  counted.land = static_cast<double>(land) / pixels;
  return counted;
}

class ReliefZooms : public ::testing::Test {
 protected:
  // The start data of the pinned sources alone, made once per build tree.
  static void SetUpTestSuite() {
    if (!fs::exists(kZoomsLand)) return;
    const fs::path startData = ZoomsTool("TAVRA_MAKE_START_DATA", "make-start-data");
    try {
      start_ = tavra::test::SharedTestFolder("relief-zooms-start", {startData}, [&](const fs::path& folder) {
        return RunOrReport(ShellQuoted(startData) + " " + ShellQuoted(folder) + " " + ShellQuoted(kZoomsSources));
      });
    } catch (const std::runtime_error& failed) {
      failure_ = failed.what();
    }
  }
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(kZoomsLand)) return;
    ASSERT_FALSE(start_.empty()) << failure_;
  }

  // The relief the main job writes for monaco beside that start data: every
  // level finer than the base set, the coarse ones over wider boxes, heights
  // from the base set, the coast from monaco's own coastline and beyond its
  // box GSHHG's (the base set's without gmt). Empty (and the test skipped,
  // failed under CI) without monaco or osmcoastline.
  static fs::path MonacoLevels() {
    const fs::path input = fs::path(tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
    if (!tavra::test::RequireInputOrSkip(input) ||
        !tavra::test::RequireOrSkip(fs::exists("/usr/bin/osmcoastline"), "osmcoastline"))
      return {};
    const fs::path tool = ZoomsTool("TAVRA_MAKE_RELIEF_TILES", "make-relief-tiles");
    return tavra::test::SharedTestFolder("relief-zooms-monaco", {input, tool, start_}, [&](const fs::path& made) {
      fs::create_directory_symlink(start_ / "StartData", made / "StartData");
      return RunOrReport(ShellQuoted(tool) + " " + ShellQuoted(made) +
                         " B216_3200@30,B144_3200@20,B72_1600@8,B24_800@4,B12_400@1.5,B6_100@0.5,B3_100,B1_25"
                         " 6.849,43.21,7.991,44.27 --layout cache --terrain base:" +
                         ShellQuoted(made) + " --coast-from " + ShellQuoted(input) + " --gshhg --coarse-land " +
                         ShellQuoted(made));
    });
  }

  static inline fs::path start_;
  static inline std::string failure_;
};

// Zooms 5 to 10 ask for the 216" to 12" levels, which the start data does
// not hold and no server offers: the base set draws them, resampled. At
// zoom 10 the western part of a wide view is land too.
TEST_F(ReliefZooms, ZoomsWithoutTilesOfTheirOwnAreDrawnFromTheBaseSet) {
  for (const std::int32_t zoom : {5, 7, 9, 10}) {
    SCOPED_TRACE("zoom " + std::to_string(zoom));
    const TSeaAndLand seen = DrawAndCount(start_, 7.42L, 43.73L, zoom, 480, 240);
    EXPECT_GT(seen.sea, 0.15) << seen.sea;
    EXPECT_GT(seen.land, 0.15) << seen.land;
    EXPECT_GT(seen.sea + seen.land, 0.97) << "pixels neither sea nor land: the view is partly blank";
    if (seen.level != EnumBases::B432_6400) {
      EXPECT_NE(seen.status.find("from coarser levels)"), std::string::npos) << seen.status;
    }
  }
  const TSeaAndLand west = DrawAndCount(start_, 7.42L, 43.73L, 10, 960, 300, 0, 240);
  EXPECT_GT(west.land, 0.5) << "the western quarter of the view at zoom 10";
}

// The view from the globe down to the street: sea and land share
// every zoom of a view on Monaco's coast (the main job's relief, drawn alone).
TEST_F(ReliefZooms, EveryZoomFrom3To18ShowsSeaAndLand) {
  const fs::path root = MonacoLevels();
  if (root.empty()) return;
  for (std::int32_t zoom = 3; zoom <= 18; ++zoom) {
    SCOPED_TRACE("zoom " + std::to_string(zoom));
    const TSeaAndLand seen = DrawAndCount(root, 7.4300L, 43.7390L, zoom, 160, 120);
    EXPECT_GT(seen.sea, 0.1) << seen.sea;
    EXPECT_GT(seen.land, 0.1) << seen.land;
    EXPECT_GT(seen.sea + seen.land, 0.95) << "pixels neither sea nor land: the view is partly blank";
    EXPECT_EQ(seen.status.find("coarser"), std::string::npos) << "the main job wrote this zoom's level";
  }
}

// Beyond monaco's box the coast is GSHHG's. Each place, at the centre of a
// narrow view at zooms 9 and 10: the Golfe de la Napoule and the sea off
// Menton, which the straight coasts of the start data's outlines made land,
// are sea; capes, Corsica and the hills behind Genoa are land. A view along
// the Riviera shares sea and land.
TEST_F(ReliefZooms, BeyondTheInputsBoxTheCoastIsGshhgsAtZooms9And10) {
  if (!tavra::test::RequireOrSkip(fs::exists("/usr/bin/gmt"), "gmt (Debian's gmt and gmt-gshhg-high)")) return;
  const fs::path root = MonacoLevels();
  if (root.empty()) return;
  const struct {
    const char* name;
    long double lon, lat;
    bool sea;
  } places[] = {{"the Golfe de la Napoule", 6.97L, 43.52L, true},
                {"off Menton and Bordighera", 7.58L, 43.78L, true},
                {"the sea between Nice and Corsica", 8.2L, 43.3L, true},
                {"Cap d'Antibes", 7.128L, 43.555L, false},
                {"Cap Corse", 9.40L, 42.90L, false},
                {"Genoa, inland", 8.93L, 44.45L, false}};
  for (const std::int32_t zoom : {9, 10}) {
    for (const auto& place : places) {
      SCOPED_TRACE(std::string(place.name) + " at zoom " + std::to_string(zoom));
      const TSeaAndLand seen = DrawAndCount(root, place.lon, place.lat, zoom, 64, 6, 31, 2);
      EXPECT_EQ(seen.sea > 0.99, place.sea) << "sea " << seen.sea << ", land " << seen.land;
      EXPECT_EQ(seen.land > 0.99, !place.sea) << "sea " << seen.sea << ", land " << seen.land;
    }
    SCOPED_TRACE("zoom " + std::to_string(zoom));
    const TSeaAndLand riviera = DrawAndCount(root, 7.4L, 43.65L, zoom, 640, 320);
    EXPECT_GT(riviera.sea, 0.3) << riviera.sea;
    EXPECT_GT(riviera.land, 0.3) << riviera.land;
    EXPECT_GT(riviera.sea + riviera.land, 0.97) << "pixels neither sea nor land: the view is partly blank";
  }
}

// The heights of the main job's levels rise inland: a view at zoom 13 above
// Monaco shows contour lines (pixels that change when they are switched on).
TEST_F(ReliefZooms, ContourLinesAppearAtZoom13OnTheMainJobsRelief) {
  const fs::path root = MonacoLevels();
  if (root.empty()) return;
  TRgbImage images[2];
  for (const bool contours : {false, true}) {
    TRenderRequest request =
        test::ReliefViewRequest(root, TRelief::ReliefGris, 7.42L, 43.75L, 13, TTypeProjection::TypeMercator, 400, 300);
    THeadlessRender render(request);
    if (contours) {
      render.Map().Layers().Contours = std::make_unique<TIsolineLayer>();
      render.Map().Isoline = true;
    }
    ASSERT_TRUE(render.PaintUntilComplete()) << render.WaitReport();
    images[contours ? 1 : 0] = render.Image();
  }
  ASSERT_EQ(images[0].Pixels.size(), images[1].Pixels.size());
  std::int64_t changed = 0;
  for (std::size_t i = 0; i < images[0].Pixels.size(); i += 3)
    changed += images[0].Pixels[i] != images[1].Pixels[i] || images[0].Pixels[i + 2] != images[1].Pixels[i + 2];
  EXPECT_GT(changed, 300) << "pixels of contour lines";
}

}  // namespace
}  // namespace tavra::viewer
