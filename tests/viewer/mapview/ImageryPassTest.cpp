// The imagery pass on a map control: tiles whose every pixel encodes its own
// global Web-Mercator pixel are read from the imagery cache and drawn on
// Mercator, plate carree and the globe; each drawn pixel must encode the
// pixel that the plain Web-Mercator formulas give for the position it shows.
#include "viewer/mapview/ImageryPass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

#include "ImageryTileSupport.h"
#include "MapViewTestSupport.h"
#include "UnitCommune/ImageSat.h"
#include "platform/LoopbackHttpServer.h"
#include "platform/Numeric.h"
#include "support/TestFolders.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/base/MapTestSupport.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/mapview/ViewImage.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;
using namespace imagery_test;

// The map's background in every view that Open sets up. The checks tell the pass's pixels from the
// rest by the top byte: zero means drawn by the pass, anything else is skipped or fails. No drawn
// colour can equal this one, so a hole in the imagery shows up as a wrong pixel in the exact
// comparisons.
constexpr std::uint32_t kUntouched = 0xFF123456u;  // tag byte 0xFF: never written by the pass
// The canvas size, given both to the fake host and to Resize. At 256 pixels a tile, a view at a
// tile zoom's exact scale spans under 2.4 tiles across and 1.6 down, which decides how many tiles
// the tests must put in the cache.
constexpr std::int32_t kWidth = 600, kHeight = 400;
// One radian in global units: the globe's radius is the scale times this.
constexpr long double kRadianUnits = 309397230.0L;

// Writes coded PNG tiles of `zoom` into the imagery cache of SRC_OSM.
void WriteCodedCache(const fs::path& cache, int zoom, std::int64_t col0, std::int64_t col1, std::int64_t row0,
                     std::int64_t row1) {
  // Tiles per side at this zoom. Both ranges are inclusive and are cut to 0 .. n - 1, so callers
  // may pass a centre tile plus or minus a margin without caring about the world's edge: at zoom
  // 3, columns -2 .. 9 become 0 .. 7. A range never wraps over the 180th meridian; a view across
  // it needs the whole row written.
  const std::int64_t n = std::int64_t{1} << zoom;
  for (std::int64_t x = std::max<std::int64_t>(col0, 0); x <= std::min(col1, n - 1); ++x)
    for (std::int64_t y = std::max<std::int64_t>(row0, 0); y <= std::min(row1, n - 1); ++y) {
      // The name and the path come from the viewer's own helpers, so the tests repeat nothing of
      // the cache's layout.
      const auto name = UrlTileSat(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                                   static_cast<std::uint8_t>(zoom), MapSat::SRC_OSM, {})
                            .Name;
      WriteBytes(SatCacheFile(cache, MapSat::SRC_OSM, static_cast<std::uint8_t>(zoom), name), CodedTilePng(x, y, zoom));
    }
}

// The global pixel of a position at `zoom` by the plain formulas.
void PlainGlobalPixel(const TCoordLL& ll, int zoom, long double& x, long double& y) {
  // The world's side in pixels, 8192 at zoom 5.
  const long double size = 256.0L * std::pow(2.0L, zoom);
  // A view across the 180th meridian can give longitudes past 180 degrees; they are brought back
  // to -180 .. 180, the upper end excluded, so x stays below size. For example 181 becomes -179.
  long double lon = static_cast<long double>(ll.XLo) / kUnitsPerDegree;
  while (lon >= 180) lon -= 360;
  while (lon < -180) lon += 360;
  // Latitude in radians. y runs from the north down: the equator gives asinh(0) = 0 and so half of
  // size, 4096 at zoom 5. Nothing is clamped, so a latitude beyond the Mercator square gives a y
  // outside 0 .. size.
  const long double lat = static_cast<long double>(ll.YLa) / kUnitsPerDegree * std::numbers::pi_v<long double> / 180;
  x = (lon + 180) / 360 * size;
  y = (1 - std::asinh(std::tan(lat)) / std::numbers::pi_v<long double>) / 2 * size;
}

