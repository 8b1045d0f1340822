// The tile-pyramid export over a fake map: a Web-Mercator canvas that knows
// which tile each saved square shows, so every save is checked for its
// placement. Tables of counts (the estimate's cases), of the 3 x 3 around
// the centre at the antimeridian, at the poles and at zooms 0 and 1, and of
// whole exports (each planned tile written once, in its own square); a map
// that cannot show the poles leaves tiles undone and says which; a window
// too small for one square, or zooms the map cannot draw, are refused before
// anything is written; a map whose paint comes out at another zoom than
// asked (its limits moved the view) stops the export without saving.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "UnitCommune/ImageSat.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/tools/tileexport/TileExport.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

namespace sat = pbf::ImageSat;
constexpr long double kPi = std::numbers::pi_v<long double>;

// A flat Web-Mercator map: the view centre is a global pixel, drawn at the canvas centre.
class FakeMap final : public TTileExportHost {
 public:
  FakeMap(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}
  std::int32_t CanvasWidth() const override { return width_; }
  std::int32_t CanvasHeight() const override { return height_; }
  TRect VisibleRect() const override { return {100, 60, width_ - 100, height_ - 60}; }
  std::string ZoomRefused(std::int32_t zoom) const override {
    return zoom < lowestZoom || zoom > highestZoom ? "the view goes no closer" : "";
  }
  void PlaceView(long double lon, long double lat, std::int32_t zoom) override {
    lat = std::clamp(lat, -latLimit, latLimit);
    zoom_ = std::min(zoom, drawnZoomLimit);
    const long double world = 256.0L * std::ldexp(1.0L, zoom);
    cx_ = (lon + 180.0L) / 360.0L * world;
    const long double s = std::sin(lat * kPi / 180.0L);
    cy_ = (0.5L - std::log((1 + s) / (1 - s)) / (4 * kPi)) * world;
    ++placed;
  }
  bool PaintUntilComplete() override { return paintWorks; }
  TPointXY ToCanvas(const TCoordLL& p) const override {
    const long double world = 256.0L * std::ldexp(1.0L, zoom_);
    long double gx = (p.XLo / 5.4e6L + 180.0L) / 360.0L * world;
    long double dx = gx - cx_;
    // wrapped across 180 degrees
    if (dx > world / 2) dx -= world;
    if (dx < -world / 2) dx += world;
    const long double s = std::sin(p.YLa / 5.4e6L * kPi / 180.0L);
    const long double gy = (0.5L - std::log((1 + s) / (1 - s)) / (4 * kPi)) * world;
    return {static_cast<std::int32_t>(std::lround(width_ / 2 + dx)),
            static_cast<std::int32_t>(std::lround(height_ / 2 + gy - cy_))};
  }
  void SavePng(const std::string& name, std::int32_t x, std::int32_t y, std::int32_t size) override {
    EXPECT_EQ(size, 256);
    // The tile the square shows, from the canvas position.
    const long double world = 256.0L * std::ldexp(1.0L, zoom_);
    long double gx = cx_ + (x - width_ / 2);
    gx = std::fmod(std::fmod(gx, world) + world, world);
    const long double gy = cy_ + (y - height_ / 2);
    const long double col = std::round(gx / 256.0L), row = std::round(gy / 256.0L);
    EXPECT_LE(std::fabs(gx - col * 256.0L), 1.0L) << name;  // on a tile edge, within the rounding
    EXPECT_LE(std::fabs(gy - row * 256.0L), 1.0L) << name;
    const std::int64_t n = std::int64_t{1} << zoom_;
    const std::int64_t c = (static_cast<std::int64_t>(col) % n + n) % n;
    const fs::path expected = TileFile("/x", {zoom_, c, static_cast<std::int64_t>(row)});
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(fs::path(name).lexically_relative(folder).string(), expected.lexically_relative("/x").string());
    ++saved[name];
  }

  fs::path folder;
  bool paintWorks = true;
  long double latLimit = 89.0L;
  // The zooms the map says it draws, and the zoom it draws at most whatever it says.
  std::int32_t lowestZoom = 0, highestZoom = 20, drawnZoomLimit = 20;
  int placed = 0;
  std::map<std::string, int> saved;

 private:
  std::int32_t width_, height_;
  std::int32_t zoom_ = 0;
  long double cx_ = 0, cy_ = 0;
  std::mutex mutex_;
};

