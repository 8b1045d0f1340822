// The overlays over the map, rendered headless without an OSM layer: the
// shapefile cells against the plain Web-Mercator formulas on real data, the
// selection of a shape, missing cells, point shapes beside lines, the
// graticule and the distance line.
#include <gtest/gtest.h>

#include <shapefil.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "support/TestFolders.h"
#include "support/common/RealDataSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/base/MapTestSupport.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/MapSelection.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/mapview/MapViewTestSupport.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kWidth = 640;
constexpr std::int32_t kHeight = 480;
// Packed as Pixel returns it, red in the top byte. The colour passes neither Reddish (its green is
// 238) nor Bluish (its red is 241), so bare map counts for neither.
constexpr std::uint32_t kBackground = 0xF1EEE8u;

const fs::path kGoldenFolder = fs::path(::tavra::test::TestDataDir()) / "mapview";

// Pixels are stored row by row, three bytes each: in a 640 wide image, x 2 and y 1 give byte (640
// + 2) * 3 = 1926. There is no range check here, so callers keep x and y inside the image.
std::uint32_t Pixel(const TRgbImage& image, std::int32_t x, std::int32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) + x) * 3;
  return (std::uint32_t{image.Pixels[i]} << 16) | (std::uint32_t{image.Pixels[i + 1]} << 8) | image.Pixels[i + 2];
}

// The limits still accept an even blend of pure red with the background, about (248, 119, 116),
// but no weaker one, so the faint rim of an anti-aliased line does not count.
bool Reddish(std::uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return r > 200 && g < 120 && b < 120;
}

// The background's blue of 232 passes the first test, so the limits on red and green are what keep
// it out.
bool Bluish(std::uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return b > 200 && r < 200 && g < 200;
}

// The global Web-Mercator pixel of a position at a zoom, by the plain formulas.
std::pair<long double, long double> MercatorPixel(long double lon, long double lat, std::int32_t zoom) {
  // The world is 256 * 2^zoom pixels wide and high, 65536 at zoom 8.
  const long double size = 256.0L * std::ldexp(1.0L, zoom);
  const long double phi = lat * std::numbers::pi_v<long double> / 180.0L;
  // Measured from the north edge down, so a larger latitude gives a smaller y. Latitude 45 gives
  // about 0.3597 of the world's height, pixel 23575 at zoom 8. The formula has no finite value at
  // the poles, so it serves latitudes between them.
  const long double y = (1.0L - std::log(std::tan(phi) + 1.0L / std::cos(phi)) / std::numbers::pi_v<long double>) / 2;
  return {(lon + 180.0L) / 360.0L * size, y * size};
}

// The position becomes the centre of the image, which is why the tests turn a MercatorPixel into
// an image pixel by subtracting the centre's and adding half the width or height. An empty shp
// asks for no shapefile; Source stays at its default, and a test that wants an OSM store sets it
// itself.
TRenderRequest Request(const fs::path& shp, long double lon, long double lat, std::int32_t zoom,
                       TTypeProjection projection = TTypeProjection::TypeMercator) {
  TRenderRequest r;
  r.Lon = lon;
  r.Lat = lat;
  r.Zoom = zoom;
  r.Projection = projection;
  r.Width = kWidth;
  r.Height = kHeight;
  r.Shapefile = shp;
  return r;
}

// Writes base.shp with a NAME and a CODE field; a part of one vertex makes a point shape.
void WriteLines(const fs::path& base, const std::vector<std::vector<std::pair<double, double>>>& lines,
                const std::vector<std::string>& codes) {
  // The base path carries no extension, as the library adds .shp and .shx itself. codes needs an
  // entry for each line, since it is indexed by the shape number below.
  SHPHandle shp = SHPCreate(base.c_str(), SHPT_ARC);
  DBFHandle dbf = DBFCreate((base.string() + ".dbf").c_str());
  ASSERT_TRUE(shp != nullptr && dbf != nullptr);
  // The order of these two calls fixes the field numbers: NAME is 0 and CODE is 1, the number the
  // selection tests put in key.Field.
  DBFAddField(dbf, "NAME", FTString, 20, 0);
  DBFAddField(dbf, "CODE", FTString, 10, 0);
  for (std::size_t s = 0; s < lines.size(); ++s) {
    std::vector<double> x, y;
    for (const auto& [lon, lat] : lines[s]) x.push_back(lon), y.push_back(lat);
    SHPObject* o = SHPCreateSimpleObject(SHPT_ARC, static_cast<int>(x.size()), x.data(), y.data(), nullptr);
    // Shape number -1 appends, so the shape gets the number s, the same as the attribute record
    // written below. Selecting by number and by field value both depend on that match.
    SHPWriteObject(shp, -1, o);
    SHPDestroyObject(o);
    DBFWriteStringAttribute(dbf, static_cast<int>(s), 0, ("line" + std::to_string(s)).c_str());
    DBFWriteStringAttribute(dbf, static_cast<int>(s), 1, codes[s].c_str());
  }
  // Closing completes the headers on disk. It has to happen before the helper returns, because the
  // callers import or cut the files straight afterwards.
  SHPClose(shp);
  DBFClose(dbf);
}

