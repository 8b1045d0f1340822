// The map control's contour layer: in the paint's contour task it traces the
// lines of the view's height raster at the interval of the active zoom (with
// their altitude labels in the labelled paint, whose lines are joined), and on
// the paint's thread it draws them with the control's own drawing buffer.
//
// The heights come from a source: the rasters the relief pass leaves on the
// map control, or a test terrain computed from the canvas pixel (the headless
// render's aid while no relief is at hand).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "viewer/layers/contours/ContourLines.h"
#include "viewer/layers/contours/ContourMapView.h"

namespace tavra::viewer {

// One tile zoom of the contour table: the sampling step the view passes (the
// tracer keeps its own), the interval in metres and the pen widths of the
// lines at multiples of 1,000 m and 500 m.
struct TIsolineZoom {
  std::int32_t Sampling = 0;
  std::int32_t Interval = 0;
  std::int32_t Width1000 = 0;
  std::int32_t Width500 = 0;
};
inline constexpr std::int32_t kFirstIsolineZoom = 10;
inline constexpr std::int32_t kLastIsolineZoom = 20;
using TIsolineZoomTable = std::array<TIsolineZoom, kLastIsolineZoom - kFirstIsolineZoom + 1>;
// The table every run starts with (nothing writes it to disk).
TIsolineZoomTable DefaultIsolineZoomTable() noexcept;

// Where the contour task reads the view's heights. Called on the task's thread.
class THeightRasterSource {
 public:
  virtual ~THeightRasterSource() = default;
  virtual THeightRaster Raster(TContourMapView& map) = 0;
};

// The rasters the relief pass leaves on the map control: the raw heights while
// a sharpening or averaging filter is active, else the shaded ones, masked by
// the control's elevation bitmap.
class TViewHeights final : public THeightRasterSource {
 public:
  THeightRaster Raster(TContourMapView& map) override;
};

// A test terrain: heights from a function of the canvas pixel, every pixel
// marked as relief; the arrays follow the canvas size.
class TTestTerrain final : public THeightRasterSource {
 public:
  explicit TTestTerrain(std::function<double(double x, double y, std::int32_t w, std::int32_t h)> metres);
  THeightRaster Raster(TContourMapView& map) override;

 private:
  std::function<double(double, double, std::int32_t, std::int32_t)> metres_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::vector<std::int16_t> heights_;
  std::vector<std::uint8_t> mask_;
  std::vector<const std::uint8_t*> rows_;
};

// "cone:TOP,SLOPE": a cone centred on the canvas, TOP metres high, falling by
// SLOPE metres per pixel. None for anything else (`error` says why).
std::unique_ptr<THeightRasterSource> ParseTestTerrain(const std::string& text, std::string& error);

class TIsolineLayer final : public TContourLayer {
 public:
  explicit TIsolineLayer(std::unique_ptr<THeightRasterSource> source = std::make_unique<TViewHeights>());

  // The contour task: nothing when contour lines are off or the relief is
  // incomplete; otherwise the interval of the active zoom, the segments and,
  // when the map asks for the labelled paint, the joined lines' labels. The
  // segments are handed over only when the tracing ends: a task that raises
  // leaves none to draw.
  void Compute(TContourMapView& map) override;
  // Draws the segments with the control's drawing buffer 0, then empties the list.
  void Draw(TContourMapView& map) override;

  // The interval the last task used (metres); the relief dialog and the main window read it.
  std::int32_t Interval() const noexcept { return interval_; }
  const TabTSegAlt& Segments() const noexcept { return segments_; }
  TIsolineZoomTable Table = DefaultIsolineZoomTable();

 private:
  std::unique_ptr<THeightRasterSource> source_;
  std::int32_t interval_ = 100;
  TabTSegAlt segments_;
  TContourPaths paths_;
};

}  // namespace tavra::viewer