// The position of global pixel position (x, y) at `zoom` by the plain formulas.
TCoordLL PlainPosition(long double x, long double y, int zoom) {
  // The inverse of PlainGlobalPixel, kept in floating point until the final rounding, so that a
  // texel's centre (a half pixel) can be passed in. Pixel 4352 at zoom 5 gives 4352 / 8192 * 360 -
  // 180 = 11.25 degrees.
  const long double size = 256.0L * std::pow(2.0L, zoom);
  const long double lon = x / size * 360 - 180;
  const long double lat = std::atan(std::sinh(std::numbers::pi_v<long double> * (1 - 2 * y / size))) * 180 /
                          std::numbers::pi_v<long double>;
  return {platform::RoundEven32(lon * kUnitsPerDegree), platform::RoundEven32(lat * kUnitsPerDegree)};
}

// a - b on the coding ring, in -2048 .. 2047.
std::int64_t SignedRing(std::int64_t a, std::int64_t b) {
  // The remainder of a negative number is negative in C++, hence the second addition and
  // remainder. With a ring of 4096, a = 1 and b = 4095 give 2, and a = 4095 and b = 1 give 4094,
  // which the next line turns into -2. b may be a full global pixel; only its remainder counts.
  std::int64_t d = ((a - b) % kPixelCodeModulo + kPixelCodeModulo) % kPixelCodeModulo;
  return d >= kPixelCodeModulo / 2 ? d - kPixelCodeModulo : d;
}

// Drives a real map control through one view: a test fills the cache folder with WriteCodedCache,
// calls Open, then PaintAll, then reads the canvas. The tiles must be there before painting, as
// the source has no server to fall back on. The map refers to host_ and owns the pass, so host_ is
// declared before map_ and pass_ may be used only while that map and its layer live.
class ImageryPassView : public ::testing::Test {
 protected:
  // A fresh folder each time, so no tile of an earlier test or case can be read. Tests that loop
  // over cases call TearDown and SetUp themselves for that reason.
  void SetUp() override { folder_ = testing::FreshTestFolder("imagerypass"); }
  void TearDown() override {
    // Tests that run only the render tool never open a map, hence the check. The host is detached
    // before the map goes.
    if (map_) map_->SetHost(nullptr);
    map_.reset();
  }

