#include "viewer/foundation/tiles/UnitTileCoord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "UnitCommune/QrstKey.h"
#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/base/MapTestSupport.h"
#include "viewer/foundation/projection/PolarStereo.h"

namespace tavra::viewer {
namespace {

using Cells = std::set<std::pair<std::int32_t, std::int32_t>>;

constexpr std::int32_t kDegree = 5'400'000;

Cells Found(const TTileCoord& t) {
  Cells cells;
  for (std::int32_t i = 0; i < t.ComptPave; ++i) cells.emplace(t.Pave[i].ii, t.Pave[i].jj);
  EXPECT_EQ(cells.size(), static_cast<std::size_t>(t.ComptPave)) << "a tile listed twice";
  return cells;
}

class TileSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    base.SetHost(&host);
    base.Resize(800, 600);
  }
  // A view of `type` centred on (lon, lat) degrees showing about `tilesAcross`
  // tiles of `zoom` across the canvas (0: the whole map).
  void View(TTypeProjection type, long double lon, long double lat, int zoom, long double tilesAcross) {
    base.SetTypeProjection(type);
    const long double tileUnits = 360.0L * kDegree / std::ldexp(1.0L, zoom);
    base.SetScaleFactor(tilesAcross == 0 ? 0 : 800.0L / (tilesAcross * tileUnits));
    base.LocateToLL(static_cast<std::int32_t>(lon * kDegree), static_cast<std::int32_t>(lat * kDegree));
  }
  test::FakeHost host;
  TtavraBase base;
  // The bands the searches read.
  TZoomBands bands;
};

TEST(TileIdentity, ZoomTwentyFourTilesNeverShareAnIdentity) {
  const std::int64_t last = (std::int64_t{1} << 24) - 1;
  const std::uint64_t a = MakeTileIdx(last, 5, 6, 24);
  EXPECT_EQ(TileIdxColumn(a), last);
  EXPECT_EQ(TileIdxRow(a), 5u);
  EXPECT_EQ(TileIdxBand(a), 6u);
  EXPECT_EQ(TileIdxZoom(a), 24u);
  // Columns 65536 apart and rows beyond 16 bits stay apart, and apart from the band.
  std::set<std::uint64_t> ids;
  for (std::int64_t c : {std::int64_t{1}, std::int64_t{65537}, last})
    for (std::int64_t r : {std::int64_t{0}, std::int64_t{65536}, last})
      for (std::uint32_t band : {1u, 2u}) ids.insert(MakeTileIdx(c, r, band, 17));
  EXPECT_EQ(ids.size(), 18u);
  // A negative relief column keeps its low bits and leaves the row alone.
  const std::uint64_t n = MakeTileIdx(-1, 3, 0, 0);
  EXPECT_EQ(TileIdxColumn(n), (1u << 24) - 1);
  EXPECT_EQ(TileIdxRow(n), 3u);
  EXPECT_EQ(TileIdxBand(n), 0u);
}

TEST_F(TileSearch, WrapAndCapacity) {
  View(TTypeProjection::TypeSpherical, 7.4L, 43.7L, 3, 0);
  TTileCoordSat sat(10, base);
  sat.Init(3);
  std::int32_t c = -1, r = 9;
  sat.WrapTile(c, r);
  EXPECT_EQ(c, 7);
  EXPECT_EQ(r, 1);
  EXPECT_FALSE(sat.CherchePave());
  EXPECT_EQ(sat.ComptPave, 9);
  EXPECT_EQ(sat.Pave[0].ii, sat.CentreX);
  EXPECT_EQ(sat.Pave[0].jj, sat.CentreY);
  // The first tile's neighbour to the north comes next (depth first: north, west, east, south).
  EXPECT_EQ(sat.Pave[1].ii, sat.CentreX);
  EXPECT_EQ(sat.Pave[1].jj, sat.CentreY - 1);
}

struct ViewCase {
  TTypeProjection type;
  long double lon, lat;
  int zoom;
  long double tilesAcross;
};

