// Monaco rendered from our own store, as tavra-render renders it: Mercator at
// zooms 14, 16 and 18, the globe and the plate carree at 16, 640 x 480,
// against committed images (TAVRA_UPDATE_GOLDENS=1 writes them anew), and the
// same pixels on one thread and on many; the same for monaco cut into small
// tiles at zooms 14 to 17 in the three projections, where the parallel passes
// draw neighbouring tiles at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sched.h>

#include "MapViewTestSupport.h"
#include "support/common/RealDataSupport.h"
#include "support/common/ToolRunSupport.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/mapview/HeadlessRender.h"
#include "support/paths/BuildTreePaths.h"
#include "support/common/SharedFixturesSupport.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

constexpr long double kLon = kMonacoLon;
constexpr long double kLat = kMonacoLat;
constexpr std::int32_t kWidth = kMonacoWidth;
constexpr std::int32_t kHeight = kMonacoHeight;
// At most this share of pixels may differ from the committed image by more than kChannelSlack.
constexpr double kMaxDifferentShare = 0.001;
constexpr int kChannelSlack = 2;
constexpr std::int32_t kManyThreads = 4;

const fs::path kGoldenFolder = fs::path(::tavra::test::TestDataDir()) / "mapview";

struct RenderCase {
  const char* name;
  std::int32_t zoom;
  TTypeProjection projection;
};

const RenderCase kCases[] = {
    {"mercator-14", 14, TTypeProjection::TypeMercator}, {"mercator-16", 16, TTypeProjection::TypeMercator},
    {"mercator-18", 18, TTypeProjection::TypeMercator}, {"globe-16", 16, TTypeProjection::TypeSpherical},
    {"plate-16", 16, TTypeProjection::TypeCartesian},
};

struct Rendered {
  TRgbImage image;
  std::vector<std::uint32_t> canvas;  // every map pixel, tag byte masked
  std::vector<std::uint32_t> bytes;   // every map pixel, tag byte included
  int readyTiles = 0;                 // store tiles of the view drawn by the last paint
};

Rendered Render(const fs::path& store, const RenderCase& c, std::int32_t threads) {
  TRenderRequest request;
  request.Source = store;
  request.Lon = kLon;
  request.Lat = kLat;
  request.Zoom = c.zoom;
  request.Projection = c.projection;
  request.Width = kWidth;
  request.Height = kHeight;
  request.Threads = threads;
  THeadlessRender render(request);
  EXPECT_TRUE(render.PaintUntilComplete()) << render.WaitReport();
  Rendered out;
  out.image = render.Image();
  out.readyTiles = render.Map().IMapTileOSM().CountTileReady;
  const TTavraCanvas& canvas = render.Map().GlobeCanvas();
  for (std::int32_t y = 0; y < canvas.CanvasHeight(); ++y)
    for (std::int32_t x = 0; x < canvas.CanvasWidth(); ++x) {
      out.bytes.push_back(canvas.MapPixel(x, y));
      out.canvas.push_back(out.bytes.back() & 0xFFFFFFu);
    }
  return out;
}

// A case's name as a test name: "mercator-14" gives "mercator_14".
std::string CaseName(const ::testing::TestParamInfo<RenderCase>& param) {
  std::string name = param.param.name;
  for (char& ch : name)
    if (ch == '-') ch = '_';
  return name;
}

class MonacoRender : public ::testing::TestWithParam<RenderCase> {
 protected:
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
    store_ = ::tavra::test::MonacoStore();
  }
  fs::path store_;
};

TEST_P(MonacoRender, MatchesTheCommittedImageOnOneThreadAndOnMany) {
  const RenderCase& c = GetParam();
  const Rendered one = Render(store_, c, 1);
  const Rendered many = Render(store_, c, kManyThreads);
  EXPECT_TRUE(one.canvas == many.canvas) << "one thread and " << kManyThreads << " threads differ";

  ExpectMatchesGolden(one.image, kGoldenFolder / ("monaco-" + std::string(c.name) + ".png"), kMaxDifferentShare,
                      kChannelSlack);
}

INSTANTIATE_TEST_SUITE_P(Views, MonacoRender, ::testing::ValuesIn(kCases), CaseName);

// --- A store of many small tiles ------------------------------------------------------------
// The store of one tile draws one tile per pass: tiles drawn side by side by
// the parallel passes only meet in a store cut into small tiles. Each view
// holds several ready tiles, and one thread and many give the same bytes.

const RenderCase kSmallTileCases[] = {
    {"mercator-14", 14, TTypeProjection::TypeMercator}, {"mercator-17", 17, TTypeProjection::TypeMercator},
    {"globe-15", 15, TTypeProjection::TypeSpherical},   {"globe-17", 17, TTypeProjection::TypeSpherical},
    {"plate-14", 14, TTypeProjection::TypeCartesian},   {"plate-16", 16, TTypeProjection::TypeCartesian},
};