// Hands out whatever key holds at the time of the call, so a test can change key between two
// paints and have the next paint mark another shape.
class FieldSelection final : public TShapeSelection {
 public:
  TShapeSelectionKey SelectedShape() const override { return key; }
  TShapeSelectionKey key;
};

class Overlays : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tavra::testing::FreshTestFolder("overlays"); }
  // Also removes what the tests let the renderer or the tool write below the folder, such as the
  // cell files in TMP/SHP.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Counts the pixels of the segment a-b (image pixels) whose 3 x 3 neighbourhood holds a pixel matching `test`.
template <typename Test>
int CountAlong(const TRgbImage& image, std::pair<int, int> a, std::pair<int, int> b, Test test) {
  int hits = 0;
  // The longer axis sets the number of steps, so neighbouring samples are at most one pixel apart
  // on either axis. Both ends are sampled: a segment 120 pixels long gives 121 samples, and a
  // limit of 115 lets 6 of them miss.
  const int n = std::max(std::abs(b.first - a.first), std::abs(b.second - a.second));
  for (int k = 0; k <= n; ++k) {
    // The max avoids a division by zero when a and b are the same pixel, which then counts as one
    // sample.
    const int x = a.first + (b.first - a.first) * k / std::max(n, 1);
    const int y = a.second + (b.second - a.second) * k / std::max(n, 1);
    bool hit = false;
    // The bounds are tested before Pixel is called, so a segment that runs off the image gives
    // samples without a hit there instead of a read outside the buffer.
    for (int dy = -1; dy <= 1 && !hit; ++dy)
      for (int dx = -1; dx <= 1 && !hit; ++dx)
        if (x + dx >= 0 && x + dx < image.Width && y + dy >= 0 && y + dy < image.Height)
          hit = test(Pixel(image, x + dx, y + dy));
    hits += hit ? 1 : 0;
  }
  return hits;
}

// The codes are chosen so that 12 is the start of 124 and the end of 312: a comparison by prefix,
// suffix or substring would turn a neighbouring line red as well.
TEST_F(Overlays, ASelectedFieldValueMarksOnlyTheShapesHoldingItExactly) {
  const fs::path base = dir_ / "codes";
  // Three horizontal lines at zoom 8 around (10, 45): CODE 124, 12 and 312.
  WriteLines(base, {{{9.5, 45.2}, {10.5, 45.2}}, {{9.5, 45.0}, {10.5, 45.0}}, {{9.5, 44.8}, {10.5, 44.8}}},
             {"124", "12", "312"});
  THeadlessRender render(Request(base.string() + ".shp", 10, 45, 8));
  FieldSelection selection;
  selection.key.Field = 1;
  selection.key.Value = "12";
  render.Overlays().Selection = &selection;
  ASSERT_TRUE(render.PaintUntilComplete());
  const TRgbImage image = render.Image();
  // The image row of a latitude, as the rounded distance from the centre row. The three lines fall
  // on rows 188, 240 and 291, far enough apart that the 3 x 3 search along one never touches
  // another.
  const auto row = [&](double lat) {
    const auto c = MercatorPixel(10, 45, 8);
    const auto p = MercatorPixel(10, lat, 8);
    return static_cast<int>(std::lround(p.second - c.second)) + kHeight / 2;
  };
  // A degree of longitude is about 182 pixels at zoom 8, so the lines reach 91 pixels to each side
  // of the centre. Sampling 60 pixels to each side keeps clear of their ends.
  const auto a = [&](double lat) { return std::pair<int, int>{kWidth / 2 - 60, row(lat)}; };
  const auto b = [&](double lat) { return std::pair<int, int>{kWidth / 2 + 60, row(lat)}; };
  EXPECT_GE(CountAlong(image, a(45.0), b(45.0), Reddish), 115) << "the shape whose code is 12";
  for (double lat : {45.2, 44.8}) {
    EXPECT_EQ(CountAlong(image, a(lat), b(lat), Reddish), 0) << "latitude " << lat;
    EXPECT_GE(CountAlong(image, a(lat), b(lat), Bluish), 115) << "latitude " << lat;
  }
  // By number: the first shape alone.
  selection.key = TShapeSelectionKey{0, -1, {}};
  // The same render is painted again, so this also shows that a new key takes effect without
  // importing the shapes anew.
  render.Repaint();
  const TRgbImage byId = render.Image();
  EXPECT_GE(CountAlong(byId, a(45.2), b(45.2), Reddish), 115);
  EXPECT_EQ(CountAlong(byId, a(45.0), b(45.0), Reddish), 0);
}