TEST_F(TileSearch, FloodFillFindsExactlyTheVisibleTiles) {
  const ViewCase cases[] = {
      {TTypeProjection::TypeSpherical, 7.4L, 43.7L, 2, 0},    {TTypeProjection::TypeSpherical, -120.0L, -30.0L, 5, 6},
      {TTypeProjection::TypeSpherical, 179.5L, 10.0L, 7, 5},  // across the antimeridian
      {TTypeProjection::TypeSpherical, 20.0L, 80.0L, 6, 8},   // near the pole
      {TTypeProjection::TypeMercator, 7.4L, 43.7L, 3, 0},     {TTypeProjection::TypeMercator, 2.3L, 48.8L, 6, 5},
      {TTypeProjection::TypeMercator, -179.8L, -40.0L, 7, 4},  // across the antimeridian
      {TTypeProjection::TypeCartesian, 0.0L, 0.0L, 4, 0},     {TTypeProjection::TypeCartesian, 100.0L, 60.0L, 7, 6},
  };
  for (const ViewCase& v : cases) {
    SCOPED_TRACE(testing::Message() << "projection " << static_cast<int>(v.type) << " zoom " << v.zoom << " at "
                                    << static_cast<double>(v.lon) << "," << static_cast<double>(v.lat));
    View(v.type, v.lon, v.lat, v.zoom, v.tilesAcross);
    TTileCoordSat sat(100000, base);
    sat.Init(v.zoom);
    ASSERT_TRUE(sat.CherchePave());
    Cells expected;
    const std::int32_t n = 1 << v.zoom;
    for (std::int32_t c = 0; c < n; ++c)
      for (std::int32_t r = 0; r < n; ++r)
        if (sat.TileVisible(c, r)) expected.emplace(c, r);
    expected.emplace(sat.CentreX, sat.CentreY);  // the first tile is taken untested
    EXPECT_EQ(Found(sat), expected);
    EXPECT_GT(expected.size(), 1u);
    if (v.tilesAcross != 0) {
      EXPECT_LT(expected.size(), static_cast<std::size_t>(n) * n);
    }
    for (std::int32_t i = 0; i < sat.ComptPave; ++i) {
      EXPECT_EQ(sat.Pave[i].Scale, v.zoom);
      EXPECT_EQ(TileIdxColumn(sat.Pave[i].Idx), static_cast<std::uint32_t>(sat.Pave[i].ii));
    }
  }
}

// The north-west corner of a Web-Mercator tile, computed here from the
// tile's definition rather than by the search's own conversion.
TCoordLL MercatorTilePoint(long double col, long double row, int zoom) {
  const long double n = std::ldexp(1.0L, zoom);
  const long double lon = col / n * 360.0L - 180.0L;
  const long double lat =
      std::atan(std::sinh(3.14159265358979323846L * (1.0L - 2.0L * row / n))) * 180.0L / 3.14159265358979323846L;
  return TCoordLL{static_cast<std::int32_t>(std::llround(lon * kDegree)),
                  static_cast<std::int32_t>(std::llround(lat * kDegree))};
}

struct SampledTile {
  bool inside = false;                                             // a sample shows well inside the canvas
  long double distance = std::numeric_limits<long double>::max();  // pixels from the canvas to the nearest shown sample
};

// Samples inside a Web-Mercator tile, each projected as a point; on the globe
// only the samples on its near side count.
SampledTile SampleMercatorTile(const TTavraProjection& p, bool globe, std::int64_t col, std::int64_t row, int zoom,
                               const TRect& canvas, std::int32_t inset) {
  constexpr int kSteps = 4;
  SampledTile t;
  for (int i = 0; i < kSteps; ++i) {
    for (int j = 0; j < kSteps; ++j) {
      TPointXY xy;
      const bool nearSide =
          p.CoordLL2XY(MercatorTilePoint(col + (i + 0.5L) / kSteps, row + (j + 0.5L) / kSteps, zoom), xy);
      if (globe && !nearSide) continue;
      const long double px = xy.X, py = xy.Y;
      t.inside = t.inside || (px >= canvas.Left + inset && px < canvas.Right - inset && py >= canvas.Top + inset &&
                              py < canvas.Bottom - inset);
      const long double dx = std::max({0.0L, canvas.Left - px, px - canvas.Right});
      const long double dy = std::max({0.0L, canvas.Top - py, py - canvas.Bottom});
      t.distance = std::min(t.distance, std::hypot(dx, dy));
    }
  }
  return t;
}

