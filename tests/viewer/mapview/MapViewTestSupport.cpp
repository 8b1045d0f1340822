/*
 * Builds what the map view tests run on: packed grid stores, relief tiles, a map on a fake host
 * and comparisons with golden images. A test usually writes a store into its scratch folder, makes
 * it a band, takes an owner carrying that band and the style, and hands the owner to the map.
 * Painting then drives the recording drawer, which turns the draw calls it logs into short strings
 * that tests read back under a mutex. The bands must be set up before the owner is taken, because
 * the owner holds the band set current at that moment.
 */
#include <algorithm>
#include "MapViewTestSupport.h"
#include "support/paths/BuildTreePaths.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "UnitCommune/ImageSat.h"
#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/QrstKey.h"
#include "support/UnitCommune/StoreFixtureSupport.h"
#include "viewer/foundation/style/JosmRules.h"
#include "viewer/layers/relief/JpegLs16Encoder.h"
#include "viewer/layers/relief/MapTileReliefTerre.h"
#include "viewer/layers/relief/ReliefLevels.h"
#include "viewer/layers/relief/ReliefTileFiles.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {

namespace {

// Columns times rows is the capacity, 13 x 12 = 156. The message thrown by WriteGridStore spells
// that number out, so change them together.
constexpr int kGridColumns = 13;
constexpr int kGridRows = 12;

// Names a feature by its tag's index when it has a tag. Without one the line number is used, or
// the area number if the line number is kNoFeatureNumber.
std::string Describe(const TCarOsmFeature& feature) {
  if (feature.Tag != nullptr) return std::to_string(feature.Tag->Idx);
  return std::to_string(feature.Idxline != kNoFeatureNumber ? feature.Idxline : feature.IdxArea);
}

}  // namespace

// The random number in the name keeps test runs that share the temporary directory out of each
// other's folders.
ScratchFolder::ScratchFolder(const std::string& name) {
  std::random_device rd;
  path_ = fs::temp_directory_path() / ("tavra-" + name + "-" + std::to_string(rd()));
  fs::create_directories(path_);
}

// The error code overload drops a failed deletion instead of throwing, since an exception leaving
// a destructor would end the test program.
ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// The tiles share the same bytes and differ only in their key. The count is part of the file name,
// so stores of different sizes can lie in one folder.
fs::path WriteGridStore(const fs::path& folder, int count) {
  if (count > kGridColumns * kGridRows) throw std::invalid_argument("the grid holds at most 156 tiles");
  const auto centre = pbf::ImageSat::DegreesToTile(kViewLon, kViewLat, kGridZoom);
  const std::vector<std::uint8_t> bytes = pbf::store_fixture::MakeTileBytes(pbf::store_fixture::TileSpec{1, 1, {}});
  std::vector<pbf::TPackedTileSource> tiles;
  for (int k = 0; k < count; ++k) {
    // Columns run from 6 left of the centre to 6 right, rows from 6 before it to 5 after. Tile k =
    // 14 gives 14 % 13 = 1 and 14 / 13 = 1, so it sits at centre - 5 in both directions.
    const std::int64_t col = static_cast<std::int64_t>(centre.Column) - kGridColumns / 2 + k % kGridColumns;
    const std::int64_t row = static_cast<std::int64_t>(centre.Row) - kGridRows / 2 + k / kGridColumns;
    tiles.push_back(pbf::TPackedTileSource{pbf::TileToQRST(col, row, kGridZoom), {}, bytes});
  }
  const fs::path store = folder / ("grid-" + std::to_string(count) + ".osmtile.pbf");
  pbf::WritePackedStoreFile(store, std::move(tiles));
  return store;
}

void RecordingDrawer::Record(std::string call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(call));
}

// Returns a copy made under the lock, so a test can walk the list while further calls are being
// recorded.
std::vector<std::string> RecordingDrawer::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::size_t RecordingDrawer::CountStarting(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t n = 0;
  // rfind with start position 0 can match only at the beginning, so a prefix found later in the
  // text does not count.
  for (const auto& c : calls_) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

void RecordingDrawer::DrawPolygon(TTracePoly&, TCarOsmFeature& feature, TosmRelArea* relation, std::int32_t) {
  Record("polygon " + Describe(feature) + (relation != nullptr ? " relation" : ""));
}

void RecordingDrawer::ProjectRelationRings(TTracePoly&, TCarOsmFeature& feature, TosmRelArea&) {
  Record("rings " + Describe(feature));
}

void RecordingDrawer::DrawLines(TTracePoly&, TCarOsmFeature& feature, TLineObjects which, std::int32_t) {
  // Thrown before Record, so a failing call leaves no entry in the list.
  if (!ThrowOnLines.empty()) throw std::runtime_error(ThrowOnLines);
  // Indexed by the value of TLineObjects, so the texts must stay in the order of that enum.
  static constexpr const char* kWhich[] = {"visible", "visible-no-tunnel", "tunnels"};
  Record("lines " + Describe(feature) + " " + kWhich[static_cast<int>(which)]);
}

void RecordingDrawer::DrawBridges(TTracePoly&, std::span<TCarOsmFeature* const>, std::uint16_t rule, std::int32_t,
                                  std::int8_t layer) {
  // to_string promotes the 8-bit layer to int, so layer -1 is written as "-1" and not as a
  // character.
  Record("bridges " + std::to_string(rule) + " layer " + std::to_string(layer));
}

void RecordingDrawer::DrawMaskLine(TTracePoly&, TChainStoreBis&, std::int32_t width) {
  Record("mask " + std::to_string(width));
}

void RecordingDrawer::DrawLineColour(TTracePoly&, TChainStoreBis&, std::uint32_t, std::int32_t) {
  Record("colour line");
}

void RecordingDrawer::DrawChainRange(TTracePoly&, TChainStoreBase&, std::int32_t first, std::int32_t last,
                                     std::uint32_t, std::int32_t) {
  Record("outlines " + std::to_string(first) + ".." + std::to_string(last));
}

void RecordingRelief::Shade(Ttavra& map, TRelief kind) {
  shades.emplace_back(kind, map.TypeRelief);
}

// The counter goes up after the sleep, so a test that reads it sees finished placings only. It is
// atomic so that another thread may read it meanwhile.
void SlowLabels::Place(TLabelMapView&) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ++placed;
}