class MonacoSmallTiles : public MonacoRender {
 protected:
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
    store_ = ::tavra::test::MonacoStoreOfSmallTiles();
  }
};

TEST_P(MonacoSmallTiles, DrawsSeveralTilesAlikeOnOneThreadAndOnMany) {
  const RenderCase& c = GetParam();
  const Rendered one = Render(store_, c, 1);
  const Rendered many = Render(store_, c, kManyThreads);
  EXPECT_GE(one.readyTiles, 2) << "the view must hold tiles drawn side by side";
  std::size_t differ = 0;
  for (std::size_t i = 0; i < one.canvas.size() && i < many.canvas.size(); ++i)
    differ += one.canvas[i] != many.canvas[i] ? 1 : 0;
  EXPECT_TRUE(one.canvas.size() == many.canvas.size() && differ == 0)
      << "one thread and " << kManyThreads << " threads differ in " << differ << " pixels";
  ExpectMatchesGolden(one.image, kGoldenFolder / ("monaco-small-tiles-" + std::string(c.name) + ".png"),
                      kMaxDifferentShare, kChannelSlack);
}

INSTANTIATE_TEST_SUITE_P(Views, MonacoSmallTiles, ::testing::ValuesIn(kSmallTileCases), CaseName);

// --- Row bands --------------------------------------------------------------------------------
// On the flat maps a tile is drawn in bands of rows on every thread count, so
// one thread (the bands in turn) and eight (the bands at once) give the same
// bytes, tag bytes included: on the store of one tile, whose bands are the
// only drawing that runs at once, and on the store of small tiles, where
// the bands of neighbouring tiles run together.

constexpr std::int32_t kBandThreads = 8;

struct BandCase {
  const char* name;
  bool smallTiles;
  RenderCase view;
};

const BandCase kBandCases[] = {
    {"one-tile-mercator-14", false, {"", 14, TTypeProjection::TypeMercator}},
    {"one-tile-mercator-16", false, {"", 16, TTypeProjection::TypeMercator}},
    {"one-tile-mercator-18", false, {"", 18, TTypeProjection::TypeMercator}},
    {"one-tile-plate-16", false, {"", 16, TTypeProjection::TypeCartesian}},
    {"small-tiles-mercator-14", true, {"", 14, TTypeProjection::TypeMercator}},
    {"small-tiles-mercator-17", true, {"", 17, TTypeProjection::TypeMercator}},
};

class MonacoBands : public ::testing::TestWithParam<BandCase> {
 protected:
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
    store_ = GetParam().smallTiles ? ::tavra::test::MonacoStoreOfSmallTiles() : ::tavra::test::MonacoStore();
  }
  fs::path store_;
};

TEST_P(MonacoBands, OneThreadAndEightGiveTheSameBytes) {
  const BandCase& c = GetParam();
  const Rendered one = Render(store_, c.view, 1);
  const Rendered many = Render(store_, c.view, kBandThreads);
  ASSERT_FALSE(one.bytes.empty());
  ASSERT_EQ(many.bytes.size(), one.bytes.size());
  if (c.smallTiles) {
    EXPECT_GE(one.readyTiles, 2) << "the view must hold tiles drawn side by side";
  }
  std::size_t differ = 0, drawn = 0;
  for (std::size_t i = 0; i < one.bytes.size(); ++i) {
    differ += one.bytes[i] != many.bytes[i] ? 1 : 0;
    drawn += one.bytes[i] != one.bytes.front() ? 1 : 0;
  }
  EXPECT_EQ(differ, 0u) << "one thread and " << kBandThreads << " threads differ in " << differ << " pixels";
  EXPECT_GT(drawn, one.bytes.size() / 10) << "the view must show the map";
}