TEST_F(TileSearch, DeepZoomFloodFillAgreesWithAnIndependentVisibilityCheck) {
  const ViewCase cases[] = {
      {TTypeProjection::TypeSpherical, 7.4246L, 43.7384L, 14, 6},
      {TTypeProjection::TypeMercator, 2.3522L, 48.8566L, 17, 5},
      {TTypeProjection::TypeCartesian, -122.4194L, 37.7749L, 18, 6},
      {TTypeProjection::TypeSpherical, 179.9999L, -16.5L, 20, 5},  // across the antimeridian
      {TTypeProjection::TypeMercator, -179.99999L, 65.0L, 22, 4},  // across the antimeridian
      {TTypeProjection::TypeSpherical, 25.0L, 78.2L, 22, 5},       // far north
      {TTypeProjection::TypeMercator, 139.6917L, 35.6895L, 24, 6},
      {TTypeProjection::TypeCartesian, -0.0000001L, 0.0000001L, 24, 5},  // on the prime meridian and the equator
      {TTypeProjection::TypeSpherical, -58.3816L, -34.6037L, 24, 6},
  };
  for (const ViewCase& v : cases) {
    SCOPED_TRACE(testing::Message() << "projection " << static_cast<int>(v.type) << " zoom " << v.zoom << " at "
                                    << static_cast<double>(v.lon) << "," << static_cast<double>(v.lat));
    View(v.type, v.lon, v.lat, v.zoom, v.tilesAcross);
    // The flat maps' canvas reaches 100 pixels left and right and 60 up and
    // down beyond the window the user sees, which alone needs tiles.
    const bool flat = v.type != TTypeProjection::TypeSpherical;
    const TRect canvas = flat ? TRect{100, 60, 700, 540} : TRect{0, 0, 800, 600};
    // As the main window sets it before each paint: a flat view whose window
    // crosses the antimeridian draws both sides of it.
    const TRect& inner = base.Projection().View.ViewExtentsInner;
    base.MercatorCross180 = flat && inner.Right < inner.Left;
    TTileCoordSat sat(100000, base);
    sat.Init(v.zoom);
    ASSERT_TRUE(sat.CherchePave());
    const Cells found = Found(sat);
    ASSERT_GT(found.size(), 4u);
    // Every tile within reach of the found ones, across the antimeridian too.
    const std::int64_t n = std::int64_t{1} << v.zoom;
    std::set<std::pair<std::int64_t, std::int64_t>> window;
    for (const auto& [c, r] : found)
      for (std::int64_t dc = -3; dc <= 3; ++dc)
        for (std::int64_t dr = -3; dr <= 3; ++dr)
          if (r + dr >= 0 && r + dr < n) window.emplace(((c + dc) % n + n) % n, r + dr);
    Cells expected, seen;
    const long double tilePixels = 360.0L * kDegree / static_cast<long double>(n) * base.Projection().ScaleFactor();
    for (const auto& [c, r] : window) {
      const auto cell = std::pair{static_cast<std::int32_t>(c), static_cast<std::int32_t>(r)};
      if (sat.TileVisible(cell.first, cell.second)) expected.insert(cell);
      const SampledTile t = SampleMercatorTile(base.Projection(), !flat, c, r, v.zoom, canvas, 2);
      if (t.inside) seen.insert(cell);
      // A found tile lies near the canvas, whatever the tile test says.
      if (found.contains(cell)) {
        EXPECT_LE(t.distance, 2 * tilePixels + 2)
            << "tile " << c << "," << r << " found far from the view, " << static_cast<double>(t.distance) << " pixels";
      }
    }
    expected.emplace(sat.CentreX, sat.CentreY);
    // The fill reaches every tile the test passes, and nothing beyond the window.
    EXPECT_EQ(found, expected);
    // Every tile that shows is found.
    for (const auto& cell : seen) EXPECT_TRUE(found.contains(cell)) << "tile " << cell.first << "," << cell.second;
    EXPECT_GT(seen.size(), 4u);
  }
  base.MercatorCross180 = false;
}

