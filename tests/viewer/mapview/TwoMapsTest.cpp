// Two map controls in one process draw at once, as the window's map and the
// small overview globe do: each owns its drawing settings and buffers and its
// view filters, and draws with the style its owner hands it, so two different
// views (or one view in two styles) drawn side by side, on one thread or on two
// threads at the same time, give exactly the bytes each gives when drawn alone.
// Each also owns the zoom bands of the store it was opened on, so two maps on
// two different stores draw as alone too, and the start-data tables and glyphs
// of its program root, so two maps on two roots do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MapViewTestSupport.h"
#include "UnitCommune/PackedStoreFile.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/tiles/StartDataTables.h"
#include "viewer/foundation/tiles/ViewFilters.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/TestStyle.h"
#include "viewer/render/raster/RasterSettings.h"
#include "viewer/render/text/GlyphOutlines.h"
#include "viewer/render/text/TextTestSupport.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

// The paint threads of each control when the two draw at once.
constexpr std::int32_t kManyPassThreads = 4;

// A view, the raster switches its control draws with and the element kinds it shows.
struct TView {
  TTypeProjection projection;
  std::int32_t zoom;
  bool antiAliasing;
  bool outlinesOnly;
  std::uint8_t kinds = kAllElementKinds;
};

// Two views that differ in projection, zoom and the owned raster switches.
constexpr TView kMain{TTypeProjection::TypeMercator, 16, true, false};
constexpr TView kOther{TTypeProjection::TypeSpherical, 15, false, true};
// Two views that differ in their element kinds alone.
constexpr TView kNoAreas{TTypeProjection::TypeMercator, 16, true, false, kShowLines | kShowRelations | kShowLabels};
constexpr TView kNoLines{TTypeProjection::TypeMercator, 16, true, false, kShowAreas | kShowRelations | kShowLabels};

std::unique_ptr<THeadlessRender> Open(const fs::path& store, const TView& view, std::int32_t threads,
                                      std::shared_ptr<TMapStyle> style = nullptr, bool labels = false) {
  TRenderRequest request;
  request.Style = std::move(style);
  request.Source = store;
  request.Lon = kMonacoLon;
  request.Lat = kMonacoLat;
  request.Zoom = view.zoom;
  request.Projection = view.projection;
  request.Width = kMonacoWidth;
  request.Height = kMonacoHeight;
  request.Threads = threads;
  request.Labels = labels;
  auto render = std::make_unique<THeadlessRender>(request);
  TRasterSettings& raster = render->Map().Raster();
  raster.AntiAliasingLine = view.antiAliasing;
  raster.AreaOutlineOnly = view.outlinesOnly;
  // As the feature tree does: the switches, then the pass over the tiles held.
  render->Map().Filters().ElementKindSwitches = view.kinds;
  render->Map().IMapTileOSM().RebuildAllObjectVisible();
  return render;
}

// Every map pixel of the canvas, tag byte included.
std::vector<std::uint32_t> Canvas(THeadlessRender& render) {
  const TTavraCanvas& canvas = render.Map().GlobeCanvas();
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(canvas.CanvasWidth()) * static_cast<std::size_t>(canvas.CanvasHeight()));
  for (std::int32_t y = 0; y < canvas.CanvasHeight(); ++y)
    for (std::int32_t x = 0; x < canvas.CanvasWidth(); ++x) pixels.push_back(canvas.MapPixel(x, y));
  return pixels;
}

std::vector<std::uint32_t> DrawnAlone(const fs::path& store, const TView& view,
                                      std::shared_ptr<TMapStyle> style = nullptr, bool labels = false) {
  const std::unique_ptr<THeadlessRender> render = Open(store, view, 1, std::move(style), labels);
  EXPECT_TRUE(render->PaintUntilComplete());
  return Canvas(*render);
}