TEST(TileExport, CountsAsTheEstimateGivesThem) {
  struct Case {
    const char* name;
    bool mondial;
    long double lon, lat;
    std::int32_t z1, z2;
    std::int64_t count;
  } cases[] = {
      {"area 14 to 18", false, 6.6L, 45.02L, 14, 18, 3069},
      {"world 3 to 6", true, 0, 0, 3, 6, 5440},
      {"world 3 to 8", true, 0, 0, 3, 8, 87360},
      {"area, one zoom", false, 6.6L, 45.02L, 12, 12, 9},
      {"area at the antimeridian", false, 179.99L, 10, 5, 6, 45},
      {"area at the north pole: the row above is dropped", false, 10, 85.0L, 4, 5, 6 * 5},
      {"area at the south pole", false, -170, -85.0L, 4, 4, 6},
      {"zoom 0: one tile", false, 0, 0, 0, 1, 5},
      {"zoom 1: four tiles, none twice", false, 10, 10, 1, 1, 4},
      {"zooms out of order", false, 0, 0, 5, 4, -1},
      {"zoom beyond 20", true, 0, 0, 3, 21, -1},
  };
  for (const Case& c : cases) {
    TTileExportRequest r;
    r.Mondial = c.mondial;
    r.Lon = c.lon;
    r.Lat = c.lat;
    r.MinZoom = c.z1;
    r.MaxZoom = c.z2;
    EXPECT_EQ(ExportTileCount(r), c.count) << c.name;
  }
  EXPECT_EQ(EstimateText(EstimateMinutes(3069, false)), " ~ 0.4 mn");
  EXPECT_EQ(EstimateText(EstimateMinutes(87360, true)), " ~ 13.8 mn");
  EXPECT_EQ(EstimateText(90), " ~ 1.5 h");
  EXPECT_EQ(EstimateText(60 * 24 * 3), " ~ 3.0 days");
}

TEST(TileExport, TheThreeByThreeWrapsColumnsAndDropsRowsBeyondThePoles) {
  using Tiles = std::vector<std::tuple<std::int64_t, std::int64_t>>;
  struct Case {
    const char* name;
    long double lon, lat;
    std::int32_t zoom;
    Tiles tiles;  // column, row in the export's order
  } cases[] = {
      {"inside", 7.42L, 43.73L, 3, {{3, 1}, {3, 2}, {3, 3}, {4, 1}, {4, 2}, {4, 3}, {5, 1}, {5, 2}, {5, 3}}},
      {"east edge", 179.5L, 0.5L, 3, {{6, 2}, {6, 3}, {6, 4}, {7, 2}, {7, 3}, {7, 4}, {0, 2}, {0, 3}, {0, 4}}},
      {"west edge", -179.5L, -0.5L, 3, {{7, 3}, {7, 4}, {7, 5}, {0, 3}, {0, 4}, {0, 5}, {1, 3}, {1, 4}, {1, 5}}},
      {"north", -179.5L, 84.0L, 3, {{7, 0}, {7, 1}, {0, 0}, {0, 1}, {1, 0}, {1, 1}}},
      {"south", -179.5L, -84.0L, 3, {{7, 6}, {7, 7}, {0, 6}, {0, 7}, {1, 6}, {1, 7}}},
      {"zoom 0", 30, 30, 0, {{0, 0}}},
      {"zoom 1", -30, -30, 1, {{1, 0}, {1, 1}, {0, 0}, {0, 1}}},
  };
  for (const Case& c : cases) {
    Tiles got;
    for (const TTileKey& t : AreaStartTiles(c.lon, c.lat, c.zoom)) {
      EXPECT_EQ(t.Zoom, c.zoom);
      got.emplace_back(t.Column, t.Row);
    }
    EXPECT_EQ(got, c.tiles) << c.name;
  }
}

class TileExportRun : public ::testing::Test {
 protected:
  // A canvas that holds a whole block of 10 x 10 tiles.
  FakeMap map_{384 + 2560 + 200, 320 + 2560 + 120};
};

TEST_F(TileExportRun, EveryPlannedTileIsWrittenOnceInItsOwnSquare) {
  struct Case {
    const char* name;
    bool mondial;
    long double lon, lat;
    std::int32_t z1, z2;
  } cases[] = {
      {"monaco", false, 7.42L, 43.735L, 14, 17},
      {"antimeridian east", false, 179.99L, 20, 4, 7},
      {"antimeridian west", false, -179.99L, -20, 6, 8},
      {"north pole", false, 30, 85.0L, 3, 5},
      {"south pole", false, -30, -85.0L, 3, 5},
      {"zooms 0 to 3", false, 0, 0, 0, 3},
      {"world 0 to 4", true, 0, 0, 0, 4},
  };
  for (const Case& c : cases) {
    FakeMap& map = map_;
    map.saved.clear();
    map.folder = "/nowhere/export";
    TTileExportRequest r;
    r.Mondial = c.mondial;
    r.Lon = c.lon;
    r.Lat = c.lat;
    r.MinZoom = c.z1;
    r.MaxZoom = c.z2;
    r.Folder = fs::temp_directory_path() / "tavra-tile-export-fake";
    map.folder = r.Folder;
    const TTileExportResult result = TTileExport(map).Run(r);
    EXPECT_TRUE(result.Stopped.empty()) << c.name << ": " << result.Stopped;
    EXPECT_EQ(result.Written, ExportTileCount(r)) << c.name;
    EXPECT_EQ(result.Missing, 0) << c.name;
    EXPECT_EQ(static_cast<std::int64_t>(map.saved.size()), result.Written) << c.name;
    for (const auto& [name, times] : map.saved) EXPECT_EQ(times, 1) << c.name << ": " << name;
  }
  fs::remove_all(fs::temp_directory_path() / "tavra-tile-export-fake");
}

