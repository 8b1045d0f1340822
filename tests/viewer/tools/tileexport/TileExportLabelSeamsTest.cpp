// Labels across the seams of exported tiles, on monaco with the glyph files:
// the export runs over a map whose visible part holds two tiles, so that
// neighbouring tiles come from different paints. Every label a paint placed
// that crosses a seam to a tile another paint wrote shows in the written tiles
// as in the paint that placed it (the same area drawn as one image), so it is
// neither cut nor moved; and no place, node or area name is written at two
// places.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/mapview/ViewImage.h"
#include "viewer/mapview/labels/LabelPass.h"
#include "viewer/render/text/TextTestSupport.h"
#include "viewer/tools/tileexport/MapExportHost.h"
#include "viewer/tools/tileexport/TileExport.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

constexpr long double kSeamPi = std::numbers::pi_v<long double>;

// One paint of the export: its image (visible part, reduced to 16 bits a
// pixel as the tiles are), the global pixel of the image's upper-left corner
// and the labels its pass placed.
struct SeamPaint {
  TRgbImage Image;
  std::int64_t Left = 0, Top = 0;
  bool HasOrigin = false;
  std::vector<TPlacedLabel> Labels;
};

// The map's export host, recording each paint and which paint wrote each tile.
class RecordingHost final : public TTileExportHost {
 public:
  explicit RecordingHost(THeadlessRender& render)
      : render_(render), inner_(render.Map(), [&render] { return render.PaintUntilComplete(); }) {}

  std::int32_t CanvasWidth() const override { return inner_.CanvasWidth(); }
  std::int32_t CanvasHeight() const override { return inner_.CanvasHeight(); }
  TRect VisibleRect() const override { return inner_.VisibleRect(); }
  std::string ZoomRefused(std::int32_t zoom) const override { return inner_.ZoomRefused(zoom); }
  void PlaceView(long double lon, long double lat, std::int32_t zoom) override {
    zoom_ = zoom;
    inner_.PlaceView(lon, lat, zoom);
  }
  bool PaintUntilComplete() override {
    render_.Labels()->RecordPlaced = true;
    if (!inner_.PaintUntilComplete()) return false;
    SeamPaint paint;
    paint.Image = render_.Image();
    ReduceTo16Bits(paint.Image);
    paint.Labels = render_.Labels()->Placed();
    paints.push_back(std::move(paint));
    return true;
  }
  // The export asks first for the canvas pixel of its block's north-west
  // corner: that fixes the paint's place in the grid.
  TPointXY ToCanvas(const TCoordLL& point) const override {
    const TPointXY at = inner_.ToCanvas(point);
    SeamPaint& paint = paints.back();
    if (!paint.HasOrigin) {
      const long double world = 256.0L * std::ldexp(1.0L, zoom_);
      const long double lon = static_cast<long double>(point.XLo) / kUnitsPerDegree;
      const long double lat = static_cast<long double>(point.YLa) / kUnitsPerDegree;
      const long double s = std::sin(lat * kSeamPi / 180.0L);
      const auto gx = std::llround((lon + 180.0L) / 360.0L * world);
      const auto gy = std::llround((0.5L - std::log((1 + s) / (1 - s)) / (4 * kSeamPi)) * world);
      const TRect v = VisibleRect();
      paint.Left = gx - at.X + v.Left;
      paint.Top = gy - at.Y + v.Top;
      paint.HasOrigin = true;
    }
    return at;
  }
  void SavePng(const std::string& name, std::int32_t x, std::int32_t y, std::int32_t size) override {
    inner_.SavePng(name, x, y, size);
  }
  bool PlacesLabels() const override { return inner_.PlacesLabels(); }
  void UseLabelSheet(TLabelSheet* sheet) override { inner_.UseLabelSheet(sheet); }
  void KeepLabels() override { inner_.KeepLabels(); }

  mutable std::vector<SeamPaint> paints;

 private:
  THeadlessRender& render_;
  TMapExportHost inner_;
  std::int32_t zoom_ = 0;
};

bool ReadSeamTile(const fs::path& file, std::vector<std::uint8_t>& rgb) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  rgb.assign(PNG_IMAGE_SIZE(image), 0);
  const bool ok =
      image.width == 256 && image.height == 256 && png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

class TileExportLabelSeams : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
    fonts_ = tavra::test::SharedGlyphFiles();
    if (!tavra::test::RequireOrSkip(!fonts_.empty(), tavra::test::kNoGlyphFilesMessage)) return;
    folder_ = fs::temp_directory_path() / ("tavra-tile-export-seams-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  fs::path fonts_, folder_;
};