// The test style, or the same rules with every fill colour turned to its
// complement: the same features drawn in other colours.
std::shared_ptr<TMapStyle> TestStyleIn(bool complementColours) {
  std::vector<TStyleRow> rows(TestStyleRows().begin(), TestStyleRows().end());
  if (complementColours)
    for (TStyleRow& row : rows) row.Fill ^= 0xFFFFFF;
  auto style = std::make_shared<TMapStyle>();
  LoadTestStyle(*style, rows);
  return style;
}

// A store of its own: every other tile of `store`, so that a view of it
// shows part of what the same view of `store` shows.
fs::path WriteEveryOtherTile(const fs::path& store, const fs::path& folder) {
  const pbf::TPackedStoreFile source(store);
  std::vector<pbf::TPackedTileSource> tiles;
  for (std::size_t i = 0; i < source.Index().Keys.size(); i += 2)
    tiles.push_back(pbf::TPackedTileSource{source.Index().Keys[i], {}, source.ReadTile(i)});
  const fs::path half = folder / "every-other-tile.osmtile.pbf";
  pbf::WritePackedStoreFile(half, std::move(tiles));
  return half;
}

// A program root whose finest world band holds the tiles of `store`, each a
// file of its tile cache named in the band's key list. The other bands hold
// a tile or none, the start-data tables are empty and there is no server, so
// a view at zoom 16 draws the store's tiles from the root's cache.
fs::path WriteRootOfStore(const fs::path& store, const fs::path& root) {
  const pbf::TPackedStoreFile source(store);
  const std::vector<std::string>& keys = source.Index().Keys;
  const TZoomBands names;
  for (const char* folder : {"PRG", "StartData/OSMHeader", "StartData/Osm", "StartData/Utils"})
    fs::create_directories(root / folder);
  std::ofstream(root / "StartData" / "Utils" / kBoundaryBoxFile);
  std::ofstream(root / "StartData" / "Utils" / kPopulationFile);
  pbf::WritePackedStoreFile(root / "StartData" / "Osm" / names[6].Fichier, {{keys.front(), {}, source.ReadTile(0)}});
  for (const OSMZoom& band : names)
    if (band.ModeTile) std::ofstream(root / "StartData" / "OSMHeader" / (kKeyListPrefix + band.ZoomBase));
  std::size_t shallowest = keys.front().size();
  for (const std::string& key : keys) shallowest = std::min(shallowest, key.size());
  std::ofstream list(root / "StartData" / "OSMHeader" / (kKeyListPrefix + names[1].ZoomBase));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    list << keys[i] << "\n";
    const fs::path file = root / "TileData" / names[1].ZoomBase / keys[i].substr(0, shallowest) / (keys[i] + ".pbf");
    fs::create_directories(file.parent_path());
    const std::vector<std::uint8_t> bytes = source.ReadTile(i);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return root;
}

// Links the six glyph files of `glyphs` into the fonts folder of `root`, each
// style's file named as the style `shift` places further on: with a shift
// other than 0 every label of the root is drawn in another style.
void LinkGlyphFiles(const fs::path& glyphs, const fs::path& root, std::size_t shift) {
  const fs::path fonts = root / "StartData" / "Fonts";
  fs::create_directories(fonts);
  const auto file = [](std::size_t style) {
    return std::string(StyleFontNames[style % kStyleCount]) + kGlyphFileExtension;
  };
  for (std::size_t style = 0; style < kStyleCount; ++style)
    fs::create_symlink(glyphs / file(style + shift), fonts / file(style));
}

