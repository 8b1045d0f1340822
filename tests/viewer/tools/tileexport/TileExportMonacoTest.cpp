// tools/tile-export on the monaco store, zooms 14 to 17: 765 tiles, none
// missing, and the tiles show the map where the Web-Mercator grid says: the
// centroid of each building of the extract (read by osmium export, an
// independent reader), put into its tile and pixel by the Web-Mercator
// formulas, shows the test style's building colour (reduced to 16 bits a
// pixel as the tiles are) at zooms 16 and 17, where the map draws every
// building, and mostly at zooms 14 and 15, where it leaves some out. A dozen
// pixels either way would show the street or the neighbour instead, a tile of
// the wrong row or column another place. At the edges of the grid the real
// map writes every tile across the antimeridian and reports the tiles it
// cannot show (beyond 84 degrees); zooms it does not draw (below 3) are
// refused before a tile is written.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "UnitCommune/ImageSat.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/mapview/ViewImage.h"
#include "viewer/tools/tileexport/MapExportHost.h"
#include "viewer/tools/tileexport/TileExport.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

using tavra::test::RunToolCommand;
using tavra::test::ShellQuoted;

constexpr long double kPi = std::numbers::pi_v<long double>;
// The pinned package's files, which set-up copies into a program root.
const fs::path kLeafletDist = fs::path(TAVRA_NPM_DATA_DIR) / "leaflet@1.6.0" / "package" / "dist";
constexpr std::uint32_t kBuildingFill = 0xD9D0C9;  // the test style's building area

struct Pixel {
  long double X, Y;  // global pixel at the zoom
};

Pixel ToGlobalPixel(long double lon, long double lat, int zoom) {
  const long double world = 256.0L * std::ldexp(1.0L, zoom);
  const long double s = std::sin(lat * kPi / 180.0L);
  return {(lon + 180.0L) / 360.0L * world, (0.5L - std::log((1 + s) / (1 - s)) / (4 * kPi)) * world};
}

// The outer rings (longitude, latitude) of osmium's WKT lines.
std::vector<std::vector<std::pair<long double, long double>>> OuterRings(const fs::path& text) {
  std::vector<std::vector<std::pair<long double, long double>>> rings;
  std::ifstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t open = line.find_first_not_of("MULTIPOLYGON(");
    const std::size_t close = line.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::string coords = line.substr(open, close - open);
    for (char& c : coords)
      if (c == ',') c = ' ';
    std::istringstream numbers(coords);
    std::vector<std::pair<long double, long double>> ring;
    long double lon = 0, lat = 0;
    while (numbers >> lon >> lat) ring.emplace_back(lon, lat);
    if (ring.size() >= 4) rings.push_back(std::move(ring));
  }
  return rings;
}

// The centroid of the ring in global pixels, when it lies inside the ring at
// least `margin` pixels from every edge and the ring covers `minArea` pixels.
bool InnerCentroid(const std::vector<Pixel>& ring, long double margin, long double minArea, Pixel& centre) {
  long double a = 0, cx = 0, cy = 0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    const long double cross = ring[i].X * ring[i + 1].Y - ring[i + 1].X * ring[i].Y;
    a += cross;
    cx += (ring[i].X + ring[i + 1].X) * cross;
    cy += (ring[i].Y + ring[i + 1].Y) * cross;
  }
  if (std::fabs(a / 2) < minArea) return false;
  centre = {cx / (3 * a), cy / (3 * a)};
  bool inside = false;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    const Pixel& p = ring[i];
    const Pixel& q = ring[i + 1];
    if ((p.Y > centre.Y) != (q.Y > centre.Y) && centre.X < (q.X - p.X) * (centre.Y - p.Y) / (q.Y - p.Y) + p.X)
      inside = !inside;
    const long double dx = q.X - p.X, dy = q.Y - p.Y, len2 = dx * dx + dy * dy;
    const long double t = len2 > 0 ? std::clamp(((centre.X - p.X) * dx + (centre.Y - p.Y) * dy) / len2, 0.0L, 1.0L) : 0;
    if (std::hypot(centre.X - (p.X + t * dx), centre.Y - (p.Y + t * dy)) < margin) return false;
  }
  return inside;
}