MapOnFakeHost::MapOnFakeHost(TMapViewOwner owner, std::int32_t width, std::int32_t height) {
  // The host is larger than the visible view by one margin on each side, so width and height given
  // by the test are the visible size.
  host.size = {width + 2 * kCanvasMarginX, height + 2 * kCanvasMarginY};
  map = std::make_unique<Ttavra>(owner);
  auto recording = std::make_unique<RecordingDrawer>();
  // The raw pointer is taken before ownership moves to the map, and it is valid only as long as
  // the map keeps this drawer.
  drawer = recording.get();
  map->SetFeatureDrawer(std::move(recording));
  map->SetHost(&host);
  map->SetTypeProjection(TTypeProjection::TypeMercator);
  map->Resize(host.size.Width, host.size.Height);
  map->AltitudeMax = ZoomAltitude(kMinViewZoom);
  map->Init(ZoomAltitude(kViewZoom), kViewLat, kViewLon);
  map->ScaleToZoom(kViewZoom);
  map->SetCenterLatitude(kViewLat);
  map->SetCenterLongitude(kViewLon);
  map->OSMTileSatON = true;
  map->FOnDoneError = [this](const std::string& text) { errors.push_back(text); };
}

// Detaches the host and destroys the map while the other members still exist. Left to member
// order, errors would go before the map, although the map's error callback writes to it.
MapOnFakeHost::~MapOnFakeHost() {
  map->SetHost(nullptr);
  map.reset();
}

// One deadline covers both the waiting and the repainting. At least one paint happens even when it
// has passed, and the function returns without reporting a timeout.
void PaintUntilLoaded(Ttavra& map) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    while (map.IMapTileOSM().FinLoaded() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The redraw is requested on each round, so a paint that was aborted is started again.
    map.RedrawTavra();
    map.PaintNow();
  } while (map.PaintAborted() && std::chrono::steady_clock::now() < deadline);
}

TMapViewOwner FileModeOwner() {
  TMapViewOwner owner;
  owner.FileMode = true;
  return owner;
}

void GridStoreTest::SetUp() {
  LoadTestStyle(*style, GridStyle());
}

void GridStoreTest::TearDown() {
  UnloadTestStyle(*style);
}

// Makes a new band set instead of changing the old one, so owners taken earlier keep theirs. Call
// Owner after this.
void GridStoreTest::UseStoreAsBand(const fs::path& store, std::size_t band) {
  storeBands = std::make_shared<TZoomBands>();
  for (OSMZoom& b : *storeBands) b.FileUNPbf.clear();
  OSMZoom& record = (*storeBands)[band];
  record.FileUNPbf = store.string();
  record.ModeTile = false;
  record.Mem = false;
  // The index is loaded once the record names the store file, which LoadIndex needs to find it.
  storeBands->LoadIndex(band);
  (*storeBands)[1].AltMinZoom = INT32_MAX;
}

TMapViewOwner GridStoreTest::Owner(TMapViewOwner owner) const {
  owner.Style = style;
  owner.Bands = storeBands;
  return owner;
}

std::vector<TStyleRow> GridStyle(bool boundary, bool coastline) {
  return {TStyleRow{TStyleKind::Line, 12, 0x202020, 0, 2, 3, boundary, coastline}};
}

// Compares packed 0xRRGGBB values with three bytes per pixel and stops at the shorter of the two.
// With slack 2, blue 0xE8 against 0xE5 differs by 3, so the pixel counts.
std::size_t CountDifferentPixels(const TRgbImage& image, const std::vector<std::uint32_t>& expected, int slack) {
  std::size_t different = 0;
  for (std::size_t i = 0; i < expected.size() && i * 3 + 2 < image.Pixels.size(); ++i) {
    const std::uint8_t* p = &image.Pixels[i * 3];
    const int dr = std::abs(static_cast<int>((expected[i] >> 16) & 0xFF) - p[0]);
    const int dg = std::abs(static_cast<int>((expected[i] >> 8) & 0xFF) - p[1]);
    const int db = std::abs(static_cast<int>(expected[i] & 0xFF) - p[2]);
    if (std::max({dr, dg, db}) > slack) ++different;
  }
  return different;
}