TEST_F(TileExportLabelSeams, ALabelAcrossASeamIsWholeOnBothSidesAndNoNameIsWrittenTwice) {
  if (fonts_.empty()) return;
  constexpr std::int32_t kZoom = 16;
  TRenderRequest request;
  request.Source = ::tavra::test::MonacoStore();
  request.Lon = 7.42L;
  request.Lat = 43.735L;
  request.Zoom = 15;
  // Two tiles wide and one high, with the room the labels of points beyond need.
  request.Width = 1000;
  request.Height = 800;
  request.Fonts = fonts_;
  request.Projection = TTypeProjection::TypeMercator;
  THeadlessRender render(request);
  ASSERT_NE(render.Labels(), nullptr);
  RecordingHost host(render);
  TTileExportRequest exportRequest;
  exportRequest.Lon = request.Lon;
  exportRequest.Lat = request.Lat;
  exportRequest.MinZoom = 15;
  exportRequest.MaxZoom = kZoom;
  exportRequest.Folder = folder_;
  const TTileExportResult result = TTileExport(host).Run(exportRequest);
  ASSERT_TRUE(result.Stopped.empty()) << result.Stopped;
  ASSERT_EQ(result.Written, 45);

  // Which paint wrote each tile of the zoom: the paint whose image holds it
  // whole and equal (a later paint finds it written and leaves it).
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::uint8_t>> tiles;
  for (const auto& e : fs::recursive_directory_iterator(folder_ / std::to_string(kZoom))) {
    if (e.path().extension() != ".png") continue;
    const std::int64_t c = std::stoll(e.path().parent_path().filename().string());
    const std::int64_t r = std::stoll(e.path().stem().string());
    ASSERT_TRUE(ReadSeamTile(e.path(), tiles[{c, r}])) << e.path();
  }
  ASSERT_EQ(tiles.size(), 36u);
  const auto tilePixel = [&](std::int64_t x, std::int64_t y) -> const std::uint8_t* {
    const auto it = tiles.find({x >> 8, y >> 8});
    return it == tiles.end() ? nullptr : it->second.data() + ((y & 255) * 256 + (x & 255)) * 3;
  };
  const auto paintPixel = [](const SeamPaint& p, std::int64_t x, std::int64_t y) -> const std::uint8_t* {
    const std::int64_t i = x - p.Left, j = y - p.Top;
    if (i < 0 || j < 0 || i >= p.Image.Width || j >= p.Image.Height) return nullptr;
    return p.Image.Pixels.data() + (j * p.Image.Width + i) * 3;
  };
  // The tiles a paint shows whole and equal were written from it.
  std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> writer;
  for (std::size_t k = 0; k < host.paints.size(); ++k) {
    const SeamPaint& p = host.paints[k];
    if (p.Image.Width == 0 || !p.HasOrigin) continue;
    for (const auto& [key, rgb] : tiles) {
      if (writer.count(key)) continue;
      bool same = true;
      for (std::int64_t y = key.second * 256; y < key.second * 256 + 256 && same; ++y)
        for (std::int64_t x = key.first * 256; x < key.first * 256 + 256 && same; ++x) {
          const std::uint8_t* a = paintPixel(p, x, y);
          same = a != nullptr && std::memcmp(a, tilePixel(x, y), 3) == 0;
        }
      if (same) writer[key] = k;
    }
  }
  EXPECT_EQ(writer.size(), tiles.size()) << "every tile is the square of one paint";

  int acrossSeams = 0;
  std::set<std::u16string> names;
  std::map<std::tuple<int, std::int64_t, std::u16string>, std::set<std::pair<std::int64_t, std::int64_t>>> shownAt;
  for (std::size_t k = 0; k < host.paints.size(); ++k) {
    const SeamPaint& p = host.paints[k];
    for (const TPlacedLabel& l : p.Labels) {
      if (l.Box.size() < 3 || l.Text.empty()) continue;
      std::int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
      const TRect v = host.VisibleRect();
      for (const TPointXY& q : l.Box) {
        x0 = std::min<std::int64_t>(x0, q.X - v.Left + p.Left);
        y0 = std::min<std::int64_t>(y0, q.Y - v.Top + p.Top);
        x1 = std::max<std::int64_t>(x1, q.X - v.Left + p.Left);
        y1 = std::max<std::int64_t>(y1, q.Y - v.Top + p.Top);
      }
      // The tiles the label shows in, and whether another paint wrote one of them.
      bool shown = false, otherPaint = false;
      for (std::int64_t c = x0 >> 8; c <= x1 >> 8; ++c)
        for (std::int64_t r = y0 >> 8; r <= y1 >> 8; ++r) {
          const auto it = writer.find({c, r});
          if (it == writer.end()) continue;
          shown = true;
          otherPaint = otherPaint || it->second != k;
        }
      if (!shown) continue;
      if (l.Source == TLabelSource::Place || l.Source == TLabelSource::Node || l.Source == TLabelSource::Area)
        shownAt[{static_cast<int>(l.Kind), l.ID, l.Text}].insert(
            {l.Anchor.X - v.Left + p.Left, l.Anchor.Y - v.Top + p.Top});
      if (!otherPaint || ((x0 >> 8) == (x1 >> 8) && (y0 >> 8) == (y1 >> 8))) continue;
      // Across a seam to another paint's tile: the written pixels inside the
      // box are those of the paint that placed the label.
      int compared = 0, same = 0;
      for (std::int64_t y = y0 + 2; y <= y1 - 2; ++y)
        for (std::int64_t x = x0 + 2; x <= x1 - 2; ++x) {
          const std::uint8_t* a = tilePixel(x, y);
          const std::uint8_t* b = paintPixel(p, x, y);
          if (a == nullptr || b == nullptr) continue;
          ++compared;
          same += std::memcmp(a, b, 3) == 0;
        }
      if (compared == 0) continue;
      ++acrossSeams;
      names.insert(l.Text);
      // The map under a label may differ by a few pixels from paint to paint
      // (36 at most when this was written); a cut or moved name left 290 to
      // 1000 pixels of its box otherwise.
      EXPECT_LE(compared - same, 80) << "label " << std::string(l.Text.begin(), l.Text.end()) << " at " << x0 << ", "
                                     << y0 << ": " << same << " of " << compared << " pixels as placed";
    }
  }
  EXPECT_GE(acrossSeams, 3) << "labels that cross a seam between two paints";
  for (const auto& [label, anchors] : shownAt) {
    // One place, a pixel either way for the projection's rounding.
    const auto [first, last] = std::minmax_element(anchors.begin(), anchors.end());
    EXPECT_LE(std::llabs(last->first - first->first) + std::llabs(last->second - first->second), 2)
        << std::string(std::get<2>(label).begin(), std::get<2>(label).end()) << " is written at " << anchors.size()
        << " places";
  }
}

}  // namespace
}  // namespace tavra::viewer::test