std::string CentreKey(const TTileCoordSat& sat, int zoom) {
  return pbf::TileToQRST(sat.CentreX, sat.CentreY, sat.Zoom).substr(0, static_cast<std::size_t>(zoom) + 1);
}

TEST_F(TileSearch, DeepestZoomLookupTakesStoredTilesAndCoveringAncestors) {
  View(TTypeProjection::TypeMercator, 7.4L, 43.7L, 10, 6);
  TTileCoordSat sat(100000, base);
  sat.Init(10);
  ASSERT_TRUE(sat.CherchePave());
  const Cells grid = Found(sat);
  ASSERT_GT(grid.size(), 4u);
  const std::string zoom8 = CentreKey(sat, 8);
  // A zoom-10 tile in view outside the zoom-8 tile, stored as itself.
  std::string own;
  for (const auto& [c, r] : grid) {
    const std::string k = pbf::TileToQRST(c, r, 10);
    if (!k.starts_with(zoom8)) {
      own = k;
      break;
    }
  }
  ASSERT_FALSE(own.empty());
  OSMZoom& band = bands[4];
  band.ListPbf = {zoom8, own, "tttttttttt"};
  std::sort(band.ListPbf.begin(), band.ListPbf.end());
  band.MaxZoomCarre = 10;
  ASSERT_TRUE(sat.CherchePaveOSMNew(band, 4));
  std::multiset<std::string> keys;
  for (std::int32_t i = 0; i < sat.ComptPave; ++i) {
    const PaveCoord& e = sat.Pave[i];
    const std::string& k = band.ListPbf[e.IndexPbf];
    keys.insert(k);
    EXPECT_EQ(pbf::TileToQRST(e.ii, e.jj, e.Scale), k);
    EXPECT_EQ(TileIdxBand(e.Idx), 4u);
    EXPECT_EQ(TileIdxZoom(e.Idx), k.size() - 1);
    EXPECT_EQ(e.IndexpbfCoast, kBandTileNoCoast);
  }
  // The zoom-8 tile once for all its grid tiles, the own tile once; grid
  // tiles with nothing stored add nothing.
  EXPECT_EQ(keys, (std::multiset<std::string>{zoom8, own}));
  band.ListPbf.clear();
}

TEST_F(TileSearch, DescentReplacesMissingKeysByTheirVisibleFinerKeys) {
  View(TTypeProjection::TypeSpherical, 7.4L, 43.7L, 9, 8);
  TTileCoordSat probe(100000, base);
  probe.Init(9);
  const std::string zoom6 = CentreKey(probe, 6);
  // Every zoom-9 key inside the centre's zoom-6 tile, and one zoom-10 key (beyond MaxZoomCarre).
  OSMZoom& band = bands[3];
  band.ListPbf.clear();
  for (const char* a : {"q", "r", "s", "t"})
    for (const char* b : {"q", "r", "s", "t"})
      for (const char* c : {"q", "r", "s", "t"}) band.ListPbf.push_back(zoom6 + a + b + c);
  const std::string tooDeep = band.ListPbf.back() + "q";
  band.ListPbf.push_back(tooDeep);
  std::sort(band.ListPbf.begin(), band.ListPbf.end());
  band.ZoomDEpart = 6;
  band.MaxZoomCarre = 9;

  TTileCoordSat sat(100000, base);
  ASSERT_TRUE(sat.PaveQRST(band, 3));
  std::set<std::string> found;
  for (std::int32_t i = 0; i < sat.ComptPave; ++i) found.insert(band.ListPbf[sat.Pave[i].IndexPbf]);
  std::set<std::string> expected;
  for (const std::string& k : band.ListPbf) {
    if (k.size() != 10) continue;
    const pbf::TileXYZ t = pbf::QRSTToTile(k);
    if (sat.TileVisibleZoomNew(t.Column, t.Row, t.Zoom)) expected.insert(k);
  }
  EXPECT_EQ(found, expected);
  EXPECT_GT(expected.size(), 1u);
  EXPECT_LT(expected.size(), 64u);  // the view shows part of the zoom-6 tile only
  EXPECT_FALSE(found.contains(tooDeep));
  band.ListPbf.clear();
}