struct Png {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

bool ReadPng(const fs::path& file, Png& png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  png.width = image.width;
  png.height = image.height;
  png.rgb.assign(PNG_IMAGE_SIZE(image), 0);
  const bool ok = png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

TEST(TileExportMonaco, BuildingCentroidsShowTheBuildingColour) {
  const fs::path input = fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
  if (!tavra::test::RequireInputOrSkip(input)) return;
  if (!tavra::test::RequireInputOrSkip(kLeafletDist / "leaflet.js")) return;
  if (!tavra::test::RequireOsmiumOrSkip()) return;
  const std::string tool = ::tavra::test::BuiltProgram("tile-export");
  ASSERT_FALSE(tool.empty());
  const fs::path store = ::tavra::test::MonacoStore();
  const fs::path work = fs::temp_directory_path() / ("tavra-tile-export-monaco-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  const auto run = RunToolCommand(ShellQuoted(tool) + " " + ShellQuoted(store) + " 7.4200 43.7350 14 17 monaco --out " +
                                  ShellQuoted(work) + " --leaflet-files " + ShellQuoted(kLeafletDist));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("tiles 765\nmissing 0\nseconds "), std::string::npos) << run.out;
  const fs::path tiles = work / "monaco";
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(tiles))
    files += e.path().extension() == ".png" && e.path().parent_path().parent_path().parent_path() == tiles;
  EXPECT_EQ(files, 765u);
  EXPECT_TRUE(fs::is_regular_file(tiles / "monaco.html"));
  EXPECT_TRUE(fs::is_regular_file(tiles / "leaflet.js"));  // beside the page, for an offline page

  const fs::path buildings = work / "buildings.osm.pbf", wkt = work / "buildings.txt";
  ASSERT_EQ(RunToolCommand("osmium tags-filter -O " + ShellQuoted(input) + " a/building -o " + ShellQuoted(buildings))
                .exitCode,
            0);
  ASSERT_EQ(RunToolCommand("osmium export -O -f text --geometry-types=polygon " + ShellQuoted(buildings) + " -o " +
                           ShellQuoted(wkt))
                .exitCode,
            0);
  const auto rings = OuterRings(wkt);
  ASSERT_GT(rings.size(), 1000u);

  std::uint8_t fill[3] = {static_cast<std::uint8_t>(kBuildingFill >> 16), static_cast<std::uint8_t>(kBuildingFill >> 8),
                          static_cast<std::uint8_t>(kBuildingFill)};
  TRgbImage reduced{1, 1, {fill[0], fill[1], fill[2]}};
  ReduceTo16Bits(reduced);
  for (int zoom = 14; zoom <= 17; ++zoom) {
    std::map<fs::path, Png> cache;
    int checked = 0, shown = 0;
    for (const auto& ring : rings) {
      std::vector<Pixel> px;
      for (const auto& [lon, lat] : ring) px.push_back(ToGlobalPixel(lon, lat, zoom));
      Pixel c{};
      // Well inside a building of some size: a few pixels from its outline.
      if (!InnerCentroid(px, 3.0L, 100.0L, c)) continue;
      const TTileKey tile{zoom, static_cast<std::int64_t>(std::floor(c.X / 256)),
                          static_cast<std::int64_t>(std::floor(c.Y / 256))};
      const fs::path file = TileFile(tiles, tile);
      if (!fs::exists(file)) continue;  // outside the exported area
      auto it = cache.find(file);
      if (it == cache.end()) {
        Png png;
        ASSERT_TRUE(ReadPng(file, png)) << file;
        ASSERT_EQ(png.width, 256u);
        ASSERT_EQ(png.height, 256u);
        it = cache.emplace(file, std::move(png)).first;
      }
      const auto x = static_cast<std::size_t>(std::floor(c.X)) % 256,
                 y = static_cast<std::size_t>(std::floor(c.Y)) % 256;
      const std::uint8_t* p = it->second.rgb.data() + (y * 256 + x) * 3;
      ++checked;
      shown += p[0] == reduced.Pixels[0] && p[1] == reduced.Pixels[1] && p[2] == reduced.Pixels[2];
    }
    EXPECT_GE(checked, zoom == 14 ? 10 : zoom == 15 ? 80 : 200) << "zoom " << zoom;
    // At zooms 14 and 15 the map leaves out or covers some of the small
    // buildings; from zoom 16 it draws every one.
    EXPECT_GE(shown, checked * (zoom >= 16 ? 95 : 60) / 100)
        << "zoom " << zoom << ": " << shown << " of " << checked << " building centroids show the building colour";
  }
  fs::remove_all(work);
}

