// Fixtures of the map view tests: packed stores of many small tiles written by
// our own store writer, a drawer that records what the passes ask for, layers
// that record how the draw cycle calls them, and a map control on a fake
// window.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/foundation/base/MapTestSupport.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/TestStyle.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/mapview/ViewImage.h"

namespace tavra::viewer::test {

// The view every pass test uses: Monaco at zoom 14, 1280 x 960 visible.
inline constexpr long double kViewLon = 7.42L;
inline constexpr long double kViewLat = 43.73L;
inline constexpr std::int32_t kViewZoom = 14;
inline constexpr std::int32_t kViewWidth = 1280;
inline constexpr std::int32_t kViewHeight = 960;
// The monaco views drawn against committed images: centre and visible size.
inline constexpr long double kMonacoLon = 7.4200L;
inline constexpr long double kMonacoLat = 43.7350L;
inline constexpr std::int32_t kMonacoWidth = 640;
inline constexpr std::int32_t kMonacoHeight = 480;
// Keys of the grid stores: zoom-16 tiles around the view's centre.
inline constexpr int kGridZoom = 16;

// A temporary folder removed when the object goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name);
  ~ScratchFolder();
  const std::filesystem::path& Path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes a packed store of `count` zoom-16 tiles (13 x 12 around the view's
// centre, row by row) each holding one node and one way of line feature 12.
std::filesystem::path WriteGridStore(const std::filesystem::path& folder, int count);

// One call of a drawer, e.g. "lines 12 visible-no-tunnel".
class RecordingDrawer final : public TFeatureDrawer {
 public:
  void DrawPolygon(TTracePoly&, TCarOsmFeature& feature, TosmRelArea* relation, std::int32_t zoom) override;
  void ProjectRelationRings(TTracePoly&, TCarOsmFeature& feature, TosmRelArea&) override;
  void DrawLines(TTracePoly&, TCarOsmFeature& feature, TLineObjects which, std::int32_t zoom) override;
  void DrawBridges(TTracePoly&, std::span<TCarOsmFeature* const>, std::uint16_t rule, std::int32_t,
                   std::int8_t layer) override;
  void DrawMaskLine(TTracePoly&, TChainStoreBis&, std::int32_t width) override;
  void DrawLineColour(TTracePoly&, TChainStoreBis&, std::uint32_t, std::int32_t) override;
  void DrawChainRange(TTracePoly&, TChainStoreBase&, std::int32_t first, std::int32_t last, std::uint32_t,
                      std::int32_t) override;
  std::int32_t WidestStroke(const TMapStyle&, std::int32_t) const override { return 3; }

  std::vector<std::string> Calls() const;
  std::size_t CountStarting(const std::string& prefix) const;
  // DrawLines raises this text when set.
  std::string ThrowOnLines;

 private:
  void Record(std::string call);
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// A relief layer that records the shading asked for and the map's relief variant at that moment.
class RecordingRelief final : public TNoRelief {
 public:
  void TestLandSea(Ttavra&, bool& land, bool& sea) override { land = sea = true; }
  void Shade(Ttavra& map, TRelief kind) override;
  std::vector<std::pair<TRelief, TRelief>> shades;  // (asked, the map's TypeRelief)
};

// A label layer whose placing takes a while and says when it has finished.
class SlowLabels final : public TLabelLayer {
 public:
  void Place(TLabelMapView&) override;
  void Compose(TLabelMapView&) override { ++composed; }
  void DrawSymbols(TLabelMapView&) override {}
  void ClearQueues() override {}
  void ZoomChanged() override { ++zoomChanges; }
  std::atomic<int> placed{0};
  int composed = 0;
  int zoomChanges = 0;
};

// A map control on a fake window, showing the pass tests' view in Mercator.
struct MapOnFakeHost {
  explicit MapOnFakeHost(TMapViewOwner owner = {}, std::int32_t width = kViewWidth, std::int32_t height = kViewHeight);
  ~MapOnFakeHost();
  RecordingDrawer& Drawer() { return *drawer; }

  FakeHost host;
  std::unique_ptr<Ttavra> map;
  RecordingDrawer* drawer = nullptr;  // owned by the map
  std::vector<std::string> errors;
};

// An owner whose store file is open as the file band.
TMapViewOwner FileModeOwner();

// Tests on grid stores: the grid style loaded, bands of the test's own, a scratch folder.
class GridStoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The test's bands made anew as the program starts them (no root), band
  // `band` indexing the store file (band 0: opened as the file band); band 1
  // takes every altitude.
  void UseStoreAsBand(const std::filesystem::path& store, std::size_t band);
  // `owner` with the grid style to draw with and the test's bands.
  TMapViewOwner Owner(TMapViewOwner owner = {}) const;
  ScratchFolder folder{"mapview"};
  std::shared_ptr<TMapStyle> style = std::make_shared<TMapStyle>();
  std::shared_ptr<TZoomBands> storeBands = std::make_shared<TZoomBands>();
};

// Paints until no tile is loading any more (or 30 seconds pass: sanitizer builds are slow).
void PaintUntilLoaded(Ttavra& map);

// Pixels of the image that differ from the expected 0xRRGGBB pixels by more
// than `slack` in some channel (the sizes must match).
std::size_t CountDifferentPixels(const TRgbImage& image, const std::vector<std::uint32_t>& expected, int slack);

// Writes a lossless relief tile below root/TileData/<folder> ("LoLa72s",
// "PolarN1600M"): sample (r, c) of tile (column, row) lies at x = (column x
// 250 - 3 + c) s, y = ((row + 1) x 250 + 3 - r) s, s the spacing (global
// units or polar metres), and holds heightAt(x, y) rounded to whole metres.
void WriteReliefTile(const std::filesystem::path& root, const std::string& folder, std::int32_t column,
                     std::int32_t row, std::int64_t scale,
                     const std::function<long double(long double x, long double y)>& heightAt);

// The image against the committed golden file (TAVRA_UPDATE_GOLDENS=1 writes
// it anew): at most `maxShare` of the pixels differ by more than `slack` in a
// channel, and the golden holds more than the background.
void ExpectMatchesGolden(const TRgbImage& image, const std::filesystem::path& golden, double maxShare = 0.001,
                         int slack = 2);

// A view of the relief of `root` alone (no OSM layer, no labels), with the
// generous timeout of a relief whose tiles a busy machine decodes slowly.
TRenderRequest ReliefViewRequest(const std::filesystem::path& root, TRelief relief, long double lon, long double lat,
                                 std::int32_t zoom, TTypeProjection projection, std::int32_t width,
                                 std::int32_t height);

// A style of one line rule for feature 12 (the grid stores' ways) with the given special kind.
std::vector<TStyleRow> GridStyle(bool boundary = false, bool coastline = false);

}  // namespace tavra::viewer::test
