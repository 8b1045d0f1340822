// Monaco from our own store with labels, as tavra-render draws it with the
// glyph files of fontbuild and the test style: every text comes from its
// object's tags (read by osmium), no two placed boxes overlap, remembered
// labels follow a pan, line names appear from the named bands on, and the
// images match committed ones on one thread and on many
// (TAVRA_UPDATE_GOLDENS=1 writes them anew).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "support/common/RealDataSupport.h"
#include "support/common/ToolRunSupport.h"
#include "viewer/foundation/tiles/BlockDecoders.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/MapViewTestSupport.h"
#include "viewer/mapview/labels/LabelPass.h"
#include "viewer/render/text/GlyphCoverage.h"
#include "viewer/render/text/TextTestSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "support/common/SharedFixturesSupport.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

// Share of an image's pixels that may differ from the committed one: an image of 1,000,000 pixels
// may have 2,000.
constexpr double kMaxDifferentShare = 0.002;
constexpr int kChannelSlack = 8;
constexpr std::int32_t kManyThreads = 4;
// Pan distance in canvas pixels, used both to choose the new centre and to predict where the
// anchors move.
constexpr std::int32_t kPan = 200;

const fs::path kGoldenFolder = fs::path(::tavra::test::TestDataDir()) / "mapview";

// Fixture that adds the Monaco store to the glyph files. Request() describes a view that varies
// only in zoom and thread count, and Paint() draws it and hands back the labels.
class MonacoLabels : public tavra::test::GlyphFilesTest {
 protected:
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
    // Each render loads the glyph files of GlyphFolder().
    GlyphFilesTest::SetUpWithoutLoading();
    // A skip or fatal failure inside the base set-up only leaves that function, so it has to be
    // checked here before the store is asked for.
    if (IsSkipped() || HasFatalFailure()) return;
    store_ = ::tavra::test::MonacoStore();
  }
  TRenderRequest Request(std::int32_t zoom, std::int32_t threads) const {
    TRenderRequest r;
    r.Source = store_;
    r.Lon = kMonacoLon;
    r.Lat = kMonacoLat;
    r.Zoom = zoom;
    r.Width = kMonacoWidth;
    r.Height = kMonacoHeight;
    r.Threads = threads;
    r.Fonts = GlyphFolder();
    return r;
  }
  // Paints until complete, recording the placed labels.
  static std::vector<TPlacedLabel> Paint(THeadlessRender& render) {
    TLabelPass* pass = render.Labels();
    EXPECT_NE(pass, nullptr);
    // EXPECT_NE does not stop the function, and ASSERT_NE cannot be used where a value is
    // returned, so the null case leaves by hand with an empty list.
    if (pass == nullptr) return {};
    // Must be set before painting, since the labels are recorded while the view is drawn.
    pass->RecordPlaced = true;
    EXPECT_TRUE(render.PaintUntilComplete());
    return pass->Placed();
  }

  fs::path store_;
};

// Pixel centres covered by at least two boxes.
std::size_t OverlappingPixels(const std::vector<TPlacedLabel>& labels, std::int32_t w, std::int32_t h) {
  // One byte per canvas pixel, row by row: 0 while free, 1 once a box has covered its centre.
  std::vector<std::uint8_t> cover(static_cast<std::size_t>(w) * h, 0);
  std::size_t overlaps = 0;
  for (const TPlacedLabel& l : labels) {
    // Fewer than three corners enclose no area.
    if (l.Box.size() < 3) continue;
    std::int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (const TPointXY& p : l.Box)
      x0 = std::min(x0, p.X), x1 = std::max(x1, p.X), y0 = std::min(y0, p.Y), y1 = std::max(y1, p.Y);
    // Only the box's bounding rectangle, clipped to the canvas, is scanned, which also keeps the
    // index into cover in range.
    for (std::int32_t y = std::max(y0, 0); y <= std::min(y1, h - 1); ++y) {
      for (std::int32_t x = std::max(x0, 0); x <= std::min(x1, w - 1); ++x) {
        // Corners are whole numbers and centres end in .5, so no corner lies exactly on the scan
        // line and the division below never meets a horizontal edge.
        const double px = x + 0.5, py = y + 0.5;
        bool inside = false;
        for (std::size_t i = 0, j = l.Box.size() - 1; i < l.Box.size(); j = i++) {
          const TPointXY a = l.Box[i], b = l.Box[j];
          // Even-odd rule: each edge crossed to the right of the centre flips the state. For a
          // square from 0 to 4, the centre 3.5 crosses only the right edge and is inside, while
          // 4.5 crosses none and is outside. Boxes that merely share an edge therefore do not
          // overlap.
          if ((a.Y > py) != (b.Y > py) && px < (b.X - a.X) * (py - a.Y) / static_cast<double>(b.Y - a.Y) + a.X)
            inside = !inside;
        }
        if (!inside) continue;
        std::uint8_t& c = cover[static_cast<std::size_t>(y) * w + x];
        // Each box after the first adds one, so a pixel under three boxes counts 2. The caller
        // only compares the sum with zero.
        if (c == 1) ++overlaps;
        c = 1;
      }
    }
  }
  return overlaps;
}