TEST_F(TileSearch, DescentStopsAtFiveHundredTiles) {
  View(TTypeProjection::TypeSpherical, 0, 0, 3, 0);
  OSMZoom& band = bands[0];
  band.ListPbf.clear();
  for (std::int64_t c = 0; c < 256; ++c)
    for (std::int64_t r = 0; r < 256; ++r) band.ListPbf.push_back(pbf::TileToQRST(c, r, 8));
  std::sort(band.ListPbf.begin(), band.ListPbf.end());
  band.ZoomDEpart = 8;  // band 0 starts at zoom 3 whatever its index says
  band.MaxZoomCarre = 8;
  TTileCoordSat sat(100000, base);
  EXPECT_FALSE(sat.PaveQRST(band, 0));
  EXPECT_EQ(sat.Zoom, 3);
  EXPECT_EQ(sat.ComptPave, kMaxBandTilesPerView);
  EXPECT_EQ(TileIdxBand(sat.Pave[0].Idx), 0u);  // the opened store's tiles carry band 0
  EXPECT_EQ(TileIdxZoom(sat.Pave[0].Idx), 8u);
  band.ListPbf.clear();
}

TEST_F(TileSearch, GeographicReliefTilesMatchABruteForceSearch) {
  View(TTypeProjection::TypeSpherical, 12.0L, 46.0L, 6, 6);
  TReliefBaseGrid grid;
  grid.Spacing = 3, grid.SizeTile = 1200, grid.NbCol = 360, grid.NbRow = 180, grid.Rep = "SRTM03";
  TTileCoordLoLa lola(100000, base);
  lola.InitNew(2, grid, 10);
  EXPECT_EQ(lola.CentreX, 12);
  EXPECT_EQ(lola.CentreY, 46);
  ASSERT_TRUE(lola.CherchePave());
  Cells expected;
  for (std::int32_t c = -180; c < 180; ++c)
    for (std::int32_t r = -90; r < 90; ++r)
      if (lola.TileVisible(c, r)) expected.emplace(c, r);
  expected.emplace(lola.CentreX, lola.CentreY);
  EXPECT_EQ(Found(lola), expected);
  EXPECT_EQ(lola.Pave[0].Scale, 4500);
  EXPECT_EQ(lola.Pave[0].Rep, "SRTM03");
  EXPECT_EQ(TileIdxBand(lola.Pave[3].Idx), 2u);

  // Only tiles reaching between 60 S and 60 N are kept, in order.
  lola.ComptPave = 4;
  const std::int32_t rows[] = {59, 60, -60, -61};
  for (int i = 0; i < 4; ++i) lola.Pave[i].jj = rows[i];
  lola.LimitLoLa60();
  ASSERT_EQ(lola.ComptPave, 2);
  EXPECT_EQ(lola.Pave[0].jj, 59);
  EXPECT_EQ(lola.Pave[1].jj, -60);
}

TEST_F(TileSearch, ReliefBasesWithoutASizeAreRefused) {
  View(TTypeProjection::TypeSpherical, 12.0L, 46.0L, 6, 6);
  struct Case {
    long double spacing;
    std::uint16_t sizeTile;
  };
  for (const Case c :
       {Case{0, 1200}, Case{3, 0}, Case{-3, 1200}, Case{std::numeric_limits<long double>::quiet_NaN(), 10}}) {
    TReliefBaseGrid grid;
    grid.Spacing = c.spacing, grid.SizeTile = c.sizeTile, grid.NbCol = 360, grid.NbRow = 180, grid.Rep = "BROKEN";
    TTileCoordLoLa lola(100, base);
    try {
      lola.InitNew(2, grid, 10);
      ADD_FAILURE() << "geographic base of spacing " << static_cast<double>(c.spacing) << " and tile size "
                    << c.sizeTile;
    } catch (const ETavraException& e) {
      EXPECT_NE(e.Detail().find("BROKEN"), std::string::npos) << e.Detail();
    }
    TTileCoordReliefPolar polar(100, base);
    EXPECT_THROW(polar.InitNew(1, grid, TTypeProj::PolarN, 80.0L, 30.0L), ETavraException);
  }
}