// The ids of the place nodes the ready tiles of `render` hold, ascending.
std::vector<std::int64_t> PlaceNodeIds(THeadlessRender& render) {
  std::vector<std::int64_t> ids;
  const TMapTileOSM& tiles = render.Map().IMapTileOSM();
  for (int k = 0; k < tiles.CountTileReady; ++k) {
    const MapTileOSM* tile = tiles.TileListReady[static_cast<std::size_t>(k)];
    if (tile == nullptr) continue;
    for (const auto& entry : tile->JOsmNodePlace)
      for (std::int32_t i = 0; entry->ChainFeature && i < entry->ChainFeature->Count(); ++i)
        ids.push_back(entry->ChainFeature->At(i)->ID);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// A population table in which the place nodes rank the other way round
// from their ids: the highest id the most populous.
void WriteReversedPopulations(const std::vector<std::int64_t>& ids, const fs::path& root) {
  TabTrelNodePop table;
  for (std::size_t i = 0; i < ids.size(); ++i) table.push_back({ids[i], 0, static_cast<std::int64_t>(1'000 * (i + 1))});
  const std::vector<std::uint8_t> bytes = EncodePopulationTable(table);
  std::ofstream(root / "StartData" / "Utils" / kPopulationFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Whole repaints of one control, every layer rebuilt, after its tiles are in.
void Repaint(THeadlessRender& render, int times) {
  for (int i = 0; i < times; ++i) render.Repaint();
}

// Both controls paint at the same time, each on its own thread: until their
// tiles are in, then three whole repaints each.
void PaintAtOnce(THeadlessRender& first, THeadlessRender& second) {
  bool firstLoaded = false, secondLoaded = false;
  {
    std::thread one([&] {
      firstLoaded = first.PaintUntilComplete();
      if (firstLoaded) Repaint(first, 3);
    });
    std::thread two([&] {
      secondLoaded = second.PaintUntilComplete();
      if (secondLoaded) Repaint(second, 3);
    });
    one.join();
    two.join();
  }
  ASSERT_TRUE(firstLoaded);
  ASSERT_TRUE(secondLoaded);
}

// Both controls paint until their tiles are in, then repaint turn about: each
// paint follows a paint of the other control.
void PaintTurnAbout(THeadlessRender& first, THeadlessRender& second) {
  ASSERT_TRUE(first.PaintUntilComplete());
  ASSERT_TRUE(second.PaintUntilComplete());
  for (int i = 0; i < 3; ++i) {
    first.Repaint();
    second.Repaint();
  }
}

class TwoMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
    store_ = ::tavra::test::MonacoStore();
    mainAlone_ = DrawnAlone(store_, kMain);
    otherAlone_ = DrawnAlone(store_, kOther);
    // The two views really differ, so a control drawing with the other's
    // settings or into the other's buffers would show.
    ASSERT_NE(mainAlone_, otherAlone_);
  }

  fs::path store_;
  std::vector<std::uint32_t> mainAlone_;
  std::vector<std::uint32_t> otherAlone_;
};

TEST_F(TwoMaps, SideBySideOnOneThreadEachDrawsAsAlone) {
  if (store_.empty()) GTEST_SKIP();
  const std::unique_ptr<THeadlessRender> main = Open(store_, kMain, 1);
  const std::unique_ptr<THeadlessRender> other = Open(store_, kOther, 1);
  ASSERT_NO_FATAL_FAILURE(PaintTurnAbout(*main, *other));
  EXPECT_TRUE(Canvas(*main) == mainAlone_) << "the main view differs from itself drawn alone";
  EXPECT_TRUE(Canvas(*other) == otherAlone_) << "the other view differs from itself drawn alone";
}

TEST_F(TwoMaps, AtTheSameTimeOnManyThreadsEachDrawsAsAlone) {
  if (store_.empty()) GTEST_SKIP();
  const std::unique_ptr<THeadlessRender> main = Open(store_, kMain, kManyPassThreads);
  const std::unique_ptr<THeadlessRender> other = Open(store_, kOther, kManyPassThreads);
  ASSERT_NO_FATAL_FAILURE(PaintAtOnce(*main, *other));
  EXPECT_TRUE(Canvas(*main) == mainAlone_) << "the main view differs from itself drawn alone";
  EXPECT_TRUE(Canvas(*other) == otherAlone_) << "the other view differs from itself drawn alone";
}

TEST_F(TwoMaps, OneViewInTwoStylesOnManyThreadsEachDrawsAsAlone) {
  if (store_.empty()) GTEST_SKIP();
  const std::shared_ptr<TMapStyle> plain = TestStyleIn(false), other = TestStyleIn(true);
  const std::vector<std::uint32_t> plainAlone = DrawnAlone(store_, kMain, plain);
  const std::vector<std::uint32_t> otherAlone = DrawnAlone(store_, kMain, other);
  // The two styles really differ, so a control drawing with the other's rules would show.
  ASSERT_NE(plainAlone, otherAlone);
  EXPECT_TRUE(plainAlone == mainAlone_) << "a style handed in differs from the built-in one";

  const std::unique_ptr<THeadlessRender> first = Open(store_, kMain, kManyPassThreads, plain);
  const std::unique_ptr<THeadlessRender> second = Open(store_, kMain, kManyPassThreads, other);
  ASSERT_NO_FATAL_FAILURE(PaintAtOnce(*first, *second));
  EXPECT_TRUE(Canvas(*first) == plainAlone) << "the first style's view differs from itself drawn alone";
  EXPECT_TRUE(Canvas(*second) == otherAlone) << "the second style's view differs from itself drawn alone";
}

TEST_F(TwoMaps, DifferentElementKindsSideBySideEachDrawsAsAlone) {
  if (store_.empty()) GTEST_SKIP();
  const std::vector<std::uint32_t> noAreasAlone = DrawnAlone(store_, kNoAreas);
  const std::vector<std::uint32_t> noLinesAlone = DrawnAlone(store_, kNoLines);
  ASSERT_NE(noAreasAlone, noLinesAlone) << "the switches change nothing of the view";
  ASSERT_NE(noAreasAlone, mainAlone_) << "hiding areas changes nothing of the view";
  const std::unique_ptr<THeadlessRender> noAreas = Open(store_, kNoAreas, 1);
  const std::unique_ptr<THeadlessRender> noLines = Open(store_, kNoLines, 1);
  ASSERT_NO_FATAL_FAILURE(PaintTurnAbout(*noAreas, *noLines));
  EXPECT_TRUE(Canvas(*noAreas) == noAreasAlone) << "the view without areas differs from itself drawn alone";
  EXPECT_TRUE(Canvas(*noLines) == noLinesAlone) << "the view without lines differs from itself drawn alone";
}

// A map opened on another store leaves the first map's bands alone: each
// draws its own store as when drawn alone, whichever was opened last, side by
// side and at the same time.
TEST_F(TwoMaps, TwoStoresEachDrawAsAlone) {
  if (store_.empty()) GTEST_SKIP();
  const fs::path small = ::tavra::test::MonacoStoreOfSmallTiles();
  const ScratchFolder folder("two-stores");
  const fs::path half = WriteEveryOtherTile(small, folder.Path());
  const std::vector<std::uint32_t> smallAlone = DrawnAlone(small, kMain);
  const std::vector<std::uint32_t> halfAlone = DrawnAlone(half, kMain);
  // The two stores really draw differently, and the half store draws something.
  ASSERT_NE(smallAlone, halfAlone);
  const std::vector<std::uint32_t> background(halfAlone.size(), halfAlone.front());
  ASSERT_NE(halfAlone, background);
  {
    const std::unique_ptr<THeadlessRender> first = Open(small, kMain, 1);
    const std::unique_ptr<THeadlessRender> second = Open(half, kMain, 1);
    ASSERT_NO_FATAL_FAILURE(PaintTurnAbout(*first, *second));
    EXPECT_TRUE(Canvas(*first) == smallAlone) << "the map opened first differs from itself drawn alone";
    EXPECT_TRUE(Canvas(*second) == halfAlone) << "the map opened second differs from itself drawn alone";
  }
  const std::unique_ptr<THeadlessRender> first = Open(half, kMain, kManyPassThreads);
  const std::unique_ptr<THeadlessRender> second = Open(small, kMain, kManyPassThreads);
  ASSERT_NO_FATAL_FAILURE(PaintAtOnce(*first, *second));
  EXPECT_TRUE(Canvas(*first) == halfAlone) << "the half store's map differs from itself drawn alone";
  EXPECT_TRUE(Canvas(*second) == smallAlone) << "the small tiles' map differs from itself drawn alone";
}

// The same for two maps on two program roots: each reads the key lists and
// the tile cache of its own root.
TEST_F(TwoMaps, TwoProgramRootsEachDrawAsAlone) {
  if (store_.empty()) GTEST_SKIP();
  const fs::path smallTiles = ::tavra::test::MonacoStoreOfSmallTiles();
  const ScratchFolder folder("two-roots");
  const fs::path wholeRoot = WriteRootOfStore(smallTiles, folder.Path() / "whole");
  const fs::path halfRoot = WriteRootOfStore(WriteEveryOtherTile(smallTiles, folder.Path()), folder.Path() / "half");
  const std::vector<std::uint32_t> wholeAlone = DrawnAlone(wholeRoot, kMain);
  const std::vector<std::uint32_t> halfAlone = DrawnAlone(halfRoot, kMain);
  ASSERT_NE(wholeAlone, halfAlone);
  const std::vector<std::uint32_t> background(halfAlone.size(), halfAlone.front());
  ASSERT_NE(halfAlone, background);
  const std::unique_ptr<THeadlessRender> first = Open(wholeRoot, kMain, 1);
  const std::unique_ptr<THeadlessRender> second = Open(halfRoot, kMain, 1);
  ASSERT_NO_FATAL_FAILURE(PaintTurnAbout(*first, *second));
  EXPECT_TRUE(Canvas(*first) == wholeAlone) << "the map opened first differs from itself drawn alone";
  EXPECT_TRUE(Canvas(*second) == halfAlone) << "the map opened second differs from itself drawn alone";
}

// Two roots of the same store whose start data and glyphs differ: the second
// draws its labels in other styles and ranks its places by populations of its
// own. Each map draws its labels from its own root's glyphs and tables, side
// by side and at the same time, whichever root was opened last.
TEST_F(TwoMaps, TwoRootsWithOtherStartDataAndGlyphsEachDrawAsAlone) {
  if (store_.empty()) GTEST_SKIP();
  const fs::path glyphs = ::tavra::test::SharedGlyphFiles();
  if (glyphs.empty()) {
    if (::tavra::test::InContinuousIntegration()) FAIL() << ::tavra::test::kNoGlyphFilesMessage;
    GTEST_SKIP() << ::tavra::test::kNoGlyphFilesMessage;
  }
  const fs::path smallTiles = ::tavra::test::MonacoStoreOfSmallTiles();
  const ScratchFolder folder("two-roots-start-data");
  const fs::path plainRoot = WriteRootOfStore(smallTiles, folder.Path() / "plain");
  const fs::path otherRoot = WriteRootOfStore(smallTiles, folder.Path() / "other");
  LinkGlyphFiles(glyphs, plainRoot, 0);
  LinkGlyphFiles(glyphs, otherRoot, 2);
  const std::unique_ptr<THeadlessRender> probe = Open(plainRoot, kMain, 1, nullptr, true);
  ASSERT_TRUE(probe->PaintUntilComplete());
  const std::vector<std::int64_t> places = PlaceNodeIds(*probe);
  ASSERT_GT(places.size(), 1u);
  WriteReversedPopulations(places, otherRoot);

  const std::vector<std::uint32_t> plainAlone = DrawnAlone(plainRoot, kMain, nullptr, true);
  const std::vector<std::uint32_t> otherAlone = DrawnAlone(otherRoot, kMain, nullptr, true);
  ASSERT_NE(plainAlone, otherAlone);
  {
    const std::unique_ptr<THeadlessRender> first = Open(plainRoot, kMain, 1, nullptr, true);
    const std::unique_ptr<THeadlessRender> second = Open(otherRoot, kMain, 1, nullptr, true);
    EXPECT_TRUE(first->Map().IMapTileOSM().StartData().Populations.empty());
    EXPECT_EQ(second->Map().IMapTileOSM().StartData().Populations.size(), places.size());
    ASSERT_NO_FATAL_FAILURE(PaintTurnAbout(*first, *second));
    EXPECT_TRUE(Canvas(*first) == plainAlone) << "the map opened first differs from itself drawn alone";
    EXPECT_TRUE(Canvas(*second) == otherAlone) << "the map opened second differs from itself drawn alone";
  }
  const std::unique_ptr<THeadlessRender> first = Open(otherRoot, kMain, kManyPassThreads, nullptr, true);
  const std::unique_ptr<THeadlessRender> second = Open(plainRoot, kMain, kManyPassThreads, nullptr, true);
  ASSERT_NO_FATAL_FAILURE(PaintAtOnce(*first, *second));
  EXPECT_TRUE(Canvas(*first) == otherAlone) << "the other root's map differs from itself drawn alone";
  EXPECT_TRUE(Canvas(*second) == plainAlone) << "the plain root's map differs from itself drawn alone";
}

// The flag words of every way the ready tiles' area and line rules hold.
std::vector<std::uint16_t> WayFlags(Ttavra& map, std::vector<const TPointStoreBis*>* ways = nullptr) {
  std::vector<std::uint16_t> flags;
  const TMapTileOSM& tiles = map.IMapTileOSM();
  for (int k = 0; k < tiles.CountTileReady; ++k) {
    const MapTileOSM* tile = tiles.TileListReady[static_cast<std::size_t>(k)];
    if (tile == nullptr) continue;
    for (const auto* table : {&tile->JOsmArea, &tile->JOsmLine}) {
      for (const auto& entry : *table) {
        if (!entry->ChainFeature) continue;
        for (std::int32_t i = 0; i < entry->ChainFeature->Count(); ++i) {
          const TPointStoreBis* way = entry->ChainFeature->At(i);
          flags.push_back(way->BoolPtStore);
          if (ways != nullptr) ways->push_back(way);
        }
      }
    }
  }
  return flags;
}

// The tiles a control draws may be drawn by another control at the same
// time: a paint writes nothing into them. What it learned (which ways it
// drew, the rings of relation areas) goes to the control's own paint notes,
// which follow the view.
TEST_F(TwoMaps, APaintLeavesTheTilesAsLoadedAndNotesWhatItDrew) {
  if (store_.empty()) GTEST_SKIP();
  const std::unique_ptr<THeadlessRender> render = Open(store_, kMain, 1);
  ASSERT_TRUE(render->PaintUntilComplete());
  Ttavra& map = render->Map();
  std::vector<const TPointStoreBis*> ways;
  const std::vector<std::uint16_t> loaded = WayFlags(map, &ways);
  ASSERT_GT(ways.size(), 1000u);
  const auto drawnWays = [&] {
    std::vector<bool> drawn;
    for (const TPointStoreBis* w : ways) drawn.push_back(map.PaintNotes().Drawn(*w));
    return drawn;
  };
  const std::vector<bool> here = drawnWays();
  EXPECT_GT(std::count(here.begin(), here.end(), true), 100);
  EXPECT_GT(std::count(here.begin(), here.end(), false), 100) << "ways off the view are not drawn";

  // Half a view to the east: ways come into the view and others leave it.
  const auto lat = static_cast<std::int32_t>(kMonacoLat * kUnitsPerDegree);
  map.LocateToLL(static_cast<std::int32_t>((kMonacoLon + 0.008L) * kUnitsPerDegree), lat);
  render->Repaint();
  EXPECT_TRUE(WayFlags(map) == loaded) << "a paint changed the tiles' ways";
  const std::vector<bool> there = drawnWays();
  std::int32_t came = 0, left = 0;
  for (std::size_t i = 0; i < ways.size(); ++i) {
    came += !here[i] && there[i] ? 1 : 0;
    left += here[i] && !there[i] ? 1 : 0;
  }
  EXPECT_GT(came, 10);
  EXPECT_GT(left, 10);
}

}  // namespace
}  // namespace tavra::viewer::test