TEST_F(TileExportRun, TilesTheMapCannotShowAreReportedUndone) {
  map_.latLimit = 70;  // the map's centre stops at 70 degrees: the northernmost rows never reach the canvas
  TTileExportRequest r;
  r.Lon = 0.5L;
  r.Lat = 84.0L;
  r.MinZoom = 4;
  r.MaxZoom = 5;
  r.Folder = fs::temp_directory_path() / "tavra-tile-export-poles";
  map_.folder = r.Folder;
  const TTileExportResult result = TTileExport(map_).Run(r);
  EXPECT_GT(result.Missing, 0);
  EXPECT_EQ(result.Written + result.Missing, ExportTileCount(r));
  ASSERT_FALSE(result.MissingTiles.empty());
  for (const TTileKey& t : result.MissingTiles) EXPECT_LE(t.Row, 1) << t.Zoom << "/" << t.Column;
  fs::remove_all(r.Folder);
}

TEST_F(TileExportRun, AMapThatNeverFinishesPaintingStopsTheExport) {
  map_.paintWorks = false;
  TTileExportRequest r;
  r.MinZoom = r.MaxZoom = 5;
  r.Folder = fs::temp_directory_path() / "tavra-tile-export-unpainted";
  const TTileExportResult result = TTileExport(map_).Run(r);
  EXPECT_NE(result.Stopped.find("not completely painted"), std::string::npos) << result.Stopped;
  EXPECT_EQ(result.Written, 0);
  EXPECT_EQ(result.Missing, 9);
  EXPECT_TRUE(map_.saved.empty());
}

TEST_F(TileExportRun, AMapDrawnAtAnotherZoomStopsTheExportUnsaved) {
  // The map stays at zoom 5 while it claims to draw zoom 6: no square of it is
  // saved under a zoom-6 name.
  map_.drawnZoomLimit = 5;
  TTileExportRequest r;
  r.Lon = 7.42L;
  r.Lat = 43.73L;
  r.MinZoom = 5;
  r.MaxZoom = 6;
  r.Folder = fs::temp_directory_path() / "tavra-tile-export-clamped";
  map_.folder = r.Folder;
  const TTileExportResult result = TTileExport(map_).Run(r);
  EXPECT_NE(result.Stopped.find("not drawn at the scale of zoom 6"), std::string::npos) << result.Stopped;
  for (const auto& [name, times] : map_.saved)
    EXPECT_EQ(fs::path(name).lexically_relative(r.Folder).begin()->string(), "5") << name;
  EXPECT_GT(result.Missing, 0);
  fs::remove_all(r.Folder);
}

TEST(TileExport, RefusesWhatItCannotExport) {
  struct Case {
    const char* name;
    std::int32_t width, height;
    bool mondial;
    std::int32_t z1, z2;
    std::int32_t lowest, highest;  // the zooms the map draws
    const char* says;
  } cases[] = {
      {"too narrow for one square", 384 + 256 + 100, 2000, false, 10, 12, 0, 20, "too small"},
      {"too low for one square", 2000, 320 + 256 + 60, false, 10, 12, 0, 20, "too small"},
      {"more than 20000 tiles", 3000, 3000, true, 3, 8, 0, 20, "more than the 20000"},
      {"zooms out of order", 3000, 3000, false, 9, 8, 0, 20, "not a range"},
      {"zooms finer than the map draws", 3000, 3000, false, 4, 8, 3, 5,
       "cannot draw zoom 6 to 8 here: the view goes no closer; it draws zooms 3 to 5"},
      {"zooms coarser than the map draws", 3000, 3000, false, 0, 4, 3, 20,
       "cannot draw zoom 0 to 2 here: the view goes no closer; it draws zooms 3 to 20"},
  };
  for (const Case& c : cases) {
    FakeMap map(c.width, c.height);
    map.lowestZoom = c.lowest;
    map.highestZoom = c.highest;
    TTileExportRequest r;
    r.Mondial = c.mondial;
    r.MinZoom = c.z1;
    r.MaxZoom = c.z2;
    r.Folder = "/nowhere";
    try {
      TTileExport(map).Run(r);
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const ETavraException& e) {
      EXPECT_NE(e.Detail().find(c.says), std::string::npos) << c.name << ": " << e.Detail();
    }
    EXPECT_EQ(map.placed, 0) << c.name;
    EXPECT_TRUE(map.saved.empty()) << c.name;
  }
  // The smallest canvas that holds one square is accepted.
  FakeMap smallest(384 + 256 + 100 + 2, 320 + 256 + 60 + 3);
  EXPECT_EQ(CanvasTooSmall(smallest), "");
}

}  // namespace
}  // namespace tavra::viewer::test