TEST_F(TileSearch, PolarReliefTilesLieBeyondTheLimit) {
  View(TTypeProjection::TypeSpherical, 30.0L, 80.0L, 3, 0);
  TReliefBaseGrid grid;
  grid.Spacing = 1000, grid.SizeTile = 256, grid.NbCol = 40, grid.NbRow = 40, grid.Rep = "ARCT01";
  TTileCoordReliefPolar polar(100000, base);
  polar.InitNew(1, grid, TTypeProj::PolarN, 80.0L, 30.0L);
  ASSERT_TRUE(polar.CherchePave());
  ASSERT_GT(polar.ComptPave, 4);
  for (std::int32_t i = 1; i < polar.ComptPave; ++i) {
    const PaveCoord& e = polar.Pave[i];
    EXPECT_EQ(e.TProj, TTypeProj::PolarN);
    bool beyond = false;
    for (const auto& [dc, dr] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
      beyond = beyond || std::abs(polar.TileCorner(e.ii + dc, e.jj + dr).YLa) >= 60 * kDegree;
    EXPECT_TRUE(beyond) << e.ii << "," << e.jj;
  }
  // Corners fall on whole seconds of arc; the pole is given longitude 0.
  EXPECT_EQ(polar.TileCorner(0, 0).XLo, 0);
  EXPECT_EQ(polar.TileCorner(0, 0).YLa, kUnits90Degrees);
  for (const auto& [c, r] : {std::pair{3, 5}, {-7, 2}, {-1, -1}, {0, 4}}) {
    const TCoordLL corner = polar.TileCorner(c, r);
    EXPECT_EQ(corner.XLo % 1500, 0) << c << "," << r;
    EXPECT_EQ(corner.YLa % 1500, 0) << c << "," << r;
  }
  // Each entry carries its base, which tells the relief tiles of two bases apart.
  EXPECT_EQ(TileIdxBand(polar.Pave[1].Idx), 1u);
}

// Where the view shows a polar relief tile, found without the tile test: the
// tile's square on the polar plane is sampled, every sample is converted back
// to a position and projected as a point.
struct PolarTileTruth {
  bool inside = false;       // a sample lands well inside the canvas
  long double distance = 0;  // pixels from the canvas to the nearest sample
  long double extent = 0;    // the tile's own size in pixels, measured across the antimeridian
};

PolarTileTruth ProjectPolarTile(const TTavraProjection& p, std::int32_t col, std::int32_t row, long double size,
                                bool south, const TRect& canvas, std::int32_t inset) {
  constexpr int kSteps = 4;
  PolarTileTruth t;
  t.distance = std::numeric_limits<long double>::max();
  long double firstLon = 0, firstX = 0;
  long double minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool first = true;
  // Samples inside the square only: an edge on the antimeridian belongs to
  // both sides of the map, the pole to every longitude.
  for (int i = 0; i < kSteps; ++i) {
    for (int j = 0; j < kSteps; ++j) {
      const long double x = (col + (i + 0.5L) / kSteps) * size;
      const long double y = (row + (j + 0.5L) / kSteps) * size;
      const TCoordLL ll = PolarStereoInverseLL(false, false, south, static_cast<double>(x), static_cast<double>(y));
      TPointXY xy;
      p.CoordLL2XY(ll, xy);
      t.inside = t.inside || (xy.X >= canvas.Left + inset && xy.X < canvas.Right - inset &&
                              xy.Y >= canvas.Top + inset && xy.Y < canvas.Bottom - inset);
      const long double px = xy.X, py = xy.Y;
      const long double dx = std::max({0.0L, canvas.Left - px, px - canvas.Right});
      const long double dy = std::max({0.0L, canvas.Top - py, py - canvas.Bottom});
      t.distance = std::min(t.distance, std::hypot(dx, dy));
      // The tile's width from its longitudes taken continuously, not from the
      // projected points, which a tile across the map's edge puts on both sides.
      if (first) {
        firstLon = ll.XLo, firstX = xy.X;
        minX = maxX = xy.X, minY = maxY = xy.Y;
        first = false;
      }
      long double step = ll.XLo - firstLon;
      if (step > kUnits180Degrees) step -= kUnits360Degrees;
      if (step < -kUnits180Degrees) step += kUnits360Degrees;
      const long double ux = firstX + step * p.ScaleFactor();
      minX = std::min(minX, ux), maxX = std::max(maxX, ux);
      minY = std::min<long double>(minY, xy.Y), maxY = std::max<long double>(maxY, xy.Y);
    }
  }
  t.extent = std::max(maxX - minX, maxY - minY);
  return t;
}

struct PolarViewCase {
  TTypeProjection type;
  long double lon, lat;
  bool wrapAtCentralMeridian;  // MercatorCross180
  long double centralMeridian;
};

TEST_F(TileSearch, PolarTileVisibilityMatchesTheProjectedTileOutline) {
  const PolarViewCase cases[] = {
      {TTypeProjection::TypeMercator, 20.0L, 72.0L, false, 0},  // tiles across 180 lie far off to the side
      {TTypeProjection::TypeCartesian, 20.0L, 76.0L, false, 0},
      {TTypeProjection::TypeMercator, 178.0L, 72.0L, false, 0},  // the view reaches the map's edge
      {TTypeProjection::TypeCartesian, -179.0L, 75.0L, false, 0},
      {TTypeProjection::TypeMercator, -30.0L, -72.0L, false, 0},  // south
      {TTypeProjection::TypeCartesian, 179.0L, -76.0L, false, 0},
      {TTypeProjection::TypeMercator, 20.0L, 72.0L, true, 0},
      {TTypeProjection::TypeMercator, -80.0L, 72.0L, true, 100.0L},  // the map's edge at 80 W
  };
  const TRect canvas{0, 0, 800, 600};
  for (const PolarViewCase& v : cases) {
    SCOPED_TRACE(testing::Message() << "projection " << static_cast<int>(v.type) << " at " << static_cast<double>(v.lon)
                                    << "," << static_cast<double>(v.lat) << (v.wrapAtCentralMeridian ? " wrapping" : "")
                                    << " meridian " << static_cast<double>(v.centralMeridian));
    base.MercatorCross180 = v.wrapAtCentralMeridian;
    base.SetTypeProjection(v.type);
    base.SetCentralMeridian(v.centralMeridian);
    View(v.type, v.lon, v.lat, 3, 2);  // about 90 degrees of longitude across
    const bool south = v.lat < 0;
    TReliefBaseGrid grid;
    grid.Spacing = 1000, grid.SizeTile = 100, grid.NbCol = 80, grid.NbRow = 80, grid.Rep = "POLE01";
    TTileCoordReliefPolar polar(100000, base);
    polar.InitNew(1, grid, south ? TTypeProj::PolarS : TTypeProj::PolarN, v.lat, v.lon);
    polar.PolarLimitDegrees = 0;  // the outline alone decides here
    int visible = 0, seen = 0;
    for (std::int32_t c = -40; c < 40; ++c) {
      for (std::int32_t r = -40; r < 40; ++r) {
        const PolarTileTruth truth = ProjectPolarTile(base.Projection(), c, r, polar.TaillePave, south, canvas, 8);
        const bool tested = polar.TileVisible(c, r);
        visible += tested;
        seen += truth.inside;
        if (truth.inside) {
          EXPECT_TRUE(tested) << "tile " << c << "," << r << " shows but is not found";
        }
        if (tested) {
          // A tile taken for visible lies at most its own size away from the canvas.
          EXPECT_LE(truth.distance, truth.extent + 2) << "tile " << c << "," << r;
        }
      }
    }
    EXPECT_GT(seen, 10);
    EXPECT_LT(visible, 80 * 80 / 2);
  }
  base.MercatorCross180 = false;
  base.SetCentralMeridian(0);
}

}  // namespace
}  // namespace tavra::viewer