  // A map control with nothing but the imagery layer, centred on (lon, lat) at `zoom`'s exact scale.
  void Open(TTypeProjection projection, int zoom, long double lon, long double lat, bool cross180 = false) {
    // Labels are off and the background is the sentinel, so that only the imagery leaves pixels
    // with a zero tag byte, apart from the globe's own background and outline, which
    // CheckDrawnPixels leaves out.
    TMapViewOwner owner;
    owner.Labels = false;
    owner.FlatBackground = kUntouched;
    host_.size = {kWidth, kHeight};
    map_ = std::make_unique<Ttavra>(owner);
    map_->SetHost(&host_);
    map_->SetTypeProjection(projection);
    map_->MercatorCross180 = cross180;
    map_->Resize(kWidth, kHeight);
    // The limits are opened to the whole range of altitudes before Init asks for one.
    map_->AltitudeMax = ZoomAltitude(kMinViewZoom);
    map_->AltitudeMin = 0;
    map_->Init(ZoomAltitude(zoom), lat, lon);
    // Init takes an altitude, which stands for a whole band of scales; ScaleToZoom then sets the
    // scale at which one tile pixel is one screen pixel. The centre is given again after the scale
    // has changed.
    map_->ScaleToZoom(zoom);
    map_->SetCenterLatitude(lat);
    map_->SetCenterLongitude(lon);
    // With the OSM and relief layers off, no other layer paints over the imagery or keeps the view
    // unfinished.
    map_->OSMTileSatON = false;
    map_->ReliefTileON = false;
    map_->Affich_Maps = true;
    TImageryLoadSettings settings;
    // The same folder name that the tests pass to WriteCodedCache; the two must stay equal or no
    // tile is found.
    settings.CacheFolder = (folder_ / "CACHE_Tavra").string();
    auto pass = std::make_unique<TImageryPass>(settings);
    pass->SrcSat = MapSat::SRC_OSM;
    // Taken before the move: the map's layers own the pass from here on, and pass_ only looks at
    // it.
    pass_ = pass.get();
    map_->Layers().Imagery = std::move(pass);
  }
  // Paints until the imagery is complete.
  void PaintAll() {
    // A paint asks for the tiles it lacks, and waiting for the tasks lets the next paint draw
    // them. The flag is read straight after the paint, before any waiting, so it speaks of what is
    // on the canvas. The bound turns a pass that never completes into a failure instead of a hang.
    for (int i = 0; i < 200; ++i) {
      map_->RedrawTavra();
      map_->PaintNow();
      if (map_->TileSatComplet) return;
      pass_->Tiles().WaitForTasks();
    }
    FAIL() << "the imagery never completed";
  }
  // Checks every drawn pixel against the plain formulas; returns how many were drawn.
  long CheckDrawnPixels(std::int64_t tolerance, bool globe) {
    // Works back from the screen: each drawn pixel is turned into a position, the position into
    // the global pixel expected there, and that is compared with the global pixel its colour
    // encodes. A count of zero means that nothing was tested, so the caller must check the result
    // too.
    const TTavraCanvas& canvas = map_->GlobeCanvas();
    // The zoom that the pass really drew, which need not be the view's; the expected pixels must
    // be computed at that one.
    const int zoom = pass_->LastZoom();
    long drawn = 0, wrong = 0;
    for (std::int32_t y = 1; y + 1 < canvas.CanvasHeight(); ++y)
      for (std::int32_t x = 1; x + 1 < canvas.CanvasWidth(); ++x) {
        const std::uint32_t pixel = canvas.MapPixel(x, y);
        if ((pixel >> 24) != 0 || pixel == kGlobeBackground) continue;  // not drawn by the pass
        TCoordLL ll;
        // A place on the canvas that shows no point of the earth has nothing to compare.
        if (!map_->Projection().DeviceXYToLL(x, y, ll)) continue;
        if (globe) {  // the globe's outline is drawn over the rim
          const TTavraProjection& p = map_->Projection();
          // The globe's radius in pixels. Pixels less than 4 inside the rim are left out as well
          // as those beyond it.
          const long double r = p.ScaleFactor() * kRadianUnits;
          const long double dx = x - static_cast<long double>(p.XOrigin());
          const long double dy = y - static_cast<long double>(p.YOrigin());
          if (std::hypot(dx, dy) > r - 4) continue;
        }
        ++drawn;
        long double gx = 0, gy = 0;
        PlainGlobalPixel(ll, zoom, gx, gy);
        const TCodedPixel got = DecodeGlobalPixel(pixel & 0xFFFFFF);
        const auto ex = static_cast<std::int64_t>(std::floor(gx)), ey = static_cast<std::int64_t>(std::floor(gy));
        // Codes repeat every kPixelCodeModulo pixels, so the distance is taken round the ring:
        // codes 4095 and 0 are 1 apart, not 4095.
        bool near = RingDistance(got.X, ex) <= tolerance && RingDistance(got.Y, ey) <= tolerance;
        // The code is turned back into a full global pixel by taking the one nearest to the
        // expected pixel. With ex = 5000 and a code of 905, SignedRing gives 1, so the texel is
        // 5001 and its centre 5001.5. That centre is projected back to the screen and must fall
        // within the tolerance there.
        if (!near) {
          // Where texels are smaller than pixels (the globe towards the poles) the
          // tolerance holds in pixels: the drawn texel's centre lies near the pixel.
          const long double tx = ex + SignedRing(got.X, ex) + 0.5L, ty = ey + SignedRing(got.Y, ey) + 0.5L;
          TPointXY at;
          map_->Projection().CoordLL2XY(PlainPosition(tx, ty, zoom), at);
          near = std::abs(at.X - x) <= tolerance && std::abs(at.Y - y) <= tolerance;
        }
        if (!near) {
          // Only the first five wrong pixels are described; all of them are counted.
          if (++wrong <= 5)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") shows " << got.X << ", " << got.Y << " for "
                          << ex % kPixelCodeModulo << ", " << ey % kPixelCodeModulo;
        }
      }
    EXPECT_EQ(wrong, 0);
    return drawn;
  }