TEST_F(Overlays, APickOnALineShapeHitsItAndSelectingItDrawsItRed) {
  const fs::path base = dir_ / "picks";
  WriteLines(base, {{{9.5, 45.2}, {10.5, 45.2}}, {{9.5, 45.0}, {10.5, 45.0}}}, {"a", "b"});
  THeadlessRender render(Request(base.string() + ".shp", 10, 45, 8));
  ASSERT_TRUE(render.PaintUntilComplete());
  TMapSelection* selection = render.Map().Selection();
  ASSERT_NE(selection, nullptr);
  // The shape searches run under a ready OSM tile; an empty one covering the view stands for it.
  MapTileOSM tile;
  // The box spans 9 to 11 degrees east and 44 to 46 north in the map's integer units, which holds
  // each position picked below.
  tile.DepX = 9 * kUnitsPerDegree;
  tile.FinX = 11 * kUnitsPerDegree;
  tile.DepY = 44 * kUnitsPerDegree;
  tile.FinY = 46 * kUnitsPerDegree;
  std::vector<MapTileOSM*> ready{&tile};
  TSelectionInputs in = SelectionInputsOf(render.Map());
  in.Ready = ready;
  in.TileOSMComplet = true;
  // The first pick lies beside its line, not on it, so it can hit only with a tolerance above
  // zero.
  ASSERT_GT(in.EcartPixelSelect, 0);
  TSelectionHits hits;
  // Returns the numbers of the shapes hit and drops other kinds of hit. The full result stays in
  // the outer hits, which each call overwrites.
  const auto pick = [&](double lon, double lat) {
    const TCoordLL at{static_cast<std::int32_t>(std::lround(lon * kUnitsPerDegree)),
                      static_cast<std::int32_t>(std::lround(lat * kUnitsPerDegree))};
    hits = selection->SearchSelectDblClick(in, {at}, false);
    std::vector<std::int64_t> shapes;
    for (const TSelectionTavra& hit : hits) {
      if (hit.TypeSelect == TTypeSelection::TwayShp) shapes.push_back(hit.SelectID);
    }
    return shapes;
  };
  // Two pixels off the second line (a pixel is about 0.0027 degrees of latitude here).
  EXPECT_EQ(pick(10.1, 45.005), std::vector<std::int64_t>{1});
  // Latitude 45.1 is about 26 pixels from either line, so a hit here would mean a tolerance far
  // too wide.
  EXPECT_EQ(pick(10.1, 45.1), std::vector<std::int64_t>{}) << "between the lines";
  const std::vector<std::int64_t> first = pick(9.7, 45.2);
  ASSERT_EQ(first, std::vector<std::int64_t>{0});

  // Selecting the hit marks its shape, by number, in red.
  pick(10.1, 45.005);
  // The pick at 45.2 had left the first shape in hits, so the second line was picked again to make
  // hits[0] the shape to select.
  ASSERT_FALSE(hits.empty());
  // Unlike the test above, this one sets no Overlays().Selection: the red mark has to come from
  // the map's own selection.
  selection->Selection = hits[0];
  render.Repaint();
  const TRgbImage image = render.Image();
  const auto row = [&](double lat) {
    const auto c = MercatorPixel(10, 45, 8);
    const auto p = MercatorPixel(10, lat, 8);
    return static_cast<int>(std::lround(p.second - c.second)) + kHeight / 2;
  };
  const auto a = [&](double lat) { return std::pair<int, int>{kWidth / 2 - 60, row(lat)}; };
  const auto b = [&](double lat) { return std::pair<int, int>{kWidth / 2 + 60, row(lat)}; };
  EXPECT_GE(CountAlong(image, a(45.0), b(45.0), Reddish), 115);
  EXPECT_EQ(CountAlong(image, a(45.2), b(45.2), Reddish), 0);
  EXPECT_GE(CountAlong(image, a(45.2), b(45.2), Bluish), 115);
  // No selection: nothing red.
  selection->SelectNone();
  render.Repaint();
  EXPECT_EQ(CountAlong(render.Image(), a(45.0), b(45.0), Reddish), 0);
}

