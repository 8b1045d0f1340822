/*
 * Traces a map's contour lines in one step and draws them in another. Compute takes heights from a
 * THeightRasterSource, either the map's own rasters or a computed terrain, and leaves the lines in
 * segments_. Draw passes them to the map and empties the list, so a second Draw without a new
 * Compute has nothing to show.
 */
#include "viewer/layers/contours/ContourLayer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "viewer/render/raster/RasterSettings.h"

namespace tavra::viewer {

namespace {

// The span looks into the bitmap's own row table, so it is valid only while Scanline is neither
// resized nor destroyed.
std::span<const std::uint8_t* const> MaskRows(const Bitmap8& bm) {
  const std::uint8_t* const* rows = bm.Scanline.data();
  return {rows, bm.Scanline.size()};
}

// The whole text must be one finite number: "12m" fails because parsing stops early, and isfinite
// refuses the "inf" and "nan" that from_chars accepts.
bool ParseNumber(std::string_view text, double& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

}  // namespace

TIsolineZoomTable DefaultIsolineZoomTable() noexcept {
  return {{{5, 500, 2, 1},
           {5, 500, 2, 2},
           {5, 100, 2, 2},
           {5, 100, 2, 2},
           {3, 50, 3, 2},
           {3, 50, 3, 2},
           {2, 50, 3, 2},
           {1, 25, 3, 2},
           {1, 50, 3, 2},
           {1, 50, 3, 2},
           {1, 50, 3, 2}}};
}

THeightRaster TViewHeights::Raster(TContourMapView& map) {
  const TContourViewState view = map.ContourViewState();
  const TZeroedArray<std::int16_t>& heights = view.ReliefFilterActive ? map.RawHeights() : map.ShadedHeights();
  const Bitmap8& mask = map.ElevationMask();
  const std::int32_t w = view.CanvasWidth;
  const std::int32_t h = view.CanvasHeight;
  // A raster that does not cover the canvas (a size change under way) gives no samples.
  if (w <= 0 || h <= 0 || heights.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) ||
      mask.Height() < h || mask.Width < w)
    return {};
  return {heights, MaskRows(mask), w, h};
}

TTestTerrain::TTestTerrain(std::function<double(double, double, std::int32_t, std::int32_t)> metres)
    : metres_(std::move(metres)) {}

THeightRaster TTestTerrain::Raster(TContourMapView& map) {
  const TContourViewState view = map.ContourViewState();
  const std::int32_t w = view.CanvasWidth;
  const std::int32_t h = view.CanvasHeight;
  if (w <= 0 || h <= 0) return {};
  // The terrain is computed only when the canvas size changes; otherwise the stored arrays serve
  // again.
  if (w != width_ || h != height_) {
    width_ = w;
    height_ = h;
    const std::size_t cells = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    heights_.resize(cells);
    mask_.assign(cells, kReliefMark);
    rows_.clear();
    for (std::int32_t y = 0; y < h; ++y) {
      // These pointers lead into mask_, so they must be rebuilt whenever mask_ is reassigned, and
      // after it.
      rows_.push_back(mask_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w));
      for (std::int32_t x = 0; x < w; ++x) {
        // Clamping keeps the cast to 16 bits from wrapping: "cone:9000,1000" falls below -32768
        // about 42 pixels from the centre.
        const double v = std::clamp(metres_(x, y, w, h), -32768.0, 32767.0);
        heights_[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
            static_cast<std::int16_t>(std::lround(v));
      }
    }
  }
  return {heights_, rows_, w, h};
}

std::unique_ptr<THeightRasterSource> ParseTestTerrain(const std::string& text, std::string& error) {
  constexpr std::string_view kCone = "cone:";
  const std::string_view t(text);
  const auto comma = t.find(',');
  double top = 0;
  double slope = 0;
  // The order of the tests matters: once the prefix matches and a comma exists, the comma lies at
  // index 5 or later, so the length passed to substr cannot wrap below zero.
  if (t.substr(0, kCone.size()) != kCone || comma == std::string_view::npos ||
      !ParseNumber(t.substr(kCone.size(), comma - kCone.size()), top) || !ParseNumber(t.substr(comma + 1), slope) ||
      top < 0 || top > 9000 || slope < 0 || slope > 1000) {
    error = "a test terrain is cone:TOP,SLOPE (TOP metres from 0 to 9000, SLOPE metres per pixel from 0 to 1000)";
    return nullptr;
  }
  // For "cone:800,2", a pixel 10 pixels from the centre gets 780 metres.
  return std::make_unique<TTestTerrain>([top, slope](double x, double y, std::int32_t w, std::int32_t h) {
    return top - slope * std::hypot(x - w / 2.0, y - h / 2.0);
  });
}

TIsolineLayer::TIsolineLayer(std::unique_ptr<THeightRasterSource> source) : source_(std::move(source)) {}

void TIsolineLayer::Compute(TContourMapView& map) {
  // Clearing first means an early return below leaves no lines from the last paint to draw.
  segments_.clear();
  paths_.Clear();
  const TContourViewState view = map.ContourViewState();
  // The labelled paint joins the lines; their labels need the label layer.
  const bool joined = view.Labelled;
  // ClearContourLabels stands left of && so that it runs on every call, even when the paint is
  // unlabelled or contours are off.
  const bool labelled = map.ClearContourLabels() && joined;
  if (!view.Contours || !view.ReliefComplete) return;
  // Zooms outside the table use its nearest row: with the default table, zoom 8 counts as 10 and
  // gives 500 m, while zoom 17 takes row 7 and gives 25 m.
  const std::int32_t zoom = std::clamp<std::int32_t>(view.Zoom, kFirstIsolineZoom, kLastIsolineZoom);
  interval_ = Table[static_cast<std::size_t>(zoom - kFirstIsolineZoom)].Interval;
  const THeightRaster raster = source_->Raster(map);
  TabTSegAlt traced;
  CalcIsolineConrec(joined, traced, raster, interval_, TContourClip{view.VisibleRect}, labelled ? &paths_ : nullptr);
  if (labelled) {
    // Take moves a level's lines out, so asking for the same level again gives none. Levels not
    // asked for are dropped by the Clear that follows.
    map.PlaceContourLabels([this](std::int32_t level) { return paths_.Take(level); });
    paths_.Clear();
  }
  segments_ = std::move(traced);
}

void TIsolineLayer::Draw(TContourMapView& map) {
  map.DrawContourSegments(segments_);
  segments_.clear();
}

}  // namespace tavra::viewer