  fs::path folder_;
  test::FakeHost host_;
  std::unique_ptr<Ttavra> map_;
  TImageryPass* pass_ = nullptr;
};

TEST_F(ImageryPassView, MercatorAtATileZoomsScaleShowsTheSourcePixelsExactly) {
  // At zoom 5 the corner of tile column 17 and row 12 is global pixel (4352, 3072), at longitude
  // 11.25.
  constexpr int kZoom = 5;
  // A tile corner under the canvas centre: every tile corner falls on a whole pixel.
  const long double lon = pbf::ImageSat::PixelColToLon(256.0L * 17, kZoom);
  const long double lat = pbf::ImageSat::PixelRowToLat(256.0L * 12, kZoom);
  // The view reaches 300 pixels to each side of the corner and 200 up and down, so it needs
  // columns 15 to 18 and rows 11 and 12; the rest is margin.
  WriteCodedCache(folder_ / "CACHE_Tavra", kZoom, 14, 20, 9, 15);
  Open(TTypeProjection::TypeMercator, kZoom, lon, lat);
  PaintAll();
  ASSERT_EQ(pass_->LastZoom(), kZoom);
  const TTavraCanvas& canvas = map_->GlobeCanvas();
  TPointXY corner;
  map_->Projection().CoordLL2XY(
      TCoordLL{platform::RoundEven32(lon * kUnitsPerDegree), platform::RoundEven32(lat * kUnitsPerDegree)}, corner);
  // Every pixel of the visible part is drawn; any pixel drawn is its source pixel.
  const TRect visible = map_->Projection().View.VisibleRect;
  // Inside the visible part, whose right and bottom bounds are excluded, an undrawn pixel fails,
  // since the sentinel is never the expected colour. Outside it a pixel may be missing, but a
  // drawn one must still be right.
  long wrong = 0;
  for (std::int32_t y = 0; y < canvas.CanvasHeight(); ++y)
    for (std::int32_t x = 0; x < canvas.CanvasWidth(); ++x) {
      const bool inside = x >= visible.Left && x < visible.Right && y >= visible.Top && y < visible.Bottom;
      if (!inside && (canvas.MapPixel(x, y) >> 24) != 0) continue;
      // One screen pixel is one source pixel here, so the offset from the corner carries over: 3
      // right of it and 2 above must show global pixel (4355, 3070).
      const std::uint32_t expected = GlobalPixelColour(256 * 17 + x - corner.X, 256 * 12 + y - corner.Y);
      if (canvas.MapPixel(x, y) != expected && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << std::hex << canvas.MapPixel(x, y) << " not "
                      << expected;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(ImageryPassView, OutlinesFollowTheDrawnTilesEdgesAndNameTheirTiles) {
  constexpr int kZoom = 5;
  const long double lon = pbf::ImageSat::PixelColToLon(256.0L * 17, kZoom);
  const long double lat = pbf::ImageSat::PixelRowToLat(256.0L * 12, kZoom);
  WriteCodedCache(folder_ / "CACHE_Tavra", kZoom, 14, 20, 9, 15);
  Open(TTypeProjection::TypeMercator, kZoom, lon, lat);
  // Set before painting, as the outlines are made and drawn along with the imagery.
  map_->Tcontour = Type_Contour::TContourSat;
  PaintAll();
  const auto& outlines = pass_->SatOutlines();
  ASSERT_FALSE(outlines.empty());
  for (const TSatOutline& o : outlines) {
    EXPECT_EQ(o.Zoom, kZoom);
    EXPECT_NE(o.Fichier.find(SatQrstKey(o.ColX, o.RowY, kZoom)), std::string::npos);
  }
  // The outlines of the tiles west and east of the centre meet on its column, in blue.
  TPointXY corner;
  map_->Projection().CoordLL2XY(
      TCoordLL{platform::RoundEven32(lon * kUnitsPerDegree), platform::RoundEven32(lat * kUnitsPerDegree)}, corner);
  const TRect visible = map_->Projection().View.VisibleRect;
  int blue = 0;
  // The line may fall one pixel to either side of the corner's column. The break counts a row
  // once, however many of its three pixels are blue, so the total can be compared with the number
  // of rows.
  for (std::int32_t y = visible.Top; y < visible.Bottom; ++y)
    for (std::int32_t dx = -1; dx <= 1; ++dx)
      if ((map_->GlobeCanvas().MapPixel(corner.X + dx, y) & 0xFFFFFF) == (kSatOutlineColour & 0xFFFFFF)) {
        ++blue;
        break;
      }
  EXPECT_GT(blue, (visible.Bottom - visible.Top) * 9 / 10);
  // A tile of 11.25 degrees: a point every 5 degrees along each edge, closed.
  const TSatOutline tile{3, 0, 0, "", 0, 10 * kUnitsPerDegree, 45 * kUnitsPerDegree / 4, 0};
  const std::vector<TCoordLL> ring = SatOutlineRing(tile);
  // Each edge gives its starting corner and the steps before its end; the end belongs to the next
  // edge. The 11.25 degree edges give points at 0, 5 and 10, the 10 degree edges at 0 and 5, and
  // the last point repeats the first: 11 in all.
  EXPECT_EQ(ring.size(), 3u + 2u + 3u + 2u + 1u);
  EXPECT_EQ(ring.front(), ring.back());
}

TEST_F(ImageryPassView, EveryDrawnPixelShowsItsOwnPlaceOnEachProjection) {
  struct Case {
    const char* name;
    TTypeProjection projection;
    int zoom;
    long double lon, lat;
    bool cross;
    std::int64_t tolerance;
  };
  const Case cases[] = {
      {"plate carree", TTypeProjection::TypeCartesian, 5, 12.3L, 41.9L, false, 1},
      {"mercator across 180", TTypeProjection::TypeMercator, 4, 179.5L, -17.0L, true, 1},
      {"globe", TTypeProjection::TypeSpherical, 3, 20.0L, 30.0L, false, 2},
      {"globe zoom 6", TTypeProjection::TypeSpherical, 6, -70.0L, -33.0L, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's own SetUp has already run for the first case, and its TearDown runs again
    // after the last; both bear being called twice.
    TearDown();
    SetUp();
    const std::int64_t n = std::int64_t{1} << c.zoom;
    const auto cx = static_cast<std::int64_t>((c.lon + 180) / 360 * n);
    // Up to zoom 4 the whole world is cheap, 256 tiles at zoom 4, and covers the view across the
    // 180th meridian. Deeper zooms get 9 by 9 tiles round the centre. The zoom below is written
    // too, because the pass may choose it: LastZoom tells which was drawn.
    if (c.zoom <= 4) {
      WriteCodedCache(folder_ / "CACHE_Tavra", c.zoom, 0, n - 1, 0, n - 1);
      WriteCodedCache(folder_ / "CACHE_Tavra", c.zoom - 1, 0, n / 2 - 1, 0, n / 2 - 1);
    } else {
      for (int z : {c.zoom - 1, c.zoom}) {
        const std::int64_t m = std::int64_t{1} << z;
        const auto x = static_cast<std::int64_t>((c.lon + 180) / 360 * m);
        const long double phi = c.lat * std::numbers::pi_v<long double> / 180;
        const auto y =
            static_cast<std::int64_t>((1 - std::asinh(std::tan(phi)) / std::numbers::pi_v<long double>) / 2 * m);
        WriteCodedCache(folder_ / "CACHE_Tavra", z, x - 4, x + 4, y - 4, y + 4);
      }
    }
    (void)cx;
    Open(c.projection, c.zoom, c.lon, c.lat, c.cross);
    PaintAll();
    const long drawn = CheckDrawnPixels(c.tolerance, c.projection == TTypeProjection::TypeSpherical);
    // At least 12,000 of the 240,000 pixels must have been compared; without this a pass that
    // draws nothing would succeed.
    EXPECT_GT(drawn, kWidth * kHeight / 20) << "imagery zoom " << pass_->LastZoom();
  }
}

// The visible part (colour bytes only: the tag byte is masked) against a
// committed image; TAVRA_UPDATE_GOLDENS=1 writes it. Exact: the tiles are
// generated and nothing else is drawn.
void ExpectMatchesGolden(const TRgbImage& image, const std::string& name) {
  const fs::path golden = fs::path(::tavra::test::TestDataDir()) / "mapview" / ("imagery-" + name + ".png");
  const char* update = std::getenv("TAVRA_UPDATE_GOLDENS");
  // The new image is then read back and compared like any other, so an updating run checks what it
  // wrote. A variable that is set but empty does not update.
  if (update != nullptr && *update != '\0') WriteRgbPng(image, golden);
  ASSERT_TRUE(fs::exists(golden)) << golden << " is missing (TAVRA_UPDATE_GOLDENS=1 writes it)";
  std::int32_t w = 0, h = 0;
  const std::vector<std::uint32_t> expected = test::ReadPngRgb(golden, w, h);
  // The sizes must agree before the loop, which uses one index for both images.
  ASSERT_EQ(w, image.Width);
  ASSERT_EQ(h, image.Height);
  long different = 0;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
      const std::uint8_t* p = &image.Pixels[i * 3];
      const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      different += rgb != expected[i] ? 1 : 0;
    }
  EXPECT_EQ(different, 0) << "pixels differ from " << golden;
}

TEST_F(ImageryPassView, ViewsMatchTheirCommittedImages) {
  struct Case {
    const char* name;
    TTypeProjection projection;
    int zoom;
    long double lon, lat;
    bool outlines;
  };
  const Case cases[] = {
      {"mercator-outlines", TTypeProjection::TypeMercator, 4, 179.5L, -17.0L, true},
      {"plate", TTypeProjection::TypeCartesian, 4, 12.3L, 41.9L, false},
      {"globe", TTypeProjection::TypeSpherical, 3, 20.0L, 30.0L, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The whole world at both zooms, so that no view has a hole and the images do not depend on
    // which of the two is drawn for want of a tile.
    const std::int64_t n = std::int64_t{1} << c.zoom;
    WriteCodedCache(folder_ / "CACHE_Tavra", c.zoom, 0, n - 1, 0, n - 1);
    WriteCodedCache(folder_ / "CACHE_Tavra", c.zoom - 1, 0, n / 2 - 1, 0, n / 2 - 1);
    Open(c.projection, c.zoom, c.lon, c.lat);
    if (c.outlines) map_->Tcontour = Type_Contour::TContourSat;
    PaintAll();
    ExpectMatchesGolden(VisibleRgb(map_->GlobeCanvas()), c.name);
  }
}

TEST_F(ImageryPassView, TheRenderToolDrawsImageryFromTheCacheBesideAStore) {
  const fs::path store = test::WriteGridStore(folder_, 1);
  // The store holds a tile at the view's centre; the imagery gets 5 by 5 tiles round the same
  // place. No option names the cache: the tool has to find CACHE_Tavra beside the store.
  const auto centre = pbf::ImageSat::DegreesToTile(test::kViewLon, test::kViewLat, test::kGridZoom);
  WriteCodedCache(folder_ / "CACHE_Tavra", test::kGridZoom, centre.Column - 2, centre.Column + 2, centre.Row - 2,
                  centre.Row + 2);
  const fs::path out = folder_ / "map.png";
  const std::string command = ::tavra::test::ShellQuoted(::tavra::test::BuiltProgram("tavra-render")) + " " +
                              ::tavra::test::ShellQuoted(store) + " 7.42 43.73 16 mercator 64 48 " +
                              ::tavra::test::ShellQuoted(out) + " --no-labels";
  const auto run = ::tavra::test::RunToolCommand(command + " --imagery osm --outlines sat");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  std::int32_t w = 0, h = 0;
  const std::vector<std::uint32_t> pixels = test::ReadPngRgb(out, w, h);
  ASSERT_EQ(w * h, 64 * 48);
  // Counts pixels still in the map's plain background colour; fewer than 307 of the 3072 may
  // remain.
  long background = 0;
  for (const std::uint32_t p : pixels) background += p == 0xF1EEE8u ? 1 : 0;
  EXPECT_LT(background, 64 * 48 / 10) << "the imagery covers the map";
  // An unknown source is a usage error with exit code 2, apart from the 1 that the tool returns
  // when tiles fail.
  const auto bad = ::tavra::test::RunToolCommand(command + " --imagery bing");
  EXPECT_EQ(bad.exitCode, 2) << bad.out;
  EXPECT_NE(bad.out.find("--imagery needs osm, google or msve"), std::string::npos) << bad.out;
}

// A relief or imagery layer that cannot draw a tile of the view leaves it
// one colour: the render tool names the layer, the tile and the reason on
// stderr and fails, as for the OSM tiles.
TEST_F(ImageryPassView, TheRenderToolSaysWhichLayerFailedAndWhy) {
  const fs::path store = test::WriteGridStore(folder_, 1);
  testing::LoopbackHttpServer server;  // it has no tile: 404
  const fs::path out = folder_ / "map.png";
  const std::string command = ::tavra::test::ShellQuoted(::tavra::test::BuiltProgram("tavra-render")) + " " +
                              ::tavra::test::ShellQuoted(store) + " 7.42 43.73 16 mercator 64 48 " +
                              ::tavra::test::ShellQuoted(out) + " --no-labels --timeout 60";
  struct Case {
    const char* name;
    const char* settings;  // the settings file beside the store
    std::string options;
    const char* said;
  };
  const Case cases[] = {
      {"imagery, nothing cached, no server", "", " --imagery osm", ": not in the cache, and the source has no server"},
      {"imagery, the server has no tile", "ImageryServerOSM=", " --imagery osm", "HTTP status 404"},
      {"relief, nothing cached, no server", "", " --relief grey --relief-root " + ::tavra::test::ShellQuoted(folder_),
       ": no tile-data server for "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(folder_ / "StartData");
    // Opening the stream empties the file, so a server named by one case is gone in the next. A
    // case with settings gives only the key, and the loopback server's address is added after it;
    // the others leave a blank line and so no server.
    std::ofstream(folder_ / "StartData" / "Settings.txt")
        << c.settings << (*c.settings != '\0' ? server.Url("") : std::string()) << "\n";
    // The case's name up to its comma is the layer's name in the expected messages ("imagery,
    // nothing cached, no server" gives "imagery"), so a new case must start with the layer's name.
    const std::string layer = std::string(c.name).substr(0, std::string(c.name).find(','));
    const auto run = ::tavra::test::RunToolCommand(command + c.options);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("tavra-render: " + layer + " tile "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" " + layer + " tile(s) of the view failed; the " + layer + " layer of "), std::string::npos)
        << run.out;
  }
}

// Layers that say how many of their tile downloads are in flight.
class TDownloadingImagery final : public TImageryLayer {
 public:
  // Draws nothing and returns false, standing for a layer whose tiles are still on their way.
  bool Draw(Ttavra&) override { return false; }
  std::int32_t DownloadsInFlight() const override { return 3; }
};
class TDownloadingRelief final : public TNoRelief {
 public:
  std::int32_t DownloadsInFlight() const override { return 2; }
};

TEST_F(ImageryPassView, AnUnfinishedPaintCountsTheDownloadsInFlightOfEveryTileLayer) {
  Open(TTypeProjection::TypeMercator, 6, 7.42L, 43.74L);
  map_->Layers().Imagery = std::make_unique<TDownloadingImagery>();
  map_->Layers().Relief = std::make_unique<TDownloadingRelief>();
  // Replacing the layer destroyed the pass that Open had made, so the pointer to it must go too.
  pass_ = nullptr;
  map_->RedrawTavra();
  map_->PaintNow();
  EXPECT_TRUE(map_->PasFini);
  // 3 from the imagery and 2 from the relief. The counts differ, so a total of 3 or 2 would tell
  // which layer was left out.
  EXPECT_EQ(map_->TotalLoadHTTP, 5);  // no OSM download: the OSM layer is off
}

TEST(ImageryTriangles, TrianglesWithoutHeightOrWidthDrawNothing) {
  // Declared before the map, so that it outlives it.
  test::FakeHost host;
  TMapViewOwner owner;
  owner.Labels = false;
  Ttavra map(owner);
  map.SetHost(&host);
  map.Resize(64, 64);
  TTavraCanvas& canvas = map.GlobeCanvas();
  canvas.FillMap(kUntouched);
  std::vector<std::uint8_t> texels(kSatRawBytes, 7);
  // All three corners lie on row 5; the next triangles lie on column 10 and on one point. None
  // encloses a pixel, though their texture corners differ, so a division by height or width would
  // be by zero.
  const std::array<TTexCorner, 3> flat{TTexCorner{2, 5, 0, 0}, TTexCorner{40, 5, 1 << 20, 0},
                                       TTexCorner{20, 5, 0, 1 << 20}};
  const std::array<TTexCorner, 3> thin{TTexCorner{10, 2, 0, 0}, TTexCorner{10, 30, 0, 1 << 20},
                                       TTexCorner{10, 50, 0, 1 << 21}};
  const std::array<TTexCorner, 3> point{TTexCorner{9, 9, 0, 0}, TTexCorner{9, 9, 0, 0}, TTexCorner{9, 9, 0, 0}};
  for (const auto& t : {flat, thin, point}) DrawTexturedTriangle(canvas, texels.data(), t);
  for (std::int32_t y = 0; y < 64; ++y)
    for (std::int32_t x = 0; x < 64; ++x) ASSERT_EQ(canvas.MapPixel(x, y), kUntouched) << x << ", " << y;
  // Two triangles sharing an edge cover each pixel of their square once: spans are half-open.
  const std::array<TTexCorner, 3> upper{TTexCorner{3, 3, 0, 0}, TTexCorner{50, 3, 0, 0}, TTexCorner{50, 41, 0, 0}};
  const std::array<TTexCorner, 3> lower{TTexCorner{3, 3, 0, 0}, TTexCorner{3, 41, 0, 0}, TTexCorner{50, 41, 0, 0}};
  // The square is cut along its diagonal from (3, 3) to (50, 41). Each half is drawn on a freshly
  // filled canvas and the first is kept as a copy, since on a shared canvas a pixel drawn twice
  // could not be told from one drawn once.
  DrawTexturedTriangle(canvas, texels.data(), upper);
  std::vector<std::uint32_t> first(64 * 64);
  for (std::int32_t y = 0; y < 64; ++y)
    for (std::int32_t x = 0; x < 64; ++x) first[static_cast<std::size_t>(y * 64 + x)] = canvas.MapPixel(x, y);
  canvas.FillMap(kUntouched);
  DrawTexturedTriangle(canvas, texels.data(), lower);
  long both = 0, covered = 0;
  for (std::int32_t y = 0; y < 64; ++y)
    for (std::int32_t x = 0; x < 64; ++x) {
      const bool a = first[static_cast<std::size_t>(y * 64 + x)] != kUntouched;
      const bool b = canvas.MapPixel(x, y) != kUntouched;
      both += a && b;
      covered += a || b;
      // The left and top edges belong to the square, the right and bottom do not: columns 3 to 49
      // and rows 3 to 40, which makes 47 * 38 = 1786 pixels. The diagonal's pixels must go to
      // exactly one of the halves.
      const bool inSquare = x >= 3 && x < 50 && y >= 3 && y < 41;
      EXPECT_EQ(a || b, inSquare) << x << ", " << y;
    }
  EXPECT_EQ(both, 0);
  EXPECT_EQ(covered, 47 * 38);
}

}  // namespace
}  // namespace tavra::viewer