TEST_F(Overlays, AMissingCellIsSkippedAndReportedOnceAndPointsShowBesideLines) {
  const fs::path base = dir_ / "cells";
  // Two lines far apart (different cells at every scale) and a point.
  WriteLines(base, {{{9.5, 45.0}, {10.5, 45.0}}, {{-20, -30}, {-19, -30}}, {{10.0, 45.3}}}, {"1", "2", "3"});
  TRenderRequest request = Request(base.string() + ".shp", 10, 45, 8);
  // The cells go to a folder the test knows, so that it can delete some of them by name.
  request.ShapeCellFolder = dir_ / "TMP" / "SHP";
  THeadlessRender render(request);
  std::vector<std::string> errors;
  render.Map().FOnDoneError = [&](const std::string& text) { errors.push_back(text); };
  // Remove the cell files of the far line (west of Greenwich) in the zoom-8 set.
  const TabChainStoreSHP& set = render.ShapeCells().Sets[static_cast<std::size_t>(typeBaseSHP::moyen)];
  int removed = 0;
  // The zoom-8 grid has 256 columns, and longitude 0 starts column 128. The far line at -20 to -19
  // lies in columns 113 and 114, the near line and the point in 134 and 135, so the limit of 128
  // takes cells of the far line alone.
  for (std::size_t i = 1; i < set.Data.size(); ++i)
    if (set.Data[i].C < 128)
      removed +=
          fs::remove(request.ShapeCellFolder / ShpCellFileName(typeBaseSHP::moyen, set.Data[i].C, set.Data[i].R));
  // Without a removed file the view below would lack nothing, and the error count would not test a
  // missing cell.
  ASSERT_GT(removed, 0);
  // The view moves before the first paint, so the deleted cells are first asked for there. That
  // paint must still complete: a cell that cannot be read must not leave the map waiting for it.
  render.Map().SetCenterLongitude(-19.5L);
  render.Map().SetCenterLatitude(-30.0L);
  ASSERT_TRUE(render.PaintUntilComplete());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("cannot be read"), std::string::npos) << errors[0];
  render.Repaint();
  EXPECT_EQ(errors.size(), 1u) << "reported once";
  // Back to the first line: drawn, with the point's circle above it.
  render.Map().SetCenterLongitude(10.0L);
  render.Map().SetCenterLatitude(45.0L);
  render.Repaint();
  const TRgbImage image = render.Image();
  const auto centre = MercatorPixel(10, 45, 8);
  const auto point = MercatorPixel(10, 45.3, 8);
  // Latitude 45.3 is 77 pixels above the centre, row 163, well clear of the line on row 240, so
  // blue found there cannot come from the line.
  const int py = static_cast<int>(std::lround(point.second - centre.second)) + kHeight / 2;
  EXPECT_GE(CountAlong(image, {kWidth / 2 - 60, kHeight / 2}, {kWidth / 2 + 60, kHeight / 2}, Bluish), 115);
  EXPECT_GT(CountAlong(image, {kWidth / 2 - 2, py}, {kWidth / 2 + 2, py}, Bluish), 0) << "the point's circle";
  EXPECT_GE(render.Overlays().CellsOpened(), 1);
}

TEST_F(Overlays, GraticuleAndDistanceLine) {
  TRenderRequest request = Request({}, 10, 45, 5);
  request.GraticuleSteps = 10;
  THeadlessRender render(request);
  render.Overlays().ModeDist = true;
  render.Overlays().PtDistDep = TCoordLL{2 * kUnitsPerDegree, 40 * kUnitsPerDegree};
  render.Overlays().PtDistArr = TCoordLL{18 * kUnitsPerDegree, 40 * kUnitsPerDegree};
  ASSERT_TRUE(render.PaintUntilComplete());
  const TRgbImage image = render.Image();
  const auto centre = MercatorPixel(10, 45, 5);
  const auto at = [&](double lon, double lat) {
    const auto p = MercatorPixel(lon, lat, 5);
    return std::pair<int, int>{static_cast<int>(std::lround(p.first - centre.first)) + kWidth / 2,
                               static_cast<int>(std::lround(p.second - centre.second)) + kHeight / 2};
  };
  // Accepts whatever is drawn in neither red nor blue, so the check does not depend on the exact
  // colour of the graticule.
  const auto grey = [](std::uint32_t rgb) { return rgb != kBackground && !Reddish(rgb) && !Bluish(rgb); };
  // The meridian of 10 degrees and the parallel of 50 degrees.
  EXPECT_GE(CountAlong(image, at(10, 40.5), at(10, 50), grey), at(10, 40.5).second - at(10, 50).second);
  EXPECT_GE(CountAlong(image, at(0, 50), at(20, 50), grey), at(20, 50).first - at(0, 50).first);
  // The distance line from (2, 40) to (18, 40), straight on the screen.
  const auto a = at(2, 40), b = at(18, 40);
  // Both ends share a latitude, so the line is horizontal in Mercator. Two pixels are left off at
  // each end, and the limit then equals the number of samples: each one has to be red.
  EXPECT_GE(CountAlong(image, {a.first + 2, a.second}, {b.first - 2, b.second}, Reddish), b.first - a.first - 3);
}