// OPL's text (UTF-8 with %xxxx% escapes of code points) as UTF-16.
std::u16string OplText(std::string_view s) {
  std::u16string out;
  // Plain bytes are collected and converted together, because a UTF-8 character may span several
  // bytes and cannot be converted byte by byte.
  std::string run;
  const auto flush = [&] {
    out += StringTableEntryToText(reinterpret_cast<const std::uint8_t*>(run.data()), run.size());
    run.clear();
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      run += s[i];
      continue;
    }
    // The text before the escape must be written first to keep the order.
    flush();
    const std::size_t end = s.find('%', i + 1);
    const unsigned long cp = std::strtoul(std::string(s.substr(i + 1, end - i - 1)).c_str(), nullptr, 16);
    // Code points above the 16-bit range need a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
    // which gives 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    // Leaves i on the closing percent sign, and the loop's increment steps past it.
    i = end;
  }
  flush();
  return out;
}

// (kind letter and id) -> the object's name, ref and ele values, as osmium reads them.
std::map<std::pair<char, std::int64_t>, std::map<std::string, std::u16string>> OsmiumLabelTags(const fs::path& folder) {
  const fs::path input = fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
  const fs::path filtered = folder / "labelled.osm.pbf";
  // The filter also keeps objects that the matches refer to, such as the nodes of a way, so the
  // output holds objects without any of the three tags.
  const auto run = tavra::test::RunCommandOutput("osmium tags-filter '" + input.string() + "' name ref ele -o '" +
                                                 filtered.string() + "' --overwrite && osmium cat -f opl '" +
                                                 filtered.string() + "'");
  EXPECT_EQ(run.exitCode, 0);
  std::map<std::pair<char, std::int64_t>, std::map<std::string, std::u16string>> tags;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 2) continue;
    // The first field is the kind letter followed by the id: "w42 v3" gives the key {'w', 42}.
    const std::pair<char, std::int64_t> key{line[0], std::stoll(line.substr(1, line.find(' ') - 1))};
    const std::size_t t = line.find(" T");
    if (t == std::string::npos) continue;
    // OPL escapes spaces, commas and equals signs inside keys and values, so the next space ends
    // the tag list and the plain separators can be split on directly.
    const std::size_t end = line.find(' ', t + 2);
    std::string_view list(line.data() + t + 2, (end == std::string::npos ? line.size() : end) - t - 2);
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      const std::string_view kv = list.substr(0, comma);
      const std::size_t eq = kv.find('=');
      const std::string k(kv.substr(0, eq));
      // An entry is created only for a wanted key, so an object without name, ref or ele stays
      // absent from the map and a label that claims it fails the lookup.
      if (k == "name" || k == "ref" || k == "ele") tags[key][k] = OplText(kv.substr(eq + 1));
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
  }
  return tags;
}

TEST_F(MonacoLabels, EveryTextComesFromItsObjectsTagsAndNoBoxesOverlap) {
  if (!tavra::test::RequireOsmiumOrSkip()) return;
  ScratchFolder folder("monacolabels");
  const auto tags = OsmiumLabelTags(folder.Path());
  ASSERT_FALSE(tags.empty());
  for (const std::int32_t zoom : {14, 16, 18}) {
    THeadlessRender render(Request(zoom, 0));
    const std::vector<TPlacedLabel> placed = Paint(render);
    ASSERT_FALSE(placed.empty()) << zoom;
    std::size_t checked = 0;
    for (const TPlacedLabel& l : placed) {
      // Marks and symbols are exempt from the text check only; their boxes still take part in the
      // overlap count below.
      if (l.Source == TLabelSource::Mark || l.Source == TLabelSource::Symbol) continue;
      const char kind = l.Kind == kKindNode ? 'n' : l.Kind == kKindWay ? 'w' : 'r';
      const auto found = tags.find({kind, l.ID});
      ASSERT_NE(found, tags.end()) << "zoom " << zoom << ": " << kind << l.ID << " has no name, ref or ele";
      const auto& t = found->second;
      // A missing tag yields a control character instead of an empty string, so a label with empty
      // text cannot pass by matching an absent tag.
      const auto value = [&](const char* k) { return t.count(k) ? t.at(k) : std::u16string(u"\x01"); };
      // The third form joins name and height: name "Peak" with ele "140" must read "Peak 140m".
      const bool fromTags =
          l.Text == value("name") || l.Text == value("ref") || l.Text == value("name") + u" " + value("ele") + u"m";
      EXPECT_TRUE(fromTags) << "zoom " << zoom << ": the text of " << kind << l.ID << " is not its name, ref or ele";
      ++checked;
    }
    // Keeps the test from passing when nearly every label was skipped above.
    EXPECT_GT(checked, 10u) << zoom;
    const TTavraCanvas& canvas = render.Map().GlobeCanvas();
    EXPECT_EQ(OverlappingPixels(placed, canvas.CanvasWidth(), canvas.CanvasHeight()), 0u) << "zoom " << zoom;
  }
}