// Heights must fit 16 bits after rounding, as they are cast to int16. The result lies at
// folder/row/column_row.binjls, for example LoLa72s/1/2_1.binjls for column 2, row 1.
void WriteReliefTile(const fs::path& root, const std::string& folder, std::int32_t column, std::int32_t row,
                     std::int64_t scale, const std::function<long double(long double x, long double y)>& heightAt) {
  std::vector<std::int16_t> h(kReliefGridCells);
  // The origin is the outer corner of the margin, and y falls as r grows. For column 2, row 1,
  // scale 72: x = (500 - 3) x 72 = 35784 and y = (500 + 3) x 72 = 36216; the next line down lies
  // at 36144.
  const std::int64_t origX = (std::int64_t{column} * kReliefTileSamples - kReliefGridMargin) * scale;
  const std::int64_t origY = ((std::int64_t{row} + 1) * kReliefTileSamples + kReliefGridMargin) * scale;
  for (int r = 0; r < kReliefGridSize; ++r)
    for (int c = 0; c < kReliefGridSize; ++c)
      h[static_cast<std::size_t>(r * kReliefGridSize + c)] =
          static_cast<std::int16_t>(std::lround(heightAt(static_cast<long double>(origX + std::int64_t{c} * scale),
                                                         static_cast<long double>(origY - std::int64_t{r} * scale))));
  // The line above the first row starts near the tile's heights, so residuals stay small.
  const JlsHeader header{kReliefGridSize, kReliefGridSize, 3, 7, 21, 0, 0, 30, 8000, h[0] + 8000};
  // The blocks ahead of the heights: two for 3" geographic and 100 m polar tiles, one otherwise.
  const TTypeProj family = folder.starts_with("PolarN")   ? TTypeProj::PolarN
                           : folder.starts_with("PolarS") ? TTypeProj::PolarS
                                                          : TTypeProj::LoLa;
  const std::vector<std::vector<std::uint8_t>> leading(static_cast<std::size_t>(LeadingBlocks(family, scale)),
                                                       std::vector<std::uint8_t>{0});
  const auto content = MakeBinJlsContent(leading, EncodeJlsBlock(h, header, "relief tile"));
  const fs::path file = root / "TileData" / folder / std::to_string(row) /
                        (std::to_string(column) + "_" + std::to_string(row) + ".binjls");
  fs::create_directories(file.parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

// The ASSERT lines leave this function only; the calling test goes on. An empty
// TAVRA_UPDATE_GOLDENS counts as unset, and after an update the new file is still read back and
// compared.
void ExpectMatchesGolden(const TRgbImage& image, const fs::path& golden, double maxShare, int slack) {
  const char* update = std::getenv("TAVRA_UPDATE_GOLDENS");
  if (update != nullptr && *update != '\0') {
    fs::create_directories(golden.parent_path());
    WriteRgbPng(image, golden);
  }
  ASSERT_TRUE(fs::exists(golden)) << golden << " is missing (TAVRA_UPDATE_GOLDENS=1 writes it)";
  std::int32_t w = 0, h = 0;
  const std::vector<std::uint32_t> expected = ReadPngRgb(golden, w, h);
  ASSERT_EQ(w, image.Width);
  ASSERT_EQ(h, image.Height);
  const std::size_t different = CountDifferentPixels(image, expected, slack);
  // At 640 x 480 the default share of 0.001 allows 307 of 307200 pixels to differ.
  EXPECT_LE(static_cast<double>(different), maxShare * static_cast<double>(expected.size()))
      << different << " of " << expected.size() << " pixels differ from " << golden;
  // Something was drawn: more than a background.
  std::size_t background = 0;
  // Counts exact background pixels in the golden, not in the image, so a nearly blank golden fails
  // even when the image matches it.
  for (std::size_t i = 0; i < expected.size(); ++i) background += (expected[i] == 0xF1EEE8u) ? 1 : 0;
  EXPECT_LT(background, expected.size() * 9 / 10);
}

TRenderRequest ReliefViewRequest(const std::filesystem::path& root, TRelief relief, long double lon, long double lat,
                                 std::int32_t zoom, TTypeProjection projection, std::int32_t width,
                                 std::int32_t height) {
  TRenderRequest request;
  request.Lon = lon;
  request.Lat = lat;
  request.Zoom = zoom;
  request.Projection = projection;
  request.Width = width;
  request.Height = height;
  request.Labels = false;
  request.Relief = relief;
  request.ReliefRoot = root;
  request.Timeout = std::chrono::milliseconds(120'000);
  return request;
}

}  // namespace tavra::viewer::test