// Every overlay at once on the three projections, against committed images:
// lines with one selected, point shapes as circles, the graticule and the
// distance line.
class OverlayImages : public Overlays, public ::testing::WithParamInterface<const char*> {};

TEST_P(OverlayImages, MatchTheCommittedImage) {
  TTypeProjection projection{};
  ASSERT_TRUE(ParseProjectionName(GetParam(), projection));
  const fs::path base = dir_ / "all";
  WriteLines(base,
             {{{2, 40}, {8, 44}, {14, 41}, {20, 46}},
              {{0, 48}, {20, 48}},
              {{4, 50}, {9, 52}, {16, 50.5}},
              {{10, 45}},
              {{15, 43}}},
             {"a", "12", "124", "p", "q"});
  TRenderRequest request = Request(base.string() + ".shp", 10, 46, 6, projection);
  request.GraticuleSteps = 5;
  THeadlessRender render(request);
  FieldSelection selection;
  selection.key.Field = 1;
  // Marks the second line. The third, with code 124, has to stay unmarked, as in the exact-match
  // test above.
  selection.key.Value = "12";
  render.Overlays().Selection = &selection;
  render.Overlays().ModeDist = true;
  render.Overlays().PtDistDep = TCoordLL{5 * kUnitsPerDegree, 44 * kUnitsPerDegree};
  render.Overlays().PtDistArr = TCoordLL{15 * kUnitsPerDegree, 48 * kUnitsPerDegree};
  ASSERT_TRUE(render.PaintUntilComplete());
  const TRgbImage image = render.Image();
  const fs::path golden = kGoldenFolder / ("overlays-" + std::string(GetParam()) + ".png");
  const char* update = std::getenv("TAVRA_UPDATE_GOLDENS");
  // The image is written before it is compared, so a run with the variable set checks it against
  // itself. Look at the new images before committing them.
  if (update != nullptr && *update != '\0') WriteRgbPng(image, golden);
  ASSERT_TRUE(fs::exists(golden)) << golden << " is missing (TAVRA_UPDATE_GOLDENS=1 writes it)";
  std::int32_t w = 0, h = 0;
  const std::vector<std::uint32_t> expected = test::ReadPngRgb(golden, w, h);
  ASSERT_EQ(w, image.Width);
  // One pixel in a thousand may differ, 307 of the 307200 in this view.
  EXPECT_LE(test::CountDifferentPixels(image, expected, 2), expected.size() / 1000) << golden;
  // Counted apart from the committed image, so the check still means something in a run that has
  // just rewritten it.
  int red = 0;
  for (std::int32_t y = 0; y < image.Height; ++y)
    for (std::int32_t x = 0; x < image.Width; ++x) red += Reddish(Pixel(image, x, y)) ? 1 : 0;
  EXPECT_GT(red, 100) << "the selected line and the distance line";
}

// Each name has to be one ParseProjectionName accepts and is also part of the image's file name,
// as in overlays-globe.png. A further projection therefore needs a committed image of its own.
INSTANTIATE_TEST_SUITE_P(Projections, OverlayImages, ::testing::Values("mercator", "globe", "plate"));