TEST_F(MonacoLabels, RememberedLabelsFollowAPan) {
  THeadlessRender render(Request(16, 0));
  const std::vector<TPlacedLabel> before = Paint(render);
  std::map<std::tuple<int, int, std::int64_t>, TPointXY> anchors;
  for (const TPlacedLabel& l : before) {
    // Line names and marks are left out. The other labels are keyed by source, kind and id, which
    // lets the same label be found again after the pan.
    if (l.Source != TLabelSource::LineName && l.Source != TLabelSource::Mark)
      anchors[{static_cast<int>(l.Source), l.Kind, l.ID}] = l.Anchor;
  }
  ASSERT_GT(anchors.size(), 5u);
  Ttavra& map = render.Map();
  TTavraProjection& p = map.Projection();
  const std::int32_t cx = map.GlobeCanvas().CanvasWidth() / 2, cy = map.GlobeCanvas().CanvasHeight() / 2;
  TCoordLL centre;
  // The point kPan pixels right of the centre becomes the new centre, so the content moves left:
  // an anchor at x = 900 is expected at 700. Only the longitude is changed, so y should stay the
  // same.
  ASSERT_TRUE(p.DeviceXYToLL(cx + kPan, cy, centre));
  map.SetCenterLongitude(static_cast<long double>(centre.XLo) / kUnitsPerDegree);
  // The same render object is painted again, since a new one would have no labels remembered from
  // the first view.
  const std::vector<TPlacedLabel> after = Paint(render);
  std::size_t followed = 0;
  for (const TPlacedLabel& l : after) {
    const auto found = anchors.find({static_cast<int>(l.Source), l.Kind, l.ID});
    // Labels that came into view with the pan have no earlier anchor to compare with.
    if (found == anchors.end()) continue;
    // One pixel of slack allows for rounding to whole pixels.
    EXPECT_NEAR(l.Anchor.X, found->second.X - kPan, 1) << static_cast<int>(l.Source) << " " << l.ID;
    EXPECT_NEAR(l.Anchor.Y, found->second.Y, 1) << static_cast<int>(l.Source) << " " << l.ID;
    ++followed;
  }
  // Without this floor the test would pass even if no label had survived the pan.
  EXPECT_GT(followed, 3u);
}

TEST_F(MonacoLabels, LineNamesFromTheNamedBandsOnEvenForAnOpenedStore) {
  // Zoom 12 must show no line names at all, while 14 and 16 need at least one.
  for (const auto& [zoom, expected] : {std::pair{14, true}, std::pair{16, true}, std::pair{12, false}}) {
    THeadlessRender render(Request(zoom, 0));
    const std::vector<TPlacedLabel> placed = Paint(render);
    const auto names = std::count_if(placed.begin(), placed.end(),
                                     [](const TPlacedLabel& l) { return l.Source == TLabelSource::LineName; });
    EXPECT_EQ(names > 0, expected) << "zoom " << zoom << ": " << names << " line names";
  }
}

TEST_F(MonacoLabels, MatchTheCommittedImagesOnOneThreadAndOnMany) {
  for (const std::int32_t zoom : {14, 16, 18}) {
    // Draws a fresh view with the given thread count, fills image for the comparison with the file
    // and returns the whole canvas with the top byte of each pixel masked off.
    auto render = [&](std::int32_t threads, TRgbImage& image) {
      THeadlessRender r(Request(zoom, threads));
      Paint(r);
      image = r.Image();
      std::vector<std::uint32_t> canvas;
      const TTavraCanvas& c = r.Map().GlobeCanvas();
      for (std::int32_t y = 0; y < c.CanvasHeight(); ++y)
        for (std::int32_t x = 0; x < c.CanvasWidth(); ++x) canvas.push_back(c.MapPixel(x, y) & 0xFFFFFFu);
      return canvas;
    };
    TRgbImage one, many;
    // The thread counts must agree exactly, without the tolerance granted to the committed image.
    // The two calls may run in either order, as each fills its own image.
    EXPECT_TRUE(render(1, one) == render(kManyThreads, many)) << "zoom " << zoom << ": one thread and many differ";
    const fs::path golden = kGoldenFolder / ("monaco-labels-" + std::to_string(zoom) + ".png");
    const char* update = std::getenv("TAVRA_UPDATE_GOLDENS");
    // Writing happens before the read below, so an update run compares the image with the file it
    // has just written. An empty variable counts as unset.
    if (update != nullptr && *update != '\0') WriteRgbPng(one, golden);
    ASSERT_TRUE(fs::exists(golden)) << golden << " is missing (TAVRA_UPDATE_GOLDENS=1 writes it)";
    std::int32_t w = 0, h = 0;
    const std::vector<std::uint32_t> expected = ReadPngRgb(golden, w, h);
    // The sizes must match before pixels are compared one by one, hence ASSERT instead of EXPECT.
    ASSERT_EQ(w, one.Width);
    ASSERT_EQ(h, one.Height);
    EXPECT_LE(static_cast<double>(CountDifferentPixels(one, expected, kChannelSlack)),
              kMaxDifferentShare * static_cast<double>(expected.size()))
        << golden;
  }
}

}  // namespace
}  // namespace tavra::viewer::test