// One exported tile against the same square of an independent render: the
// share of its pixels (1 to 254 each way) equal to the render's, at the best
// of the nine placements a pixel either way (the two views round their
// origins each their own way).
double SameShare(const Png& tile, const TRgbImage& render, std::int32_t left, std::int32_t top) {
  double best = 0;
  for (int sx = -1; sx <= 1; ++sx) {
    for (int sy = -1; sy <= 1; ++sy) {
      int same = 0, all = 0;
      for (int y = 1; y < 255; ++y) {
        for (int x = 1; x < 255; ++x) {
          const std::uint8_t* a = tile.rgb.data() + (static_cast<std::size_t>(y) * 256 + x) * 3;
          const std::uint8_t* b =
              render.Pixels.data() +
              (static_cast<std::size_t>(top + y + sy) * static_cast<std::size_t>(render.Width) + (left + x + sx)) * 3;
          ++all;
          same += a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
        }
      }
      best = std::max(best, static_cast<double>(same) / all);
    }
  }
  return best;
}

bool HasTwoColours(const Png& tile) {
  for (std::size_t i = 3; i < tile.rgb.size(); i += 3)
    if (!std::equal(tile.rgb.begin(), tile.rgb.begin() + 3, tile.rgb.begin() + static_cast<std::ptrdiff_t>(i)))
      return true;
  return false;
}

// Zooms 4 to 8 from the store, which draws every zoom, with a graticule of
// one degree, so that every tile shows lines of its own: each tile shows its
// own z/x/y box. An independent headless render is centred on a corner that
// four tiles share and its 512 x 512 pixels compared with the four tiles laid
// side by side, so that the seams between them are compared too: every tile
// of zooms 4 to 6, and at zooms 7 and 8 the tiles around Monaco and the
// corners of the area. A tile of another box (its diagonal neighbour's) does not pass.
TEST(TileExportMonaco, EveryTileOfZoomsFourToEightShowsItsOwnBox) {
  if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
  if (!tavra::test::RequireInputOrSkip(kLeafletDist / "leaflet.js")) return;
  const std::string tool = ::tavra::test::BuiltProgram("tile-export");
  ASSERT_FALSE(tool.empty());
  const fs::path store = ::tavra::test::MonacoStore();
  const fs::path work = fs::temp_directory_path() / ("tavra-tile-export-coarse-" + std::to_string(::getpid()));
  fs::remove_all(work);
  constexpr long double kLon = 7.4200L, kLat = 43.7350L;
  const auto run =
      RunToolCommand(ShellQuoted(tool) + " " + ShellQuoted(store) + " 7.4200 43.7350 4 8 coarse --graticule 1 --out " +
                     ShellQuoted(work) + " --leaflet-files " + ShellQuoted(kLeafletDist));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("tiles 3069\nmissing 0\n"), std::string::npos) << run.out;
  const fs::path tiles = work / "coarse";

  TRenderRequest request;
  request.Source = store;
  request.Lon = kLon;
  request.Lat = kLat;
  request.Zoom = 4;
  request.Width = request.Height = 512;
  request.Labels = false;
  request.GraticuleSteps = 1;
  THeadlessRender render(request);
  // Every pixel but a few dozen the same (all of them, when this was written).
  constexpr double kSame = 0.9995;
  const TTileKey first = AreaStartTiles(kLon, kLat, 4).front();  // the area's north-west tile at zoom 4
  int compared = 0, withContent = 0;
  for (int zoom = 4; zoom <= 8; ++zoom) {
    const std::int64_t side = std::int64_t{3} << (zoom - 4);
    const std::int64_t col0 = first.Column << (zoom - 4), row0 = first.Row << (zoom - 4);
    const auto monaco =
        pbf::ImageSat::CoordLLToTile(static_cast<std::int32_t>(std::nearbyint(kLon * kUnitsPerDegree)),
                                     static_cast<std::int32_t>(std::nearbyint(kLat * kUnitsPerDegree)), zoom);
    // The corners: shared by tiles (c - 1 .. c) x (r - 1 .. r).
    std::vector<std::pair<std::int64_t, std::int64_t>> corners;
    for (std::int64_t c = col0 + 1; c <= col0 + side; c += 2) {
      for (std::int64_t r = row0 + 1; r <= row0 + side; r += 2) {
        const bool near = std::llabs(c - monaco.Column) <= 2 && std::llabs(r - monaco.Row) <= 2;
        const bool edge = (c == col0 + 1 || c >= col0 + side - 1) && (r == row0 + 1 || r >= row0 + side - 1);
        if (zoom <= 6 || near || edge) corners.emplace_back(c, r);
      }
    }
    for (const auto& [c, r] : corners) {
      ScaleMapToZoom(render.Map(), zoom);
      render.Map().SetCenterLatitude(pbf::ImageSat::PixelRowToLat(static_cast<long double>(r * 256), zoom));
      render.Map().SetCenterLongitude(pbf::ImageSat::PixelColToLon(static_cast<long double>(c * 256), zoom));
      ASSERT_TRUE(render.PaintUntilComplete()) << render.WaitReport();
      TRgbImage image = render.Image();
      ASSERT_EQ(image.Width, 512);
      ReduceTo16Bits(image);
      for (int dx = 0; dx < 2; ++dx) {
        for (int dy = 0; dy < 2; ++dy) {
          const TTileKey key{zoom, c - 1 + dx, r - 1 + dy};
          const fs::path file = TileFile(tiles, key);
          if (key.Column >= col0 + side || key.Row >= row0 + side) continue;  // beyond the area
          Png png;
          ASSERT_TRUE(ReadPng(file, png)) << file;
          const double share = SameShare(png, image, dx * 256, dy * 256);
          EXPECT_GE(share, kSame) << zoom << "/" << key.Column << "/" << key.Row << ": " << share;
          ++compared;
          if (!HasTwoColours(png)) continue;
          ++withContent;
          // Its diagonal neighbour's square does not pass for it.
          EXPECT_LT(SameShare(png, image, (1 - dx) * 256, (1 - dy) * 256), kSame)
              << zoom << "/" << key.Column << "/" << key.Row;
        }
      }
    }
  }
  EXPECT_GE(compared, 9 + 36 + 144 + 2 * 30);
  EXPECT_GE(withContent, 5);  // Monaco at each zoom at least
  fs::remove_all(work);
}

