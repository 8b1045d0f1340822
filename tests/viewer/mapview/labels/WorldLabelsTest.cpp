// The world band of the start data on the globe at zoom 3, drawn with the
// default style: the countries carry no population, so they rank by their
// area, and the largest countries in view are labelled where micro-states
// used to win the collisions (no Canada, China or Germany, but Andorra and
// San Marino).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestFolders.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/mapview/ViewImage.h"
#include "viewer/mapview/labels/LabelPass.h"
#include "viewer/render/text/TextTestSupport.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

const fs::path kWorldSources = TAVRA_NPM_DATA_DIR;
const fs::path kWorldLand = kWorldSources / "world-atlas@2.0.2/package/land-50m.json";
constexpr std::uint16_t kCountryFeature = 158;
constexpr std::size_t kLargest = 10, kLargestShown = 8, kAlwaysShown = 5;

struct TCountryInView {
  std::int64_t id = 0;
  float area = 0;
};

struct WorldView {
  const char* what;
  long double lon, lat;
};

// Whether a label of a country's length centred on `pt` lies on the globe
// and in the window (a point at the globe's rim has no room for its label).
bool RoomForALabel(Ttavra& map, const TRenderRequest& request, TPointXY pt) {
  constexpr std::int32_t kHalfWidth = 60, kHalfHeight = 15;
  const Bitmap8& mask = map.BmElev();
  for (const std::int32_t dx : {-kHalfWidth, 0, kHalfWidth})
    for (const std::int32_t dy : {-kHalfHeight, 0, kHalfHeight}) {
      const std::int32_t x = pt.X + dx, y = pt.Y + dy;
      if (x < kCanvasMarginX || x >= kCanvasMarginX + request.Width || y < kCanvasMarginY ||
          y >= kCanvasMarginY + request.Height)
        return false;
      if (mask.Scanline[static_cast<std::size_t>(y)][x] == kElevOutsideGlobe) return false;
    }
  return true;
}

class WorldLabels : public tavra::test::GlyphFilesTest, public ::testing::WithParamInterface<WorldView> {
 protected:
  // The start data of the pinned sources (the same folder as the relief
  // zoom tests make) and the default style, once per build tree.
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(kWorldLand)) return;
    if (!tavra::test::RequireOrSkip(!std::string(::tavra::test::BuiltProgram("make-default-style")).empty(),
                                    "make-default-style (a Qt build)"))
      return;
    GlyphFilesTest::SetUpWithoutLoading();
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path tool = ::tavra::test::BuiltProgram("make-start-data");
    start_ = tavra::test::SharedTestFolder("relief-zooms-start", {tool}, [&](const fs::path& folder) {
      const auto [out, code] =
          ::tavra::testing::RunShellCommand(tavra::test::ShellQuoted(tool) + " " + tavra::test::ShellQuoted(folder) +
                                            " " + tavra::test::ShellQuoted(kWorldSources) + " 2>&1");
      return code == 0 ? std::string() : out;
    });
    style_ = ::tavra::test::DefaultStyleRoot() / "StartData/Config/Default.cfg";
  }

  fs::path start_, style_;
};

TEST_P(WorldLabels, TheLargestCountriesInViewAreLabelled) {
  const WorldView& view = GetParam();
  TRenderRequest request;
  request.Source = start_;
  request.Lon = view.lon;
  request.Lat = view.lat;
  request.Zoom = 3;
  request.Projection = TTypeProjection::TypeSpherical;
  request.Width = 1280;
  request.Height = 800;
  request.Fonts = GlyphFolder();
  request.Timeout = std::chrono::milliseconds(300'000);
  request.Style = std::make_shared<TMapStyle>();
  InstallStyle(StyleFolders(style_.parent_path()).Read(style_, DefaultStyleParams(), false), *request.Style);
  THeadlessRender render(request);
  TLabelPass* pass = render.Labels();
  ASSERT_NE(pass, nullptr);
  pass->RecordPlaced = true;
  ASSERT_TRUE(render.PaintUntilComplete()) << render.WaitReport();

  // The country nodes whose point is in view, largest first.
  Ttavra& map = render.Map();
  std::vector<TCountryInView> inView;
  TMapTileOSM& tiles = map.LabelTiles();
  for (int k = 0; k < tiles.CountTileReady; ++k) {
    MapTileOSM* tile = tiles.TileListReady[static_cast<std::size_t>(k)];
    std::uint16_t at = 0;
    if (tile == nullptr || !tile->SearchIdxNodePlace(kCountryFeature, at)) continue;
    const TChainStoreNodePlace* chain = tile->JOsmNodePlace[at]->ChainFeature.get();
    for (std::int32_t i = 0; chain != nullptr && i < chain->Count(); ++i) {
      const TPointStoreNodePlace* place = chain->At(i);
      TPointXY pt;
      if (place == nullptr || place->Count() < 1 || !map.LabelProjection().CoordLL2XY(place->GetCoordLL(0), pt))
        continue;
      if (!RoomForALabel(map, request, pt)) continue;
      inView.push_back({place->ID, place->AreaPolym});
    }
  }
  std::sort(inView.begin(), inView.end(), [](const auto& a, const auto& b) { return a.area > b.area; });
  ASSERT_GE(inView.size(), kLargest) << view.what;
  inView.resize(kLargest);

  std::vector<std::int64_t> labelled;
  for (const TPlacedLabel& l : pass->Placed())
    if (l.Source == TLabelSource::Place) labelled.push_back(l.ID);
  // The five largest always; of the ten, a smaller one may lose to a larger
  // neighbour's label (Chad to Libya and Sudan), so eight at least.
  std::size_t shown = 0;
  for (std::size_t i = 0; i < inView.size(); ++i) {
    const bool found = std::find(labelled.begin(), labelled.end(), inView[i].id) != labelled.end();
    shown += found ? 1 : 0;
    if (i < kAlwaysShown) {
      EXPECT_TRUE(found) << view.what << ": the country node " << inView[i].id << " of " << inView[i].area
                         << " km2 is not labelled";
    }
  }
  EXPECT_GE(shown, kLargestShown) << view.what;
  // For a look at the view: TAVRA_WORLD_LABELS_PNG names a folder.
  if (const char* folder = std::getenv("TAVRA_WORLD_LABELS_PNG"))
    WriteRgbPng(render.Image(), fs::path(folder) / (std::string("world-labels-") + view.what + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Globe, WorldLabels,
                         ::testing::Values(WorldView{"Americas", -75, 35}, WorldView{"Europe", 10, 45},
                                           WorldView{"Asia", 95, 35}),
                         [](const auto& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace tavra::viewer::test