INSTANTIATE_TEST_SUITE_P(Views, MonacoBands, ::testing::ValuesIn(kBandCases),
                         [](const ::testing::TestParamInfo<BandCase>& param) {
                           std::string name = param.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// --- Independent probes -------------------------------------------------------------------
// Buildings and main roads read by osmium (not by our reader), placed with the
// plain Web-Mercator formulas: most show their rule's colour where they lie.

using Ring = std::vector<std::pair<double, double>>;  // lon, lat in degrees

// The first ring (or line) of every feature of a GeoJSON text sequence.
std::vector<Ring> FirstRings(const std::string& text) {
  std::vector<Ring> rings;
  std::size_t at = 0;
  while ((at = text.find("\"coordinates\":", at)) != std::string::npos) {
    at = text.find_first_of("-0123456789", at);
    Ring ring;
    while (at != std::string::npos) {
      char* end = nullptr;
      const double lon = std::strtod(text.c_str() + at, &end);
      const double lat = std::strtod(end + 1, &end);
      ring.emplace_back(lon, lat);
      at = static_cast<std::size_t>(end - text.c_str());
      if (text.compare(at, 3, "],[") != 0) break;  // "]]": the ring ends
      at += 3;
    }
    rings.push_back(std::move(ring));
  }
  return rings;
}

std::string OsmiumExport(const fs::path& folder, const std::string& filter, const std::string& types) {
  const fs::path input = fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
  const fs::path filtered = folder / "filtered.osm.pbf";
  const fs::path out = folder / "out.geojsonseq";
  const auto run = tavra::test::RunToolCommand("osmium tags-filter '" + input.string() + "' " + filter + " -o '" +
                                               filtered.string() + "' --overwrite && osmium export '" +
                                               filtered.string() + "' -f geojsonseq --geometry-types=" + types +
                                               " -o '" + out.string() + "' --overwrite");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  std::ifstream in(out);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Web-Mercator world pixels of a zoom.
std::pair<double, double> WorldPixel(double lon, double lat, int zoom) {
  const double pi = 3.14159265358979323846;
  const double size = 256.0 * std::ldexp(1.0, zoom);
  const double phi = lat * pi / 180.0;
  return {(lon + 180.0) / 360.0 * size, (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / pi) / 2.0 * size};
}

bool InsideRing(const Ring& ring, double x, double y) {
  bool inside = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const auto [xi, yi] = ring[i];
    const auto [xj, yj] = ring[j];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

std::uint32_t RgbAt(const TRgbImage& image, int x, int y) {
  const std::uint8_t* p = &image.Pixels[(static_cast<std::size_t>(y) * image.Width + x) * 3];
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

TEST(MonacoProbes, BuildingsAndMainRoadsShowTheirRuleColour) {
  if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
  if (!tavra::test::RequireOsmiumOrSkip()) return;
  constexpr int kZoom = 18;
  RenderCase c{"mercator-18", kZoom, TTypeProjection::TypeMercator};
  const Rendered r = Render(::tavra::test::MonacoStore(), c, 1);
  const auto [cx, cy] = WorldPixel(static_cast<double>(kLon), static_cast<double>(kLat), kZoom);
  const auto toImage = [&](double lon, double lat) {
    const auto [wx, wy] = WorldPixel(lon, lat, kZoom);
    return std::pair<double, double>{wx - cx + kWidth / 2.0, wy - cy + kHeight / 2.0};
  };
  const auto inView = [&](double x, double y) { return x >= 2 && y >= 2 && x < kWidth - 2 && y < kHeight - 2; };

  ScratchFolder folder("monaco-probes");
  std::size_t probes = 0, hits = 0;
  for (const Ring& ring : FirstRings(OsmiumExport(folder.Path(), "w/building", "polygon"))) {
    if (ring.size() < 4) continue;
    double lon = 0, lat = 0;
    for (const auto& [x, y] : ring) lon += x, lat += y;
    lon /= static_cast<double>(ring.size()), lat /= static_cast<double>(ring.size());
    const auto [x, y] = toImage(lon, lat);
    double minX = 1e9, maxX = -1e9;
    for (const auto& [px, py] : ring)
      minX = std::min(minX, toImage(px, py).first), maxX = std::max(maxX, toImage(px, py).first);
    if (!InsideRing(ring, lon, lat) || !inView(x, y) || maxX - minX < 12) continue;
    ++probes;
    hits += RgbAt(r.image, static_cast<int>(x), static_cast<int>(y)) == 0xD9D0C9u ? 1 : 0;
  }
  RecordProperty("buildings", std::to_string(hits) + "/" + std::to_string(probes));
  ASSERT_GT(probes, 20u);
  EXPECT_GE(hits * 10, probes * 8) << hits << " of " << probes << " buildings show the building colour";

  std::size_t roadProbes = 0, roadHits = 0;
  for (const Ring& line : FirstRings(OsmiumExport(folder.Path(), "w/highway=primary,secondary", "linestring"))) {
    for (std::size_t i = 1; i < line.size(); ++i) {
      const auto [x0, y0] = toImage(line[i - 1].first, line[i - 1].second);
      const auto [x1, y1] = toImage(line[i].first, line[i].second);
      if (std::hypot(x1 - x0, y1 - y0) < 20) continue;
      const double x = (x0 + x1) / 2, y = (y0 + y1) / 2;
      if (!inView(x, y)) continue;
      ++roadProbes;
      const std::uint32_t rgb = RgbAt(r.image, static_cast<int>(x), static_cast<int>(y));
      roadHits += (rgb == 0xFCD6A4u || rgb == 0xF7FABFu) ? 1 : 0;
    }
  }
  RecordProperty("roads", std::to_string(roadHits) + "/" + std::to_string(roadProbes));
  ASSERT_GT(roadProbes, 5u);
  EXPECT_GE(roadHits * 10, roadProbes * 7) << roadHits << " of " << roadProbes << " road segments show a road colour";
}

TEST(TavraRenderTool, WritesTheViewAndRefusesBadArguments) {
  if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
  const fs::path store = ::tavra::test::MonacoStore();
  ScratchFolder folder("tavra-render");
  const std::string tool = tavra::test::ShellQuoted(::tavra::test::BuiltProgram("tavra-render")) + " ";
  const std::string good = tool + "'" + store.string() + "' 7.42 43.735 16 mercator 320 200 '" +
                           (folder.Path() / "view.png").string() + "' --repeat 2";
  const auto run = tavra::test::RunToolCommand(good);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("median paint time"), std::string::npos) << run.out;
  std::int32_t w = 0, h = 0;
  ReadPngRgb(folder.Path() / "view.png", w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);

  const std::string out = " '" + (folder.Path() / "bad.png").string() + "'";
  struct Case {
    std::string args;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {"'" + store.string() + "' 7.42 43.735 16 mercator 320 200", 2, "expected 8 arguments"},
      {"'" + store.string() + "' 7.42 43.735 16 conic 320 200" + out, 2, "PROJECTION"},
      {"'" + store.string() + "' 7.42 43.735 21 mercator 320 200" + out, 2, "ZOOM"},
      {"'" + store.string() + "' 7.42 95 16 mercator 320 200" + out, 2, "LAT"},
      {"'" + store.string() + "' nan 43.735 16 mercator 320 200" + out, 2, "LON"},
      {"'" + store.string() + "' 7.42 -nan 16 mercator 320 200" + out, 2, "LAT"},
      {"'" + store.string() + "' 7.42 inf 16 mercator 320 200" + out, 2, "LAT"},
      {"'" + store.string() + "' 7.42 43.735 16 mercator 320 200" + out + " --threads x", 2, "--threads"},
      {"'" + (folder.Path() / "none.osmtile.pbf").string() + "' 7.42 43.735 16 mercator 320 200" + out, 1,
       "no store file"},
      // The glyph files load beside the tiles; their failure still ends the run before a picture.
      {"'" + store.string() + "' 7.42 43.735 16 mercator 320 200" + out + " --fonts '" +
           (folder.Path() / "no-glyphs").string() + "'",
       1, "BoldItalicFont.bin"},
  };
  for (const Case& c : cases) {
    const auto bad = tavra::test::RunToolCommand(tool + c.args);
    EXPECT_EQ(bad.exitCode, c.exitCode) << c.args << "\n" << bad.out;
    EXPECT_NE(bad.out.find(c.says), std::string::npos) << bad.out;
  }
  EXPECT_FALSE(fs::exists(folder.Path() / "bad.png"));
}

// Where the process may use a single core, the thread pool starts no worker of
// its own; the tile loads, which the paints poll and never join, must still
// run. Before, the map waited for its tiles until the time-out.
TEST(TavraRenderTool, LoadsItsTilesWhenTheProcessMayUseOneCoreOnly) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The instrumented tool, on one core shared with the other tests, can take
  // minutes over monaco's tile; the behaviour is the thread pool's, and the
  // plain build checks it.
  GTEST_SKIP() << "the instrumented tool is too slow on one core";
#endif
  if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
  if (!tavra::test::RequireOrSkip(std::system("command -v taskset >/dev/null 2>&1") == 0,
                                  "taskset (util-linux) is not installed"))
    return;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed)) ++cpu;
  ASSERT_LT(cpu, CPU_SETSIZE);

  const fs::path store = ::tavra::test::MonacoStore();
  ScratchFolder folder("tavra-render-one-core");
  const fs::path out = folder.Path() / "view.png";
  for (const char* threads : {"1", "4"}) {
    const auto run = tavra::test::RunToolCommand(
        "taskset -c " + std::to_string(cpu) + " '" + std::string(::tavra::test::BuiltProgram("tavra-render")) + "' '" +
        store.string() + "' 7.42 43.735 16 mercator 320 200 '" + out.string() + "' --timeout 120 --threads " + threads);
    EXPECT_EQ(run.exitCode, 0) << "--threads " << threads << "\n" << run.out;
    EXPECT_TRUE(fs::exists(out)) << "--threads " << threads;
    fs::remove(out);
  }
}

}  // namespace
}  // namespace tavra::viewer::test