// The real map at the edges of the grid: across the antimeridian every tile
// is written; the map shows no latitude beyond 84 degrees, so the tiles there
// are reported as not written (and the run fails) rather than written blank
// or passed over in silence; it draws no zoom below 3, so an export of those
// zooms is refused whole before it starts (once it wrote tiles of zoom 3
// under the names of zooms 0 to 2).
TEST(TileExportMonaco, TheEdgesOfTheGridAreWrittenOrReportedUndone) {
  if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
  if (!tavra::test::RequireInputOrSkip(kLeafletDist / "leaflet.js")) return;
  const std::string tool = ::tavra::test::BuiltProgram("tile-export");
  ASSERT_FALSE(tool.empty());
  const fs::path store = ::tavra::test::MonacoStore();
  const fs::path work = fs::temp_directory_path() / ("tavra-tile-export-edges-" + std::to_string(::getpid()));
  struct Case {
    const char* args;
    int exitCode;
    const char* says;
  } cases[] = {
      {"179.9 0 3 5", 0, "tiles 189\nmissing 0\n"},
      {"-179.9 10 6 7", 0, "tiles 45\nmissing 0\n"},
      {"10 85 3 5", 1, "missing 3\n"},
      {"0 0 0 2", 1, "the map cannot draw zoom 0 to 2 here: the view goes no higher than"},
  };
  for (const Case& c : cases) {
    fs::remove_all(work);
    const auto run = RunToolCommand(ShellQuoted(tool) + " " + ShellQuoted(store) + " " + c.args + " edge --out " +
                                    ShellQuoted(work) + " --leaflet-files " + ShellQuoted(kLeafletDist));
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args << ": " << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << ": " << run.out;
    if (c.exitCode != 0 && std::string(c.says).find("cannot draw") == std::string::npos) {
      EXPECT_NE(run.out.find("not written: "), std::string::npos) << c.args << ": " << run.out;
    }
    if (std::string(c.says).find("cannot draw") != std::string::npos) {
      EXPECT_FALSE(fs::exists(work / "edge")) << c.args << ": nothing is written";
    }
  }
  // Beyond 84 degrees: the northern row of zoom 3.
  fs::remove_all(work);
  const auto north =
      RunToolCommand(ShellQuoted(tool) + " " + ShellQuoted(store) + " 10 85 3 5 edge --out " + ShellQuoted(work));
  EXPECT_NE(north.out.find("not written: 3/4/0"), std::string::npos) << north.out;
  EXPECT_FALSE(fs::exists(work / "edge" / "3" / "4" / "0.png"));
  EXPECT_TRUE(fs::exists(work / "edge" / "3" / "4" / "1.png"));
  fs::remove_all(work);
}

}  // namespace
}  // namespace tavra::viewer::test