TEST(OverlayOutlines, TheReadyOsmTilesAreOutlinedInRed) {
  const test::ScratchFolder folder("overlay-outlines");
  const fs::path store = test::WriteGridStore(folder.Path(), 156);
  TRenderRequest request = Request({}, test::kViewLon, test::kViewLat, test::kViewZoom);
  request.Source = store;
  // Labels are off so that their pixels cannot add to the red count.
  request.Labels = false;
  request.OsmOutlines = true;
  THeadlessRender render(request);
  ASSERT_TRUE(render.PaintUntilComplete());
  const TRgbImage image = render.Image();
  // Red and its anti-aliased blends with the background.
  const auto reddish = [](std::uint32_t rgb) {
    // Looser than Reddish: red only has to lead green and blue by more than 40. A quarter of pure
    // red over the background, about (245, 179, 174), counts here, while the background itself
    // leads by just 3 and 9.
    return static_cast<int>((rgb >> 16) & 0xFF) > static_cast<int>((rgb >> 8) & 0xFF) + 40 &&
           static_cast<int>((rgb >> 16) & 0xFF) > static_cast<int>(rgb & 0xFF) + 40;
  };
  // The limit below is the image height: one tile edge a single pixel wide, running from top to
  // bottom, already gives 480.
  int red = 0;
  for (std::int32_t y = 0; y < image.Height; ++y)
    for (std::int32_t x = 0; x < image.Width; ++x) red += reddish(Pixel(image, x, y)) ? 1 : 0;
  EXPECT_GT(render.Map().IMapTileOSM().CountTileReady, 0);
  EXPECT_FALSE(render.Map().ModeMaxPbfTile) << "the store's own outlines would be red too";
  // The tile boxes are larger than the view at this zoom: an edge crosses it from top to bottom.
  EXPECT_GE(red, 480);
}

TEST_F(Overlays, TavraRenderLaysAShapefileAndAGraticuleOverNoOsmLayer) {
  const fs::path base = dir_ / "tool";
  WriteLines(base, {{{9.5, 45.0}, {10.5, 45.0}}}, {"1"});
  const std::string program = ::tavra::test::ShellQuoted(::tavra::test::BuiltProgram("tavra-render"));
  const fs::path out = dir_ / "tool.png";
  struct Case {
    const char* options;
    int exitCode;
    const char* said;
  };
  const std::string shp = ::tavra::test::ShellQuoted(base.string() + ".shp");
  // The two rejected options come first and the valid one last, because the image read after the
  // loop is the one that last run writes.
  for (const Case& c : {Case{"--graticule 0", 2, "--graticule needs whole degrees from 1 to 90"},
                        Case{"--outlines relief", 2, "--outlines needs sat or osm"}, Case{"--graticule 5", 0, ""}}) {
    const auto run = ::tavra::test::RunToolCommand(program + " none 10 45 8 mercator 64 48 " +
                                                   ::tavra::test::ShellQuoted(out) + " --shp " + shp + " " + c.options);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.options << ": " << run.out;
    EXPECT_NE(run.out.find(c.said), std::string::npos) << c.options << ": " << run.out;
  }
  std::int32_t w = 0, h = 0;
  const std::vector<std::uint32_t> pixels = test::ReadPngRgb(out, w, h);
  ASSERT_EQ(pixels.size(), 64u * 48u);
  // The line is about 182 pixels long and crosses the whole 64 pixel width of the image, so more
  // than 40 blue pixels can be asked for even where the graticule covers a few.
  EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return Bluish(p); }), 40);
  const auto missing =
      ::tavra::test::RunToolCommand(program + " none 10 45 8 mercator 64 48 " + ::tavra::test::ShellQuoted(out) +
                                    " --shp " + ::tavra::test::ShellQuoted(dir_ / "absent.shp"));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.out.find("no shapefile at"), std::string::npos) << missing.out;

  // The shape cells go into a folder of the run's own below the temporary
  // folder, removed whether the import succeeds or fails (its shapes cut off).
  const fs::path temporary = dir_ / "tmp";
  // The folder has to exist before the tool runs, as TMPDIR points at it and is_empty looks into
  // it afterwards.
  fs::create_directories(temporary);
  const fs::path cut = dir_ / "cut";
  WriteLines(cut, {{{9.5, 45.0}, {10.5, 45.0}}, {{9.0, 44.0}, {11.0, 46.0}}}, {"1", "2"});
  // Takes off the last vertex, 16 bytes, and 4 bytes of the one before. The .shx file still lists
  // the second shape at its full length, so the import starts normally and fails on reading that
  // shape.
  fs::resize_file(cut.string() + ".shp", fs::file_size(cut.string() + ".shp") - 20);
  for (const fs::path& shapes : {base, cut}) {
    const auto run = ::tavra::test::RunToolCommand("TMPDIR=" + ::tavra::test::ShellQuoted(temporary) + " " + program +
                                                   " none 10 45 8 mercator 64 48 " + ::tavra::test::ShellQuoted(out) +
                                                   " --shp " + ::tavra::test::ShellQuoted(shapes.string() + ".shp"));
    EXPECT_EQ(run.exitCode, shapes == base ? 0 : 1) << run.out;
    EXPECT_TRUE(fs::is_empty(temporary)) << shapes << ": " << run.out;
  }
}

// Real shapefiles made with ogr2ogr: every vertex of a part over 3 pixels
// long, projected by the plain Web-Mercator formulas, lies within 1 pixel of
// a drawn pixel.
class RealShapes : public ::testing::TestWithParam<std::int32_t> {
 protected:
  static void ExpectVerticesDrawn(const fs::path& shp, long double lon, long double lat, std::int32_t zoom,
                                  const std::string& goldenName) {
    THeadlessRender render(Request(shp, lon, lat, zoom));
    ASSERT_TRUE(render.PaintUntilComplete());
    const TRgbImage image = render.Image();
    const auto centre = MercatorPixel(lon, lat, zoom);
    // The vertices are read from the shapefile directly, not from the map's cells, so an error in
    // the import or the cells cannot hide itself.
    SHPHandle h = SHPOpen(shp.c_str(), "rb");
    ASSERT_NE(h, nullptr);
    int count = 0;
    SHPGetInfo(h, &count, nullptr, nullptr, nullptr);
    int checked = 0, missed = 0, farther = 0;
    std::string firstMiss;
    for (int s = 0; s < count; ++s) {
      SHPObject* o = SHPReadObject(h, s);
      if (o == nullptr) continue;
      for (int part = 0; part < o->nParts; ++part) {
        const int first = o->panPartStart[part];
        // A part ends where the next one starts, and the last at the vertex count: starts 0 and 5
        // with 12 vertices give 0 to 4 and 5 to 11.
        const int end = part + 1 < o->nParts ? o->panPartStart[part + 1] : o->nVertices;
        std::vector<std::pair<long double, long double>> px;
        long double length = 0;
        for (int j = first; j < end; ++j) {
          const auto p = MercatorPixel(o->padfX[j], o->padfY[j], zoom);
          px.push_back({p.first - centre.first + kWidth / 2.0L, p.second - centre.second + kHeight / 2.0L});
          if (px.size() > 1) {
            const auto& q = px[px.size() - 2];
            // Steps across the antimeridian are no part of a drawn line.
            if (std::fabs(o->padfX[j] - o->padfX[j - 1]) < 180)
              length += std::hypot(px.back().first - q.first, px.back().second - q.second);
          }
        }
        if (length <= 3) continue;
        for (const auto& [x, y] : px) {
          // The map rounds positions to the nearest pixel (pixel i spans i - 0.5 to i + 0.5).
          const int ix = static_cast<int>(std::lround(x)), iy = static_cast<int>(std::lround(y));
          // The margin of 2 keeps the 3 x 3 search below inside the image, as it calls Pixel
          // without a bounds check.
          if (ix < 2 || iy < 2 || ix >= kWidth - 2 || iy >= kHeight - 2) continue;
          ++checked;
          bool drawn = false;
          for (int dy = -1; dy <= 1 && !drawn; ++dy)
            for (int dx = -1; dx <= 1 && !drawn; ++dx) drawn = Pixel(image, ix + dx, iy + dy) != kBackground;
          // The increment runs only for undrawn vertices and goes on past 1000; what stops there
          // is the wider search for the nearest drawn pixel.
          if (!drawn && missed++ < 1000) {
            // 99 stays when nothing is drawn within 6 pixels, and such a vertex then counts as
            // farther than 2.
            int nearest = 99;
            for (int dy = -6; dy <= 6; ++dy)
              for (int dx = -6; dx <= 6; ++dx)
                if (ix + dx >= 0 && ix + dx < kWidth && iy + dy >= 0 && iy + dy < kHeight &&
                    Pixel(image, ix + dx, iy + dy) != kBackground)
                  nearest = std::min(nearest, std::max(std::abs(dx), std::abs(dy)));
            farther += nearest > 2 ? 1 : 0;
            if (missed <= 5)
              firstMiss += " shape " + std::to_string(s) + " part " + std::to_string(part) + " (" +
                           std::to_string(static_cast<int>(length)) + " px) at " + std::to_string(ix) + "," +
                           std::to_string(iy) + " nearest " + std::to_string(nearest) + ";";
          }
        }
      }
      SHPDestroyObject(o);
    }
    SHPClose(h);
    // Guards against a view that checks next to nothing. At zoom 12 it covers so little ground
    // that few vertices fall inside, hence the lower limit.
    EXPECT_GT(checked, zoom >= 12 ? 2 : 20) << shp;
    // The map's line drawing merges sub-pixel wiggles of dense lines, which
    // can leave a vertex 2 pixels from the stroke: allowed for one in a thousand.
    EXPECT_EQ(farther, 0) << farther << " vertices more than 2 pixels from a drawn pixel";
    // Below 1000 checked vertices not one may be missed; 2500 allow two.
    EXPECT_LE(missed * 1000, checked) << missed << " of " << checked << " vertices undrawn, first " << firstMiss;
    if (goldenName.empty()) return;
    const fs::path golden = kGoldenFolder / goldenName;
    const char* update = std::getenv("TAVRA_UPDATE_GOLDENS");
    if (update != nullptr && *update != '\0') WriteRgbPng(image, golden);
    ASSERT_TRUE(fs::exists(golden)) << golden << " is missing (TAVRA_UPDATE_GOLDENS=1 writes it)";
    std::int32_t w = 0, h2 = 0;
    const std::vector<std::uint32_t> expected = test::ReadPngRgb(golden, w, h2);
    ASSERT_EQ(w, image.Width);
    EXPECT_LE(test::CountDifferentPixels(image, expected, 2), expected.size() / 1000) << golden;
  }

  // A vertex of the first shape of 100 vertices or more, away from the poles: a view there shows lines at any zoom.
  static std::pair<long double, long double> BusyPlace(const fs::path& shp) {
    SHPHandle h = SHPOpen(shp.c_str(), "rb");
    int count = 0;
    if (h != nullptr) SHPGetInfo(h, &count, nullptr, nullptr, nullptr);
    std::pair<long double, long double> place{0, 0};
    for (int s = 0; s < count; ++s) {
      SHPObject* o = SHPReadObject(h, s);
      // The order matters: the null test comes before the fields are read, and the vertex count
      // before vertex 50 is. If no shape qualifies, the place stays at 0, 0.
      const bool busy = o != nullptr && o->nVertices >= 100 && std::fabs(o->padfY[50]) < 60;
      if (busy) place = {o->padfX[50], o->padfY[50]};
      SHPDestroyObject(o);
      if (busy) break;
    }
    if (h != nullptr) SHPClose(h);
    return place;
  }

  // Returns the path even when ogr2ogr fails, as an ASSERT cannot be used in a function with a
  // result. The test is then already marked as failed, with the tool's output as the message.
  static fs::path Convert(const fs::path& input, const std::string& layer, const std::string& name) {
    const fs::path dir = tavra::testing::FreshTestFolder("overlays-real");
    const fs::path out = dir / (name + ".shp");
    const auto [text, status] = tavra::testing::RunShellCommand("ogr2ogr -f 'ESRI Shapefile' '" + out.string() + "' '" +
                                                                input.string() + "' " + layer + " 2>&1");
    EXPECT_EQ(status, 0) << text;
    return out;
  }
};

TEST_P(RealShapes, WorldAtlasCountries) {
  const fs::path input = fs::path(TAVRA_NPM_DATA_DIR) / "world-atlas@2.0.2/package/countries-50m.json";
  if (!tavra::test::RequireInputOrSkip(input)) return;
  if (!tavra::test::RequireOrSkip(!tavra::test::CommandOutput("command -v ogr2ogr").empty(), "ogr2ogr")) return;
  const std::int32_t zoom = GetParam();
  const fs::path shp = Convert(input, "countries", "countries");
  // Zoom 5 keeps a fixed view because it has a committed image. The closer zooms could show an
  // empty stretch there, so they go to a place with many vertices and compare no image.
  const auto [lon, lat] = zoom == 5 ? std::pair<long double, long double>{10, 45} : BusyPlace(shp);
  ExpectVerticesDrawn(shp, lon, lat, zoom, zoom == 5 ? "overlay-countries-mercator-5.png" : "");
}

TEST_P(RealShapes, MonacoWays) {
  const fs::path input = fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
  if (!tavra::test::RequireInputOrSkip(input)) return;
  if (!tavra::test::RequireOrSkip(!tavra::test::CommandOutput("command -v ogr2ogr").empty(), "ogr2ogr")) return;
  const std::int32_t zoom = GetParam();
  ExpectVerticesDrawn(Convert(input, "lines", "monaco-lines"), 7.42, 43.735, zoom,
                      zoom == 12 ? "overlay-monaco-mercator-12.png" : "");
}

// The values are tied to the tests: 5 selects the committed image of the countries and 12 that of
// Monaco, so dropping either leaves its image unchecked.
INSTANTIATE_TEST_SUITE_P(Zooms, RealShapes, ::testing::Values(5, 8, 12),
                         [](const ::testing::TestParamInfo<std::int32_t>& p) {
                           return "zoom" + std::to_string(p.param);
                         });

}  // namespace
}  // namespace tavra::viewer
